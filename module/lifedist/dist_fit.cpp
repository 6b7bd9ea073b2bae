/*
 * Finds the maximum-likelihood location and scale of one group by Newton steps on the negative
 * log-likelihood. fit_distribution_ml loads the group's values into ctx->fit, gives the optimizer
 * callbacks that work on that same state, and stores the outcome in ctx->analysis.estimates and in
 * the group. During the search the first parameter is a percentile, location plus
 * percentile_offset times scale, and free parameters stand ahead of fixed ones. Both arrangements
 * are undone afterwards, the order first, so code touching ctx->fit must know which form is in
 * force.
 */
#include "lifedist/dist_fit.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "lifedist/loglik.h"
#include "numerics/optimizer.h"
#include "numerics/packed_matrix.h"

namespace {

// Below this magnitude a parameter's change is judged absolutely.
constexpr double kRelativeFloor = 0.0078125;

// True when a parameter is fixed. The arrays then have to be permuted so that the free ones come
// first, since the polish and the convergence test work on the first free_count entries.
bool reordered(const proc_context* ctx) { return ctx->fit.free_count != ctx->fit.count; }

// -DBL_MAX marks a point where the likelihood cannot be evaluated; shown, it
// is missing rather than a number.
double usable_log_likelihood(double ll) {
  return ll == -DBL_MAX || !std::isfinite(ll) ? host_missing_value() : ll;
}

void derivatives_for_optimizer(proc_context* ctx) { dist_fit_derivatives(ctx); }

double gradhess_cell(void* state, int32_t row, int32_t column) {
  return dist_gradhess_table_cell(static_cast<proc_context*>(state), row, column);
}

// The group's block of rows of a table repeated per group, then its output.
void end_group_rows(proc_context* ctx, analysis_table_slot& slot) {
  // A null handle means no table is open for this group; the handle is cleared at the end, so a
  // second call does nothing.
  if (slot.handle == nullptr) return;
  const dist_analysis_state& a = ctx->analysis;
  // Rows end with 0 after the last group and with 1 while more blocks follow. If more follow
  // without groups or combined failure modes, the table alone is ended.
  if (!a.more_groups)
    output_end_rows(slot.object, 0);
  else if (a.has_groups || a.fmode_combine)
    output_end_rows(slot.object, 1);
  output_end_table(ctx->output_manager, slot.handle);
  slot.handle = nullptr;
}

void write_gradhess_table(proc_context* ctx, bool percentile_form) {
  if (ctx->output_manager == nullptr) return;
  const int32_t npar = ctx->fit.count;
  // current_group must be set by now; a probability of 0.1 is shown as 10 percent.
  const double pct = 100 * ctx->current_group->percentile_probability;
  host_text rows[kMaxFitParameters + 2], cols[kMaxFitParameters];
  const host_text first = percentile_form ? host_text_printf("%-6g%% Percentile", -1, pct)
                                          : host_text_from_chars("Location", -1);
  rows[0] = host_text_from_chars("Parameter", -1);
  rows[1] = host_text_from_chars("Gradient", -1);
  rows[2] = cols[0] = first;
  rows[3] = cols[1] = host_text_from_chars("Scale", -1);
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, hostabi::OUT_A_TEMPLATE, percentile_form ? "JX.Durvomatics.PGradHess" : "JX.Durvomatics.GradHess");
  out_args_cstr(&a, hostabi::OUT_A_NAME, percentile_form ? "PGradHess" : "GradHess");
  // The argument is added with a null pointer and its slot then filled through the routine member,
  // because a function pointer does not portably convert to a data pointer.
  const int32_t r = out_args_pointer(&a, hostabi::OUT_A_CELL_ROUTINE, hostabi::OUT_T_ROUTINE, nullptr);
  if (r >= 0) a.items[r].routine = reinterpret_cast<void (*)()>(&gradhess_cell);
  // This context comes back as the state argument that gradhess_cell casts.
  out_args_pointer(&a, hostabi::OUT_A_CELL_STATE, hostabi::OUT_T_POINTER, ctx);
  out_args_i32(&a, hostabi::OUT_A_ROWS, npar + 2);
  out_args_i32(&a, hostabi::OUT_A_COLUMNS, npar);
  out_args_cstr(&a, hostabi::OUT_A_STORAGE, "fb");
  out_args_pointer(&a, hostabi::OUT_A_ROW_LABELS, hostabi::OUT_T_ARRAY, rows);
  out_args_pointer(&a, hostabi::OUT_A_COLUMN_LABELS, hostabi::OUT_T_ARRAY, cols);
  out_args_text(&a, hostabi::OUT_A_TITLE,
                percentile_form ? host_text_from_message_fmt(510, 538, pct) : host_text_from_message(510, 485));
  out_args_text(&a, hostabi::OUT_A_LABEL, host_text_from_message(0, percentile_form ? 551 : 549));
  out_args_i32(&a, hostabi::OUT_A_FLAG_280, 1);
  out_args_character(&a, hostabi::OUT_A_SEPARATOR, ';');
  out_args_i32(&a, hostabi::OUT_A_FLAG_366, 1);
  output_call(ctx->output_manager, hostabi::OUT_WRITE_MATRIX, &a);
}

// The optimizer stops once the decrease it predicts is within rounding of the
// objective, which leaves the estimates some 1e-7 from the maximum. Plain
// Newton steps from there, kept while the objective does not rise, finish
// the fit to the precision of the parameters.
void polish_estimate(proc_context* ctx, optim_workspace& ws) {
  dist_fit_state& f = ctx->fit;
  const int32_t n = f.free_count;
  for (int32_t round = 0; round < 3; ++round) {
    double d[2] = {0, 0};
    const double* H = f.hessian;
    const double* g = f.gradient;
    if (n == 1) {
      // Without positive curvature a Newton step need not go downhill. The negated comparison also
      // stops on NaN.
      if (!(H[0] > 0)) return;
      d[0] = g[0] / H[0];
    } else {
      // The packed Hessian holds (0,0), (1,0), (1,1) in that order, and d solves H d = g by
      // Cramer's rule.
      const double det = H[0] * H[2] - H[1] * H[1];
      if (!(H[0] > 0 && det > 0)) return;
      d[0] = (H[2] * g[0] - H[1] * g[1]) / det;
      d[1] = (H[0] * g[1] - H[1] * g[0]) / det;
    }
    double old[2] = {f.parameters[0], f.parameters[1]}, largest = 0;
    for (int32_t i = 0; i < n; ++i) {
      f.parameters[i] -= d[i];
      // Relative to the old value but at least to 1: a step of 0.001 counts as 0.00002 at 50 and
      // as 0.001 at 0.2.
      largest = std::fmax(largest, std::fabs(d[i]) / std::fmax(std::fabs(old[i]), 1.0));
    }
    // Too small to matter. fmax drops NaN, so a step that is NaN throughout leaves largest at 0
    // and is undone here too. The objective has not been evaluated at the new point, so restoring
    // the parameters is enough.
    if (!(largest > 1e-15)) {
      for (int32_t i = 0; i < n; ++i) f.parameters[i] = old[i];
      return;
    }
    const double value = dist_fit_objective(ctx);
    // A rise within 1e-13 of the objective counts as rounding: at 250 that allows 2.5e-11.
    if (!(value <= ws.objective + 1e-13 * std::fabs(ws.objective))) {
      for (int32_t i = 0; i < n; ++i) f.parameters[i] = old[i];
      // Evaluated again for its side effect: the stored log-likelihood must belong to the restored
      // point.
      dist_fit_objective(ctx);
      return;
    }
    ws.objective = value;
    // The next round and the gradient and Hessian tables need the derivatives at the accepted
    // point, not at the one before.
    dist_fit_derivatives(ctx);
    if (largest < 1e-12) return;
  }
}

}  // namespace

int32_t allocate_fit_estimates(proc_context* ctx, fit_estimates* e, int32_t npar) {
  // One block holds two vectors of npar doubles and the packed triangle: npar 2 takes 32 + 24 = 56
  // bytes, with std_errors at double 2 and covariance at double 4. The pool owns it.
  const uint64_t bytes = static_cast<uint64_t>(npar) * 16 + static_cast<uint64_t>(npar) * (npar + 1) / 2 * 8;
  host_pool* pool = ctx->analysis_pool != nullptr ? ctx->analysis_pool : ctx->statement_pool;
  auto* block = static_cast<double*>(pool != nullptr ? pool_allocate(pool, bytes, 0) : nullptr);
  if (block == nullptr) {
    host_report_no_memory(bytes);
    host_end_step(1016, 0);
    return 1016;
  }
  std::memset(block, 0, bytes);
  e->count = npar;
  e->estimates = block;
  e->std_errors = block + npar;
  e->covariance = block + 2 * npar;
  return 0;
}

double dist_fit_objective(proc_context* ctx) {
  location_scale_log_likelihood(ctx, 0);
  const double ll = ctx->fit.log_likelihood;
  // The minimizer needs a comparable number, so a point without a likelihood becomes DBL_MAX,
  // which no usable point exceeds.
  return ll == -DBL_MAX || std::isnan(ll) ? DBL_MAX : -ll;
}

int32_t dist_fit_derivatives(proc_context* ctx) {
  ++ctx->fit.derivative_calls;
  return location_scale_log_likelihood(ctx, 1);
}

void write_dist_iteration_row(proc_context* ctx) {
  dist_fit_state& f = ctx->fit;
  dist_analysis_state& a = ctx->analysis;
  // The row shows location before scale, while the search may hold the free parameter first. The
  // same call at the end restores the search order; without it the optimizer would go on with
  // swapped parameters.
  if (reordered(ctx)) reorder_by_mask_packed(f.parameters, f.status, f.count, nullptr);
  double p[kMaxFitParameters];
  for (int32_t k = 0; k < f.count && k < kMaxFitParameters; ++k) p[k] = f.parameters[k];
  const group_record* g = ctx->current_group;
  // Turns the percentile back into the location: offset -2, percentile 3 and scale 0.5 show 4.
  if (g != nullptr) p[0] -= g->percentile_offset * p[1];
  a.iteration_row[0] = a.iteration_counter++;
  a.iteration_row[1] = a.ridge;
  a.iteration_row[2] = usable_log_likelihood(f.log_likelihood);
  for (int32_t k = 0; k < f.count && k < kMaxFitParameters; ++k) a.iteration_row[3 + k] = p[k];
  if (reordered(ctx)) reorder_by_mask_packed(f.parameters, f.status, f.count, nullptr);
}

int32_t dist_fit_convergence_test(proc_context* ctx) {
  dist_analysis_state& a = ctx->analysis;
  // 0 means settled and 1 that a parameter still moves. A stopped analysis reports 0, so it does
  // not ask for another iteration.
  if (ctx->fit.stopped) return 0;
  if (ctx->flags.itprint && a.tables[TABLE_ITER_PARMS].handle != nullptr) {
    write_dist_iteration_row(ctx);
    output_add_row(a.tables[TABLE_ITER_PARMS].object);
  }
  const double converge = ctx->criteria.converge;
  for (int32_t i = ctx->fit.free_count - 1; i >= 0; --i) {
    const double x = ctx->fit.parameters[i], change = std::fabs(x - a.saved_parameters[i]);
    // From 1/128 upwards the change is relative: at 2, a change of 0.002 counts as 0.001. Below
    // that it is taken as it stands, because division by a value near 0 would inflate it.
    const bool moved = std::fabs(x) >= kRelativeFloor ? change / std::fabs(x) > converge : change > converge;
    // NaN fails either comparison above, so it is tested separately and counts as movement.
    if (moved || std::isnan(change)) return 1;
  }
  return 0;
}

double dist_gradhess_table_cell(proc_context* ctx, int32_t row, int32_t column) {
  if (row == 0) return ctx->analysis.estimates.estimates[column];
  if (row == 1) return ctx->fit.gradient[column];
  // Two rows precede the Hessian, so table row 3, column 0 is its element (1, 0).
  return ctx->fit.hessian[packed_index(row - 2, column)];
}

int32_t fit_distribution_ml(proc_context* ctx, group_record* g) {
  dist_fit_state& f = ctx->fit;
  dist_analysis_state& a = ctx->analysis;
  ctx->current_group = g;
  f.kept_pass.valid = 0;
  if (f.count <= 0) f.count = 2;
  const int32_t npar = f.count;
  // Status '1' marks a free parameter; with another character the given value stays fixed.
  f.free_count = 0;
  for (int32_t i = 0; i < npar; ++i)
    if (f.status[i] == '1') ++f.free_count;
  if (a.estimates.estimates == nullptr && allocate_fit_estimates(ctx, &a.estimates, npar) != 0) return 0;
  // The given values go in first, so the early returns below still leave values in the estimates.
  for (int32_t i = 0; i < npar; ++i) a.estimates.estimates[i] = g->parameters[i];

  // With nothing to estimate the given values stand, and there is no sampling error to draw
  // confidence curves from.
  if (f.free_count == 0) {
    ctx->flags.no_confidence_curves = 1;
    return 0;
  }
  const int32_t method = ctx->fit_method_code;
  // For these methods the group's parameters are taken as they are, and g->log_likelihood is not
  // set here.
  if (method == FIT_LSYX || method == FIT_LSXY || method == FIT_WEIBAYES) return 0;
  if (method == FIT_MODEL) return 0;

  for (int32_t i = 0; i < npar; ++i) f.parameters[i] = g->parameters[i];
  optim_settings s{};
  s.n = f.free_count;
  // Criteria that are zero or negative fall back to 50 iterations and a tolerance of about 1.1e-9.
  s.iteration_limit = ctx->criteria.maxiter > 0 ? ctx->criteria.maxiter : 50;
  s.halving_only = 1;
  s.tolerance = ctx->criteria.singular > 0 ? ctx->criteria.singular : 1.110223024625157e-9;
  s.ridge_limit = 4096;
  s.ridge_start = 0.0625;
  s.ridge_factor = 16;
  a.ridge = 0;
  if (reordered(ctx)) reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);

  analysis_table_slot& history = a.tables[TABLE_ITER_PARMS];
  if (ctx->flags.itprint && history.object != nullptr && ctx->output_manager != nullptr) {
    a.iteration_counter = 0;
    // Evaluated at the starting values so that history row 0 has a log-likelihood to show.
    location_scale_log_likelihood(ctx, 0);
    if (output_begin_table(ctx->output_manager, history.object, "Jx.Durvomatics.Ithist", &history.handle) == 0) {
      write_dist_iteration_row(ctx);
      output_add_row(history.object);
    }
  }

  f.derivative_calls = 0;
  f.in_limits = 0;
  optim_workspace ws{};
  // The workspace points at the context's arrays, so callbacks and optimizer share parameters,
  // gradient and Hessian without copying.
  ws.work = a.optimizer_work;
  ws.hessian = f.hessian;
  ws.gradient = f.gradient;
  ws.reduced_step = a.step;
  ws.saved_parameters = a.saved_parameters;
  ws.parameters = f.parameters;
  a.optimizer_code = constrained_newton_minimize(ctx, &ws, &s, &a.ridge, dist_fit_objective,
                                                 derivatives_for_optimizer, dist_fit_convergence_test);
  // Derivatives that failed have ended the step: nothing of this fit is reported.
  if (f.stopped) return 1008;
  a.converged = a.optimizer_code == OPTIM_CONVERGED;
  if (a.converged) polish_estimate(ctx, ws);
  // The objective the optimizer kept belongs to the accepted point; the
  // likelihood field may hold a rejected trial's.
  f.log_likelihood = ws.objective == DBL_MAX ? -DBL_MAX : -ws.objective;

  if (ctx->flags.itprint) end_group_rows(ctx, history);
  if (reordered(ctx)) {
    // Back to location and scale order before results are stored. The Hessian is permuted together
    // with the gradient, or its entries would belong to the wrong parameters.
    reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);
    reorder_by_mask_packed(f.gradient, f.status, npar, f.hessian);
  }
  for (int32_t i = 0; i < npar; ++i) a.estimates.estimates[i] = f.parameters[i];
  const double h = g->percentile_offset;
  // Written before the change of variables, because its cells read the estimates, gradient and
  // Hessian that the next block overwrites.
  if (ctx->flags.itprint && h != 0) write_gradhess_table(ctx, true);
  if (h != 0) {
    double* e = a.estimates.estimates;
    double* H = f.hessian;
    e[0] -= h * e[1];
    // Chain rule: the scale also acts through the percentile. With h = -2, the gradient (3, 1)
    // becomes (3, -5).
    f.gradient[1] += h * f.gradient[0];
    // The old entries are saved because both updates need the old h21. With h = -2, h11 = 4 and
    // h21 = 1 the off-diagonal becomes -7 and the last entry gains 12.
    const double h11 = H[packed_index(0, 0)], h21 = H[packed_index(1, 0)];
    H[packed_index(1, 0)] = h11 * h + h21;
    H[packed_index(1, 1)] += 2 * h * h21 + h * h * h11;
  }
  if (ctx->flags.itprint) write_gradhess_table(ctx, false);
  g->log_likelihood = usable_log_likelihood(f.log_likelihood);
  // From here on the group holds location and scale, no longer the percentile form the search
  // started from.
  for (int32_t i = 0; i < npar; ++i) g->parameters[i] = a.estimates.estimates[i];
  return 0;
}
