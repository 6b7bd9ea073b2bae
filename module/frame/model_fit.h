// What the statements after the MODEL statement read of its fit for the group
// they report (FIT=MODEL). The MODEL statement installs the readers with its
// fit, so the analyses that use the fit do not depend on how it is kept.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/host/core.h"

struct model_fit_readers {
  // The group's location, scale and shape (when the analysis has one).
  void (*group_location_scale)(proc_context* ctx, group_record* g);
  // The packed covariance (order npar <= 3) of those; 1 when the fit has no
  // design state for the group.
  int32_t (*group_covariance)(proc_context* ctx, int32_t npar, double* V);
  int32_t (*convergence_status)(const proc_context* ctx);
};

// Without a fit: parameters missing, covariance zero, status 0.
inline void model_group_location_scale(proc_context* ctx, group_record* g) {
  if (ctx->model_readers != nullptr) return ctx->model_readers->group_location_scale(ctx, g);
  const double missing = host_missing_value();
  g->parameters[0] = g->parameters[1] = missing;
  if (ctx->parameters.count > 2) g->parameters[2] = missing;
}

inline int32_t model_group_covariance(proc_context* ctx, int32_t npar, double* V) {
  if (ctx->model_readers != nullptr) return ctx->model_readers->group_covariance(ctx, npar, V);
  for (int32_t i = 0; i < npar * (npar + 1) / 2; ++i) V[i] = 0;
  return 1;
}

inline int32_t model_convergence_status(const proc_context* ctx) {
  return ctx->model_readers != nullptr ? ctx->model_readers->convergence_status(ctx) : 0;
}
