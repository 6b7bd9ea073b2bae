// Standardized quantiles of the probability axes, each of the std_quantile_fn
// form. Probabilities outside (0, 1) give the missing value.
#pragma once

double normal_std_quantile(double p);
// Smallest extreme value: ln(-ln(1 - p)), the Weibull and exponential axis.
double sev_std_quantile(double p);
// The extreme-value distribution shares the smallest-extreme-value family.
double ev_std_quantile(double p);
double logistic_std_quantile(double p);
