// The per-unit MCF estimator on generated units: ordering and estimate for
// each variance method at 10^4 and 10^5 units of 10 events each, the records
// in a utility store. The work memory of every method is linear in the units
// (NELSON once kept N(N+1)/2 doubles); the second argument limits a pool
// request (0: no limit) and changes nothing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame/host/core.h"
#include "frame/host/trees.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "mcf/mcf.h"
#include "support/module_host.h"
#include "util/ztre.h"

namespace {

// Each id takes 16 bytes. The longest one an int32_t index can give, a "u" and ten digits, is 11
// characters, so blanks always follow it.
constexpr int32_t kIdWidth = 16;

// One group of n units with e events each, its records in a store.
struct generated_group {
  proc_context ctx{};
  mcf_statement m{};
  mcf_group g{};

  // Builds n * (e + 1) records: the events of a unit, then one record at its end time. At most one
  // of the three method flags is set, and MCF_NELSON sets none of them.
  generated_group(int32_t n, int32_t e, int32_t method) {
    ctx.statement_pool = host_pool_create(1 << 20, 1 << 20, 4);
    m.response_form = 1;
    m.limits = 1;
    m.alpha = 0.05;
    m.indinc = method == MCF_INDINC;
    m.lawless = method == MCF_LAWLESS;
    m.poisson = method == MCF_POISSON;
    // The seed is fixed, so groups of the same n and e hold the same records whatever the method,
    // and the times of the methods can be compared.
    std::mt19937 rng(1215);
    g.records = static_cast<mcf_estimate*>(pool_allocate(ctx.statement_pool, kMcfRowsPerBlock * sizeof(mcf_estimate), 0));
    create_temporary_store(&g.base.row_store);
    auto* units = static_cast<mcf_unit*>(pool_allocate(ctx.statement_pool, sizeof(mcf_unit) * n, 0));
    auto* ids = static_cast<char*>(pool_allocate(ctx.statement_pool, uint64_t{kIdWidth} * n, 0));
    std::vector<mcf_estimate> rows;
    for (int32_t u = 0; u < n; ++u) {
      mcf_unit& unit = units[u];
      std::memset(&unit, 0, sizeof unit);
      unit.unit_id = ids + static_cast<ptrdiff_t>(u) * kIdWidth;
      // The id field is filled with blanks first and the text copied over it without its null, so
      // a key compared over the full width meets no stray bytes. It must be complete before the
      // unit goes into the tree below.
      std::memset(unit.unit_id, ' ', kIdWidth);
      char id[24];
      unit.id_length = std::snprintf(id, sizeof id, "u%d", u);
      std::memcpy(unit.unit_id, id, static_cast<size_t>(unit.id_length));
      unit.end_seen = 1;
      unit.weight = 1;
      unit.end_time = 500 + static_cast<double>(rng() % 500);
      ztrebld(&g.unit_tree, &unit.tree, kIdWidth, kMcfUnitKeyOffset, &ztre_pointed_compare);
      mcf_estimate r{};
      r.unit = &unit;
      for (int32_t k = 0; k < e; ++k) {
        // The remainder keeps an event before the unit's end: an end time of 500 gives event times
        // 0 to 499.
        r.time = static_cast<double>(rng() % static_cast<unsigned>(unit.end_time));
        r.value = 1;
        rows.push_back(r);
      }
      // The unit's last record stands at its end time and carries a missing value in place of an
      // event's 1.
      r.time = unit.end_time;
      r.value = host_missing_value();
      rows.push_back(r);
    }
    host_ufile_write(g.base.row_store, rows.data(), static_cast<int64_t>(rows.size() * sizeof(mcf_estimate)));
    g.row_count = static_cast<int32_t>(rows.size());
    g.unit_count = n;
    g.unit_total = n;
  }
  ~generated_group() {
    host_ufile_close(g.base.row_store, 1);
    host_pool_free(ctx.statement_pool);
  }
};

void run(benchmark::State& state, int32_t method) {
  testing_support::module_host host;
  const auto n = static_cast<int32_t>(state.range(0));
  // Set before a group is built, since a pool takes its request limit when it is created.
  if (state.range(1) > 0) host.session().opts().set("MEMMAXREQUEST=" + std::to_string(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    generated_group data(n, 10, method);
    state.ResumeTiming();
    // The ordering comes first, and the estimate is skipped when it fails.
    if (mcf_order_unit_events(&data.ctx, &data.m, &data.g) != 0 ||
        mcf_estimate_unit_data(&data.ctx, &data.m, &data.g) != 0)
      state.SkipWithError("estimate failed");
    benchmark::DoNotOptimize(data.g.mcf_max);
  }
  // On Linux ru_maxrss is in kilobytes and is the peak of the whole process so far, so a
  // benchmark's figure is at least that of the ones run before it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["units"] = n;
  // Ten events and one end record per unit; it must follow the event count given to
  // generated_group above.
  state.counters["records"] = n * 11.0;
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void BM_McfNelson(benchmark::State& s) { run(s, MCF_NELSON); }
void BM_McfIndinc(benchmark::State& s) { run(s, MCF_INDINC); }
void BM_McfLawless(benchmark::State& s) { run(s, MCF_LAWLESS); }
void BM_McfPoisson(benchmark::State& s) { run(s, MCF_POISSON); }

BENCHMARK(BM_McfPoisson)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_McfLawless)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_McfIndinc)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_McfNelson)->Args({10000, 0})->Args({100000, 0})->Args({100000, 100000})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
