// The totals of a group whose rows went to a row store, and a store that
// cannot be read back.
#include <gtest/gtest.h>

#include "lifedist/count_data.h"
#include "lifedist/np/fixture.h"

namespace {

TEST(CountTotals, SpilledRowsAndUnreadableStore) {
  for (int32_t extra : {0, 2}) {
    SCOPED_TRACE(extra);
    np_test::group_case c;
    c.ctx.dist_code = kDistPoisson;
    c.ctx.freq_count = 1;
    // y, t, frequency in blocks of two rows.
    c.set_rows({{1, 2, 1}, {3, 4, 2}, {0, 5, 1}, {2, 1, 3}, {1, 1, 1}}, 2);
    c.ctx.sum_events = 14;
    c.ctx.sum_trials = 19;
    c.g.rows_stored += extra;  // rows the store does not hold
    const int32_t st = analyze_poisson_binomial_group(&c.ctx, &c.g);
    if (extra == 0) {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(c.g.count_events, 14);
      EXPECT_EQ(c.g.count_exposure, 19);
      EXPECT_EQ(c.g.count_estimate->value, 14.0 / 19);
      EXPECT_EQ(c.g.count_estimate->std_err, 0);  // the root group is the pooled estimate
      ASSERT_NE(c.ctx.pooled_estimate, nullptr);
    } else {
      EXPECT_EQ(st, 1020);
      EXPECT_TRUE(c.logged("510/22"));
    }
    host_ufile_close(c.g.row_store, 1);
  }
}

}  // namespace
