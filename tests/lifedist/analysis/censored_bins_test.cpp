// CENBIN: the right-censored frequency in each bin of the lifetime axis, on
// the axis's own units, from rows in memory or in a row store.
#include <cmath>
#include <vector>

#include "lifedist/analysis_driver.h"
#include "lifedist/np/fixture.h"

namespace {

struct bins_case {
  const char* name;
  bool natural_log;
  std::vector<double> edges;  // axis units: decimal logarithms on a log axis
  std::vector<std::vector<double>> rows;  // lifetime as given, censoring code, frequency
  int32_t rows_per_block;                 // > 0: the rows were spilled to a store
  std::vector<int32_t> counts;
};

TEST(CensoredBins, CountTheRightCensoredFrequencyPerBin) {
  const std::vector<std::vector<double>> rows = {
      {20, -1, 2},   // bin 0
      {50, 0, 4},    // a failure: not counted
      {150, -1, 1},  // bin 2
      {5, -1, 3},    // below the first edge
      {240, -1, 5},  // bin 2
      {2000, -1, 1}, // beyond the last edge
  };
  const bins_case cases[] = {
      {"log axis", true, {1, 1.5, 2, 2.5, 3}, rows, 0, {2, 0, 6, 0}},
      {"log axis, spilled rows", true, {1, 1.5, 2, 2.5, 3}, rows, 4, {2, 0, 6, 0}},
      // A lifetime on an edge belongs to the bin it opens.
      {"linear axis", false, {0, 100, 200, 300}, {{100, -1, 2}, {99, -1, 1}, {300, -1, 7}}, 0, {1, 2, 0}},
  };
  for (const bins_case& k : cases) {
    SCOPED_TRACE(k.name);
    np_test::group_case c;
    c.ctx.response_form = RESPONSE_CENSORED;
    c.ctx.freq_count = 1;
    c.ctx.log_natural = k.natural_log;
    std::vector<std::vector<double>> stored = k.rows;
    for (auto& r : stored)
      if (k.natural_log) r[0] = std::log(r[0]);
    c.set_rows(stored, k.rows_per_block);
    std::vector<double> edges = k.edges;
    std::vector<int32_t> counts(edges.size() - 1, -9);
    c.ctx.plot.lifetime.bin_boundaries = edges.data();
    c.ctx.plot.lifetime.bin_boundary_count = static_cast<int32_t>(edges.size());
    c.ctx.plot.lifetime.bin_counters = counts.data();
    ASSERT_EQ(count_censored_in_bins(&c.ctx, &c.g), 0);
    EXPECT_EQ(counts, k.counts);
  }
}

TEST(CensoredBins, AnUnreadableRowStoreIsReported) {
  np_test::group_case c;
  c.ctx.response_form = RESPONSE_CENSORED;
  c.set_rows({{1, -1}, {2, -1}, {3, -1}}, 2);
  c.g.rows_stored = 5;  // more rows than the store holds
  std::vector<double> edges{0, 10};
  std::vector<int32_t> counts(1);
  c.ctx.plot.lifetime.bin_boundaries = edges.data();
  c.ctx.plot.lifetime.bin_boundary_count = 2;
  c.ctx.plot.lifetime.bin_counters = counts.data();
  EXPECT_EQ(count_censored_in_bins(&c.ctx, &c.g), 1020);
  EXPECT_TRUE(c.logged("510/22 "));
}

}  // namespace
