// The Weibull maximum-likelihood fit of 10^6 right-censored rows (half
// censored) with Wald limits, and with likelihood-ratio limits of the
// parameters and of one percentile. Targets: at most 20 likelihood passes and
// under 0.4 s; with the limits under 2 s. Reports passes and rows per second
// per pass. Data from a fixed seed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "lifedist/dist_fit.h"
#include "numerics/error_families.h"
#include "support/module_host.h"
#include "weibull_fit_setup.h"

namespace {

constexpr int64_t kRows = 1000000;

struct fit_bench {
  testing_support::part_host host;
  std::unique_ptr<proc_context> owner{new proc_context()};
  proc_context& ctx = *owner;
  group_record& g = ctx.all_data;
  double percents[1] = {10};
  fit_bench() {
    ctx.statement_pool = host_pool_create(1 << 20, 1 << 20, 4);
    std::mt19937_64 gen(20261215);
    std::weibull_distribution<double> life(1.5, 100.0);
    std::uniform_real_distribution<double> cut(0.0, 1.0);
    double* rows = static_cast<double*>(pool_allocate(ctx.statement_pool, 16ull * kRows, 0));
    double r = 0;
    for (int64_t i = 0; i < kRows; ++i) {
      const bool censored = cut(gen) < 0.5;
      const double t = life(gen);
      rows[2 * i] = std::log(censored ? t * cut(gen) : t);
      rows[2 * i + 1] = censored ? 1 : 0;
      r += censored ? 0 : 1;
    }
    set_up_weibull_fit(ctx, rows, kRows, r);
    ctx.axes.percents = percents;
    ctx.axes.percent_count = 1;
  }
  void run(bool lr) {
    ctx.fit.count = 2;
    ctx.fit.status[0] = ctx.fit.status[1] = '1';
    ctx.flags.lrcl = ctx.flags.lrclper = lr;
    g.parameters[0] = 4.0;
    g.parameters[1] = 1.0;
    fit_and_summarize_distribution(&ctx, &g);
  }
};

// A pass is one sweep over the group's rows; a derivative call at the point
// just evaluated is served from that sweep and is not one.
// The same family behind other pointers goes row by row through the
// callbacks: one run of it, outside the timing, checks the closed form's fit.
int value_per_row(int32_t type, const double* z, const family_params* p, double* out) {
  return extreme_value_family_value(type, z, p, out);
}
int derivs_per_row(int32_t type, const double* z, const family_params* p, family_deriv_record* out) {
  return extreme_value_family_derivs(type, z, p, out);
}

void BM_WeibullFitPasses(benchmark::State& state, bool lr) {
  fit_bench b;
  b.ctx.fit.family_value = value_per_row;
  b.ctx.fit.family_derivs = derivs_per_row;
  b.run(lr);
  const double per_row[2] = {b.g.parameters[0], b.g.parameters[1]};
  b.ctx.fit.family_value = extreme_value_family_value;
  b.ctx.fit.family_derivs = extreme_value_family_derivs;
  int64_t n = 0, passes = 0;
  for (auto _ : state) {
    const int64_t before = b.ctx.fit.row_passes;
    b.run(lr);
    passes = b.ctx.fit.row_passes - before;
    ++n;
  }
  for (int i = 0; i < 2; ++i)
    if (std::fabs(b.g.parameters[i] - per_row[i]) > 1e-12 * std::fabs(per_row[i])) state.SkipWithError("fits differ");
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["rows_per_s_per_pass"] = benchmark::Counter(static_cast<double>(passes) * kRows * static_cast<double>(n),
                                                             benchmark::Counter::kIsRate);
  state.counters["passes_per_s"] =
      benchmark::Counter(static_cast<double>(passes) * static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BM_WeibullFitWald(benchmark::State& s) { BM_WeibullFitPasses(s, false); }
void BM_WeibullFitLikelihoodRatio(benchmark::State& s) { BM_WeibullFitPasses(s, true); }
BENCHMARK(BM_WeibullFitWald)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_WeibullFitLikelihoodRatio)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

}  // namespace
