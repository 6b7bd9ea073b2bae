#include "lifedist/std_quantiles.h"

#include <cmath>

#include "frame/host/core.h"
#include "numerics/normal.h"

namespace {
bool usable(double p) { return p > 0 && p < 1; }
}  // namespace

double normal_std_quantile(double p) { return usable(p) ? normal_quantile(p) : host_missing_value(); }

double sev_std_quantile(double p) {
  return usable(p) ? std::log(-std::log1p(-p)) : host_missing_value();
}

double ev_std_quantile(double p) { return sev_std_quantile(p); }

double logistic_std_quantile(double p) { return usable(p) ? std::log(p / (1 - p)) : host_missing_value(); }
