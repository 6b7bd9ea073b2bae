/*
 * Drives the gamma and beta distribution routines through request structs that carry both the
 * arguments and the results. The mask selects the work: 1 asks for the logarithms of the two
 * tails, 2 for the log density, and 4 turns the probability p into a quantile stored in x. Results
 * are compared with reference tables or closed forms, and the remaining tests fix the edges of the
 * domain and the statuses. A quantile call overwrites x, so a request must be filled again before
 * it is used for another point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/dist_test_util.h"
#include "numerics/log_tails.h"
#include "numerics/periphery/periphery_reference.inc"

namespace {

// Fields not set here are zero, so a quantile request still needs its p.
gamma_dist_request gamma_at(double x, double a, int mask = 1) {
  gamma_dist_request r{};
  r.mask = mask;
  r.x = x;
  r.a = a;
  return r;
}

TEST(GammaLogTails, AgreeWithReferenceIncludingUnderflowedTails) {
  for (const auto& t : kGammaLogTails) {
    // The table lists the shape before x, the reverse of the helper's arguments.
    gamma_dist_request r = gamma_at(t[1], t[0]);
    ASSERT_EQ(gamma_dist_eval(&r), 0) << t[0] << " " << t[1];
    // relative in the logarithm, absolute near ln 1 = 0
    EXPECT_TRUE(near_rel(r.log_p, t[2], 1e-12, 1e-14)) << "ln P a " << t[0] << " x " << t[1];
    EXPECT_TRUE(near_rel(r.log_q, t[3], 1e-12, 1e-14)) << "ln Q a " << t[0] << " x " << t[1];
  }
  // the asymptotic series at x/a ≥ 100: ln Q = ln(1001) − 1000 in closed form
  gamma_dist_request r = gamma_at(1000.0, 2.0);
  ASSERT_EQ(gamma_dist_eval(&r), 0);
  // For a = 2 the upper tail is (1 + x)exp(-x). At x = 1000 its logarithm is about -993.09, while
  // the tail itself is too small for a double.
  EXPECT_TRUE(near_rel(r.log_q, std::log(1001.0) - 1000.0, 1e-15));
}

TEST(GammaLogTails, LogDensityAndMasks) {
  for (const auto& t : kGammaLogDensity) {
    double d;
    ASSERT_EQ(gamma_log_density(t[1], t[0], &d), 0);
    EXPECT_TRUE(near_rel(d, t[2], 1e-13, 1e-15)) << t[0] << " " << t[1];
  }
  double d;
  // The density is 0 at x = 0 for a shape above 1. Its logarithm is reported as missing although
  // the status is 0, so the status alone does not tell a caller that there is a number.
  ASSERT_EQ(gamma_log_density(0.0, 2.0, &d), 0);
  EXPECT_TRUE(is_library_missing(d));
  gamma_dist_request r = gamma_at(3.0, 2.0, 3);
  ASSERT_EQ(gamma_dist_eval(&r), 0);
  // Mask 3 adds the density to the tails; for a = 2 it is x exp(-x), so the logarithm is ln 3 - 3.
  EXPECT_TRUE(near_rel(r.log_density, std::log(3.0) - 3.0, 1e-15));
  // Below shape 1 the density is unbounded at 0, and the largest double stands for its logarithm.
  // Mask 1 alone is enough to fill that field.
  r = gamma_at(0.0, 0.5);
  ASSERT_EQ(gamma_dist_eval(&r), 0);
  EXPECT_EQ(r.log_q, 0.0);
  EXPECT_EQ(r.log_density, 1.7976931348623157e308);
}

TEST(GammaQuantile, AgreesWithReference) {
  for (const auto& t : kGammaQuantile) {
    gamma_dist_request r{};
    r.mask = 4;
    r.a = t[0];
    r.p = t[1];
    ASSERT_EQ(gamma_dist_eval(&r), 0) << t[0] << " " << t[1];
    EXPECT_TRUE(near_rel(r.x, t[2], 1e-7)) << t[0] << " " << t[1];
    // The mask is an input only and must survive the call.
    EXPECT_EQ(r.mask, 4);
  }
}

TEST(GammaLogTails, BadArgumentsGiveStatuses) {
  struct { int mask; double x, a, p; } cases[] = {
      {0, 1, 1, 0}, {8, 1, 1, 0}, {1, -1, 2, 0}, {1, 1, 0, 0}, {1, 1, -3, 0}, {1, kNaN, 2, 0}, {1, 1, kNaN, 0},
      {4, 0, 2, 0}, {4, 0, 2, -0.1}, {4, 0, 2, 1.0}, {4, 0, 2, kNaN}, {4, 0, -1, 0.5}, {2, -1, 2, 0}};
  // Masks 0 and 8 select no known request. For the gamma quantile both ends, p = 0 and p = 1, are
  // refused along with NaN.
  for (const auto& c : cases) {
    gamma_dist_request r{};
    r.mask = c.mask;
    r.x = c.x;
    r.a = c.a;
    r.p = c.p;
    EXPECT_EQ(gamma_dist_eval(&r), 1) << c.mask << " " << c.x << " " << c.a << " " << c.p;
  }
}

beta_dist_request beta_at(double x, double a, double b, int mask = 1) {
  beta_dist_request r{};
  r.mask = mask;
  r.x = x;
  r.a = a;
  r.b = b;
  return r;
}

TEST(BetaLogTails, AgreeWithReferenceIncludingUnderflowedTails) {
  for (const auto& t : kBetaLogTails) {
    // The table order is a, b, x, while the helper takes x first.
    beta_dist_request r = beta_at(t[2], t[0], t[1]);
    ASSERT_EQ(beta_dist_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_p, t[3], 1e-12, 1e-14)) << "ln P " << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_q, t[4], 1e-12, 1e-14)) << "ln Q " << t[0] << " " << t[1] << " " << t[2];
  }
}

TEST(BetaLogTails, QuadratureAgreesWithReference) {
  for (const auto& t : kBetaLogTails) {
    beta_dist_request r = beta_at(t[2], t[0], t[1]);
    if (t[2] < 1e-150) {  // the map's start lies beyond the integrator's abscissae
      // The integrator reports such a start as status 1, so a caller can't rely on quadrature for
      // the tiniest x even though the main routine handles the same rows.
      EXPECT_EQ(beta_log_cdf_quadrature(&r), 1);
      continue;
    }
    ASSERT_EQ(beta_log_cdf_quadrature(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_p, t[3], 1e-11, 1e-14)) << "ln P " << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_q, t[4], 1e-11, 1e-14)) << "ln Q " << t[0] << " " << t[1] << " " << t[2];
  }
  beta_dist_request r = beta_at(0.0, 2.0, 3.0);
  EXPECT_EQ(beta_log_cdf_quadrature(&r), 1);
}

TEST(BetaDistEval, MaskSelectsOneRequestAndDensityEdges) {
  // mask 3 serves only the tails; mask 6 only the quantile
  beta_dist_request r = beta_at(0.3, 2.0, 3.0, 3);
  // If the quantile were served as well, p = 0.5 would move x away from 0.3.
  r.p = 0.5;
  ASSERT_EQ(beta_dist_eval(&r), 0);
  EXPECT_EQ(r.x, 0.3);
  r = beta_at(0.3, 2.0, 3.0, 6);
  r.p = 0.5;
  // A marker that would be lost if the density bit were served along with the quantile.
  r.log_density = 123.0;
  ASSERT_EQ(beta_dist_eval(&r), 0);
  EXPECT_NE(r.x, 0.3);
  EXPECT_EQ(r.log_density, 123.0);
  double d;
  // With a = 1 the density is b(1 - x)^(b - 1), which is 3 at x = 0. The case at x = 1 with b = 1
  // mirrors it and gives a = 4.
  ASSERT_EQ(beta_log_density(0.0, 1.0, 3.0, &d), 0);
  EXPECT_DOUBLE_EQ(d, std::log(3.0));
  ASSERT_EQ(beta_log_density(1.0, 4.0, 1.0, &d), 0);
  EXPECT_DOUBLE_EQ(d, std::log(4.0));
  ASSERT_EQ(beta_log_density(0.0, 2.0, 3.0, &d), 0);
  EXPECT_TRUE(is_library_missing(d));
  // the admitted ends of shape 1
  r = beta_at(0.0, 1.0, 3.0);
  // x = 0 is accepted for the tails because a = 1; the same x with a = 2 is among the bad
  // arguments below.
  ASSERT_EQ(beta_dist_eval(&r), 0);
  EXPECT_EQ(r.log_q, 0.0);
  // P is 0 here, so the check takes either -∞ or a huge negative number.
  EXPECT_LT(r.log_p, -1e300);
}

TEST(BetaQuantile, AgreesWithReferenceAndEnds) {
  for (const auto& t : kBetaQuantile) {
    beta_dist_request r{};
    r.mask = 4;
    r.a = t[0];
    r.b = t[1];
    r.p = t[2];
    ASSERT_EQ(beta_dist_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.x, t[3], 1e-7)) << t[0] << " " << t[1] << " " << t[2];
  }
  beta_dist_request r{};
  r.mask = 4;
  r.a = 2.0;
  r.b = 3.0;
  ASSERT_EQ(beta_dist_eval(&r), 0);  // p = 0 is 0, unlike the gamma quantile
  EXPECT_EQ(r.x, 0.0);
  r.p = 1.0;
  ASSERT_EQ(beta_dist_eval(&r), 0);
  EXPECT_EQ(r.x, 1.0);
  // below the tail at the lower bracket: I(2.2e-293) = 0.51 for a = 0.001, b = 1
  r = beta_at(0.0, 0.001, 1.0, 4);
  // With b = 1 the lower tail is x^a, so p = 1e-10 would need x = 1e-10000, far below the smallest
  // double. The routine answers with status 2.
  r.p = 1e-10;
  EXPECT_EQ(beta_dist_eval(&r), 2);
}

TEST(BetaLogTails, BadArgumentsGiveStatuses) {
  struct { int mask; double x, a, b, p; } cases[] = {
      {1, 0.5, 0, 1, 0}, {1, 0.5, 1, -2, 0}, {1, 1.5, 1, 1, 0}, {1, -0.1, 1, 1, 0}, {1, kNaN, 1, 1, 0},
      {1, 0.0, 2, 1, 0}, {1, 1.0, 2, 3, 0}, {1, 0.5, 3e9, 1, 0}, {4, 0, 1, 1, 1.5}, {4, 0, 1, 1, kNaN},
      {4, 0, kNaN, 1, 0.5}};
  for (const auto& c : cases) {
    beta_dist_request r = beta_at(c.x, c.a, c.b, c.mask);
    r.p = c.p;
    // Only a nonzero status is required, since failures of this routine are not all reported as 1.
    EXPECT_NE(beta_dist_eval(&r), 0) << c.mask << " " << c.x << " " << c.a << " " << c.b << " " << c.p;
  }
}

}  // namespace
