/*
 * Checks the inverse Gaussian distribution function and the normal mixture routine against
 * reference values and closed forms. The mixture tests point a request at caller-owned arrays of
 * weights, means and standard deviations; options 0 gives log tails and log density at x, options
 * 2 gives the quantile of p. The routine may reorder those arrays, so tests build fresh ones for
 * each table row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/dist_test_util.h"
#include "numerics/normal.h"
#include "numerics/normal_mixture.h"
#include "numerics/periphery/periphery_reference.inc"

namespace {

TEST(InverseGaussian, CdfAgreesWithReference) {
  EXPECT_TRUE(near_rel(invgauss_cdf(1.0, 1.0), 0.6681020012231706, 1e-14));
  // At (1, 1) the closed form is Φ(0) + e²·Φ(−2), and Φ(−2) is erfc(√2)/2, which gives 0.5 +
  // 0.1681.
  EXPECT_TRUE(near_rel(invgauss_cdf(1.0, 1.0), normal_cdf(0.0) + 0.5 * std::exp(2.0) * erfc_function(std::sqrt(2.0)),
                       1e-15));
  for (const auto& t : kInvGaussCdf)
    EXPECT_TRUE(near_rel(invgauss_cdf(t[0], t[1]), t[2], 1e-13, 1e-16)) << t[0] << " " << t[1];
  EXPECT_EQ(invgauss_cdf(0.0, 2.0), 0.0);
  EXPECT_TRUE(is_library_missing(invgauss_cdf(1.0, -1.0)));
  EXPECT_TRUE(is_library_missing(invgauss_cdf(kNaN, 1.0)));
}

// The request points into this object's own arrays, so a copy would still refer to the original's
// arrays. The means are deliberately out of order.
struct mixture {
  double w[3] = {0.3, 0.2, 0.5}, m[3] = {3.0, -2.0, 0.0}, s[3] = {2.0, 0.5, 1.0};
  normal_mixture_request r{};
  mixture() {
    r.count = 3;
    r.weights = w;
    r.means = m;
    r.sds = s;
  }
};

TEST(NormalMixture, LogTailsAndDensityAgreeWithReference) {
  for (const auto& t : kMixtureAt) {
    mixture f;
    f.r.x = t[0];
    ASSERT_EQ(normal_mixture_eval(&f.r), 0);
    EXPECT_TRUE(near_rel(f.r.log_cdf, t[1], 1e-14, 1e-15)) << t[0];
    EXPECT_TRUE(near_rel(f.r.log_sf, t[2], 1e-14, 1e-15)) << t[0];
    EXPECT_TRUE(near_rel(f.r.log_density, t[3], 1e-14)) << t[0];
  }
}

TEST(NormalMixture, QuantileInEveryBracketState) {
  for (const auto& t : kMixtureQuantile) {
    mixture f;
    f.r.options = 2;
    f.r.p = t[0];
    ASSERT_EQ(normal_mixture_eval(&f.r), 0) << t[0];
    EXPECT_NEAR(f.r.x, t[1], 1e-5) << t[0];
    // The means 3, −2, 0 are sorted in the caller's array, so −2 comes first.
    EXPECT_EQ(f.m[0], -2.0);  // sorted by mean
  }
  // one component: μ + σ·z_p
  double w = 1.0, m = 10.0, s = 3.0;
  normal_mixture_request r{};
  r.count = 1;
  r.weights = &w;
  r.means = &m;
  r.sds = &s;
  r.options = 2;
  r.p = 0.9;
  ASSERT_EQ(normal_mixture_eval(&r), 0);
  EXPECT_NEAR(r.x, 10.0 + 3.0 * normal_quantile(0.9), 1e-5);
}

TEST(NormalMixture, ValidationStatuses) {
  struct { double w0, w1, s1; int want; } cases[] = {
      {0.5, 0.6, 1.0, 20},  // weights beyond 1
      {0.5, 0.4, 1.0, 20},  // short of 1
      {0.5, 0.0, 1.0, 3},   // K + i
      {0.5, 1.5, 1.0, 3},
      {0.5, 0.5, -1.0, 5},  // 2K + i
      {0.5, 0.5, kNaN, 5},
  };
  // With K = 2 and i counted from 0, a bad second weight gives 2 + 1 = 3 and a bad second
  // deviation 4 + 1 = 5. Weights 0.5 and 1.5 also miss a sum of 1 yet give 3, so the single
  // weight's status wins over the sum's 20.
  for (const auto& c : cases) {
    double w[2] = {c.w0, c.w1}, m[2] = {0.0, 1.0}, s[2] = {1.0, c.s1};
    normal_mixture_request r{};
    r.count = 2;
    r.weights = w;
    r.means = m;
    r.sds = s;
    EXPECT_EQ(normal_mixture_eval(&r), c.want) << c.w0 << " " << c.w1 << " " << c.s1;
  }
  normal_mixture_request r{};
  // A count below 1 comes back as ten times itself: 0 for 0, −20 for −2.
  EXPECT_EQ(normal_mixture_eval(&r), 0 * 10);
  r.count = -2;
  EXPECT_EQ(normal_mixture_eval(&r), -20);
  mixture f;
  f.r.options = 2;
  for (double p : {0.0, 1.0, kNaN}) {
    f.r.p = p;
    EXPECT_EQ(normal_mixture_eval(&f.r), 1) << p;
  }
}

}  // namespace
