// ANALYZE POISSON through durvo over BY groups of 10 rows each (10^3 to 10^5
// groups, data from a fixed seed): the time per BY group must not grow with
// the number of groups (real time: the work is in the durvo process).
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "support/run_durvo.h"

namespace {

void BM_AnalyzePoissonByGroups(benchmark::State& state) {
  const int64_t groups = state.range(0);
  testing_support::scratch_dir dir;
  {
    std::ofstream csv(dir.path() / "d.csv");
    csv << "b,y,t\n";
    std::mt19937 rng(25);
    for (int64_t b = 0; b < groups; ++b)
      for (int r = 0; r < 10; ++r) csv << b << ',' << rng() % 7 << ',' << 1 + rng() % 20 << '\n';
  }
  auto program = dir.write("p.durvo", "DURVOMATICS data=d; BY b; DIST poisson; ANALYZE y(t) / predict(10);\nRUN;\n");
  const std::string out = (dir.path() / "out").string();
  for (auto _ : state) {
    auto r = testing_support::run_durvo({program.string(), "--data", dir.path().string(), "--out", out});
    if (r.exit_code != 0) state.SkipWithError("durvo failed");
  }
  state.counters["per_group"] =
      benchmark::Counter(static_cast<double>(groups), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzePoissonByGroups)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
