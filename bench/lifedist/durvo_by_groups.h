// A durvo run over many BY groups as a benchmark: the data written once, the
// program run once per iteration; counts the real time per group and the
// run's peak resident size.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/run_durvo.h"

namespace bench_support {

// write_group(csv, g) writes the rows of BY group g after the header line.
template <class WriteGroup>
void run_durvo_by_groups(benchmark::State& state, const std::string& header, const std::string& program,
                         WriteGroup write_group) {
  const int64_t groups = state.range(0);
  testing_support::scratch_dir dir;
  {
    std::ofstream csv(dir.path() / "d.csv");
    csv << header << '\n';
    for (int64_t g = 1; g <= groups; ++g) write_group(csv, g);
  }
  auto p = dir.write("p.durvo", program);
  const std::string out = (dir.path() / "out").string();
  long peak_kb = 0;
  for (auto _ : state) {
    auto r = testing_support::run_durvo(
        {p.string(), "--data", dir.path().string(), "--out", out, "--listing", out + "/p.lst"});
    if (r.exit_code != 0) state.SkipWithError("durvo failed");
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  state.counters["per_group"] =
      benchmark::Counter(static_cast<double>(groups), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
}

}  // namespace bench_support
