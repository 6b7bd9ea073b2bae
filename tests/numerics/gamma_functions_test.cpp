/*
 * Compares the log-gamma, gamma, beta, digamma, trigamma and related functions with reference
 * tables, then pins their behaviour at poles, overflow and NaN. Failure is reported in two ways:
 * some functions return only a value, which may be an ordinary number such as -99 or 99, while
 * others give status 1 and store the library's missing value. Tolerances follow the size of the
 * terms that are rounded, with a floor where the result passes through zero. The tests share no
 * state and can run in any order.
 */
#include <cmath>
#include <cstring>

#include "dist_test_util.h"
#include "numerics/gamma_functions.h"
#include "numerics_dist_reference.h"

namespace ref = numerics_dist_ref;

TEST(LibraryMissingValue, BitPatternAndNaN) {
  uint64_t bits;
  // Copying the bytes shows the exact pattern, which a comparison of values can't do because a NaN
  // equals nothing, itself included.
  std::memcpy(&bits, &library_missing_value, sizeof bits);
  EXPECT_EQ(bits, 0xFFFFD10000000000ull);
  EXPECT_TRUE(std::isnan(library_missing_value));
  EXPECT_EQ(bits >> 48, 0xFFFFu);  // all-ones exponent: missing to the host as well
}

TEST(LogGamma, MatchesReference) {
  for (const auto& r : ref::log_gamma) {
    // 1.5e-15 relative to max(1, |ln Γ|)
    EXPECT_NEAR(log_gamma(r.x), r.y, 1.5e-15 * std::fmax(1.0, std::fabs(r.y))) << r.x;
  }
  // ln Γ is zero at 1 and 2, and these points must come out exactly, not just within the
  // tolerance.
  EXPECT_EQ(log_gamma(1.0), 0.0);
  EXPECT_EQ(log_gamma(2.0), 0.0);
  EXPECT_EQ(log_gamma(0.5), 0.6931471805599453 - 0.12078223763524522);
  // Zero and negative arguments give the plain number -99, even at -3.5 where Γ is finite, so a
  // test for a missing value does not catch them.
  EXPECT_EQ(log_gamma(0.0), -99.0);
  EXPECT_EQ(log_gamma(-3.5), -99.0);
  EXPECT_EQ(log_gamma(kInf), kInf);
  EXPECT_TRUE(is_library_missing(log_gamma(kNaN)));
}

TEST(LogBeta, MatchesReferenceAndLargeArgumentForm) {
  for (const auto& r : ref::log_beta) {
    // the rounding of the log-gamma terms that cancel
    double scale = std::fabs(std::lgamma(r.x)) + std::fabs(std::lgamma(r.y)) + std::fabs(std::lgamma(r.x + r.y));
    EXPECT_NEAR(log_beta(r.x, r.y), r.z, 2.5e-16 * std::fmax(4.0, scale)) << r.x << " " << r.y;
  }
  EXPECT_NEAR(log_beta(20, 0.5), log_gamma(20) + log_gamma(0.5) - log_gamma(20.5), 1e-13);
  // The marker for a bad argument is positive here, the opposite sign to that of log_gamma.
  EXPECT_EQ(log_beta(0, 1), 99.0);
  EXPECT_EQ(log_beta(1, -2), 99.0);
  EXPECT_TRUE(is_library_missing(log_beta(kNaN, 1)));
}

TEST(GammaFunction, ValuesPolesAndOverflow) {
  double g;
  for (const auto& r : ref::gamma_values) {
    ASSERT_EQ(gamma_function(r.x, &g), 0) << r.x;
    // the Stirling branch (a ≥ 20) carries the rounding of ln Γ into the exponent
    double tol = std::fabs(r.x) >= 19.5 ? 4e-16 * std::fabs(std::lgamma(std::fabs(r.x)) + 1) : 1.5e-15;
    EXPECT_TRUE(near_rel(g, r.y, tol)) << r.x;
  }
  ASSERT_EQ(gamma_function(5, &g), 0);
  EXPECT_EQ(g, 24.0);
  for (double pole : {0.0, -3.0, -170.0}) {
    EXPECT_EQ(gamma_function(pole, &g), 1) << pole;
    EXPECT_TRUE(is_library_missing(g));
  }
  // Γ passes the largest double, about 1.8e308, shortly above 171.6. Infinity is refused too,
  // although log_gamma accepts it.
  for (double big : {171.7, 1e10, kInf, -kInf, kNaN}) {
    EXPECT_EQ(gamma_function(big, &g), 1) << big;
    EXPECT_TRUE(is_library_missing(g));
  }
}

TEST(Digamma, ValuesAndPoles) {
  double v;
  for (const auto& r : ref::digamma_values) {
    ASSERT_EQ(digamma_function(r.x, &v), 0) << r.x;
    EXPECT_NEAR(v, r.y, 1e-14 * std::fmax(1.0, std::fabs(r.y))) << r.x;
  }
  ASSERT_EQ(digamma_function(1.0, &v), 0);
  EXPECT_NEAR(v, -0.5772156649015328, 1e-15);
  // -1e10 is an exact integer in a double and therefore a pole like -2.
  for (double pole : {0.0, -2.0, -1e10, kNaN}) {
    EXPECT_EQ(digamma_function(pole, &v), 1) << pole;
    EXPECT_TRUE(is_library_missing(v));
  }
}

TEST(Trigamma, ValuesAndPoles) {
  // Starts at a value that is not a status, so the first check proves that success writes 0.
  int st = -1;
  for (const auto& r : ref::trigamma_values) {
    double v = trigamma_function(r.x, &st);
    EXPECT_EQ(st, 0);
    // 4e-15 for the rational part; the recurrence down from 25 costs a few bits more
    EXPECT_TRUE(near_rel(v, r.y, 1e-14)) << r.x;
  }
  // The value is π²/6.
  EXPECT_NEAR(trigamma_function(1.0, &st), 1.6449340668482264, 1e-15);
  EXPECT_EQ(trigamma_function(0.0, &st), -1e35);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(trigamma_function(-4.0, &st), -1e35);
  EXPECT_EQ(st, 1);
  // A NaN argument gives the missing value and not the -1e35 of a pole; the status is 1 in both
  // cases.
  EXPECT_TRUE(is_library_missing(trigamma_function(kNaN, &st)));
  EXPECT_EQ(st, 1);
}

TEST(Expm1Log1p, MatchReferenceAroundTheSwitches) {
  for (const auto& r : ref::expm1_log1p) {
    // the direct forms just above the switch points lose the digits of 1 + x
    EXPECT_TRUE(near_rel(expm1_function(r.x), r.y, 1.2e-14)) << r.x;
    EXPECT_TRUE(near_rel(log1p_function(r.x), r.z, 4e-15)) << r.x;
  }
  EXPECT_TRUE(is_library_missing(expm1_function(kNaN)));
  EXPECT_TRUE(is_library_missing(log1p_function(kNaN)));
}

TEST(LogAddExp, CasesWithoutOverflow) {
  EXPECT_EQ(log_add_exp(3.0, 3.0), 3.0 + 0.6931471805599453);
  // exp(1000) overflows, so the larger argument has to be factored out: 1000 + ln(1 + exp(-1)),
  // about 1000.3133.
  EXPECT_DOUBLE_EQ(log_add_exp(1000.0, 999.0), 1000.0 + std::log1p(std::exp(-1.0)));
  EXPECT_DOUBLE_EQ(log_add_exp(-5.0, 2.0), 2.0 + std::log1p(std::exp(-7.0)));
  // exp(-∞) is 0, so the other argument comes back unchanged.
  EXPECT_EQ(log_add_exp(-kInf, 1.5), 1.5);
  EXPECT_TRUE(is_library_missing(log_add_exp(kNaN, 1.0)));
}

TEST(MultivariateGammaBeta, ValuesAndFailures) {
  double v;
  for (const auto& r : ref::log_multivariate_gamma) {
    // The table stores the dimension as a double, hence the cast.
    ASSERT_EQ(log_multivariate_gamma(r.x, static_cast<int>(r.y), &v), 0);
    EXPECT_NEAR(v, r.z, 2e-15 * std::fmax(1.0, std::fabs(r.z))) << r.x << " " << r.y;
  }
  // p = 1 is the beta function itself; p = 3 is the sum of the three gamma terms
  ASSERT_EQ(log_multivariate_beta(2.5, 4.0, 1, &v), 0);
  EXPECT_EQ(v, log_beta(2.5, 4.0));
  double ga, gb, gc;
  ASSERT_EQ(log_multivariate_gamma(3.0, 3, &ga), 0);
  ASSERT_EQ(log_multivariate_gamma(4.5, 3, &gb), 0);
  // 7.5 is the sum 3.0 + 4.5, as the denominator of the beta function requires.
  ASSERT_EQ(log_multivariate_gamma(7.5, 3, &gc), 0);
  ASSERT_EQ(log_multivariate_beta(3.0, 4.5, 3, &v), 0);
  EXPECT_NEAR(v, ga + gb - gc, 1e-13);
  EXPECT_EQ(log_multivariate_gamma(1.0, 3, &v), 1);  // x − (p − 1)/2 = 0
  EXPECT_TRUE(is_library_missing(v));
  EXPECT_EQ(log_multivariate_gamma(2.0, 0, &v), 1);
  EXPECT_EQ(log_multivariate_beta(1.0, 3.0, 3, &v), 1);  // a ≤ (p − 1)/2
  EXPECT_TRUE(is_library_missing(v));
  EXPECT_EQ(log_multivariate_beta(kNaN, 3.0, 1, &v), 1);
  EXPECT_TRUE(is_library_missing(v));
}
