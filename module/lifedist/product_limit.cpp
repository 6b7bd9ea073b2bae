// The product-limit estimate: its steps, its pointwise limits and its
// simultaneous band.
#include "lifedist/product_limit.h"

#include <cmath>

#include "numerics/gamma_functions.h"
#include "util/text.h"

// S and G carry over from call to call, so steps must come in order of time. With total = n = 10,
// d = 1, S = 1 and G = 0: S = 0.9, G = 1/90, se = 0.9 * sqrt(1/90) = 0.095 and the band term is
// 0.1.
void product_limit_step(double total, double n, double* S, double* F, double* G, double* se, double* band_term,
                        double d) {
  *S = *S * (n - d) / n;
  *F = 1.0 - *S;
  // When everything at risk fails, the Greenwood term would divide by zero; G keeps its last
  // value, so the band term stays finite.
  if (n > d) {
    *G += d / (n * (n - d));
    *se = *S * std::sqrt(*G);
  } else {
    *se = 0;
  }
  *band_term = *G / (1.0 / total + *G);
}

double band_critical_value(double a, double b, double alpha) {
  const double missing = library_missing_value;
  if (!(a > 0 && a < 1 && b > 0 && b < 1 && a < b)) return missing;
  const double D = std::log((1 - a) * b / ((1 - b) * a)) / 5.013256549262001;
  const double h = alpha / 2;
  // x * exp(-x * x / 2) peaks at exp(-0.5) when x = 1, so a larger h / D has no root.
  if (!(D > 0) || std::exp(0.5) * h / D > 1) return missing;
  auto g = [D](double x) { return x * D * std::exp(-x * x / 2); };
  // The check above makes this start at least 1, on the falling side of g, where the wanted root
  // lies.
  double x = std::sqrt(-2 * std::log(h / D));
  while (g(x) > h) x *= 2;
  while (g(x / 2) <= h) x /= 2;
  // The secant starts from a bracket of the root: g(x) > h >= g(x1).
  double x1 = x;
  x /= 2;
  for (int step = 0; step < 1000; ++step) {
    const double gx = g(x);
    if (std::fabs(gx - h) <= 1e-7 * h || std::fabs(x1 - x) <= 1e-7) return x;
    // The secant works on log g, which is smoother than g itself this far into the tail.
    const double next = x + (x - x1) * std::log(h / gx) / std::log(gx / g(x1));
    x1 = x;
    x = next;
  }
  return missing;
}

void logit_limits(double F, double se, double z, double missing, double* lower, double* upper) {
  if (F <= kTinyProb || F >= kNearOne) {
    *lower = *upper = missing;
    return;
  }
  // A zero error gives R = 1, and both limits equal F.
  const double w = z * se / (F * (1 - F));
  const double R = w < kExpLimit ? std::exp(w) : 1.0;
  *lower = F / (F + (1 - F) * R);
  *upper = F / (F + (1 - F) / R);
}

void apply_simultaneous_band(curve_point* pts, int64_t np, double c, double missing) {
  // Each lower limit is raised to its already raised predecessor; a missing limit breaks the
  // chain.
  for (int64_t i = 0; i < np; ++i) {
    double lo, up;
    logit_limits(pts[i].pl_estimate, pts[i].std_err, c, missing, &lo, &up);
    pts[i].band_lower = lo;
    if (i > 0 && !is_missing_value(lo) && !is_missing_value(pts[i - 1].band_lower) && lo < pts[i - 1].band_lower)
      pts[i].band_lower = pts[i - 1].band_lower;
  }
  // Running backward carries a small upper limit to earlier points: 0.40, 0.38 becomes 0.38, 0.38.
  for (int64_t i = np - 1; i >= 0; --i) {
    double lo, up;
    logit_limits(pts[i].pl_estimate, pts[i].std_err, c, missing, &lo, &up);
    pts[i].band_upper = up;
    if (i < np - 1 && !is_missing_value(up) && !is_missing_value(pts[i + 1].band_upper) &&
        up > pts[i + 1].band_upper)
      pts[i].band_upper = pts[i + 1].band_upper;
  }
}
