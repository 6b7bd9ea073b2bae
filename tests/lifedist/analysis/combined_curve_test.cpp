// The combined failure-mode curve: reading a tabulated curve back in either
// direction (reference lines and insets use it), and the combined CDF of the
// fitted modes with its limits where no mode has support yet.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "frame/context.h"
#include "lifedist/analysis_driver.h"
#include "numerics/error_families.h"
#include "support/module_host.h"

namespace {

curve_point at(double abscissa, double value) {
  curve_point p{};
  p.abscissa = abscissa;
  p.value = value;
  return p;
}

TEST(CombinedCurve, InterpolatesEitherWayAndSaysWhereItLeftTheCurve) {
  const curve_point curve[] = {at(1, 0.1), at(2, 0.5), at(4, 0.9)};
  const curve_point single[] = {at(3, 0.2)};
  struct kase {
    const curve_point* points;
    int32_t count;
    uint32_t mode;
    double given;  // probability (mode 0) or abscissa (mode 1)
    int32_t result;
    double want;
  } cases[] = {
      {curve, 3, 0, 0.3, 0, 1.5},  {curve, 3, 0, 0.7, 0, 3},   {curve, 3, 0, 0.05, -1, 1},
      {curve, 3, 0, 0.95, 1, 4},   {curve, 3, 1, 3, 0, 0.7},   {curve, 3, 1, 0.5, -1, 0.1},
      {single, 1, 0, 0.2, 1, 3},   {single, 1, 0, 0.5, 1, 3},  {single, 1, 0, 0.1, -1, 3},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " at " << k.given << " of " << k.count);
    double prob = k.mode == 0 ? k.given : -1, x = k.mode == 1 ? k.given : -1;
    EXPECT_EQ(interpolate_curve_point(nullptr, &prob, &x, k.points, k.count, k.mode), k.result);
    EXPECT_DOUBLE_EQ(k.mode == 0 ? x : prob, k.want);
  }
  // Another mode writes nothing.
  double prob = 0.3, x = -7;
  EXPECT_EQ(interpolate_curve_point(nullptr, &prob, &x, curve, 3, 2), 0);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(prob, 0.3);
}

TEST(CombinedCurve, FittedModesCombineAndLeftOutModesDoNot) {
  testing_support::part_host host;
  std::unique_ptr<proc_context> ctx(new proc_context());
  ctx->alpha = 0.05;
  ctx->distribution.family_value = extreme_value_family_value;
  int32_t active[] = {1, 0, 1};
  double location[] = {4.7, 1.0, 5.1}, scale[] = {0.5, 0.2, 0.7};
  double covariance[] = {0.011, 0.0013, 0.0073, 1, 0, 1, 0.047, 0.018, 0.025};
  analysis_driver_state& d = ctx->driver;
  d.mode_count = 3;
  d.mode_active = active;
  d.mode_location = location;
  d.mode_scale = scale;
  d.mode_covariance = covariance;

  const double x = std::log(60.0);
  curve_point p{};
  ASSERT_EQ(combined_cdf_with_limits(ctx.get(), x, &p), 0);
  const double s1 = std::exp(-std::exp((x - 4.7) / 0.5)), s3 = std::exp(-std::exp((x - 5.1) / 0.7));
  EXPECT_NEAR(p.value, 1 - s1 * s3, 1e-14);
  EXPECT_LT(p.lower, p.value);
  EXPECT_GT(p.upper, p.value);

  // Before any mode's support F is 0, and its limits are the whole range.
  ASSERT_EQ(combined_cdf_with_limits(ctx.get(), -std::numeric_limits<double>::infinity(), &p), 0);
  EXPECT_EQ(p.value, 0);
  EXPECT_EQ(p.lower, 0);
  EXPECT_EQ(p.upper, 1);
}

}  // namespace
