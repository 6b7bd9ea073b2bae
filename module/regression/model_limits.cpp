// Confidence limits of the MODEL parameters: Wald limits from the estimates
// and standard errors (the scale's on the log scale), or likelihood-ratio
// limits by profiling the log-likelihood over the free parameters.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/levels.h"
#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "numerics/normal.h"
#include "numerics/packed_matrix.h"
#include "numerics/profile_limits.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

// Estimates at or below this skip the division in wald_limits, which then returns the estimate for
// both limits.
constexpr double kTiny = 1.110223024625157e-16;
// From this half-width on the log scale upward, exp is not called and both limits stay at the
// estimate.
constexpr double kMaxExp = 709.782712893384;

// The profile routine's state: its compact trial point and the full-order
// parameters the likelihood reads.
struct lr_search {
  profile_limits_request request;
  int32_t parameter;
  // Holds 40 blank-padded characters plus a terminator. The iteration table's Parameter column is
  // given this address, so the struct must outlive the table.
  char label[41];
};

inline lr_search* search_of(proc_context* ctx) { return static_cast<lr_search*>(model_of(ctx)->lr_search); }

// Scatters the compact trial vector into full order. With free_positions {0, 2}, trial[0] and
// trial[1] go to parameters 0 and 2, while parameter 1 keeps the fitted value copied in before the
// search.
void trial_to_full(model_state* s, const double* trial) {
  for (int32_t i = 0; i < s->free_param_count; ++i) s->parameters[s->free_positions[i]] = trial[i];
}

// Returns the log-likelihood negated, so the profile routine works on a quantity to be minimised.
// A log-likelihood of -DBL_MAX marks a point that could not be evaluated and is passed on through
// fail.
double model_lr_objective(proc_context* ctx, int* fail) {
  model_state* s = model_of(ctx);
  trial_to_full(s, search_of(ctx)->request.trial);
  model_log_likelihood(ctx, 0);
  if (s->log_likelihood == -DBL_MAX) {
    *fail = 1;
    return DBL_MAX;
  }
  return -s->log_likelihood;
}

int model_lr_derivatives(proc_context* ctx) {
  model_state* s = model_of(ctx);
  trial_to_full(s, search_of(ctx)->request.trial);
  // The flag is raised for this one evaluation and lowered before the status test, so the failure
  // return cannot leave it set.
  s->in_limits = 1;
  const int32_t st = model_log_likelihood(ctx, 1);
  s->in_limits = 0;
  if (st != 0 || s->log_likelihood == -DBL_MAX) return 1;
  const int32_t f = s->free_param_count;
  for (int32_t i = 0; i < f; ++i) {
    const int32_t a = s->free_positions[i];
    search_of(ctx)->request.gradient[i] = s->gradient[a];
    for (int32_t j = 0; j <= i; ++j) {
      const int32_t b = s->free_positions[j];
      // Packed storage holds one triangle, so the larger position must come first. The swap covers
      // free positions that are not in ascending order.
      search_of(ctx)->request.hessian[packed_index(i, j)] = s->hessian[a >= b ? packed_index(a, b) : packed_index(b, a)];
    }
  }
  return 0;
}

void model_lr_iteration_row(proc_context* ctx) {
  model_state* s = model_of(ctx);
  trial_to_full(s, search_of(ctx)->request.trial);
  double* row = s->iteration_row;
  row[0] = s->iteration_count;
  row[1] = search_of(ctx)->parameter;
  row[2] = s->log_likelihood;
  // Parameter i keeps slot 3 + i even when others are skipped, matching the column addresses set
  // in define_lr_iteration_table.
  for (int32_t i = 0; i < s->param_count; ++i)
    if (s->param_index[i] >= 0) row[3 + i] = model_reported_value(s, s->parameters, i);
  output_add_row(s->iteration_table);
}

void define_lr_iteration_table(proc_context* ctx, lr_search* search) {
  model_state* s = model_of(ctx);
  // Cleared first so that a failed creation leaves null, which model_confidence_limits tests
  // before closing the table.
  s->iteration_table = nullptr;
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, "ModIterLRparm", nullptr, &table) < 0 || table == nullptr) return;
  output_column iter{hostabi::OUT_COL_DOUBLE, "Iter", nullptr, 0, nullptr, {}, {}, &s->iteration_row[0]};
  output_column parm{hostabi::OUT_COL_CHARS, "Parameter", nullptr, 40, nullptr, {}, {}, search->label};
  output_column ll{hostabi::OUT_COL_DOUBLE, "Loglike", nullptr, 0, nullptr, {}, {}, &s->iteration_row[2]};
  output_add_column(table, &iter);
  output_add_column(table, &parm);
  output_add_column(table, &ll);
  for (int32_t i = 0; i < s->param_count; ++i) {
    if (s->param_index[i] < 0) continue;
    // Names sit in fixed cells of 16 characters, addressed by param_index rather than by i.
    output_column col{hostabi::OUT_COL_DOUBLE, s->param_name_chars + 16 * s->param_index[i], nullptr, 0, "value",
                      {}, {}, &s->iteration_row[3 + i]};
    output_add_column(table, &col);
  }
  const char* dyn[1] = {"Title"};
  host_text title[1] = {host_text_from_message(0, 266)};
  output_set_dynamics(table, 1, dyn, title);
  output_end_columns(table);
  s->iteration_table = table;
  output_begin_table(ctx->output_manager, table, "Jx.Durvomatics.Ithist", &s->iteration_handle);
}

void wald_limits(model_state* s) {
  // Two-sided: alpha 0.05 asks for the 0.975 quantile, about 1.96.
  const double z = normal_quantile(1 - s->alpha / 2);
  const int32_t P = s->model_columns, n = s->param_count;
  double* L = s->limits;
  for (int32_t i = 0; i < n; ++i) {
    const double est = s->estimates[i], se = s->std_errors[i];
    // Both limits start at the estimate, which is what parameters with a status other than '1'
    // keep.
    L[2 * i] = L[2 * i + 1] = est;
    if (s->param_status[i] != '1') continue;
    if (s->has_logscale || i != P) {
      L[2 * i] = est - z * se;
      L[2 * i + 1] = est + z * se;
      continue;
    }
    // The constant scale: limits of its logarithm carried back.
    const double g = est > kTiny ? z * se / est : 0.0;
    if (g >= kMaxExp) continue;
    const double h = std::exp(g);
    L[2 * i] = h > 1 ? est / h : est * h;
    L[2 * i + 1] = h > 1 ? est * h : est / h;
  }
}

}  // namespace

int32_t model_confidence_limits(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t n = s->param_count, P = s->model_columns, cols = P + s->logscale_columns;
  s->ridge = 0;
  // Limits are stored in pairs, lower at 2i and upper at 2i + 1. The extra pair keeps the request
  // above zero bytes when there are no parameters.
  s->limits = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * 2 * (n + 1)));
  if (s->limits == nullptr) return 1016;
  // Fixed and aliased parameters keep the Wald form (the estimate twice) under
  // LRCL as well, and a search that fails leaves the Wald limits.
  wald_limits(s);
  if (!s->lr_limits) return 0;

  const int32_t f = s->free_param_count;
  auto* search = static_cast<lr_search*>(lev_allocate(ctx->statement_pool, sizeof(lr_search)));
  // One block holds four arrays of n + 1, two of f + 1 and a packed triangle of f(f + 1)/2, plus 8
  // spare. For n = 5 and f = 3 that is 24 + 8 + 6 + 8 = 46 doubles. A new array needs both this
  // sum and the pointer chain below changed.
  auto* work = static_cast<double*>(
      lev_allocate(ctx->statement_pool, sizeof(double) * (4 * static_cast<uint64_t>(n + 1) + f * (f + 1) / 2 + 2 * (f + 1) + 8)));
  if (search == nullptr || work == nullptr) return 1016;
  double* saved = work;
  double* coefficients = saved + n + 1;
  double* trial = coefficients + n + 1;
  double* base = trial + n + 1;
  double* first = base + n + 1;
  double* second = first + f + 1;
  double* hessian = second + f + 1;
  // The trial points overwrite s->parameters, so the caller's values are kept for the copy back at
  // the end.
  std::memcpy(saved, s->parameters, sizeof(double) * static_cast<size_t>(n));
  // The likelihood reads the fitted parameters in full order.
  std::memcpy(s->parameters, s->internal_parameters, sizeof(double) * static_cast<size_t>(n));
  profile_limits_request& r = search->request;
  r = profile_limits_request{};
  r.report = s->itprint;
  r.n = static_cast<uint32_t>(f);
  r.iteration_limit = s->max_iterations;
  r.evaluation_counter = &s->iteration_count;
  r.trial = trial;
  r.base = base;
  r.gradient = s->workspace.gradient;
  r.hessian = hessian;
  r.coefficients = coefficients;
  r.first_result = first;
  r.second_result = second;
  r.singularity_tolerance = s->singular_criterion;
  r.convergence_tolerance = s->converge_criterion;
  // Negated to agree with model_lr_objective, whose minimum is the maximised log-likelihood.
  r.objective_minimum = -s->final_log_likelihood;
  r.alpha = s->alpha;
  // The callbacks receive only ctx and find the trial point through this pointer, so it must be
  // set before the first search.
  s->lr_search = search;
  if (s->itprint) define_lr_iteration_table(ctx, search);
  const double* center = s->column_center;
  // Centers and scales share one array, with the scales starting after cols centers.
  const double* scale = center + cols;
  auto* c = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (n + 1)));
  if (c == nullptr) return 1016;
  int32_t status = 0;
  for (int32_t i = 0; i < n && status == 0; ++i) {
    if (s->param_status[i] != '1') continue;
    search->parameter = i;
    std::memset(search->label, ' ', 40);
    search->label[40] = '\0';
    const int32_t len = host_format_message(search->label, 41, 510, 269, i + 1);
    // Blanks out the byte at the formatted length, so the label stays padded to its full 40
    // characters.
    if (len >= 0 && len < 40) search->label[len] = ' ';
    // c'theta is the reported parameter i.
    std::memset(c, 0, sizeof(double) * static_cast<size_t>(n));
    // The fit uses centered and scaled columns, so the reported intercept mixes in the slopes.
    // With center 10, scale 2, internal intercept 3 and slope 4, c[1] is -5 and the reported
    // intercept is 3 - 20 = -17; the slope itself is reported as 4 / 2 = 2.
    if (i == 0 && !s->intercept_fixed) {
      c[0] = 1;
      for (int32_t j = 1; j < P; ++j)
        if (s->param_index[j] >= 0) c[j] = -center[j] / scale[j];
      // With a constant scale, the intercept is also shifted by the quantile times the scale
      // parameter at P.
      if (!s->has_logscale && s->model_extra_parms > 0) c[P] = -s->pstable_quantile;
    } else if (s->has_logscale && i == P && !s->logscale_intercept_fixed) {
      c[P] = 1;
      for (int32_t j = P + 1; j < cols; ++j)
        if (s->param_index[j] >= 0) c[j] = -center[j] / scale[j];
    } else if (i < cols) {
      c[i] = 1 / scale[i];
    } else {
      c[i] = 1;
    }
    // Keeps only the free entries of c and restarts from the fitted values, so one parameter's
    // search does not begin where the previous one ended.
    for (int32_t k = 0; k < f; ++k) {
      coefficients[k] = c[s->free_positions[k]];
      trial[k] = s->internal_parameters[s->free_positions[k]];
    }
    const int rc = profile_likelihood_limits(ctx, &r, model_lr_objective, model_lr_derivatives, model_lr_iteration_row,
                                             nullptr);
    if (rc == 1) {
      host_report_no_memory(0);
      status = 1016;
      break;
    }
    // Reaching the iteration limit is only logged; the loop goes on with this parameter's results
    // and then the next.
    if (rc == 2 && s->iteration_count >= s->max_iterations) host_log_message(510, 81, s->max_iterations, i + 1);
    double lo = first[0], hi = second[0];
    // The two results may come in either order. Missing values are ruled out before the
    // comparison, so they are never swapped.
    if (!is_missing_value(lo) && !is_missing_value(hi) && lo > hi) {
      const double t = lo;
      lo = hi;
      hi = t;
    }
    s->limits[2 * i] = lo;
    s->limits[2 * i + 1] = hi;
  }
  // Also reached after the out-of-memory break, so an opened table is still ended.
  if (s->itprint && s->iteration_table != nullptr) {
    output_end_rows(s->iteration_table, 0);
    output_end_table(ctx->output_manager, s->iteration_handle);
  }
  std::memcpy(s->parameters, saved, sizeof(double) * static_cast<size_t>(n));
  s->lr_search = nullptr;
  return status;
}
