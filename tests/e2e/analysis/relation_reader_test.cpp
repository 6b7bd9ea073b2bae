// A Weibull or exponential group's parameter table leaves the Weibull scale
// and shape in the fit's first two estimates; the relation plot drawn after
// the tables must still place each level's percentiles from its location and
// scale, so its curve points equal the percentiles the level's table reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mcf/mcf_support.h"

namespace {

double arrhenius_axis(double t) { return -1000.0 / (t + 273.15); }

TEST(RelationPlotAfterWeibullTables, CurvePointsAreTheLevelsReportedPercentiles) {
  for (const char* distribution : {"weibull", "exponential"}) {
    SCOPED_TRACE(distribution);
    const std::string program = std::string("options templategraphics;\ndurvomatics data=motor_insulation;\n") +
                                "  distribution " + distribution +
                                ";\n  rplot time*status(0) = temp / relation=arr plotfit 10 50;\nrun;\n";
    const auto r = mcf_testing::run_program(
        {{"motor_insulation", mcf_testing::read_example("motor_insulation.csv")}}, program);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto curves = r.tables("PhantomPcntl");
    const auto estimates = r.tables("PctEst");
    ASSERT_EQ(curves.size(), 1u);
    // 150 C has no failure: three fitted levels, two percentiles each.
    ASSERT_EQ(estimates.size(), 3u);
    const auto& pc = curves[0];
    ASSERT_EQ(pc.size(), 6u);
    for (size_t k = 0; k < 3; ++k) {
      const auto& e = estimates[k];
      EXPECT_DOUBLE_EQ(pc.num(k, "XPcntl"), arrhenius_axis(std::stod(e.text(0, "Group"))));
      int matched = 0;
      for (size_t i = 0; i < e.size(); ++i)
        for (size_t j = 0; j < 2; ++j)
          if (e.num(i, "Pct") == (j == 0 ? 10.0 : 50.0)) {
            EXPECT_NEAR(pc.num(3 * j + k, "YPcntl") / e.num(i, "Estimate"), 1.0, 1e-12) << k << ' ' << j;
            ++matched;
          }
      EXPECT_EQ(matched, 2) << k;
    }
  }
}

}  // namespace
