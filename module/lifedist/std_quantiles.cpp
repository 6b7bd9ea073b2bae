#include "lifedist/std_quantiles.h"

#include <cmath>

#include "frame/host/core.h"
#include "numerics/normal.h"

namespace {

// The probability axes stop where the quantile of an extreme probability
// would run off the plot: such probabilities are drawn at the bounds.
constexpr double kLowest = 1.110223024625157e-13;
constexpr double kHighest = 0.999999999999889;

double clamped(double p) { return p < kLowest ? kLowest : p > kHighest ? kHighest : p; }

}  // namespace

// The normal quantile has finite bounds of its own at 0 and 1.
double normal_std_quantile(double p) { return p >= 0 && p <= 1 ? normal_quantile(p) : host_missing_value(); }

double sev_std_quantile(double p) { return p == p ? std::log(-std::log1p(-clamped(p))) : host_missing_value(); }

double ev_std_quantile(double p) { return sev_std_quantile(p); }

double logistic_std_quantile(double p) {
  if (!(p == p)) return host_missing_value();
  const double q = clamped(p);
  return std::log(q / (1 - q));
}

double fitted_std_quantile(int32_t dist_code, double p) {
  if (!(p > 0 && p < 1)) return host_missing_value();
  switch (dist_code) {
    case 0:
    case 1:
    case 11:
      return normal_quantile(p);
    case 2:
    case 3:
    case 4:
      return std::log(-std::log1p(-p));
    case 6:
    case 7:
      return std::log(p / (1 - p));
    default:
      return host_missing_value();
  }
}
