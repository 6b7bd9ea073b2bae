// After a Weibull or exponential group's parameter table, the fit's first two
// estimates hold the Weibull scale and shape. Every later reader must still
// get what it expects: the table rows (and so MAKE data) show location and
// scale first, the group keeps location and scale for the fitted line and
// its own copy of the fit for the survival curve and the template graphs,
// the inset reads the Weibull fields, and the next fit starts afresh.
#include <cmath>

#include "lifedist/analysis_driver.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/dist_fit.h"
#include "lifedist/dist/data.h"

namespace {

using namespace dist_test;

TEST(WeibullEstimatesAfterTheirTable, EveryReaderGetsWhatItExpects) {
  for (const char* name : {"Weibull", "exponential"}) {
    SCOPED_TRACE(name);
    step_case c;
    load(c, d1(false), distribution(name));
    const bool exponential = c.ctx.dist_code == 4;  // its scale is held at 1
    define_analysis_tables(&c.ctx);
    ASSERT_EQ(fit_and_summarize_distribution(&c.ctx, &c.g), 0);
    const double mu = c.ctx.analysis.estimates.estimates[0], sigma = c.ctx.analysis.estimates.estimates[1];
    const double a = std::exp(mu), b = 1 / sigma;
    write_distribution_estimate_tables(&c.ctx, &c.g, 0, 0);

    // The table, and the MAKE data set made from it.
    const auto* table = find_table("ParmEst");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows.size(), exponential ? 2u : 4u);
    auto estimate = [&](size_t row) { return std::get<double>(table->rows[row][1]); };
    EXPECT_EQ(estimate(0), mu);
    EXPECT_EQ(estimate(exponential ? 1 : 2), a);
    if (!exponential) {
      EXPECT_EQ(estimate(1), sigma);
      EXPECT_EQ(estimate(3), b);
    }
    // The fit's estimates from here on.
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[0], a);
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[1], b);
    // The inset's Weibull-form values.
    EXPECT_EQ(c.g.outcome.weibull_scale, a);
    EXPECT_EQ(c.g.outcome.weibull_shape, b);
    // The fitted line's location and scale, and the group's copy of the fit.
    EXPECT_EQ(c.g.parameters[0], mu);
    EXPECT_EQ(c.g.parameters[1], sigma);
    ASSERT_NE(c.g.dist_fit, nullptr);
    EXPECT_EQ(c.g.dist_fit->estimates.estimates[0], mu);
    EXPECT_EQ(c.g.dist_fit->estimates.estimates[1], sigma);
    curve_point s{};
    survival_estimate_with_limits(&c.ctx, &c.g, 50, &s);
    EXPECT_NEAR(s.value, std::exp(-std::pow(50 / a, b)), 1e-14);

    // A second fit of the group is unaffected by the overwritten estimates.
    ASSERT_EQ(fit_and_summarize_distribution(&c.ctx, &c.g), 0);
    EXPECT_NEAR(c.ctx.analysis.estimates.estimates[0], mu, 1e-9);
    EXPECT_NEAR(c.ctx.analysis.estimates.estimates[1], sigma, 1e-9);
  }
}

}  // namespace
