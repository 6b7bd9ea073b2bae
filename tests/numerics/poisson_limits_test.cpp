/*
 * Checks the upper and lower Poisson prediction limits in two ways: the returned limit is put back
 * into the F distribution function, which must reproduce p, and it is compared with a reference
 * value. The other tests cover p close to 1, the case with no nonnegative lower limit, rejected
 * arguments and a small upper limit. Status 0 means solved, 1 rejected, and 2 that the lower limit
 * was set to 0.
 */
#include <cmath>

#include "dist_test_util.h"
#include "numerics/poisson_limits.h"
#include "numerics/probability.h"
#include "numerics_dist_reference.h"

namespace ref = numerics_dist_ref;

TEST(PoissonPredictionUpper, SolvesItsDefiningEquation) {
  for (const auto& r : ref::poisson_upper) {
    double d = -1, f;
    SCOPED_TRACE(::testing::Message() << "p " << r.a << " df1 " << r.b << " r " << r.c);
    ASSERT_EQ(poisson_prediction_upper(r.a, r.b, &d, r.c), 0);
    // The upper limit d appears twice in its equation, in the argument r·d and in the second
    // degrees of freedom 2d, so it cannot be read off one F quantile.
    ASSERT_EQ(f_cdf(r.c * d, r.b, 2 * d, 0.0, &f), 0);
    EXPECT_TRUE(near_rel(f, r.a, 1e-7));
    EXPECT_TRUE(near_rel(d, r.d, 1e-5));
  }
}

TEST(PoissonPredictionLower, SolvesItsDefiningEquation) {
  for (const auto& r : ref::poisson_lower) {
    double e = -1, f;
    SCOPED_TRACE(::testing::Message() << "p " << r.a << " df2 " << r.b << " c " << r.c);
    ASSERT_EQ(poisson_prediction_lower(r.a, &e, r.b, r.c), 0);
    // The lower limit e enters through c/(1 + e) and through the first degrees of freedom 2 + 2e.
    ASSERT_EQ(f_cdf(r.c / (1 + e), 2 + 2 * e, r.b, 0.0, &f), 0);
    EXPECT_TRUE(near_rel(f, r.a, 1e-7));
    EXPECT_TRUE(near_rel(e, r.d, 1e-5));
  }
}

namespace numerics_dist_ref {
#include "tail_reference.inc"
}  // namespace numerics_dist_ref

// At p = 0.9999999 the stopping rule is relative to the smaller tail 1 - p.
TEST(PoissonPrediction, LimitsCloseToCertaintyAgainstMpmath) {
  // Only the limits are compared here: putting them back to within 1e-7 of p would accept nearly
  // any probability from 0.9999998 to 1.
  for (const auto& r : ref::near_one_upper) {
    double d = -1;
    SCOPED_TRACE(::testing::Message() << "df1 " << r.b << " r " << r.c);
    ASSERT_EQ(poisson_prediction_upper(r.a, r.b, &d, r.c), 0);
    EXPECT_TRUE(near_rel(d, r.d, 1e-5));
  }
  for (const auto& r : ref::near_one_lower) {
    double e = -1;
    SCOPED_TRACE(::testing::Message() << "df2 " << r.b << " c " << r.c);
    ASSERT_EQ(poisson_prediction_lower(r.a, &e, r.b, r.c), 0);
    EXPECT_TRUE(near_rel(e, r.d, 1e-5));
  }
}

TEST(PoissonPredictionLower, NoNonNegativeLimit) {
  for (const auto& r : ref::poisson_lower_h0) {
    double h0, e = 5.0;
    // H(0) is the defining equation at e = 0, that is F(c; 2, df2). For c = 1 and df2 = 2 it is
    // 0.5, and a larger p has no root e ≥ 0.
    ASSERT_EQ(f_cdf(r.y, 2, r.x, 0, &h0), 0);
    EXPECT_TRUE(near_rel(h0, r.z, 1e-13));
    // above H(0): status 2 with 0; exactly H(0): the limit is 0
    EXPECT_EQ(poisson_prediction_lower(std::fmin(0.9999999, h0 * 1.01), &e, r.x, r.y), 2);
    EXPECT_EQ(e, 0.0);
    // Reset because the call before left 0, which would hide a limit that was not written.
    e = 5.0;
    EXPECT_EQ(poisson_prediction_lower(h0, &e, r.x, r.y), 0);
    EXPECT_EQ(e, 0.0);
  }
}

TEST(PoissonPrediction, RejectedArgumentsLeaveTheResult) {
  struct args {
    double p, df, ratio;
  };
  for (args a : {args{0.0, 2, 1}, args{0.99999995, 2, 1}, args{0.5, 0.5, 1}, args{0.5, 2, 1e-5},
                 args{0.5, 2, 1e5}, args{-0.2, 2, 1}, args{kNaN, 2, 1}, args{0.5, kNaN, 1}, args{0.5, 2, kNaN}}) {
    // The value 42 must survive both calls: unlike the quantile routines, a rejection here writes
    // no missing value.
    double out = 42.0;
    EXPECT_EQ(poisson_prediction_upper(a.p, a.df, &out, a.ratio), 1) << a.p << " " << a.df << " " << a.ratio;
    EXPECT_EQ(out, 42.0);
    EXPECT_EQ(poisson_prediction_lower(a.p, &out, a.df, a.ratio), 1);
    EXPECT_EQ(out, 42.0);
  }
}

TEST(PoissonPredictionUpper, SmallStartIsRaised) {
  // z < 0 makes the start negative; it is raised to 0.5 and the bracket halves from there
  double d, f;
  // With df1 = 2 and ratio 1 the equation reduces to 1 − 2^(−d) = 0.05, so d is about 0.074, well
  // below the raised start.
  ASSERT_EQ(poisson_prediction_upper(0.05, 2, &d, 1), 0);
  ASSERT_EQ(f_cdf(d, 2, 2 * d, 0, &f), 0);
  EXPECT_TRUE(near_rel(f, 0.05, 1e-7));
}
