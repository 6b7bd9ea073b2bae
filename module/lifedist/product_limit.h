// The product-limit estimate: one step at a failure with its Greenwood
// error, the logit-transformed pointwise limits, and the equal-precision
// simultaneous band.
#pragma once
#include <cstdint>

#include "frame/curve_point.h"

inline constexpr double kTinyProb = 1.110223024625157e-13;
inline constexpr double kNearOne = 0.999999999999889;
inline constexpr double kExpLimit = 709.782712893384;

// One product-limit step at a failure of weight d with n at risk.
void product_limit_step(double total, double n, double* S, double* F, double* G, double* se, double* band_term,
                        double d);
// Critical value of the equal-precision band between band terms a and b, or
// the missing value.
double band_critical_value(double a, double b, double alpha);

// Pointwise logit-transformed limits of F with standard error se and quantile
// z; both missing for F outside the open unit interval.
void logit_limits(double F, double se, double z, double missing, double* lower, double* upper);

// The band of critical value c over a curve's points in order: lower limits
// never fall and upper limits never rise along the curve.
void apply_simultaneous_band(curve_point* pts, int64_t np, double c, double missing);
