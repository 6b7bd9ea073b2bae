#include <array>
#include <cmath>

#include "dist_test_util.h"
#include "numerics/dist_detail.h"
#include "numerics/probability.h"
#include "numerics_dist_reference.h"

namespace ref = numerics_dist_ref;

TEST(IncompleteGamma, MatchesReferenceForEveryShape) {
  // shapes 1e-3 to 1e14, x from tails of 1e-300 through the mean to upper tails of
  // 1e-300: the smaller tail in relative terms
  for (const auto& r : ref::incomplete_gamma) {
    double p, q, d;
    SCOPED_TRACE(::testing::Message() << "shape " << r.a << " x " << r.b);
    ASSERT_EQ(incomplete_gamma(r.b, r.a, &p, &q, &d), 0);
    EXPECT_EQ(p + q, 1.0);
    if (r.c < r.d)
      EXPECT_TRUE(near_rel(p, r.c, 1e-12, 1e-305));
    else
      EXPECT_TRUE(near_rel(q, r.d, 1e-12, 1e-305));
    EXPECT_GE(d, 0.0);
  }
}

TEST(IncompleteGamma, LargeShapesNearTheMeanGetValues) {
  // the power series alone gives up here; these feed chi-square quantiles and exact
  // Poisson limits for large counts
  for (double s : {7e4, 3e5, 1e6, 1e8, 5e8, 1e9, 3e11, 1e14}) {
    for (double k : {-3.0, -0.5, 0.0, 0.5, 3.0}) {
      double x = s + k * std::sqrt(s), p, q, d;
      ASSERT_EQ(incomplete_gamma(x, s, &p, &q, &d), 0) << s << " " << k;
      // Φ of the standardized value, to the skewness correction −(z² − 1)/(3√s)·φ
      double z = k, approx = 0.5 * std::erfc(-z / std::sqrt(2.0)) -
                             (z * z - 1) / (3 * std::sqrt(s)) * std::exp(-z * z / 2) / std::sqrt(2 * M_PI);
      EXPECT_NEAR(p, approx, 2.0 / s + 1e-14) << s << " " << k;
      EXPECT_NEAR(d * std::sqrt(s), std::exp(-z * z / 2) / std::sqrt(2 * M_PI), 1e-3) << s << " " << k;
    }
  }
}

TEST(IncompleteGamma, SpecialArgumentsAndStatuses) {
  double p, q, d;
  EXPECT_EQ(incomplete_gamma(2.0, 0.0, &p, &q, &d), 0);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(incomplete_gamma(0.0, 1.0, &p, &q, &d), 0);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(incomplete_gamma(0.0, 3.0, &p, &q, &d), 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(incomplete_gamma(-1.0, 3.0, &p, &q, &d), 1);
  EXPECT_EQ(p, -2.0);
  EXPECT_EQ(q, -2.0);
  EXPECT_EQ(incomplete_gamma(1.0, -3.0, &p, &q, &d), 1);
  for (auto args : {std::pair{kNaN, 2.0}, std::pair{2.0, kNaN}}) {
    EXPECT_EQ(incomplete_gamma(args.first, args.second, &p, &q, &d), 1);
    EXPECT_TRUE(is_library_missing(p) && is_library_missing(q) && is_library_missing(d));
  }
  EXPECT_EQ(incomplete_gamma(kInf, 3.0, &p, &q, &d), 0);
  EXPECT_EQ(p, 1.0);
}

TEST(IncompleteGamma, ShiftedShapeAddsTheDensityTerm) {
  double p05, q05, d05, p15, q15, d15;
  ASSERT_EQ(incomplete_gamma(0.8, 0.5, &p05, &q05, &d05), 0);
  ASSERT_EQ(incomplete_gamma(0.8, 1.5, &p15, &q15, &d15), 0);
  EXPECT_DOUBLE_EQ(p05, p15 + d15);
  EXPECT_DOUBLE_EQ(d05, d15 * 0.5 / 0.8);
  // density against x^(s−1)e^(−x)/Γ(s)
  EXPECT_TRUE(near_rel(d05, std::pow(0.8, -0.5) * std::exp(-0.8) / std::tgamma(0.5), 1e-14));
}

TEST(IncompleteGammaLargeShape, AgreesWithTheFullRoutineAndEnds) {
  for (double s : {1e9, 1e12}) {
    for (double k : {-5.0, -1.0, 0.0, 2.0}) {
      double x = s + k * std::sqrt(s), q, p2, q2, d2;
      double p = incomplete_gamma_large_shape(s, x, &q);
      ASSERT_EQ(incomplete_gamma(x, s, &p2, &q2, &d2), 0);
      // the large-shape form is good to O(1/shape) (and the rounding of x/s)
      EXPECT_NEAR(p, p2, 4e-12) << s << " " << k;
      EXPECT_NEAR(q, q2, 4e-12) << s << " " << k;
    }
  }
  double q;
  EXPECT_EQ(incomplete_gamma_large_shape(10.0, 20000.0, &q), 1.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(incomplete_gamma_large_shape(10.0, 0.005, &q), 0.0);
  EXPECT_EQ(q, 1.0);
  EXPECT_TRUE(is_library_missing(incomplete_gamma_large_shape(kNaN, 1.0, &q)));
}

TEST(ChisqUpperProb, ClosedFormsAndVariants) {
  for (double x : {0.01, 1.0, 7.5, 100.0, 1000.0})
    EXPECT_TRUE(near_rel(chisq_upper_prob(x, 2), std::exp(-x / 2), 1e-14)) << x;
  EXPECT_NEAR(chisq_upper_prob(3.841458820694124, 1), 0.05, 1e-12);
  EXPECT_EQ(chisq_upper_prob_1df(3.841458820694124), chisq_upper_prob(3.841458820694124, 1));
  EXPECT_EQ(chisq_upper_prob_1df(0.0), 1.0);
  EXPECT_EQ(chisq_upper_prob_real(5.5, 3.0), chisq_upper_prob(5.5, 3));
  EXPECT_TRUE(is_library_missing(chisq_upper_prob(-1.0, 3)));
  EXPECT_TRUE(is_library_missing(chisq_upper_prob_real(kNaN, 3.0)));
  EXPECT_TRUE(is_library_missing(chisq_upper_prob_1df(kNaN)));
}

TEST(ChisqQuantile, MatchesReferenceAcrossDegreesOfFreedom) {
  for (const auto& r : ref::chisq_quantile) {
    double x;
    SCOPED_TRACE(::testing::Message() << "p " << r.x << " df " << r.y);
    ASSERT_EQ(chisq_quantile(r.x, r.y, &x), 0);
    EXPECT_TRUE(near_rel(x, r.z, 1e-9));
  }
  double x;
  EXPECT_NEAR(chisq_quantile(0.95, 1, &x), 0, 0);
  EXPECT_NEAR(x, 3.841458820694, 3.841458820694 * 1e-7);
  ASSERT_EQ(chisq_quantile(0.95, 2, &x), 0);
  EXPECT_NEAR(x, 5.991464547108, 5.991464547108 * 1e-7);
}

TEST(ChisqQuantile, EndsAndRejectedArguments) {
  double x;
  ASSERT_EQ(chisq_quantile(0.0, 3.0, &x), 0);
  EXPECT_EQ(x, 0.0);
  struct bad {
    double p, df;
  };
  for (bad b : {bad{0.9999999999999, 3.0}, bad{1.0, 3.0}, bad{-0.1, 3.0}, bad{0.5, 0.0}, bad{0.5, 1e14},
                bad{kNaN, 3.0}, bad{0.5, kNaN}}) {
    EXPECT_EQ(chisq_quantile(b.p, b.df, &x), 1) << b.p << " " << b.df;
    EXPECT_TRUE(is_library_missing(x));
  }
}

namespace numerics_dist_ref {
#include "tail_reference.inc"
}  // namespace numerics_dist_ref

// A tiny working shape (b to 1e-5, x near 1, where the routine works with
// I_(1-x)(b, a)) keeps its digits in both tails.
TEST(IncompleteBeta, TinyWorkingShapeAgainstMpmath) {
  for (const auto& r : ref::tiny_shape_beta) {
    double i, upper, d;
    SCOPED_TRACE(::testing::Message() << "x " << r.a << " a " << r.b << " b " << r.c);
    ASSERT_EQ(incomplete_beta_pair(r.a, 1.0 - r.a, r.b, r.c, &i, &upper, &d), 0);
    EXPECT_TRUE(near_rel(upper, 1.0 - r.d, 1e-13));
    // the lower tail is 1 minus the upper one
    EXPECT_TRUE(near_rel(i, r.d, 1e-13 / r.d));
  }
}

TEST(IncompleteBeta, MatchesReference) {
  for (const auto& r : ref::incomplete_beta) {
    double i, d;
    SCOPED_TRACE(::testing::Message() << "x " << r.a << " a " << r.b << " b " << r.c);
    ASSERT_EQ(incomplete_beta(r.a, r.b, r.c, &i, &d), 0);
    // the density's exponent is a sum of terms of size (a + b)·|ln x|, rounded
    double a = r.b, b = r.c, x = r.a;
    double scale = std::fabs((a - 1) * std::log(x)) + std::fabs((b - 1) * std::log1p(-x)) +
                   std::fabs(std::lgamma(a)) + std::fabs(std::lgamma(b)) + std::fabs(std::lgamma(a + b));
    double tol = 2.2e-16 * std::fmax(20.0, scale);
    // where the continued fraction does not finish in 399 steps Paulson's normal form
    // stands in
    bool paulson = a > 5000 && b > 5000;
    // a lower tail got as 1 minus the computed upper one has the upper one's error
    double amplify = std::fmax(1.0, (1.0 - r.d) / r.d);
    EXPECT_TRUE(near_rel(i, r.d, paulson ? 1e-10 : tol * amplify, 1e-300));
    EXPECT_TRUE(near_rel(d, r.e, tol, 1e-300));
  }
}

TEST(IncompleteBeta, ClosedFormsAndStatuses) {
  double i, d;
  ASSERT_EQ(incomplete_beta(0.3, 1, 2, &i, &d), 0);
  EXPECT_NEAR(i, 0.51, 1e-15);
  ASSERT_EQ(incomplete_beta(0.2, 0.5, 0.5, &i, &d), 0);
  EXPECT_NEAR(i, 2 / M_PI * std::asin(std::sqrt(0.2)), 1e-15);
  ASSERT_EQ(incomplete_beta(1.0, 2.0, 3.0, &i, &d), 0);
  EXPECT_EQ(i, 1.0);
  EXPECT_EQ(d, 0.0);
  i = d = 7.0;
  EXPECT_EQ(incomplete_beta(0.5, 3e9, 2.0, &i, &d), 1);
  EXPECT_EQ(i, 7.0);  // nothing written
  EXPECT_EQ(incomplete_beta(1.5, 2.0, 3.0, &i, &d), -1);
  EXPECT_EQ(i, -1.0);
  EXPECT_EQ(incomplete_beta(0.5, 0.0, 3.0, &i, &d), -1);
  EXPECT_EQ(incomplete_beta(kNaN, 2.0, 3.0, &i, &d), -1);
  EXPECT_TRUE(is_library_missing(i));
  // large shapes that the continued fraction cannot finish go to the normal form
  ASSERT_EQ(incomplete_beta(0.5, 2e5, 2e5, &i, &d), 0);
  EXPECT_NEAR(i, 0.5, 1e-6);
}

TEST(BetaQuantile, MatchesReferenceAndMedianRanks) {
  for (const auto& r : ref::beta_quantile) {
    double x;
    SCOPED_TRACE(::testing::Message() << "p " << r.a << " a " << r.b << " b " << r.c);
    ASSERT_EQ(beta_quantile(r.a, r.b, r.c, &x), 0);
    // the iteration stops within 1e-7·p of p and then takes one more step
    double i, d;
    ASSERT_EQ(incomplete_beta(x, r.b, r.c, &i, &d), 0);
    EXPECT_TRUE(near_rel(x, r.d, 1e-9, 1e-300));
  }
  for (const auto& r : ref::median_rank) {
    double x;
    ASSERT_EQ(beta_quantile(0.5, r.x, r.y - r.x + 1, &x), 0);
    EXPECT_TRUE(near_rel(x, r.z, 1e-12)) << r.x;
  }
}

TEST(BetaQuantile, EndsAndMissing) {
  double x;
  ASSERT_EQ(beta_quantile(1.0, 2, 3, &x), 0);
  EXPECT_EQ(x, 1.0);
  ASSERT_EQ(beta_quantile(0.0, 2, 3, &x), 0);
  EXPECT_EQ(x, 0.0);
  for (double p : {kNaN, -0.5, 1.5}) {
    EXPECT_EQ(beta_quantile(p, 2, 3, &x), 1);
    EXPECT_TRUE(is_library_missing(x));
  }
  EXPECT_EQ(beta_quantile(0.5, kNaN, 3, &x), 1);
  EXPECT_EQ(beta_quantile(0.5, 3e9, 3, &x), 1);
}

TEST(FCdf, MatchesReferenceCentralAndNoncentral) {
  for (const auto& r : ref::f_cdf) {
    double p;
    SCOPED_TRACE(::testing::Message() << "x " << r.a << " df " << r.b << "," << r.c << " ncp " << r.d);
    int st = f_cdf(r.a, r.b, r.c, r.d, &p);
    // noncentral: the sum starts from one term near 1.16·λ/2, which must not
    // underflow; that limits it to probabilities above about 1e-30 at λ = 200
    if (r.d > 0 && r.e < 1e-30 && st == 1) continue;
    ASSERT_EQ(st, 0);
    double a = r.b / 2, b = r.c / 2;
    bool paulson = a > 5000 && b > 5000;
    double scale = std::fabs(std::lgamma(a)) + std::fabs(std::lgamma(b)) + std::fabs(std::lgamma(a + b)) + 20;
    // the Poisson weight of the start term is formed from logarithms of size λ ln λ
    double ncp_tol = r.d > 0 ? 2e-14 + 4e-16 * r.d * std::log(std::fmax(r.d, 2.0)) : 0.0;
    EXPECT_TRUE(near_rel(p, r.e, paulson ? 1e-10 : 2.2e-16 * scale + ncp_tol, 1e-300));
  }
}

TEST(FCdf, CentralIsIncompleteBetaAndStatuses) {
  double p, i, d;
  double x = 2.5, n1 = 3, n2 = 7;
  ASSERT_EQ(f_cdf(x, n1, n2, 0.0, &p), 0);
  ASSERT_EQ(incomplete_beta(n1 * x / (n1 * x + n2), n1 / 2, n2 / 2, &i, &d), 0);
  EXPECT_DOUBLE_EQ(p, i);
  ASSERT_EQ(f_cdf(0.0, 3, 7, 2.0, &p), 0);
  EXPECT_EQ(p, 0.0);
  ASSERT_EQ(f_cdf(kInf, 3, 7, 0.0, &p), 0);
  EXPECT_EQ(p, 1.0);
  for (auto v : {std::array{-1.0, 3.0, 7.0, 0.0}, std::array{1.0, 0.0, 7.0, 0.0}, std::array{1.0, 3.0, -7.0, 0.0},
                 std::array{1.0, 3.0, 7.0, -1.0}}) {
    EXPECT_EQ(f_cdf(v[0], v[1], v[2], v[3], &p), 1);
    EXPECT_EQ(p, 0.0);
  }
  EXPECT_EQ(f_cdf(kNaN, 3, 7, 0, &p), 1);
  EXPECT_TRUE(is_library_missing(p));
  EXPECT_EQ(f_cdf(1.0, 3, 7, kNaN, &p), 1);
  EXPECT_TRUE(is_library_missing(p));
}

TEST(FQuantile, MatchesReferenceAndInvertsTheCdf) {
  for (const auto& r : ref::f_quantile) {
    double x, p;
    SCOPED_TRACE(::testing::Message() << "p " << r.a << " df " << r.b << "," << r.c << " ncp " << r.d);
    ASSERT_EQ(f_quantile(r.a, r.b, r.c, r.d, &x), 0);
    ASSERT_EQ(f_cdf(x, r.b, r.c, r.d, &p), 0);
    // 1e-7·p (central, through the beta quantile) or 1e-6·p (noncentral) before the
    // last step
    EXPECT_TRUE(near_rel(p, r.a, r.d == 0 ? 1e-7 : 1e-6));
    EXPECT_TRUE(near_rel(x, r.e, 1e-6));
  }
}

TEST(FQuantile, Rejections) {
  double x;
  EXPECT_EQ(f_quantile(0.999999, 3, 7, 0, &x), 1);
  EXPECT_TRUE(is_library_missing(x));
  EXPECT_EQ(f_quantile(0.5, 0.4, 7, 0, &x), 1);
  EXPECT_EQ(f_quantile(0.5, 3, 0.9, 0, &x), 1);
  EXPECT_EQ(f_quantile(0.5, 3, 7, -1, &x), 1);
  EXPECT_EQ(f_quantile(kNaN, 3, 7, 0, &x), 1);
  EXPECT_TRUE(is_library_missing(x));
  ASSERT_EQ(f_quantile(0.0, 3, 7, 2, &x), 0);
  EXPECT_EQ(x, 0.0);
}
