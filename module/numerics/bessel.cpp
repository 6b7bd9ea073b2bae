// Only the noncentral routines use it: kept with them in the library.
#include "numerics/bessel.h"

#include <cmath>

#include "numerics/gamma_functions.h"

namespace {

constexpr double kBig = 1.3407807929943e154;
constexpr double kHuge = 1.7976931348623157e308;
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kExpMax = 709.782712893384;

// uₖ(t) = tᵏ·Pₖ(t²); the coefficients of Pₖ, ascending, from the recurrence
// uₖ₊₁ = ½t²(1 − t²)uₖ′ + ⅛∫₀ᵗ(1 − 5s²)uₖ ds (tests/reference/numerics_debye_polynomials.py).
constexpr double kDebye[11][12] = {
    {0.125, -0.20833333333333334},
    {0.0703125, -0.4010416666666667, 0.3342013888888889},
    {0.0732421875, -0.8912109375, 1.8464626736111112, -1.0258125964506173},
    {0.112152099609375, -2.3640869140625, 8.78912353515625, -11.207002616222994, 4.669584423426247},
    {0.22710800170898438, -7.368794359479632, 42.53499874538846, -91.81824154324002, 84.63621767460073, -28.212072558200244},
    {0.5725014209747314, -26.491430486951554, 218.1905117442116, -699.5796273761325, 1059.9904525279999, -765.2524681411817, 212.57013003921713},
    {1.7277275025844574, -108.09091978839466, 1200.9029132163525, -5305.646978613403, 11655.393336864534, -13586.550006434138, 8061.722181737309, -1919.457662318407},
    {6.074042001273483, -493.915304773088, 7109.514302489364, -41192.65496889755, 122200.46498301746, -203400.17728041555, 192547.00123253153, -96980.59838863752, 20204.29133096615},
    {24.380529699556064, -2499.8304818112097, 45218.76898136273, -331645.1724845636, 1268365.2733216248, -2813563.226586534, 3763271.297656404, -2998015.9185381066, 1311763.6146629772, -242919.18790055133},
    {110.01714026924674, -13886.08975371704, 308186.4046126624, -2785618.1280864547, 13288767.166421818, -37567176.66076335, 66344512.27472903, -74105148.21153265, 50952602.49266464, -19706819.118432228, 3284469.853072038},
    {551.3358961220206, -84005.43360302408, 2243768.1779224495, -24474062.72573873, 142062907.7975331, -495889784.2750303, 1106842816.8230145, -1621080552.1083372, 1553596899.57058, -939462359.6815784, 325573074.18576574, -49329253.66450996},
};
// Row k uses k + 2 coefficients; the rest of the row is zero padding that Horner's rule skips.
constexpr int kDebyeLength[11] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

// values needs room for eleven doubles, and values[k] holds the term of degree k + 1. For t = 1
// and order 10, values[0] is (0.125 - 0.208333) * 0.1 = -0.00833.
void debye_polynomials(double inv_order, double t, double* values) {
  double t2 = t * t, tk = 1.0, vk = 1.0;
  for (int k = 0; k < 11; ++k) {
    tk *= t;
    vk *= inv_order;
    double p = 0.0;
    for (int i = kDebyeLength[k] - 1; i >= 0; --i) p = p * t2 + kDebye[k][i];
    values[k] = tk * p * vk;
  }
}

// Needs a positive order and a positive x, since it divides by the one and takes the logarithm of
// their ratio. For x = 30 and order 40, b = 0.75, c = 1.25 and t = 0.8.
double bessel_i_debye(bessel_request* r, double order) {
  r->work_order = order;
  double b = r->x / order, c = std::sqrt(1.0 + b * b), t = 1.0 / c;
  double terms[11];
  debye_polynomials(1.0 / order, t, terms);
  double sum = 0.0;
  // Added from the highest degree down, so that small terms are not lost against larger ones. The
  // leading 1 is left out and comes back through log1p_function.
  for (int k = 10; k >= 0; --k) sum += terms[k];
  return order * (c + std::log(b / (1.0 + c))) - 0.5 * std::log(6.283185307179586 * order * c) +
         log1p_function(sum);
}

double bessel_i_large_x(bessel_request* r) {
  double mu = 4.0 * r->order * r->order, eight_x = 8.0 * r->x;
  double term = 1.0, sum = 1.0;
  bool done = false;
  for (int k = 1; k <= 50; ++k) {
    double odd = 2.0 * k - 1.0;
    term *= -(mu - odd * odd) / (eight_x * k);
    sum += term;
    if (std::fabs(term) <= 1e-12 * std::fabs(sum)) {
      done = true;
      break;
    }
  }
  if (!done) r->error = 1;
  // Tells bessel_i that this logarithm already has x taken off; the other methods leave the flag
  // at 0.
  r->scaled = 1;
  return std::log(sum) - kLnSqrt2Pi - 0.5 * std::log(r->x);
}

// Relies on half_x and half_x_sq, which bessel_i sets. The sum omits its leading 1: for x = 1 and
// order 0 the terms are 0.25, 0.015625 and so on, near 0.26607 in total, so the result is ln
// 1.26607.
double bessel_i_series(bessel_request* r, double order) {
  r->work_order = order;
  double lead;
  if (order < 15.0) {
    lead = order * std::log(r->half_x) - log_gamma(order + 1.0);
  } else {
    double n1 = order + 1.0;
    lead = order * std::log(r->half_x) - ((n1 - 0.5) * std::log(n1) - n1 + kLnSqrt2Pi + stirling_correction(n1));
  }
  double term = 1.0, sum = 0.0;
  bool done = false;
  for (int j = 1; j <= 100; ++j) {
    term *= r->half_x_sq / (j * (order + j));
    sum += term;
    if (term <= 1.110223024625157e-17 * (std::fabs(lead) + sum)) {
      done = true;
      break;
    }
  }
  if (!done) r->error = 1;
  return lead + log1p_function(sum);
}

double bessel_i_recurrence(bessel_request* r) {
  // values relative to the larger seed; the offset carries what the rescaling takes out
  double top = std::fmax(r->seed_upper, r->seed_lower);
  double hi = std::exp(r->seed_upper - top), mid = std::exp(r->seed_lower - top);
  double offset = top;
  // Each step goes one order down, from k + 1 and k to k - 1. For order 2.5 started at 35, k runs
  // from 35 to 3, and after 33 steps mid belongs to order 2.5.
  for (int k = r->start_order; k > r->order_int; --k) {
    double lo = hi + (k + r->order_frac) * r->two_over_x * mid;
    hi = mid;
    mid = lo;
    if (mid > kBig) {
      int e;
      // Both values lose the same power of two, which keeps their ratio, and its logarithm moves
      // into offset.
      mid = std::frexp(mid, &e);
      hi = std::ldexp(hi, -e);
      offset += e * 0.6931471805599453;
    }
  }
  return std::log(mid) + offset;
}

int bessel_i(bessel_request* r) {
  r->error = 0;
  r->scaled = 0;
  double x = r->x, nu = r->order;
  // Written as negated comparisons so that a NaN argument fails too.
  if (!(nu >= 0.0) || !(x >= 0.0) || std::isinf(nu) || std::isinf(x)) {
    r->error = 1;
    r->result = -kHuge;
    return 1;
  }
  r->half_x = 0.5 * x;
  r->half_x_sq = r->half_x * r->half_x;
  r->order_int = nu < 2147483647.0 ? static_cast<int32_t>(nu) : 2147483647;
  r->order_frac = nu - std::floor(nu);
  double L;
  if (x == 0.0) {
    L = nu == 0.0 ? 0.0 : -kBig;
  } else if (x >= 2.0 && r->half_x_sq >= nu + 1.0) {
    r->two_over_x = 2.0 / x;
    double e = 1.348 * std::sqrt(x);
    // For x = 100, e is 13.48: order 50 takes the Debye sum, order 5 the large-x series, and order
    // 20 the recurrence. Orders above 35 never reach the recurrence, so its fixed start of 35 is
    // high enough.
    if (nu > 35.0 && (x < 17.0 || nu >= e)) {
      L = bessel_i_debye(r, nu);
    } else if (x >= 17.0 && nu < e) {
      L = bessel_i_large_x(r);
    } else {
      if (x > 12.0) {
        r->start_order = 35;
        r->seed_upper = bessel_i_debye(r, r->order_frac + 36.0);
        r->seed_lower = bessel_i_debye(r, r->order_frac + 35.0);
      } else {
        // For x = 10 this is floor(26.5) = 26. Since half_x_sq is at least nu + 1 here, the start
        // always lies above the wanted order.
        r->start_order = static_cast<int32_t>(std::floor(r->half_x_sq + 1.0 + 0.5));
        r->seed_upper = bessel_i_series(r, r->order_frac + r->start_order + 1.0);
        r->seed_lower = bessel_i_series(r, r->order_frac + r->start_order);
      }
      L = bessel_i_recurrence(r);
    }
  } else {
    L = bessel_i_series(r, nu);
  }
  r->work_order = nu;
  if (r->scaled && r->mode != 1) L += x;
  if (!r->scaled && r->mode == 1 && L > -kBig) L -= x;
  if (r->mode == 2) {
    r->result = L;
  } else if (L >= kExpMax) {
    // When the value would overflow, the result holds its logarithm instead and the error flag is
    // set.
    r->result = L;
    r->error = 1;
    return 1;
  } else {
    r->result = std::exp(L);
  }
  return r->error;
}

int bessel_i_any_order(bessel_request* r) {
  double nu = r->order;
  if (!(nu < 0.0) || nu < -1.0) return bessel_i(r);
  int mode = r->mode;
  // The request is borrowed for two logarithmic calls at higher orders; mode and order must be put
  // back before returning.
  r->mode = 2;
  r->order = nu + 1.0;
  bessel_i(r);
  double l1 = r->result;
  r->order = nu + 2.0;
  int status = bessel_i(r);
  double l2 = r->result;
  r->order = nu;
  r->work_order = nu;
  double w = 2.0 * (nu + 1.0) / r->x;
  double L;
  if (r->x == 0.0) {
    L = -kBig;  // I₋₁(0) = 0; other negative orders are unbounded there
    if (nu > -1.0) L = kBig;
  } else if (w == 0.0) {
    // At order -1 the weight is zero and the value equals that at order 1; the other branch would
    // take the logarithm of zero.
    L = l2;
  } else {
    double lw = l1 + std::log(w), top = std::fmax(l2, lw);
    // Adds the two terms relative to the larger one, so neither exponential can overflow.
    L = top + std::log(std::exp(l2 - top) + std::exp(lw - top));
  }
  if (mode == 1) L -= r->x;
  r->mode = mode;
  if (mode == 2) {
    r->result = L;
  } else if (L >= kExpMax) {
    r->result = L;
    r->error = 1;
    return 1;
  } else {
    r->result = std::exp(L);
  }
  r->error = status;
  return status;
}
