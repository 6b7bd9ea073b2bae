// The level pass over 10^6 observations with two 1000-level CLASS variables,
// on one thread (0 workers) and with 1, 2, 4 and 8 workers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "design/levels_threaded.h"
#include "design/design_fixture.h"

namespace {

std::string bench_data() {
  std::string csv = "c,n,x\n";
  char line[64];
  for (int32_t i = 0; i < 1000000; ++i) {
    // The product reaches about 7.9e9, past 32 bits, hence int64_t. 7919 shares no factor with
    // 1000, so each block of 1000 rows meets every c level once.
    const auto a = static_cast<int32_t>((int64_t{i} * 7919 + 13) % 1000);
    // i / 1000 shifts n against c from block to block: L13 comes with 0.0 in row 0 and with 1.1 in
    // row 1000.
    std::snprintf(line, sizeof line, "L%d,%.1f,%d\n", a, (i * 31 + i / 1000) % 1000 + 0.1 * (i % 3), i % 501);
    csv += line;
  }
  return csv;
}

class level_bench : public design_testing::model_fixture {
 public:
  level_bench() {
    // No test runner drives this fixture, so the constructor and destructor call SetUp and
    // TearDown themselves.
    SetUp();
    open(bench_data(), R"({"variables": [{"name": "n", "format": "8.2"}]})");
    effect("c", {}, {0});
    effect("n", {}, {1});
    effect("x", {0}, {});
    setup({"c", "n"}, {"x"});
  }
  ~level_bench() override { TearDown(); }
  void TestBody() override {}

  int32_t pass(int32_t workers) {
    // Run and pool are made afresh per pass, so the time includes starting and releasing the
    // workers.
    lev_run* run = lev_run_create(ds, &model);
    lev_worker_pool* pool = lev_pool_create(workers, 0, ds);
    run->worker_pool = pool;
    lev_run_levels(ds, run, &model);
    const int32_t levels = run->level_counts[0] + run->level_counts[1];
    lev_pool_release(pool);
    lev_run_release(run);
    return levels;
  }
};

void BM_LevelPass(benchmark::State& state) {
  // Built once and shared by all worker counts, which keeps the CSV's generation out of the timed
  // loop.
  static level_bench* bench = new level_bench();
  const auto workers = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(bench->pass(workers));
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_LevelPass)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
