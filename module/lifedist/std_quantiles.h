// Standardized quantiles: the std_quantile_fn rules of the probability axes,
// and the unclamped quantile of a fitted distribution.
#pragma once
#include <cstdint>

// The axis rules. A missing probability gives the missing value; the
// extreme-value and logistic rules hold p within [1.110223024625157e-13,
// 0.999999999999889], the normal one takes [0, 1] (missing outside).
double normal_std_quantile(double p);
// Smallest extreme value: ln(-ln(1 - p)), the Weibull and exponential axis.
double sev_std_quantile(double p);
// The extreme-value distribution shares the smallest-extreme-value family.
double ev_std_quantile(double p);
double logistic_std_quantile(double p);

// The standardized quantile of the fitted distribution by distribution code,
// without clamping; missing outside (0, 1) and for codes without one.
double fitted_std_quantile(int32_t dist_code, double p);
