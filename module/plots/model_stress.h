// The MODEL fit at one stress of a relation plot.
#pragma once
#include <cstdint>

struct proc_context;

// Sets the current fit estimates (location, scale) to the MODEL fit's at
// stress x: every CLASS variable at level k (the curve set), continuous
// variable i (the stress) at x, the others at their value in `reference`
// (one per continuous variable of the MODEL; null: their means over the
// MODEL data). 1, with both estimates missing, where the fit has no value.
int32_t evaluate_model_at_stress(proc_context* ctx, int32_t k, double x, int32_t i, const double* reference);

// The MODEL fit's lifetime quantile at probability p (analysis scale) there,
// missing where the fit has no value; the context's estimates are left as
// they were.
double model_quantile_at_stress(proc_context* ctx, int32_t k, double x, int32_t i, const double* reference, double p);
