// The nonparametric pass over 10^6 right-censored rows (sort included), in
// memory and through a row store; the Turnbull estimate of 10^4 interval
// rows with about 100, 1000 and 5000 innermost intervals: EM iterations, and
// the information matrix with its sweep; and the whole Turnbull estimate of
// 1.4x10^4 inspection rows. Targets: the 10^6-row pass under 0.3 s; no step
// quadratic in the rows; the whole Turnbull estimate well under 30 s. Data
// from fixed seeds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "lifedist/nonparametric.h"
#include "lifedist/turnbull.h"
#include "support/module_host.h"

namespace {

struct bench_group {
  testing_support::part_host host;
  std::unique_ptr<proc_context> owner{new proc_context()};
  proc_context& ctx = *owner;
  group_record& g = ctx.all_data;
  bench_group() {
    ctx.statement_pool = host_pool_create(1 << 20, 1 << 20, 4);
    ctx.alpha = 0.05;
    ctx.distribution.plotting_position = ppos_modified_kaplan_meier;
    ctx.criteria.simultaneous_bounds[0] = ctx.criteria.simultaneous_bounds[1] = host_missing_value();
    ctx.criteria.tolprob = host_missing_value();
    ctx.criteria.singular = 1.110223024625157e-9;
  }
};

// Weibull-like lifetimes, a third of them censored: (x, code) rows.
std::vector<double> censored_rows(int64_t n) {
  std::mt19937_64 gen(12345);
  std::weibull_distribution<double> life(1.5, 1000.0);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> rows;
  rows.reserve(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; ++i) {
    rows.push_back(std::log(life(gen)));
    rows.push_back(u(gen) < 1.0 / 3 ? -1.0 : 0.0);
  }
  return rows;
}

void set_counts(group_record& g, const std::vector<double>& rows) {
  g.rows_stored = static_cast<int32_t>(rows.size() / 2);
  g.total_frequency = g.rows_stored;
  g.failure_frequency = g.failure_rows = 0;
  for (size_t i = 1; i < rows.size(); i += 2)
    if (rows[i] == 0) g.failure_frequency += 1, g.failure_rows += 1;
}

// Every repetition in a statement pool of its own, as a step has it: the
// pass pays for whatever fresh memory it touches.
void BM_NonparametricPassInMemory(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<double> rows = censored_rows(n);
  bench_group b;
  b.ctx.response_form = RESPONSE_CENSORED;
  b.ctx.doubles_per_row = 2;
  b.ctx.rows_per_block = static_cast<int32_t>(n);
  host_pool* const first = b.ctx.statement_pool;
  for (auto _ : state) {
    state.PauseTiming();
    b.ctx.statement_pool = host_pool_create(1 << 20, 1 << 20, 4);
    b.g.rows = static_cast<double*>(pool_allocate(b.ctx.statement_pool, rows.size() * 8, 0));
    std::memcpy(b.g.rows, rows.data(), rows.size() * 8);
    set_counts(b.g, rows);
    state.ResumeTiming();
    if (sort_and_estimate_group(&b.ctx, &b.g) != 0) state.SkipWithError("pass failed");
    state.PauseTiming();
    if (b.g.estimate_store != nullptr) host_ufile_close(b.g.estimate_store, 1);
    b.g.estimate_store = nullptr;
    host_pool_free(b.ctx.statement_pool);
    b.ctx.statement_pool = first;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NonparametricPassInMemory)->Arg(1000000)->Repetitions(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NonparametricPassRowStore(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<double> rows = censored_rows(n);
  bench_group b;
  b.ctx.response_form = RESPONSE_CENSORED;
  b.ctx.doubles_per_row = 2;
  b.ctx.rows_per_block = kRowsPerBlock;
  b.g.rows = static_cast<double*>(pool_allocate(b.ctx.statement_pool, 16 * kRowsPerBlock, 0));
  for (auto _ : state) {
    state.PauseTiming();
    if (b.g.row_store != nullptr) host_ufile_close(b.g.row_store, 1);
    if (b.g.estimate_store != nullptr) host_ufile_close(b.g.estimate_store, 1);
    b.g.estimate_store = nullptr;
    host_ufile_attributes a{};
    a.kind = hostabi::kUfileTemporary;
    host_ufile_create(&b.g.row_store, &a);
    host_ufile_write(b.g.row_store, rows.data(), static_cast<int64_t>(rows.size() * 8));
    set_counts(b.g, rows);
    state.ResumeTiming();
    if (sort_and_estimate_group(&b.ctx, &b.g) != 0) state.SkipWithError("pass failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NonparametricPassRowStore)->Arg(1000000)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10^4 interval rows on a grid of `cells` steps: most one step wide, some
// ten steps wide, a tenth right-censored. 100, 1000 and 8200 cells give about
// 100, 1000 and 5000 innermost intervals (the rows do not reach every cell).
void load_intervals(bench_group& b, int32_t cells) {
  const int32_t n = 10000;
  std::mt19937_64 gen(777);
  std::uniform_int_distribution<int32_t> at(0, cells - 1);
  std::uniform_real_distribution<double> u(0, 1);
  b.ctx.response_form = RESPONSE_INTERVAL;
  b.ctx.doubles_per_row = 2;
  b.ctx.rows_per_block = n;
  b.g.rows = static_cast<double*>(pool_allocate(b.ctx.statement_pool, 16ull * n, 0));
  for (int32_t i = 0; i < n; ++i) {
    const double l = at(gen), kind = u(gen);
    b.g.rows[2 * i] = l;
    b.g.rows[2 * i + 1] = kind < 0.1 ? host_missing_value() : kind < 0.3 ? l + 10 : l + 1;
  }
  b.g.rows_stored = n;
  b.g.total_frequency = n;
}

long peak_rss_kib() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// 100 EM iterations a call, from the rows merged into runs: the time per
// iteration is the call's over 100 (items per second: iterations).
void BM_TurnbullEmIteration(benchmark::State& state) {
  bench_group b;
  load_intervals(b, static_cast<int32_t>(state.range(0)));
  if (build_turnbull_intervals(&b.ctx, &b.g) != 0) state.SkipWithError("build failed");
  const int32_t m = b.g.interval_count;
  b.ctx.criteria.maxitem = 99;
  b.ctx.criteria.tollike = 0;
  double* s = turnbull_array_of(&b.g, TB_MASS);
  for (int32_t j = 0; j < m; ++j) s[j] = b.g.total_frequency / m;
  for (auto _ : state) turnbull_em_iterate(&b.ctx, &b.g);
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["intervals"] = m;
  state.counters["peak_rss_MiB"] = peak_rss_kib() / 1024.0;
}
BENCHMARK(BM_TurnbullEmIteration)->Arg(100)->Arg(1000)->Arg(8200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One EM iteration and everything after it: dominated by the information
// matrix and its sweep.
void BM_TurnbullInformation(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench_group b;
    load_intervals(b, static_cast<int32_t>(state.range(0)));
    if (build_turnbull_intervals(&b.ctx, &b.g) != 0) state.SkipWithError("build failed");
    b.ctx.criteria.maxitem = 0;
    state.ResumeTiming();
    turnbull_status_and_limits(&b.ctx, &b.g);
    state.PauseTiming();
    const int32_t m = b.g.interval_count;
    state.counters["intervals"] = m;
    state.counters["matrix_MiB"] = 8.0 * m * (m + 1) / 2 / (1 << 20);
    state.counters["peak_rss_MiB"] = peak_rss_kib() / 1024.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TurnbullInformation)->Arg(100)->Arg(1000)->Arg(8200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);


// Inspection data as bench/compare/turnbull_make.py makes them: Weibull(1.5,
// 1000) lifetimes, each unit inspected at gaps uniform in (0, 560) up to 1500,
// ends to one decimal; 1.4x10^4 rows give about 5100 innermost intervals.
void load_inspections(bench_group& b, int32_t n) {
  std::mt19937_64 gen(20261215);
  std::weibull_distribution<double> life(1.5, 1000.0);
  std::uniform_real_distribution<double> gap(0, 560);
  auto tenth = [](double v) { return std::round(v * 10) / 10; };
  b.ctx.response_form = RESPONSE_INTERVAL;
  b.ctx.doubles_per_row = 2;
  b.ctx.rows_per_block = n;
  b.g.rows = static_cast<double*>(pool_allocate(b.ctx.statement_pool, 16ull * n, 0));
  const double missing = host_missing_value();
  for (int32_t i = 0; i < n; ++i) {
    const double t_fail = life(gen);
    double lower = missing, t = gap(gen);
    while (t < 1500 && t < t_fail) {
      lower = tenth(t);
      t += gap(gen);
    }
    double upper = t < 1500 ? tenth(t) : missing;
    if (upper == lower) upper += 0.1;
    b.g.rows[2 * i] = lower;
    b.g.rows[2 * i + 1] = upper;
  }
  b.g.rows_stored = n;
  b.g.total_frequency = n;
}

// The whole estimate of 1.4x10^4 inspection rows (about 5100 innermost
// intervals): the intervals, the EM to its limit of 10^4 iterations (this
// EM does not converge sooner), the information matrix and its sweep. Target:
// the whole process under 30 s.
void BM_TurnbullWholeEstimate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench_group b;
    load_inspections(b, static_cast<int32_t>(state.range(0)));
    b.ctx.criteria.maxitem = 10000;
    b.ctx.criteria.maxitem_history = 10;
    b.ctx.criteria.tollike = 1e-8;
    b.ctx.flags.polishing = 1;
    state.ResumeTiming();
    if (turnbull_estimate_group(&b.ctx, &b.g) != 0) state.SkipWithError("estimate failed");
    state.PauseTiming();
    state.counters["intervals"] = b.g.interval_count;
    state.counters["em_iterations"] = b.ctx.em_iteration + 1;
    state.counters["peak_rss_MiB"] = peak_rss_kib() / 1024.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TurnbullWholeEstimate)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
