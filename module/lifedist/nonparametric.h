// The nonparametric pass of a group: sorted rows, plotting positions, the
// product-limit estimate (lifedist/product_limit.h), Nelson-Aalen, readout
// estimates, box-plot statistics and the sums of the least-squares fits.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "lifedist/plotting_positions.h"
#include "lifedist/product_limit.h"


// Exact limits of the binomial proportion x/n, tail probability in each tail.
int32_t binomial_limits(double x, double n, double* lower, double* upper, double tail);

// A non-missing limit widens the group's probability range.
void widen_probability_range(group_record* g, double p);

int32_t sort_and_estimate_group(proc_context* ctx, group_record* g);
int32_t compute_nonparametric_estimates(proc_context* ctx, group_record* g);
