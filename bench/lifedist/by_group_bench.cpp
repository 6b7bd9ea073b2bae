// One Weibull fit per BY group through durvo, writing its listing and HTML:
// 10^3 to 10^5 groups of 20 right-censored lifetimes (fixed seed). The time
// per group and the peak memory must not grow with the number of groups
// (real time and the process's peak resident size: the work is in durvo).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "support/run_durvo.h"

namespace {

void BM_WeibullFitPerByGroup(benchmark::State& state) {
  const int64_t groups = state.range(0);
  testing_support::scratch_dir dir;
  {
    std::ofstream csv(dir.path() / "d.csv");
    csv << "unit,hours,status\n";
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> u(0, 1);
    for (int64_t g = 1; g <= groups; ++g)
      for (int k = 0; k < 20; ++k) {
        const double life = 1000 * std::pow(-std::log1p(-u(rng)), 1 / 1.7), withdrawn = 2500 * u(rng);
        csv << g << ',' << std::min(life, withdrawn) << ',' << (life <= withdrawn ? 1 : 0) << '\n';
      }
  }
  auto program =
      dir.write("p.durvo", "durvomatics data=d;\n  by unit;\n  distribution weibull;\n  analyze hours*status(0);\nrun;\n");
  const std::string out = (dir.path() / "out").string();
  long peak_kb = 0;
  for (auto _ : state) {
    auto r = testing_support::run_durvo(
        {program.string(), "--data", dir.path().string(), "--out", out, "--listing", out + "/p.lst"});
    if (r.exit_code != 0) state.SkipWithError("durvo failed");
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  state.counters["per_group"] =
      benchmark::Counter(static_cast<double>(groups), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK(BM_WeibullFitPerByGroup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
