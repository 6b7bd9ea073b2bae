// One Weibull fit per BY group through durvo, writing its listing and HTML:
// 10^3 to 10^5 groups of 20 right-censored lifetimes (fixed seed). The time
// per group and the peak memory must not grow with the number of groups
// (real time and the process's peak resident size: the work is in durvo).
#include <cmath>
#include <random>

#include "durvo_by_groups.h"

namespace {

void BM_WeibullFitPerByGroup(benchmark::State& state) {
  std::mt19937_64 rng(37);
  std::uniform_real_distribution<double> u(0, 1);
  bench_support::run_durvo_by_groups(
      state, "unit,hours,status",
      "durvomatics data=d;\n  by unit;\n  distribution weibull;\n  analyze hours*status(0);\nrun;\n",
      [&](std::ofstream& csv, int64_t g) {
        for (int k = 0; k < 20; ++k) {
          const double life = 1000 * std::pow(-std::log1p(-u(rng)), 1 / 1.7), withdrawn = 2500 * u(rng);
          csv << g << ',' << std::min(life, withdrawn) << ',' << (life <= withdrawn ? 1 : 0) << '\n';
        }
      });
}
BENCHMARK(BM_WeibullFitPerByGroup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
