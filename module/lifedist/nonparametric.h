// The nonparametric pass of a group: sorted rows, plotting positions, the
// product-limit estimate with Greenwood errors, Nelson-Aalen, readout
// estimates, pointwise limits and the simultaneous band.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "lifedist/plotting_positions.h"


// One product-limit step at a failure of weight d with n at risk.
void product_limit_step(double total, double n, double* S, double* F, double* G, double* se, double* band_term,
                        double d);
// Critical value of the equal-precision band between band terms a and b, or
// the missing value.
double band_critical_value(double a, double b, double alpha);
// Exact limits of the binomial proportion x/n, tail probability in each tail.
int32_t binomial_limits(double x, double n, double* lower, double* upper, double tail);

void shell_sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp);
void shell_sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp);
// The same orders in n log n time, for large groups in memory.
void sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp);
void sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp);

// Pointwise logit-transformed limits of F with standard error se and quantile
// z; both missing for F outside the open unit interval.
void logit_limits(double F, double se, double z, double missing, double* lower, double* upper);

// A non-missing limit widens the group's probability range.
void widen_probability_range(group_record* g, double p);

int32_t sort_and_estimate_group(proc_context* ctx, group_record* g);
int32_t compute_nonparametric_estimates(proc_context* ctx, group_record* g);

inline constexpr double kTinyProb = 1.110223024625157e-13;
inline constexpr double kNearOne = 0.999999999999889;
inline constexpr double kExpLimit = 709.782712893384;
