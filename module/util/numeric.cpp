/*
 * Computes powers and B-spline values on plain doubles, with no state kept between calls.
 * checked_pow settles missing, zero, unit and huge arguments before it takes a logarithm, and
 * leaves integer exponents of moderate result to integer_power. bspline_basis_values works in the
 * caller's arrays and moves the caller's interval forward only, so calls that share an interval
 * need x ascending.
 */
#include "util/numeric.h"

#include <cmath>

#include "frame/host/core.h"
#include "util/text.h"

double power_of_ten(int32_t n) {
  static const double kSmall[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  // Negated as unsigned, so INT32_MIN stays defined. For n = 19, m % 8 = 3 gives 1e3 and q = 2
  // picks 1e16: 1e19.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double result = kSmall[m % 8];
  double square = 1e8;
  for (uint32_t q = m / 8; q != 0; q >>= 1) {
    if (q & 1u) result *= square;
    square *= square;
  }
  return n < 0 ? 1.0 / result : result;
}

namespace {

// Exact powers for integer exponents: repeated squaring over the bits of e.
double integer_power(double base, uint64_t e) {
  double result = 1.0;
  while (e != 0) {
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

}  // namespace

double checked_pow(double a, double b, uint32_t* status) {
  uint32_t dummy = 0;
  uint32_t& st = status != nullptr ? *status : dummy;
  st = 0;
  const double missing = host_missing_value();
  if (is_missing_value(a) || is_missing_value(b)) {
    st = 2;
    return missing;
  }
  if (a == 0) {
    if (b > 0) return 0;
    st = 3;
    return missing;
  }
  if (b == 1) return a;
  if (b == 0) return 1;
  const double abs_b = std::fabs(b);
  const bool is_integer = abs_b < 2147483647.0 && std::trunc(b) == b;
  const bool odd = is_integer && std::fmod(abs_b, 2.0) == 1.0;
  if (a < 0 && !is_integer) {
    st = 2;
    return missing;
  }
  const double abs_a = std::fabs(a);
  if (abs_a == 1) return a == -1 && odd ? -1.0 : 1.0;
  if (abs_b >= 1.3407807929942596e154) {
    if ((abs_a > 1 && b < 0) || (abs_a < 1 && b > 0)) return 0;
    st = 1;
    return missing;
  }
  // Estimates the logarithm of the result, nudged outward so that a borderline case counts as out
  // of range before std::pow runs.
  const double h = std::log(abs_a) * b * 1.0000000000000007;
  if (h >= 709.782712893384) {
    st = 1;
    return missing;
  }
  if (h <= -708.3964185) return 0;
  double r;
  if (is_integer && std::fabs(h) < 72.0873067782343) {
    r = integer_power(abs_a, static_cast<uint64_t>(abs_b));
    if (b < 0) r = 1.0 / r;
  } else {
    r = std::pow(abs_a, b);
  }
  return a < 0 && odd ? -r : r;
}

int32_t bspline_basis_values(double x, int32_t k, int32_t knot_count, int32_t* interval, const double knots[],
                             double values[], double deltar[], double deltal[]) {
  // Keeps knots[i + j] inside the array for j < k. With k = 1, knots 0, 1, 2, 3 and x = 1.25, i
  // ends at 2 and the values are 0.75 and 0.25.
  const int32_t cap = knot_count - (k > 1 ? k : 1);
  int32_t i = *interval;
  while (i < cap && x >= knots[i]) ++i;
  *interval = i;
  if (x > knots[cap]) {
    for (int32_t r = 0; r < k; ++r) values[r] = 0;
    values[k] = 1;
    return 1;
  }
  if (k > 0 && x < knots[k - 1]) {
    values[0] = 1;
    for (int32_t r = 1; r <= k; ++r) values[r] = 0;
    return -1;
  }
  values[0] = 1;
  for (int32_t j = 0; j < k; ++j) {
    deltar[j] = knots[i + j] - x;
    deltal[j] = x - knots[i - 1 - j];
    double saved = 0;
    for (int32_t r = 0; r <= j; ++r) {
      double denom = deltar[r] + deltal[j - r];
      // Coincident knots give a zero width; their term counts as 0.
      double t = denom == 0 ? 0 : values[r] / denom;
      values[r] = saved + deltar[r] * t;
      saved = deltal[j - r] * t;
    }
    values[j + 1] = saved;
  }
  return 0;
}
