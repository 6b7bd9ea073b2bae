/*
 * Puts one combination of CLASS levels and covariate values into the shared MODEL context and asks
 * model_location_scale for the estimates there; the quantile version runs the same evaluation into
 * a local array before calling fitted_quantile.
 */
#include "plots/model_stress.h"

#include "frame/host/core.h"
#include "lifedist/dist_fit.h"
#include "frame/dist_records.h"
#include "regression/model.h"
#include "regression/model_predict.h"

int32_t evaluate_model_at_stress(proc_context* ctx, int32_t k, double x, int32_t i, const double* reference) {
  double* e = ctx->analysis.estimates.estimates;
  model_state* s = model_of(ctx);
  if (e == nullptr) return 1;
  const double missing = host_missing_value();
  e[0] = e[1] = missing;
  if (s == nullptr || s->model_context == nullptr || s->cov_mean == nullptr) return 1;
  lev_context* lc = s->model_context;
  const lev_model* m = lc->model;
  for (int32_t v = 0; v < m->class_count; ++v) {
    // k is checked against each CLASS variable in turn, so a failure may leave earlier ones
    // already switched to k.
    if (k < 0 || k >= m->class_vars[v].level_count) return 1;
    lc->level_index[v] = k;
  }
  for (int32_t v = 0; v < m->cont_count; ++v) lc->cont_values[v] = reference != nullptr ? reference[v] : s->cov_mean[v];
  if (i >= 0 && i < m->cont_count) lc->cont_values[i] = x;
  return model_location_scale(ctx, &e[0], &e[1], nullptr, nullptr);
}

double model_quantile_at_stress(proc_context* ctx, int32_t k, double x, int32_t i, const double* reference, double p) {
  double own[3] = {0, 0, 0};
  double* const saved = ctx->analysis.estimates.estimates;
  // own is a local, so the saved pointer goes back whether or not the evaluation succeeds.
  ctx->analysis.estimates.estimates = own;
  double q = host_missing_value();
  if (evaluate_model_at_stress(ctx, k, x, i, reference) == 0) fitted_quantile(ctx, p, &q);
  ctx->analysis.estimates.estimates = saved;
  return q;
}
