// Poisson rates over exposure and binomial proportions over trials: the
// estimates of each group with exact confidence and prediction limits, the
// chi-square comparison of the groups, and the tables of the analysis.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/curve_point.h"

inline constexpr int32_t kDistPoisson = 9;
inline constexpr int32_t kDistBinomial = 10;

// One group's totals, estimate, prediction and chi-square share; after the
// last group also the pooled records. With a null group the counts come from
// COUNT= and EXPOSURE=. 0; 1020 after a row-store read error; 1 for a code
// that is neither Poisson nor binomial, or when no record can be allocated.
int32_t analyze_poisson_binomial_group(proc_context* ctx, group_record* g);

// The tables of the analysis, once, after every group was analysed.
void write_poisson_binomial_tables(proc_context* ctx);

// Exact two-sided limits of x/n with tail probability alpha/2 in each tail:
// chi-square limits for a rate, F (Clopper-Pearson) limits for a proportion.
// Values outside the estimate's domain, and a failing quantile, give missing.
void count_confidence_limits(int32_t dist_code, double x, double n, double alpha, double* lower, double* upper);
