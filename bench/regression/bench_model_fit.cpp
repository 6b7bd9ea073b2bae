// The MODEL fit of a large data set, run whole through durvo: 10^5 rows, three
// covariates and a 10-level CLASS variable, Weibull with right censoring. One
// pass is one whole program (read, design, fit, tables), timed by the clock
// since the work runs in a child process.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "support/run_durvo.h"

namespace {

void BM_ModelFit(benchmark::State& state) {
  testing_support::scratch_dir dir;
  const int64_t n = state.range(0);
  {
    std::ofstream out(dir.path() / "big.csv");
    out << "g,x1,x2,x3,time,status\n";
    std::mt19937 rng(28);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int64_t i = 0; i < n; ++i) {
      const int g = static_cast<int>(rng() % 10);
      const double x1 = u(rng), x2 = u(rng), x3 = u(rng);
      const double mu = 3 + 0.5 * x1 - 0.3 * x2 + 0.2 * x3 + 0.05 * g;
      double t = std::exp(mu + 0.5 * std::log(-std::log(u(rng))));
      int status = t < 40 ? 1 : 0;
      if (!status) t = 40;
      out << 'c' << g << ',' << x1 << ',' << x2 << ',' << x3 << ',' << t << ',' << status << '\n';
    }
  }
  auto program = dir.write("p.durvo",
                           "durvomatics data=big;\n  class g;\n  distribution weibull;\n"
                           "  model time*status(0) = g x1 x2 x3;\nrun;\n");
  for (auto _ : state) {
    auto r = testing_support::run_durvo({program.string(), "--data", dir.path().string(), "--out",
                                         (dir.path() / "out").string()});
    if (r.exit_code != 0) state.SkipWithError("durvo failed");
  }
  state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelFit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
