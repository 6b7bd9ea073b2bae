/*
 * Computes the standard normal distribution from rational approximations to the error function,
 * chosen by |x|: erf itself up to 0.46875, and the scaled e^{a²}·erfc(a) beyond, with the
 * exponential put back where needed. The CDF takes erf or erfc at x/√2 by the sign of x, so that
 * small tails keep their digits. The logarithmic tails use erfc while |x| < 5 and the Mills ratio
 * from there on. The far-tail quantile runs Newton steps on those logarithmic tails, while the
 * ordinary quantile is a direct fit without iteration. Nothing is stored between calls.
 */
#include "numerics/normal.h"

#include <cmath>

#include "numerics/dist_detail.h"
#include "numerics/gamma_functions.h"

namespace {

constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrtPi = 0.5641895835477563;
// Below this exponent, close to the logarithm of the smallest normal double, e^x is taken as 0.
constexpr double kExpMin = -708.3964185;
constexpr double kExpMax = 709.782712893384;

// W. J. Cody, "Rational Chebyshev approximations for the error function",
// Math. Comp. 23 (1969) 631-637: the coefficient sets of his CALERF routine.
constexpr double kA[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                          3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double kB[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                          2.84423683343917062e03};
constexpr double kC[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                          2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                          2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double kD[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                          1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                          3.43936767414372164e03, 1.23033935480374942e03};
constexpr double kP[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                          1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double kQ[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                          6.05183413124413191e-2, 2.33520497626869185e-3};

// erf(x)/x on |x| ≤ 0.46875 as a function of y = x².
inline double erf_inner(double y) {
  double num = kA[4] * y, den = y;
  for (int i = 0; i < 3; ++i) {
    num = (num + kA[i]) * y;
    den = (den + kB[i]) * y;
  }
  // At y = 0 this is 3209.378/2844.237 = 1.12838, the slope 2/√π of erf at the origin.
  return (num + kA[3]) / (den + kB[3]);
}

// e^{a²}·erfc(a) for 0.46875 < a ≤ 4.
inline double erfcx_middle(double a) {
  double num = kC[8] * a, den = a;
  for (int i = 0; i < 7; ++i) {
    num = (num + kC[i]) * a;
    den = (den + kD[i]) * a;
  }
  return (num + kC[7]) / (den + kD[7]);
}

// e^{a²}·erfc(a) for a > 4.
inline double erfcx_outer(double a) {
  double w = 1.0 / (a * a);
  double num = kP[5] * w, den = w;
  for (int i = 0; i < 4; ++i) {
    num = (num + kP[i]) * w;
    den = (den + kQ[i]) * w;
  }
  // r corrects the leading term 1/(a√π) and shrinks like 1/a², so the result tends to that term
  // for large a.
  double r = w * (num + kP[4]) / (den + kQ[4]);
  return (kInvSqrtPi - r) / a;
}

// erfc(a) for a > 0.46875.
inline double erfc_upper(double a) {
  if (a > 1003.7843389117924) return 0.0;
  if (a > 4.0) {
    double e = -a * a;
    // Reached from about a = 26.6, where a² passes 708.4.
    if (e < kExpMin) return 0.0;
    return std::exp(e) * erfcx_outer(a);
  }
  return std::exp(-a * a) * erfcx_middle(a);
}

// Rational approximations of the quantile, our own fits (weighted least squares
// towards minimax in 60-digit arithmetic; tests/reference/numerics_dist_coefficients.py).
// |z| = t·P₁(t)/Q₁(t) for q > 0.01: relative error below 7.5e-16 where |z| > 0.1.
constexpr double kQP1[8] = {1.4756646266355342, 257.561213194811,   678.2389749194577,
                            630.2142498987295,  238.01665705251023, 26.134102472186484,
                            -2.6884751938816245, -0.38637648195963953};
constexpr double kQQ1[8] = {1.0,
                            174.70316942851082,
                            488.18097957312926,
                            490.7944927775687,
                            206.09701335234888,
                            27.208457253840773,
                            -2.2506374158158433,
                            -0.38613661328809};
// |z| = t·P₂(v)/Q₂(v), v = 1/t, for 1e-16 ≤ q ≤ 0.01: relative error below 6e-16.
constexpr double kQP2[9] = {1.38003265907919e-05, 0.0009873501943508491, 0.02123100356089523,
                            0.19692593642691605,  0.9236764054264031,    2.315200040170451,
                            2.9476727831414222,   1.475663421498369,     1.6725996328639378e-07};
constexpr double kQQ2[8] = {1.3800018309481435e-05, 0.0009712054866404768, 0.020170800532816734,
                            0.17743885991813235,    0.7813407030728234,    1.8295387727555683,
                            2.1615633527893636,     1.0};

}  // namespace

double erfc_function(double x) {
  if (std::isnan(x)) return library_missing_value;
  double a = std::fabs(x);
  if (a <= 0.46875) {
    double y = a > 4.2e-16 ? x * x : 0.0;
    return 1.0 - x * erf_inner(y);
  }
  double r = erfc_upper(a);
  // For negative x the reflection erfc(−a) = 2 − erfc(a) applies.
  return x >= 0.0 ? r : 2.0 - r;
}

double erf_function(double x) {
  if (std::isnan(x)) return library_missing_value;
  double a = std::fabs(x);
  if (a <= 0.46875) {
    double y = a > 4.2e-16 ? x * x : 0.0;
    // Multiplying by x last keeps full relative accuracy near 0, which 1 − erfc(x) would lose.
    return x * erf_inner(y);
  }
  double r = erfc_upper(a);
  return x >= 0.0 ? 1.0 - r : -(1.0 - r);
}

double erfc_scaled(double x) {
  if (std::isnan(x)) return library_missing_value;
  if (x <= 0.46875) {
    double y = x > 4.2e-16 ? x * x : 0.0;
    return std::exp(y) * (1.0 - x * erf_inner(y));
  }
  // Both forms already carry the factor e^{x²}, so no exponential is evaluated and large x neither
  // overflows nor underflows.
  return x > 4.0 ? erfcx_outer(x) : erfcx_middle(x);
}

double normal_cdf(double x) {
  if (std::isnan(x)) return library_missing_value;
  if (x > 0.0) return 0.5 * (1.0 + erf_function(x * kInvSqrt2));
  // erfc gives a small lower tail directly; 1 + erf would cancel to 0 for strongly negative x.
  return 0.5 * erfc_function(-x * kInvSqrt2);
}

int mills_ratio_cf(double x, double* out) {
  *out = library_missing_value;
  if (!(x > 0.0)) return 1;  // NaN, or no positive tail to expand
  if (std::isinf(x)) {
    *out = 0.0;
    return 0;
  }
  double u = 1.0 / (x * x);
  // a/b are successive convergents, with numerator and denominator following the same recurrence.
  // For x = 5 the first value is 0.2 and the next 0.2/1.04 = 0.1923, closing in on 0.1928.
  double a_prev = 0.0, a = 1.0 / x, b_prev = 1.0, b = 1.0;
  double r = a;
  for (int k = 0; k <= 100; ++k) {
    double c = (k + 1) * u;
    double a_next = a + c * a_prev, b_next = b + c * b_prev;
    a_prev = a;
    a = a_next;
    b_prev = b;
    b = b_next;
    double r_next = a / b;
    bool done = std::fabs(r_next - r) <= 5.551115123125785e-16 * r_next;
    r = r_next;
    // Convergence on the very last pass is not accepted: the value is still stored, but the status
    // is 1.
    if (done && k + 1 <= 100) {
      *out = r;
      return 0;
    }
  }
  *out = r;  // R₁₀₁
  return 1;
}

int mills_ratio(double x, double* out) {
  if (std::isnan(x)) {
    *out = library_missing_value;
    return 1;
  }
  if (x >= 5.0) return mills_ratio_cf(x, out);
  double e = 0.5 * x * x + kLnSqrt2Pi;
  // This happens for x below about −37.65, since 0.5·x² + 0.919 must stay under 709.78.
  if (e > kExpMax) {  // 1/φ(x) is beyond the largest double
    *out = library_missing_value;
    return 1;
  }
  double r = std::exp(e);
  // Below −10 the factor Φ(−x) equals 1 to double precision and is left out.
  if (x >= -10.0) r *= normal_cdf(-x);
  *out = r;
  return 0;
}

int normal_log_cdf_sf(double x, double* log_cdf, double* log_sf, double* log_pdf) {
  if (std::isnan(x)) {
    *log_cdf = *log_sf = *log_pdf = library_missing_value;
    return 1;
  }
  *log_pdf = -0.5 * x * x - kLnSqrt2Pi;
  if (std::isinf(x)) {
    *log_sf = x > 0 ? -HUGE_VAL : 0.0;
    *log_cdf = x > 0 ? 0.0 : -HUGE_VAL;
    return 0;
  }
  double a = std::fabs(x), t;
  if (a >= 5.0) {
    double m;
    if (mills_ratio(a, &m) != 0) return 1;
    // Adding ln φ, set above, turns the ratio into the tail. For |x| = 5: −1.646 − 13.419 =
    // −15.065 = ln Φ(−5).
    t = std::log(m) + *log_pdf;
  } else {
    t = std::log(0.5 * erfc_function(a * kInvSqrt2));
  }
  // t is the logarithm of the smaller tail, so the larger one follows as ln(1 − e^t) without
  // cancellation; a tail too small to represent leaves it at 0.
  double other = t < kExpMin ? 0.0 : log1p_function(-std::exp(t));
  if (x > 0.0) {
    *log_sf = t;
    *log_cdf = other;
  } else {
    *log_cdf = t;
    *log_sf = other;
  }
  return 0;
}

double normal_interval_prob(double a, double b, double width) {
  if (std::isnan(a) || std::isnan(b)) return library_missing_value;
  if (!(std::fabs(a - b) < 1e-4)) {  // also two infinities of one sign
    // With both ends positive the mirrored tails are subtracted, because Φ(9) and Φ(8) both lie
    // within 1e-15 of 1 and their difference would be lost.
    if (a > 0.0 && b > 0.0) return normal_cdf(-b) - normal_cdf(-a);
    return normal_cdf(a) - normal_cdf(b);
  }
  double c = width;
  // Taylor series of Φ about b up to the fifth power of the width. The caller's width is used
  // because a − b has already lost digits when the ends nearly coincide.
  double r = 0.3989422804014327 * std::exp(-0.5 * b * b) *
             (c - b * c * c / 2 + (b * b - 1) * c * c * c / 6 + (3 * b - b * b * b) * c * c * c * c / 24 +
              (b * b * b * b - 6 * b * b + 3) * c * c * c * c * c / 120);
  // For huge |b| the exponential is 0 while the polynomial overflows, and the resulting NaN
  // becomes the missing value.
  return std::isnan(r) ? library_missing_value : r;
}

double normal_quantile_tail(double p) {
  if (std::isnan(p) || p < 0.0) return library_missing_value;
  // About −37.5, returned when the iteration fails or does not settle; p = 0 also ends here,
  // through a NaN on the first step.
  const double floor_value = -std::sqrt(-2.0 * std::log(2.225073858507202e-306));
  double L = std::log(p);
  // The start from Φ(z) ≈ e^{−z²/2} lies too far out: for p = 1e-20 it is −9.60 against a root
  // near −9.26.
  double z = -std::sqrt(-2.0 * L);
  double tol = std::fabs(L) * 1e-12;
  for (int pass = 0; pass < 29; ++pass) {
    double lc, ls, lp;
    if (normal_log_cdf_sf(z, &lc, &ls, &lp) != 0) return floor_value;
    double d = lc - L;
    // The slope of ln Φ is φ/Φ, so its inverse is e^{lc − lp}. The update comes before the test,
    // so the returned z includes the last correction.
    z -= std::exp(lc - lp) * d;
    if (std::fabs(d) < tol) return z;
  }
  return floor_value;
}

double normal_quantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return library_missing_value;
  if (p == 0.0) return -37.64030867301701;
  if (p == 1.0) return 7.941345326170997;
  if (p < 1e-16) return normal_quantile_tail(p);
  // For p > 1/2 the smallest nonzero q is 2⁻⁵³ ≈ 1.1e-16, still inside the range of the second
  // fit.
  double q = p > 0.5 ? 1.0 - p : p;
  // The constant is √(2 ln 2), which puts t = 0 at the median q = 1/2.
  double t = std::sqrt(-2.0 * std::log(q)) - 1.1774100225154747;
  double z;
  if (q > 0.01) {
    z = t * horner(kQP1, t) / horner(kQQ1, t);
  } else {
    double v = 1.0 / t;
    z = t * horner(kQP2, v) / horner(kQQ2, v);
  }
  if (z == 0.0) return 0.0;  // p = 1/2: a plain zero, not −0
  return p > 0.5 ? z : -z;
}
