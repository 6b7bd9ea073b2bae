// Standard normal distribution: error function and complement, CDF, log tails, Mills
// ratio, interval probability and quantile. Pure functions; a missing (NaN) argument
// gives library_missing_value (and status 1 where there is a status).
#pragma once

double erfc_function(double x);
double erf_function(double x);
// Φ(x); the lower tail is accurate in relative terms down to the underflow of erfc.
double normal_cdf(double x);
// ln Φ(x), ln(1 − Φ(x)) and ln φ(x); status 1 when the Mills ratio fails.
int normal_log_cdf_sf(double x, double* log_cdf, double* log_sf, double* log_pdf);
// (1 − Φ(x))/φ(x).
int mills_ratio(double x, double* out);
// The Mills ratio by Laplace's continued fraction, for x ≥ 5.
int mills_ratio_cf(double x, double* out);
// Φ(a) − Φ(b); width = a − b is used when |a − b| < 1e-4.
double normal_interval_prob(double a, double b, double width);
// Φ⁻¹(p); p = 0 gives −37.64030867301701, p = 1 gives 7.941345326170997.
double normal_quantile(double p);
// Φ⁻¹(p) for 0 < p < 1e-16 by Newton steps on ln Φ.
double normal_quantile_tail(double p);

