#include <gtest/gtest.h>

#include <cmath>

#include "numerics/bessel.h"
#include "numerics/dist_detail.h"
#include "numerics/quadrature.h"
#include "numerics/periphery/periphery_reference.inc"
#include "numerics/dist_test_util.h"

namespace {

int exp_minus(double x, void*, double* v) {
  *v = std::exp(-x);
  return 0;
}
int normal_kernel(double x, void*, double* v) {
  *v = std::exp(-0.5 * x * x);
  return 0;
}
int beta_kernel(double x, void*, double* v) {
  *v = std::pow(x, 2.5) * std::pow(1.0 - x, 1.5);
  return 0;
}
int cauchy_kernel(double x, void*, double* v) {
  *v = 1.0 / (1.0 + x * x);
  return 0;
}
int cos_squared(double x, void*, double* v) {
  *v = std::cos(x) * std::cos(x);
  return 0;
}
// A nonzero return from an integrand must surface as a failing status of the whole integration.
int failing(double, void*, double*) { return 1; }

// t^999 e^(−t), far beyond the double range: only the scaled mode can sum it
int huge_gamma_kernel(double t, void* user, double* v) {
  // Keeps log(t) away from 0, where the integrand's limit is 0 anyway.
  if (!(t > 0.0)) {
    *v = 0.0;
    return 0;
  }
  // The value is handed over as a logarithm, together with the request that holds the scaling
  // state. At the peak t = 999 that logarithm is about 5901, while a double ends near 710.
  return scaled_from_log(999.0 * std::log(t) - t, static_cast<quadrature_request*>(user), v);
}

quadrature_request request(int transform, double a, double b, double c, quadrature_integrand_fn f) {
  quadrature_request q{};
  q.tolerance = 1e-13;
  q.transform = transform;
  q.lower = a;
  q.upper = b;
  q.centre = c;
  q.initial_step = 1.0;
  q.max_halvings = 10;
  q.integrand = f;
  return q;
}

TEST(Quadrature, AgreesWithReferenceOnEachTransform) {
  // The order must match the rows of kQuadrature, which hold transform, lower, upper, centre and
  // the expected integral.
  quadrature_integrand_fn fns[] = {exp_minus, normal_kernel, beta_kernel, cauchy_kernel, cos_squared};
  for (int i = 0; i < 5; ++i) {
    const double* r = kQuadrature[i];
    quadrature_request q = request(static_cast<int>(r[0]), r[1], r[2], r[3], fns[i]);
    double v = 0.0;
    ASSERT_EQ(integrate_transformed(&q, &v), 0) << i;
    // the beta kernel's ends cost the (0, 1) map a few digits at this target
    EXPECT_TRUE(near_rel(v, r[4], i == 2 ? 1e-11 : 1e-13)) << i;
  }
}

TEST(Quadrature, ScaledModeSumsValuesBeyondTheDoubleRange) {
  // The centre is the integrand's peak, since the derivative 999/t − 1 of its logarithm is 0 at t
  // = 999.
  quadrature_request q = request(2, 0.0, 0.0, 999.0, huge_gamma_kernel);
  q.initial_step = 0.1;
  q.scaled = 1;
  q.base = 2.718281828459045;
  // The callback receives the request itself through user_data, so q must stay at this address
  // during the run.
  q.user_data = &q;
  double v = 0.0;
  ASSERT_EQ(integrate_transformed(&q, &v), 0);
  // With base e the integral is v·e^exponent, so its logarithm is ln v + exponent, which is
  // compared with ln Γ(1000).
  EXPECT_TRUE(near_rel(std::log(v) + q.exponent, kLogGamma1000, 1e-14));
}

TEST(Quadrature, FailuresAreStatuses) {
  double v;
  // a mode other than 0 and 1 never converges: the halvings run out
  quadrature_request q = request(2, 0.0, 0.0, 1.0, exp_minus);
  q.convergence_mode = 7;
  EXPECT_EQ(integrate_transformed(&q, &v), 1);
  // Building the request anew drops the convergence mode set above, so this failure comes from the
  // integrand alone.
  q = request(2, 0.0, 0.0, 1.0, failing);
  EXPECT_EQ(integrate_transformed(&q, &v), 1);
  q = request(4, 0.0, 0.0, 1.0, exp_minus);
  EXPECT_EQ(integrate_transformed(&q, &v), 1);
  q = request(3, 1.0, 1.0, 1.0, exp_minus);  // empty range
  EXPECT_EQ(integrate_transformed(&q, &v), 1);
  // a tiny per-side limit counts as 32767, so the run still succeeds
  q = request(2, 0.0, 0.0, 1.0, exp_minus);
  q.max_points = 10;
  ASSERT_EQ(integrate_transformed(&q, &v), 0);
  // The raised limit is written back into the caller's request.
  EXPECT_EQ(q.max_points, 32767);
  EXPECT_TRUE(near_rel(v, 1.0, 1e-13));
}

// Mode 2 asks for ln I. The result is returned even when the call fails, so a caller that needs to
// know must pass status.
double log_bessel(double nu, double x, int* status = nullptr) {
  bessel_request b{};
  b.x = x;
  b.order = nu;
  b.mode = 2;
  int s = bessel_i_any_order(&b);
  if (status) *status = s;
  return b.result;
}

TEST(Bessel, LogarithmAgreesWithReferenceOverEveryMethod) {
  for (const auto& r : kBesselLog) {
    int s;
    double got = log_bessel(r[0], r[1], &s);
    EXPECT_EQ(s, 0) << r[0] << " " << r[1];
    EXPECT_TRUE(near_rel(got, r[2], 1e-12, 1e-12)) << "nu " << r[0] << " x " << r[1];
  }
  EXPECT_TRUE(near_rel(log_bessel(0.5, 1000.0), 995.6271838273043, 1e-15));
}

TEST(Bessel, NegativeOrdersThroughTheRecurrence) {
  for (double x : {0.3, 2.0, 30.0}) {
    // Order −1/2 has the closed form √(2/(πx))·cosh x.
    double want = 0.5 * std::log(2.0 / (M_PI * x)) + std::log(std::cosh(x));
    EXPECT_TRUE(near_rel(log_bessel(-0.5, x), want, 1e-13, 1e-13)) << x;
  }
  for (const auto& r : kBesselNegative)
    EXPECT_TRUE(near_rel(log_bessel(r[0], r[1]), r[2], 1e-12, 1e-12)) << r[0] << " " << r[1];
}

TEST(Bessel, ModesZeroArgumentAndBadArguments) {
  bessel_request b{};
  b.x = 3.0;
  b.order = 1.0;
  b.mode = 0;
  ASSERT_EQ(bessel_i(&b), 0);
  EXPECT_TRUE(near_rel(b.result, 3.953370217402609, 1e-14));
  // Mode 1 is the plain value times e^(−x).
  b.mode = 1;
  ASSERT_EQ(bessel_i(&b), 0);
  EXPECT_TRUE(near_rel(b.result, 3.953370217402609 * std::exp(-3.0), 1e-14));
  b.x = 0.0;
  b.order = 0.0;
  b.mode = 2;
  ASSERT_EQ(bessel_i(&b), 0);
  EXPECT_EQ(b.result, 0.0);
  b.order = 2.0;
  bessel_i(&b);
  // For positive order I(0) is 0; the logarithm is reported as this large negative finite number
  // instead of minus infinity.
  EXPECT_EQ(b.result, -1.3407807929943e154);
  b.mode = 0;
  bessel_i(&b);
  EXPECT_EQ(b.result, 0.0);
  // the value overflows where the logarithm does not
  b = bessel_request{};
  b.x = 800.0;
  b.order = 1.0;
  EXPECT_EQ(bessel_i(&b), 1);
  // bessel_i refuses order −0.5, which bessel_i_any_order accepts, and leaves the most negative
  // double as its failure marker.
  for (double nu : {-0.5, kNaN}) {
    b = bessel_request{};
    b.x = 1.0;
    b.order = nu;
    EXPECT_EQ(bessel_i(&b), 1);
    EXPECT_EQ(b.result, -1.7976931348623157e308);
  }
  b = bessel_request{};
  b.x = kNaN;
  b.order = 1.0;
  EXPECT_EQ(bessel_i(&b), 1);
  b.x = 1.0;
  b.order = -1.5;  // below the recurrence's reach
  EXPECT_EQ(bessel_i_any_order(&b), 1);
}

}  // namespace
