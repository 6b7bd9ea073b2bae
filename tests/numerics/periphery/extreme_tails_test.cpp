// Far tails where a value that has lost its digits used to come back as a result:
// every point is either right to the routine's tolerance or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "numerics/dist_test_util.h"
#include "numerics/error_families.h"
#include "numerics/log_tails.h"
#include "numerics/noncentral.h"
#include "numerics/periphery/extreme_tails_reference.inc"
#include "numerics/periphery/tail_switches_reference.inc"

namespace {

TEST(ExtremeTails, NormalIntervalFarOutKeepsItsDigits) {
  // At |z| = 38 with h = 1e-9 the density is subnormal before 2h multiplies it. Where
  // the probability underflows to 0 the main routine refuses and callers take the
  // alternative one, which must then be right.
  for (const auto& t : kNormalIntervalFarOut) {
    const double z[2] = {t[0], t[1]};
    double v = 0, alt = 0;
    ASSERT_EQ(normal_family_value_alt(-3, z, nullptr, &alt), 0) << t[0] << " " << t[1];
    EXPECT_TRUE(near_rel(alt, t[2], 1e-12)) << "alternative at z " << t[0] << " h " << t[1];
    if (normal_family_value(-3, z, nullptr, &v) != 0) {
      EXPECT_EQ(v, kFamilyIntervalFailure) << t[0] << " " << t[1];
      continue;
    }
    EXPECT_TRUE(near_rel(v, t[2], 1e-12)) << "z " << t[0] << " h " << t[1];
  }
  for (double h : {1e-9, 1e-6}) {
    const double z38[2] = {38.0, h};
    double v = 0;
    EXPECT_EQ(normal_family_value(-3, z38, nullptr, &v), 0) << h;
  }
}

// Every row (x, a, b, ln P, ln Q) of a table within rel, or abs near ln 1 = 0.
template <std::size_t N>
void expect_beta_log_tails(const double (&rows)[N][5], double rel, double abs) {
  for (const auto& t : rows) {
    beta_dist_request r{};
    r.mask = 1;
    r.x = t[0];
    r.a = t[1];
    r.b = t[2];
    ASSERT_EQ(beta_dist_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_p, t[3], rel, abs)) << "ln P at " << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_q, t[4], rel, abs)) << "ln Q at " << t[0] << " " << t[1] << " " << t[2];
  }
}

TEST(ExtremeTails, BetaTailsOfHugeOrTinyShapes) {
  // a = b = 1e8 near the mean: the fraction does not settle within its steps; a = 1e-8
  // far from 0: it settles on a wrong value
  expect_beta_log_tails(kBetaLogTailsExtreme, 1e-9, 0.0);
}

TEST(ExtremeTails, BetaTailsFarFromTheMeanOfLargeShapes) {
  // Far from the mean the deviation of x from it had lost its digits to the rounding
  // of a shape-sized difference: ln P at x = 1e-13 (a = 1e4, b = 1e5) was off by 0.9,
  // at x = 1e-300 (a = 15) it was −∞. The grid lies about min(a, b) = 15, a + b = 1e5
  // and relative deviations of 1/2, where the forms of the kernel change. Near the mean
  // the continued fraction keeps about 1e-12 of the tail, and below a + b = 1e5 the
  // kernel's three parts about 1e-16 of the shapes.
  expect_beta_log_tails(kBetaDeviationForm, 1e-11, 1e-14);
}

TEST(ExtremeTails, NoncentralFAtLargeNoncentrality) {
  for (const auto& t : kNcfLargeNoncentrality) {
    const double x = t[0], df1 = t[1], df2 = t[2], lambda = t[3];
    double d;
    ASSERT_EQ(ncf_log_density(x, df1, df2, lambda, &d), 0) << x << " " << df1 << " " << df2 << " " << lambda;
    EXPECT_TRUE(near_rel(d, t[4], 1e-9)) << "density at " << x << " " << df1 << " " << df2 << " " << lambda;
    ncf_request r{};
    r.mask = 3;
    r.x = x;
    r.df1 = df1;
    r.df2 = df2;
    r.noncentrality = lambda;
    ASSERT_EQ(ncf_eval(&r), 0) << x << " " << df1 << " " << df2 << " " << lambda;
    EXPECT_TRUE(near_rel(r.log_density, t[4], 1e-9)) << "mask 3 density at " << x << " " << df1 << " " << df2;
    EXPECT_TRUE(near_rel(r.log_p, t[5], 1e-9)) << "ln P at " << x << " " << df1 << " " << df2 << " " << lambda;
    EXPECT_TRUE(near_rel(r.log_q, t[6], 1e-9)) << "ln Q at " << x << " " << df1 << " " << df2 << " " << lambda;
    double lp, lq;
    ASSERT_EQ(ncf_log_cdf_simple(x, df1, df2, lambda, &lp, &lq), 0);
    EXPECT_TRUE(near_rel(lp, t[5], 1e-9)) << "simple ln P at " << x << " " << df1 << " " << df2 << " " << lambda;
    EXPECT_TRUE(near_rel(lq, t[6], 1e-9)) << "simple ln Q at " << x << " " << df1 << " " << df2 << " " << lambda;
  }
}

TEST(ExtremeTails, SimpleNoncentralFKeepsLambdaOrRefuses) {
  // degrees of freedom beyond what the F routines take: the large-df limits, with λ
  for (const auto& t : kNcfLargeDfLimits) {
    double lp, lq;
    ASSERT_EQ(ncf_log_cdf_simple(t[0], t[1], t[2], t[3], &lp, &lq), 0) << t[1] << " " << t[2] << " " << t[3];
    EXPECT_TRUE(near_rel(lp, t[4], 1e-9)) << "ln P at " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    EXPECT_TRUE(near_rel(lq, t[5], 1e-9)) << "ln Q at " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
  // both beyond: no normal approximation that ignores λ comes back as a result
  double lp = 0, lq = 0;
  EXPECT_EQ(ncf_log_cdf_simple(1.0, 3e9, 4e9, 5e8, &lp, &lq), 1);
}

}  // namespace
