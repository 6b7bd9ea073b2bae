// The context of the module's Weibull maximum-likelihood fit of one group of
// right-censored rows (ln t, censoring code) held in memory, as ANALYZE sets
// it up: the fit benchmark and the one-pass baseline of bench/compare share it.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "numerics/error_families.h"

inline void set_up_weibull_fit(proc_context& ctx, double* rows, int64_t n, double failures) {
  group_record& g = ctx.all_data;
  ctx.alpha = 0.05;
  ctx.criteria.maxiter = 50;
  ctx.criteria.converge = 0.001;
  ctx.criteria.convh = 1e-4;
  ctx.criteria.singular = 1.110223024625157e-9;
  g.rows = rows;
  g.rows_stored = static_cast<int32_t>(n);
  g.exact_failures = failures;
  ctx.response_form = RESPONSE_CENSORED;
  ctx.doubles_per_row = 2;
  ctx.rows_per_block = static_cast<int32_t>(n);
  ctx.dist_code = 2;
  ctx.log_natural = 1;
  ctx.fit_method_code = FIT_MLE;
  ctx.fit.family_value = extreme_value_family_value;
  ctx.fit.family_derivs = extreme_value_family_derivs;
}
