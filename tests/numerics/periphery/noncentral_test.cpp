/*
 * Compares the noncentral chi-square and F routines with tabulated reference values, then feeds
 * them bad and extreme arguments. A request is zeroed and filled by chisq_at or f_at, passed by
 * address to the eval routine, and read back from the same struct. Mask 1 turns x into the
 * logarithms of the two tails; mask 4 turns p into the quantile x. Wrappers that take plain
 * arguments are held to the same values. The last test asks less: for extreme input, gamma and
 * beta requests included, it wants only a failing status or possible log probabilities.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/dist_test_util.h"
#include "numerics/log_tails.h"
#include "numerics/noncentral.h"
#include "numerics/probability.h"
#include "numerics/periphery/periphery_reference.inc"

namespace {

// The empty braces zero the remaining fields, so p is 0 until a caller sets it. A quantile request
// passes 0 for x, sets mask 4 and then has to fill in p itself.
ncchisq_request chisq_at(double x, double df, double lambda, int mask = 1) {
  ncchisq_request r{};
  r.mask = mask;
  r.x = x;
  r.df = df;
  r.noncentrality = lambda;
  return r;
}

// Table rows hold x, df, λ, ln P, ln Q. Both tails are compared as logarithms, so a tail too small
// for a double still counts with its own digits instead of vanishing next to 1.
TEST(NoncentralChiSquare, LogTailsAgreeWithPoissonMixtureSums) {
  for (const auto& t : kNcx2LogTails) {
    ncchisq_request r = chisq_at(t[0], t[1], t[2]);
    ASSERT_EQ(ncchisq_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    // λ > 500 goes to the integration, whose target is looser
    double tol = t[2] > 500.0 ? 1e-10 : 1e-12;
    EXPECT_TRUE(near_rel(r.log_p, t[3], tol, 1e-14)) << "ln P " << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.log_q, t[4], tol, 1e-14)) << "ln Q " << t[0] << " " << t[1] << " " << t[2];
  }
  // The same point is checked as a plain probability, through exp(log_p) and through ncchisq_cdf,
  // which ties the wrapper's two outputs to the request form.
  ncchisq_request r = chisq_at(5.0, 3.0, 2.0);
  ASSERT_EQ(ncchisq_eval(&r), 0);
  EXPECT_TRUE(near_rel(std::exp(r.log_p), kNcx2Cdf_5_3_2, 1e-12));
  double p, q;
  ASSERT_EQ(ncchisq_cdf(5.0, 3.0, 2.0, &p, &q), 0);
  EXPECT_TRUE(near_rel(p, kNcx2Cdf_5_3_2, 1e-12));
  EXPECT_TRUE(near_rel(q, 1.0 - kNcx2Cdf_5_3_2, 1e-12));
}

TEST(NoncentralChiSquare, LogDensityAndQuantile) {
  for (const auto& t : kNcx2LogDensity) {
    double d;
    ASSERT_EQ(ncchisq_log_density(t[0], t[1], t[2], &d), 0);
    EXPECT_TRUE(near_rel(d, t[3], 1e-11, 1e-13)) << t[0] << " " << t[1] << " " << t[2];
  }
  // Quantile rows start with p instead of x: p, df, λ, then the expected x. The tolerance is 1e-7,
  // far wider than for the tails.
  for (const auto& t : kNcx2Quantile) {
    ncchisq_request r = chisq_at(0.0, t[1], t[2], 4);
    r.p = t[0];
    ASSERT_EQ(ncchisq_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(near_rel(r.x, t[3], 1e-7)) << t[0] << " " << t[1] << " " << t[2];
    // The request is both input and output: x is overwritten with the quantile while the mask must
    // survive the call.
    EXPECT_EQ(r.mask, 4);
  }
  double a, b;
  // The request route has to agree with the direct central chi-square quantile. At p = 0 it
  // answers exactly 0 with status 0, while p = 1 is refused in the next test.
  ASSERT_EQ(chisq_quantile_by_request(0.95, 1.0, &a), 0);
  ASSERT_EQ(chisq_quantile(0.95, 1.0, &b), 0);
  EXPECT_TRUE(near_rel(a, b, 1e-7));
  ASSERT_EQ(chisq_quantile_by_request(0.0, 3.0, &a), 0);
  EXPECT_EQ(a, 0.0);
}

// Rows with mask 1 or 2 break a rule on x, df or λ; x = 0 is already refused there. Rows with mask
// 4 mostly break the rule 0 < p < 1, and one has a negative df. Masks 0 and 9 fail with otherwise
// plain arguments.
TEST(NoncentralChiSquare, BadArgumentsGiveStatuses) {
  struct { int mask; double x, df, lambda, p; } cases[] = {
      {0, 1, 1, 1, 0}, {9, 1, 1, 1, 0}, {1, 0, 3, 1, 0}, {1, -2, 3, 1, 0}, {1, 2, 1e-9, 1, 0}, {1, 2, 3, -1, 0},
      {1, kNaN, 3, 1, 0}, {1, 2, 3, kNaN, 0}, {4, 0, 3, 1, 0}, {4, 0, 3, 1, 1}, {4, 0, 3, 1, kNaN}, {4, 0, -3, 1, 0.5},
      {2, -1, 3, 1, 0}};
  for (const auto& c : cases) {
    ncchisq_request r = chisq_at(c.x, c.df, c.lambda, c.mask);
    r.p = c.p;
    // Only a nonzero status is required, so the particular code may differ from one bad argument
    // to another.
    EXPECT_NE(ncchisq_eval(&r), 0) << c.mask << " " << c.x << " " << c.df << " " << c.lambda << " " << c.p;
  }
  double p, q, x;
  // On a bad df the wrapper returns 1 and also overwrites both outputs with the library's missing
  // value, so a caller that ignores the status does not read stale numbers.
  EXPECT_EQ(ncchisq_cdf(1.0, -1.0, 1.0, &p, &q), 1);
  EXPECT_TRUE(is_library_missing(p) && is_library_missing(q));
  EXPECT_EQ(chisq_quantile_by_request(1.0, 2.0, &x), 1);
  EXPECT_EQ(chisq_quantile_by_request(0.5, 0.0, &x), 1);
}

ncf_request f_at(double x, double d1, double d2, double lambda, int mask = 1) {
  ncf_request r{};
  r.mask = mask;
  r.x = x;
  r.df1 = d1;
  r.df2 = d2;
  r.noncentrality = lambda;
  return r;
}

// Rows hold x, df1, df2, λ, ln P, ln Q. As for chi-square, the looser tolerance starts above λ =
// 500; a row at exactly 500 must still meet 1e-12.
TEST(NoncentralF, LogTailsAgreeWithPoissonMixtureSums) {
  for (const auto& t : kNcfLogTails) {
    ncf_request r = f_at(t[0], t[1], t[2], t[3]);
    ASSERT_EQ(ncf_eval(&r), 0) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    double tol = t[3] > 500.0 ? 1e-10 : 1e-12;
    EXPECT_TRUE(near_rel(r.log_p, t[4], tol, 1e-14)) << "ln P " << t[0] << " " << t[1] << " " << t[3];
    EXPECT_TRUE(near_rel(r.log_q, t[5], tol, 1e-14)) << "ln Q " << t[0] << " " << t[1] << " " << t[3];
  }
  ncf_request r = f_at(2.0, 3.0, 10.0, 4.0);
  ASSERT_EQ(ncf_eval(&r), 0);
  EXPECT_TRUE(near_rel(std::exp(r.log_p), kNcfCdf_2_3_10_4, 1e-12));
  double lp, lq;
  // The simple form returns logarithms too, but is held only to 1e-8 against the 1e-12 of
  // ncf_eval.
  ASSERT_EQ(ncf_log_cdf_simple(2.0, 3.0, 10.0, 4.0, &lp, &lq), 0);
  EXPECT_TRUE(near_rel(std::exp(lp), kNcfCdf_2_3_10_4, 1e-8));
  // Rejected arguments give 1234567 here, not the 1 used by the other wrappers, so callers should
  // test for nonzero.
  EXPECT_EQ(ncf_log_cdf_simple(2.0, -3.0, 10.0, 4.0, &lp, &lq), 1234567);
  EXPECT_EQ(ncf_log_cdf_simple(kNaN, 3.0, 10.0, 4.0, &lp, &lq), 1234567);
}

TEST(NoncentralF, LogDensityAndQuantile) {
  for (const auto& t : kNcfLogDensity) {
    double d;
    ASSERT_EQ(ncf_log_density(t[0], t[1], t[2], t[3], &d), 0);
    EXPECT_TRUE(near_rel(d, t[4], 1e-11, 1e-13)) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
  // Rows are p, df1, df2, λ, x, so t[0] goes into r.p and the x passed to f_at is just a
  // placeholder.
  for (const auto& t : kNcfQuantile) {
    ncf_request r = f_at(0.0, t[1], t[2], t[3], 4);
    r.p = t[0];
    ASSERT_EQ(ncf_eval(&r), 0) << t[0];
    EXPECT_TRUE(near_rel(r.x, t[4], 1e-7)) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
}

TEST(NoncentralF, BadArgumentsGiveStatuses) {
  struct { int mask; double x, d1, d2, lambda, p; } cases[] = {
      {0, 1, 1, 1, 1, 0}, {1, -1, 3, 4, 1, 0}, {1, 1, 1e-4, 4, 1, 0}, {1, 1, 3, 0, 1, 0}, {1, 1, 3, 4, -1, 0},
      {1, kNaN, 3, 4, 1, 0}, {1, 1, kNaN, 4, 1, 0}, {4, 0, 3, 4, 1, 0}, {4, 0, 3, 4, 1, 1}, {4, 0, 3, 4, 1, kNaN}};
  for (const auto& c : cases) {
    ncf_request r = f_at(c.x, c.d1, c.d2, c.lambda, c.mask);
    r.p = c.p;
    EXPECT_NE(ncf_eval(&r), 0) << c.mask << " " << c.x << " " << c.d1 << " " << c.d2 << " " << c.lambda;
  }
  double d;
  EXPECT_EQ(ncf_log_density(1.0, 3.0, -4.0, 1.0, &d), 1);
}

}  // namespace

namespace {

// Extreme but valid arguments end, by the routines' own limits, with a status or
// with logarithms of probabilities; never with a number above 0 or not a number.
TEST(NoncentralAndLogTails, ExtremeArgumentsEndWithStatusOrSoundValues) {
  // A failing status ends the check at once, so outputs are judged only after success. Minus
  // infinity passes, which allows a tail of probability 0.
  auto sound = [](int status, double lp, double lq) {
    return status != 0 || (lp <= 0.0 && lq <= 0.0 && !std::isnan(lp) && !std::isnan(lq));
  };
  struct { double x, df, lambda; } chi[] = {{1e6, 3, 1e6}, {1e-300, 1e-7, 1e3}, {1e300, 2, 10}, {5, 1e9, 1e9},
                                            {1e4, 0.01, 1e4}};
  for (const auto& c : chi) {
    ncchisq_request r = chisq_at(c.x, c.df, c.lambda);
    int s = ncchisq_eval(&r);
    EXPECT_TRUE(sound(s, r.log_p, r.log_q)) << c.x << " " << c.df << " " << c.lambda;
  }
  struct { double x, d1, d2, lambda; } fs[] = {{1e-200, 2e9, 1e-3, 0}, {1e200, 1e-3, 2e9, 1e4}, {1, 2e9, 2e9, 0},
                                               {1e3, 0.5, 0.5, 2e3}};
  for (const auto& c : fs) {
    ncf_request r = f_at(c.x, c.d1, c.d2, c.lambda);
    int s = ncf_eval(&r);
    EXPECT_TRUE(sound(s, r.log_p, r.log_q)) << c.x << " " << c.d1 << " " << c.d2 << " " << c.lambda;
  }
  // Each row serves both distributions. A b of 0 means the row was chosen for gamma, and the beta
  // request then takes b = 2.
  struct { double x, a, b; } shapes[] = {{1e15 + 1, 1e15, 0}, {1e-300, 1e-8, 0}, {0.5, 1e9, 1e9}, {1e-3, 1e-5, 1e5}};
  for (const auto& c : shapes) {
    gamma_dist_request g{};
    g.mask = 1;
    g.x = c.x;
    g.a = c.a;
    EXPECT_TRUE(sound(gamma_dist_eval(&g), g.log_p, g.log_q)) << c.x << " " << c.a;
    beta_dist_request b{};
    b.mask = 1;
    // Beta needs x within (0, 1), so larger values are cut to 0.5: the first row asks gamma at
    // 1e15 + 1 but beta at 0.5.
    b.x = std::fmin(c.x, 0.5);
    b.a = c.a;
    b.b = c.b > 0 ? c.b : 2.0;
    EXPECT_TRUE(sound(beta_dist_eval(&b), b.log_p, b.log_q)) << b.x << " " << b.a << " " << b.b;
  }
  // A median search with λ = 1e12 tests termination alone: a search without a stopping limit would
  // hang here instead of failing an expectation.
  ncchisq_request q = chisq_at(0, 1e9, 1e12, 4);
  q.p = 0.5;
  ncchisq_eval(&q);  // ends, whatever its status
}

}  // namespace
