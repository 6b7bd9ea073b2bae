// Points where a routine of the numerical library gave a wrong value with status 0,
// and grids around the switches between a routine's forms: every value is right to the
// routine's tolerance, or refused with a failing status. (The beta tails of the same
// grids are checked with the other far beta tails.)
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/dist_test_util.h"
#include "numerics/error_families.h"
#include "numerics/log_tails.h"
#include "numerics/noncentral.h"
#include "numerics/probability.h"
#include "numerics/periphery/tail_switches_reference.inc"

namespace {

TEST(TailSwitches, ExtremeValueIntervalBelowTheNormalRange) {
  // Below z = −708 the width of the interval, 2 e^z sinh h, is subnormal: at z = −732,
  // h = 1e-6 one bit of it was left and V came out 744.44 for 745.12.
  for (const auto& t : kExtremeValueIntervalFar) {
    const double z[2] = {t[0], t[1]};
    double v = 0;
    ASSERT_EQ(extreme_value_family_value(-3, z, nullptr, &v), 0) << t[0] << " " << t[1];
    EXPECT_TRUE(near_rel(v, t[2], 1e-14)) << "z " << t[0] << " h " << t[1];
  }
}

TEST(TailSwitches, AlternativeNormalIntervalDerivatives) {
  // From h = 1e-5 the derivatives came from the difference of the two log tails, which
  // keeps only about (h z)^2 of their digits: at z = 750, h = 1e-5, d2V/dz dh was 0.249
  // for −0.005. Below h = 1e-5 the series serves up to |h z| = 0.001 and the routine
  // refuses beyond it.
  for (const auto& t : kNormalAltInterval) {
    const double z[2] = {t[0], t[1]};
    double v = 0;
    family_deriv_record d{};
    const int sv = normal_family_value_alt(-3, z, nullptr, &v);
    const int sd = normal_family_derivs_alt(-3, z, nullptr, &d);
    EXPECT_EQ(sv, sd) << t[0] << " " << t[1];
    if (t[1] < 1e-5 && std::fabs(t[0] * t[1]) > 0.001) {
      EXPECT_EQ(sd, 1) << t[0] << " " << t[1];
      continue;
    }
    ASSERT_EQ(sd, 0) << t[0] << " " << t[1];
    const double got[6] = {v, d.dz, d.dzz, d.dh, d.dzh, d.dhh};
    const char* names[6] = {"V", "dV/dz", "d2V/dz2", "dV/dh", "d2V/dz dh", "d2V/dh2"};
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(near_rel(got[i], t[2 + i], 1e-9, 1e-15)) << names[i] << " at z " << t[0] << " h " << t[1];
  }
}

TEST(TailSwitches, SimpleNoncentralFBeyondTheDegreesOfFreedomOfTheFRoutines) {
  // Beyond 2^31 degrees of freedom the routine falls back on the limit of that chi-square
  // at its mean. Far in a tail the limit is off on the log scale (x = 2.0002 with 1e6
  // and 1e10 degrees of freedom, λ = 100: ln Q −153433.89 for −153408.90): such a limit
  // is refused; one that is returned is right to the routine's tolerance.
  for (const auto& t : kNcfHugeDf) {
    double lp = 0, lq = 0;
    const int s = ncf_log_cdf_simple(t[0], t[1], t[2], t[3], &lp, &lq);
    if (s != 0) {
      EXPECT_EQ(s, 1) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
      continue;
    }
    EXPECT_TRUE(near_rel(lp, t[4], 2e-8, 2e-8)) << "ln P at " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    EXPECT_TRUE(near_rel(lq, t[5], 2e-8, 2e-8)) << "ln Q at " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
  // near the centre with few degrees of freedom the limit serves
  double lp = 0, lq = 0;
  EXPECT_EQ(ncf_log_cdf_simple(2.0, 2.0, 3e9, 0.0, &lp, &lq), 0);
  EXPECT_EQ(ncf_log_cdf_simple(1.0, 3e9, 40.0, 0.0, &lp, &lq), 0);
}

TEST(TailSwitches, QuantilesReachTheirStoppingRule) {
  // The secant on the log-odds stopped on a step of 1e-7 that the far end of its bracket
  // had cut short (a = 1e8, p = 1e-300: 99629543.73 for 99629986.06); the change of the
  // point now counts across the root, where it bounds the distance to it.
  for (const auto& t : kGammaQuantileLargeShape) {
    gamma_dist_request r{};
    r.mask = 4;
    r.a = t[0];
    r.p = t[1];
    ASSERT_EQ(gamma_dist_eval(&r), 0) << t[0] << " " << t[1];
    EXPECT_TRUE(near_rel(r.x, t[2], 1e-7)) << "gamma quantile at a " << t[0] << " p " << t[1];
  }
  for (const auto& t : kNcChisqQuantile) {
    ncchisq_request r{};
    r.mask = 4;
    r.p = t[0];
    r.df = t[1];
    r.noncentrality = t[2];
    ASSERT_EQ(ncchisq_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.x, t[3], 1e-7)) << "noncentral chi-square quantile at " << t[0] << " " << t[1] << " "
                                           << t[2];
  }
}

TEST(TailSwitches, BetaQuantileInTheSubnormalRange) {
  // A quantile below the smallest normal double came back as 0; a subnormal one is
  // returned (to the precision the subnormal keeps), or refused.
  for (const auto& t : kBetaQuantileSubnormal) {
    double x = -1;
    const int s = beta_quantile(t[0], t[1], t[2], &x);
    if (s != 0) {
      EXPECT_EQ(s, 1) << t[0] << " " << t[1] << " " << t[2];
      continue;
    }
    // the rule stops at |p − P| < 1e-7 p, and a subnormal has fewer digits
    EXPECT_TRUE(near_rel(x, t[3], 1e-7 / t[1], 2.0 * 4.9406564584124654e-324))
        << "beta quantile at " << t[0] << " " << t[1] << " " << t[2];
  }
  double x = -1;
  ASSERT_EQ(beta_quantile(kBetaQuantileSubnormal[0][0], 0.01825, 49.08, &x), 0);
  EXPECT_GT(x, 0.0);
}

}  // namespace
