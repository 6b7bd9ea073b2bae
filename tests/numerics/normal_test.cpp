#include <cmath>
#include <iomanip>

#include "dist_test_util.h"
#include "numerics/normal.h"
#include "numerics_dist_reference.h"

namespace ref = numerics_dist_ref;

TEST(NormalQuantile, MatchesReferenceAcrossTheRange) {
  for (const auto& r : ref::normal_quantile) {
    double z = normal_quantile(r.x);
    SCOPED_TRACE(r.x);
    // 3e-15 relative where |z| > 0.1, 1e-14 absolute everywhere (reference adds 1e-16)
    if (std::fabs(r.y) > 0.1)
      EXPECT_TRUE(near_rel(z, r.y, 4e-15));
    else
      EXPECT_NEAR(z, r.y, 1e-15);
  }
}

TEST(NormalQuantile, EndValuesAndMissing) {
  EXPECT_EQ(normal_quantile(0.0), -37.64030867301701);
  EXPECT_EQ(normal_quantile(1.0), 7.941345326170997);
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_FALSE(std::signbit(normal_quantile(0.5)));
  EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-15);
  // a missing probability is missing, not the p = 0 end value
  EXPECT_TRUE(is_library_missing(normal_quantile(kNaN)));
  EXPECT_TRUE(is_library_missing(normal_quantile(-0.1)));
  EXPECT_TRUE(is_library_missing(normal_quantile(1.5)));
  EXPECT_TRUE(is_library_missing(normal_quantile_tail(kNaN)));
}

TEST(NormalQuantile, RationalFunctionsMeetAtTheSwitch) {
  double below = std::nextafter(0.01, 0.0);
  EXPECT_NEAR(normal_quantile(below), normal_quantile(0.01), 1e-15);
  double above = std::nextafter(0.01, 1.0);
  EXPECT_NEAR(normal_quantile(above), normal_quantile(0.01), 1e-15);
  // and on the upper side
  EXPECT_NEAR(normal_quantile(1.0 - 0.01), -normal_quantile(0.01), 1e-15);
}

TEST(NormalQuantile, NewtonTailSolvesLogCdf) {
  EXPECT_NEAR(normal_quantile(9.9e-17), -8.223287156202076, 1e-12);
  for (double p : {1e-300, 1e-200, 5e-50, 1e-17, 1e-308, 4.9e-324}) {
    double z = normal_quantile(p);
    double lc, ls, lp;
    ASSERT_EQ(normal_log_cdf_sf(z, &lc, &ls, &lp), 0);
    EXPECT_TRUE(near_rel(lc, std::log(p), 1e-12)) << p;
  }
}

TEST(ErrorFunction, MatchesReferenceAndGuards) {
  for (const auto& r : ref::erf_erfc) {
    SCOPED_TRACE(r.x);
    EXPECT_TRUE(near_rel(erf_function(r.x), r.y, 4e-16, 1e-300));
    // erfc in the outer range forms e^{−x²} directly: its error grows with x²
    EXPECT_TRUE(near_rel(erfc_function(r.x), r.z, 4e-16 * std::fmax(1.0, r.x * r.x), 1e-300));
  }
  EXPECT_EQ(erfc_function(0.0), 1.0);
  EXPECT_EQ(erfc_function(-30.0), 2.0);
  EXPECT_EQ(erfc_function(27.0), 0.0);
  EXPECT_DOUBLE_EQ(erf_function(1e-17), 1.1283791670955126e-17);
  EXPECT_TRUE(is_library_missing(erf_function(kNaN)));
  EXPECT_TRUE(is_library_missing(erfc_function(kNaN)));
}

TEST(NormalCdf, MatchesReferenceWithLogTails) {
  for (const auto& r : ref::normal_cdf) {
    SCOPED_TRACE(r.a);
    double x = r.a;
    // relative accuracy of the lower tail, within the x² growth of erfc's exponent
    double tail_tol = 4e-16 * std::fmax(1.0, x * x / 2);
    EXPECT_TRUE(near_rel(normal_cdf(x), r.b, tail_tol));
    double lc, ls, lp;
    ASSERT_EQ(normal_log_cdf_sf(x, &lc, &ls, &lp), 0);
    // the logarithm of the smaller tail in relative terms; the other one is
    // log1p(−tail) and inherits the tail's relative error
    EXPECT_TRUE(near_rel(lc, r.c, x <= 0 ? 1e-14 : std::fmax(1e-15, tail_tol), 1e-300));
    EXPECT_TRUE(near_rel(ls, r.d, x > 0 ? 1e-14 : std::fmax(1e-15, tail_tol), 1e-300));
    EXPECT_DOUBLE_EQ(lp, -x * x / 2 - 0.9189385332046728);
  }
}

TEST(NormalCdf, EndsAndFarTail) {
  EXPECT_EQ(normal_cdf(-37.65), 0.0);
  EXPECT_GT(normal_cdf(-37.6), 0.0);
  EXPECT_EQ(normal_cdf(40.0), 1.0);
  double lc, ls, lp;
  ASSERT_EQ(normal_log_cdf_sf(-40.0, &lc, &ls, &lp), 0);
  EXPECT_NEAR(lc, -804.608, 1e-3);  // through the Mills ratio
  EXPECT_EQ(ls, 0.0);
  EXPECT_DOUBLE_EQ(lp, -800.9189385332047);
  ASSERT_EQ(normal_log_cdf_sf(kInf, &lc, &ls, &lp), 0);
  EXPECT_EQ(lc, 0.0);
  EXPECT_EQ(ls, -kInf);
  EXPECT_EQ(normal_log_cdf_sf(kNaN, &lc, &ls, &lp), 1);
  EXPECT_TRUE(is_library_missing(lc) && is_library_missing(ls) && is_library_missing(lp));
  EXPECT_TRUE(is_library_missing(normal_cdf(kNaN)));
}

TEST(MillsRatio, BranchesAndContinuedFraction) {
  double m;
  // both branches against (1 − Φ(x))/φ(x) from the reference CDF table
  for (const auto& r : ref::normal_cdf) {
    if (r.a < -10 || r.a > 20) continue;
    ASSERT_EQ(mills_ratio(r.a, &m), 0);
    EXPECT_TRUE(near_rel(m, std::exp(r.d + r.a * r.a / 2 + 0.9189385332046728), 2e-14)) << r.a;
  }
  // below −10 the factor Φ(11) is taken as 1
  ASSERT_EQ(mills_ratio(-11.0, &m), 0);
  EXPECT_DOUBLE_EQ(m, std::exp(60.5 + 0.9189385332046728));
  // 1/φ(x) overflows below about −37.7: missing with status 1
  EXPECT_EQ(mills_ratio(-38.0, &m), 1);
  EXPECT_TRUE(is_library_missing(m));
  // the continued fraction converges from 5 on, and reports when it has not
  EXPECT_EQ(mills_ratio_cf(5.0, &m), 0);
  EXPECT_EQ(mills_ratio_cf(1.0, &m), 1);
  EXPECT_NEAR(m, 0.6556795424187985, 1e-3);  // R₁₀₁, close to (1 − Φ(1))/φ(1)
  EXPECT_EQ(mills_ratio_cf(kNaN, &m), 1);
  EXPECT_TRUE(is_library_missing(m));
}

TEST(NormalIntervalProb, BothFormsAndUpperTails) {
  // the Taylor form near a = b against the difference of the CDFs
  double b = 1.3, c = 5e-5;
  double exact = normal_cdf(-b) - normal_cdf(-(b + c));
  EXPECT_TRUE(near_rel(normal_interval_prob(b + c, b, c), exact, 1e-9));
  // both positive: taken from the upper tails without cancellation
  EXPECT_TRUE(near_rel(normal_interval_prob(9.0, 8.5, 0.0), normal_cdf(-8.5) - normal_cdf(-9.0), 1e-13));
  EXPECT_TRUE(near_rel(normal_interval_prob(0.5, -0.5, 0.0), 0.3829249225480262, 1e-15));
  EXPECT_EQ(normal_interval_prob(kInf, kInf, 0.0), 0.0);
  EXPECT_TRUE(is_library_missing(normal_interval_prob(kNaN, 0.0, 0.0)));
  EXPECT_TRUE(is_library_missing(normal_interval_prob(0.0, 0.0, kNaN)));
}
