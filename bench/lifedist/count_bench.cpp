// ANALYZE POISSON through durvo over BY groups of 10 rows each (10^3 to 10^5
// groups, data from a fixed seed): the time per BY group must not grow with
// the number of groups (real time: the work is in the durvo process).
#include <random>

#include "durvo_by_groups.h"

namespace {

void BM_AnalyzePoissonByGroups(benchmark::State& state) {
  std::mt19937 rng(25);
  bench_support::run_durvo_by_groups(state, "b,y,t",
                                     "DURVOMATICS data=d; BY b; DIST poisson; ANALYZE y(t) / predict(10);\nRUN;\n",
                                     [&](std::ofstream& csv, int64_t b) {
                                       for (int r = 0; r < 10; ++r)
                                         csv << b << ',' << rng() % 7 << ',' << 1 + rng() % 20 << '\n';
                                     });
}
BENCHMARK(BM_AnalyzePoissonByGroups)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
