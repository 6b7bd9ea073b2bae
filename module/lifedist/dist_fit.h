// The maximum-likelihood fit of a location-scale distribution, its summaries
// and covariance, and the percentiles and survival probabilities with their
// confidence limits.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/curve_point.h"

// Room for npar estimates, standard errors and their packed covariance from
// the analysis pool; 1016 (the step ended) when the pool has none.
int32_t allocate_fit_estimates(proc_context* ctx, fit_estimates* e, int32_t npar);

// Fitting. Fits ctx->current_group's location and scale from the group's
// parameters (start or given values) into ctx->analysis.estimates; returns 0.
int32_t fit_distribution_ml(proc_context* ctx, group_record* g);
// The optimizer's callbacks over the log-likelihood.
double dist_fit_objective(proc_context* ctx);
int32_t dist_fit_derivatives(proc_context* ctx);
int32_t dist_fit_convergence_test(proc_context* ctx);
// The iteration-history row: number, ridge, log-likelihood, location, scale.
void write_dist_iteration_row(proc_context* ctx);
// Cells of the gradient and Hessian tables: row 0 the estimates, 1 the
// gradient, k >= 2 row k - 2 of the Hessian.
double dist_gradhess_table_cell(proc_context* ctx, int32_t row, int32_t column);

// Summaries and covariance. The parametric step of one group: fit, summaries,
// covariance, convergence status, percentiles and limits; returns 0.
int32_t fit_and_summarize_distribution(proc_context* ctx, group_record* g);
// Covariance and standard errors of the current fit; for maximum likelihood
// also the convergence status, its messages and its table row.
void write_dist_convergence_status(proc_context* ctx);
// 692 (no failures) or 693 (every observation left-censored) for the current
// group, naming it and, under FMODE COMBINE, its failure mode; left out of the
// log past the first few groups of the step (frame/fit_warnings.h).
void warn_group_not_fitted(proc_context* ctx, bool left_censored);
// Sets row and column i of a packed symmetric matrix of order n to 0.
void zero_packed_row_column(double* packed, int32_t i, int32_t n);

// Percentiles, survival probabilities and limits.
// location + scale * z(p) on the analysis scale; missing unless 0 < p < 1.
void fitted_quantile(proc_context* ctx, double p, double* out);
void compute_group_percentiles(proc_context* ctx, group_record* g);
// Standard error and Wald limits of the percentile in point->value.
void percentile_estimate_with_limits(proc_context* ctx, double p, curve_point* point);
// Survival probability at lifetime t with Wald limits, from the group's fit.
void survival_estimate_with_limits(proc_context* ctx, group_record* g, double t, curve_point* point);
void compute_percentiles_and_lr_limits(proc_context* ctx, group_record* g);
// The profile-likelihood callbacks.
double dist_lr_objective_callback(proc_context* ctx);
int32_t dist_lr_derivatives_callback(proc_context* ctx);
void dist_lr_iteration_callback(proc_context* ctx);
