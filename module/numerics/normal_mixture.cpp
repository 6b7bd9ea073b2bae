// No analysis calls these yet: kept as part of the library's distribution routines.
#include "numerics/normal_mixture.h"

#include <cmath>

#include "numerics/dist_detail.h"
#include "numerics/gamma_functions.h"
#include "numerics/normal.h"

namespace {

constexpr double kExpMin = -708.3964185;
// −2⁵³ serves as a finite ln 0 when the logarithmic sums start; a component's term of ordinary
// size swamps it.
constexpr double kStart = -9007199254740992.0;
// Zero standard deviations pass validation; this floor keeps z finite and makes such a component
// practically a step at its mean.
constexpr double kMinSd = 1.053671212772351e-8;
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kStepTolerance = 1e-5;

// The codes of a failure tell where it lies. For three components, a bad weight at index 1 gives
// 4, a bad mean or deviation there gives 7, and a wrong total or a null array gives 30.
int validate(normal_mixture_request* r) {
  int k = r->count;
  if (k <= 0) return 10 * k;
  if (r->weights == nullptr || r->means == nullptr || r->sds == nullptr) return 10 * k;
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    double w = r->weights[i];
    // The negated comparison also refuses NaN.
    if (!(w > 0.0 && w <= 1.0)) return k + i;
    sum += w;
    if (sum > 1.000000000000001) return 10 * k;
    if (!(r->sds[i] >= 0.0) || std::isnan(r->means[i])) return 2 * k + i;
  }
  if (sum < 0.9999999999999989) return 10 * k;
  // The caller's own arrays are permuted. The quantile search relies on ascending means, because
  // it brackets the root between neighbours.
  if (r->options & 2) {
    // Shell sort by mean, the three arrays together
    for (int gap = k / 2; gap > 0; gap /= 2)
      for (int i = gap; i < k; ++i)
        for (int j = i - gap; j >= 0 && r->means[j] > r->means[j + gap]; j -= gap) {
          std::swap(r->means[j], r->means[j + gap]);
          std::swap(r->weights[j], r->weights[j + gap]);
          std::swap(r->sds[j], r->sds[j + gap]);
        }
  }
  // Later calls skip these checks while the bit is set, so a caller that changes the components
  // must clear it.
  r->validated |= 1;
  return 0;
}

int eval_at(normal_mixture_request* r, double x, double* lc, double* ls, double* ld) {
  // Working on a copy leaves x and the results in the request alone during a search; the component
  // arrays are shared, not copied.
  normal_mixture_request t = *r;
  t.x = x;
  int s = normal_mixture_log_cdf(&t);
  *lc = t.log_cdf;
  *ls = t.log_sf;
  *ld = t.log_density;
  return s;
}

// The root in [a, b] of the cubic Hermite model of the CDF from its values and
// densities at the ends, by Newton steps; false when they leave the bracket twice.
bool cubic_root(double a, double fa, double da, double b, double fb, double db, double target, double* out) {
  double h = b - a;
  // The model matches value and slope at both ends: t = 0 gives fa and t = 1 gives fb. The
  // derivative is divided by h because t runs from 0 to 1.
  auto model = [&](double x, double* d) {
    double t = (x - a) / h, t2 = t * t, t3 = t2 * t;
    double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    double d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t, d11 = 3 * t2 - 2 * t;
    *d = (d00 * fa + d10 * h * da + d01 * fb + d11 * h * db) / h;
    return h00 * fa + h10 * h * da + h01 * fb + h11 * h * db;
  };
  double x = a + h * (target - fa) / (fb - fa);
  bool restarted = false;
  for (int i = 0; i < 30; ++i) {
    double d, v = model(x, &d);
    // Where the cubic is flat or falling, the mean slope of the bracket replaces its derivative,
    // so the step keeps the right direction.
    if (!(d > 0.0)) d = (fb - fa) / h;
    double xn = x - (v - target) / d;
    if (!(xn >= a && xn <= b)) {
      if (restarted) return false;
      restarted = true;
      // The first escape restarts from the end on the side of the root.
      xn = (v - target) > 0 ? a : b;
    }
    if (std::fabs(xn - x) < 1e-7 * std::fmax(std::fabs(xn), 0.001)) {
      *out = xn;
      return true;
    }
    x = xn;
  }
  *out = x;
  // After 30 steps the last iterate, still inside the bracket, is accepted.
  return true;
}

}  // namespace

double invgauss_cdf(double x, double phi) {
  if (std::isnan(x) || std::isnan(phi) || !(phi > 0.0)) return library_missing_value;
  if (x <= 0.0) return 0.0;
  if (std::isinf(x)) return 1.0;
  double rx = std::sqrt(x), sp = std::sqrt(phi);
  double first = normal_cdf(sp * (rx - 1.0 / rx));
  // d² is at least 2φ, with equality at x = 1, so the exponent 2φ − d² is never positive beyond
  // rounding. For x = 1 and φ = 18, d = 6 and the exponent is 36 − 36 = 0.
  double d = (rx + 1.0 / rx) * sp / std::sqrt(2.0);
  double second;
  if (d > 4.0) {
    // e^(2φ)·erfc(d) as e^(2φ − d²)·(e^(d²)erfc(d)), so that e^(2φ) never overflows
    double e = 2.0 * phi - d * d;
    second = e < kExpMin ? 0.0 : 0.5 * std::exp(e) * erfc_scaled(d);
  } else {
    // Here 2φ ≤ d² ≤ 16, so the plain exponential stays small.
    second = 0.5 * std::exp(2.0 * phi) * erfc_function(d);
  }
  return first + second;
}

int normal_mixture_log_cdf(normal_mixture_request* r) {
  double lc = kStart, ls = kStart, ld = kStart;
  if (std::isnan(r->x)) {
    r->log_cdf = r->log_sf = r->log_density = library_missing_value;
    return 1;
  }
  for (int i = 0; i < r->count; ++i) {
    double sd = std::fmax(r->sds[i], kMinSd);
    double z = (r->x - r->means[i]) / sd;
    double c, s, pdf;
    if (normal_log_cdf_sf(z, &c, &s, &pdf) != 0) {
      r->log_cdf = r->log_sf = r->log_density = library_missing_value;
      return 1;
    }
    double lw = std::log(r->weights[i]);
    lc = log_add_exp(lc, lw + c);
    ls = log_add_exp(ls, lw + s);
    ld = log_add_exp(ld, lw - 0.5 * z * z - kLnSqrt2Pi - std::log(sd));
  }
  // Rounding in the sums could lift a probability slightly above 1; the logarithms are capped at
  // 0.
  r->log_cdf = std::fmin(lc, 0.0);
  r->log_sf = std::fmin(ls, 0.0);
  r->log_density = ld;
  return 0;
}

int normal_mixture_quantile(normal_mixture_request* r) {
  double p = r->p;
  if (std::isnan(p) || !(p > 0.0 && p < 1.0)) return 1;
  int k = r->count;
  double ln_p = std::log(p), ln_q = log1p_function(-p);
  double lc, ls, ld;
  int d = k;
  // Finds the first mean whose CDF exceeds p. Index 0 puts the quantile below the means, index k
  // above them, and otherwise it lies between means d − 1 and d.
  for (int i = 0; i < k; ++i) {
    if (eval_at(r, r->means[i], &lc, &ls, &ld) != 0) return 1;
    if (lc > ln_p) {
      d = i;
      break;
    }
  }
  double lo = -HUGE_VAL, hi = HUGE_VAL, x;
  double f_lo = 0, d_lo = 0, f_hi = 1, d_hi = 0;
  if (d == 0) {
    r->search_state = 1;
    r->target = ln_p;
    x = r->means[0] + r->sds[0] * normal_quantile(p);
    hi = r->means[0];
  } else if (d == k) {
    r->search_state = 3;
    // The upper side is solved on ln(1 − p), which still varies where ln F has flattened towards
    // 0.
    r->target = ln_q;
    x = r->means[k - 1] + r->sds[k - 1] * normal_quantile(p);
    lo = r->means[k - 1];
  } else {
    r->search_state = 2;
    r->target = ln_p;
    lo = r->means[d - 1];
    hi = r->means[d];
    // Cuts the flat stretch between distant components, accepting an end only if it still brackets
    // p. Equal weights, means 0 and 100, deviations 1 and p = 0.5 shrink [0, 100] to [5, 95].
    double nlo = lo + 5.0 * r->sds[d - 1], nhi = hi - 5.0 * r->sds[d];
    if (nlo > lo && nlo < hi) {
      if (eval_at(r, nlo, &lc, &ls, &ld) != 0) return 1;
      if (lc <= ln_p) lo = nlo;
    }
    if (nhi > lo && nhi < hi) {
      if (eval_at(r, nhi, &lc, &ls, &ld) != 0) return 1;
      if (lc > ln_p) hi = nhi;
    }
    x = 0.5 * (lo + hi);
  }
  // Refreshes the CDF and density at both ends for the cubic, on the plain scale. It overwrites
  // lc, ls and ld.
  auto ends = [&]() -> int {
    if (r->search_state != 2) return 0;
    if (eval_at(r, lo, &lc, &ls, &ld) != 0) return 1;
    f_lo = std::exp(lc);
    d_lo = std::exp(ld);
    if (eval_at(r, hi, &lc, &ls, &ld) != 0) return 1;
    f_hi = std::exp(lc);
    d_hi = std::exp(ld);
    return 0;
  };
  if (ends() != 0) return 1;
  if (r->search_state == 2 && !cubic_root(lo, f_lo, d_lo, hi, f_hi, d_hi, p, &x)) return 1;
  for (int step = 0; step < 40; ++step) {
    if (eval_at(r, x, &lc, &ls, &ld) != 0) return 1;
    double xn, diff;
    switch (r->search_state) {
      case 1:
        diff = r->target - lc;
        // Newton step on ln F, whose slope is density/F; the upper tail below uses the opposite
        // sign because it falls with x.
        xn = x + std::exp(lc - ld) * diff;
        if (xn > hi) xn = hi;
        break;
      case 3:
        diff = r->target - ls;
        xn = x - std::exp(ls - ld) * diff;
        if (xn < lo) xn = lo;
        break;
      case 2: {
        // The difference and the choice of side must be taken before ends() replaces lc.
        diff = ln_p - lc;
        if (lc > ln_p) hi = x; else lo = x;
        if (ends() != 0) return 1;
        if (!cubic_root(lo, f_lo, d_lo, hi, f_hi, d_hi, p, &xn)) return 1;
        xn = std::fmin(std::fmax(xn, lo), hi);
        break;
      }
      default:
        return 1000;
    }
    double change = std::fabs(xn - x);
    x = xn;
    // Both must be small: the logarithm of the probability matches and x has stopped moving.
    if (std::fabs(diff) < kStepTolerance && change < kStepTolerance) {
      r->x = x;
      return 0;
    }
  }
  // At the step limit the last iterate is still stored, with status 1.
  r->x = x;
  return 1;
}

int normal_mixture_eval(normal_mixture_request* r) {
  if (!(r->validated & 1)) {
    int s = validate(r);
    if (s != 0) return s;
  }
  if (r->options & 2) return normal_mixture_quantile(r);
  return normal_mixture_log_cdf(r);
}
