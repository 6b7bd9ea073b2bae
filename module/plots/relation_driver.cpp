/*
 * Turns the separate fits of the stress levels into percentile curves by asking each level's fit
 * for one quantile per percentile and storing the answers in a single pool block, with missing
 * values where a level has no fit.
 */
#include "plots/relation_driver.h"

#include <cstring>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "lifedist/analysis_driver.h"
#include "lifedist/dist_fit.h"
#include "plots/prob_plot_driver.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/relation_axes.h"

double level_quantile(proc_context* ctx, group_record* g, double percent) {
  double v = host_missing_value();
  if (g->fit_status != 0 || g->fit_method == FIT_NONE) return v;
  // The statement's estimates are put back afterwards.
  double* const saved = ctx->analysis.estimates.estimates;
  // fitted_quantile gets only the context, so the level's parameters are swapped in for this one
  // call.
  ctx->analysis.estimates.estimates = g->parameters;
  fitted_quantile(ctx, percent / 100, &v);
  ctx->analysis.estimates.estimates = saved;
  return v;
}

relation_curves compute_relation_percentile_curves(proc_context* ctx) {
  relation_curves c;
  const int32_t P = ctx->relation.plotfit_count;
  const int32_t L = ctx->matrix_rows;
  const double* percents = ctx->relation.plotfit_percents;
  if (P <= 0 || L <= 0 || percents == nullptr || ctx->row_level_values == nullptr) return c;
  // A pair of doubles takes 16 bytes; widening before the product keeps large counts from
  // overflowing 32 bits.
  const uint64_t bytes = 16ull * static_cast<uint64_t>(P) * static_cast<uint64_t>(L);
  auto* xy = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x3006));
  if (xy == nullptr) {
    host_report_no_memory(bytes);
    return c;
  }
  c.percentiles = P, c.sets = 1, c.points = L, c.xy = xy;
  const double missing = host_missing_value();
  for (int32_t j = 0; j < P; ++j) {
    int32_t k = 0;
    for (group_record* g = ctx->group_list; g != nullptr && k < L; g = next_group(g), ++k) {
      const double s = ctx->row_level_values[k];
      // Percentile j owns a run of L pairs: with L = 4, j = 2 and k = 1 the pair starts at double
      // 18.
      double* point = xy + 2 * (static_cast<int64_t>(j) * L + k);
      point[0] = ctx->relation.relation_given && ctx->relation.transform != nullptr ? ctx->relation.transform(s) : s;
      point[1] = level_quantile(ctx, g, percents[j]);
    }
    // A group list shorter than L is padded, so each curve still has L points.
    for (; k < L; ++k) xy[2 * (static_cast<int64_t>(j) * L + k)] = xy[2 * (static_cast<int64_t>(j) * L + k) + 1] = missing;
  }
  return c;
}
