// Percentile curves of fits made per stress level: one point per level at the
// relation-transformed stress, the quantile from the level's own fit, missing
// where the level has none, and the statement's estimates left as they were.
#include <gtest/gtest.h>

#include "plots/relation_driver.h"
#include "relation_fixture.h"

namespace {

TEST(RelationCurves, OnePointPerLevelFromItsOwnFit) {
  relation_test::relation_case c;
  c.relation(1, {100, 150});
  c.ctx.relation.relation_given = 1;
  c.ctx.dist_code = 0;  // normal: z(0.9) = 1.2815515655446004
  std::vector<double> percents{50, 90};
  c.ctx.relation.plotfit_count = 2;
  c.ctx.relation.plotfit_percents = percents.data();
  std::vector<group_record> g(2);
  g[0].tree.left = &g[1].tree;
  g[0].fit_method = g[1].fit_method = FIT_MLE;
  g[0].parameters[0] = 2, g[0].parameters[1] = 0.5;
  g[1].fit_status = 1;  // no fit at this level
  c.ctx.group_list = &g[0];
  double statement[2] = {7, 7};
  c.ctx.analysis.estimates.estimates = statement;

  const relation_curves r = compute_relation_percentile_curves(&c.ctx);
  ASSERT_NE(r.xy, nullptr);
  EXPECT_EQ(r.percentiles, 2);
  EXPECT_EQ(r.sets, 1);
  EXPECT_EQ(r.points, 2);
  const double t100 = c.ctx.relation.transform(100), t150 = c.ctx.relation.transform(150);
  EXPECT_DOUBLE_EQ(r.curve(0, 0)[0], t100);
  EXPECT_DOUBLE_EQ(r.curve(0, 0)[1], 2);
  EXPECT_DOUBLE_EQ(r.curve(0, 0)[2], t150);
  EXPECT_TRUE(std::isnan(r.curve(0, 0)[3]));
  EXPECT_NEAR(r.curve(1, 0)[1], 2 + 0.5 * 1.2815515655446004, 1e-12);
  EXPECT_EQ(c.ctx.analysis.estimates.estimates, statement);

  // Without RELATION= the abscissa is the stress itself.
  c.ctx.relation.relation_given = 0;
  EXPECT_DOUBLE_EQ(compute_relation_percentile_curves(&c.ctx).curve(1, 0)[2], 150);
}

}  // namespace
