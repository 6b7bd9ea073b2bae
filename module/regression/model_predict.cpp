// The MODEL fit read back at chosen covariate values: the location and scale
// of one group of a plot or ANALYZE statement, or of one stress of a
// relation plot, and the covariance of that location and scale.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/analysis_records.h"
#include "numerics/packed_matrix.h"
#include "regression/model.h"
#include "regression/model_predict.h"
#include "util/text.h"

namespace {

constexpr double kMaxExp = 709.782712893384;

// The LOGSCALE model has tables of its own: its variables are found by
// host variable number.
void copy_state_to(lev_context* to, const lev_context* from) {
  const lev_model* tm = to->model;
  const lev_model* fm = from->model;
  for (int32_t i = 0; i < tm->class_count; ++i) {
    to->level_index[i] = 0;
    for (int32_t j = 0; j < fm->class_count; ++j)
      if (fm->class_vars[j].info.number == tm->class_vars[i].info.number) to->level_index[i] = from->level_index[j];
  }
  for (int32_t i = 0; i < tm->cont_count; ++i)
    for (int32_t j = 0; j < fm->cont_count; ++j)
      if (fm->cont_vars[j].info.number == tm->cont_vars[i].info.number) to->cont_values[i] = from->cont_values[j];
}

// Sum over a model's effects at the current design state; `offset` places
// the model's columns among the parameters. The gradient, when given, gets
// each estimable column's coefficient of the sum.
double linear_sum(const model_state* s, const lev_model* m, int32_t offset, double* gradient) {
  double sum = 0;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    const int32_t row = m->effect_work[k].row;
    if (row < 0) continue;
    const int32_t col = offset + e.first_column + row;
    if (s->param_index[col] < 0) continue;
    const double x = e.cont_count > 0 ? m->effect_work[k].product : 1.0;
    sum += x * s->estimates[col];
    if (gradient != nullptr) gradient[col] += x;
  }
  return sum;
}

int32_t shape_position(const model_state* s) {
  const int32_t at = s->has_logscale ? s->model_columns + s->logscale_columns : s->model_columns + 1;
  return s->model_extra_parms > 1 && at < s->param_count ? at : -1;
}

}  // namespace

int32_t model_location_scale(proc_context* ctx, double* mu, double* sigma, double* dmu, double* dsigma) {
  model_state* s = model_of(ctx);
  const double missing = host_missing_value();
  *mu = *sigma = missing;
  if (s == nullptr || s->estimates == nullptr || s->model_context == nullptr) return 1;
  if (s->has_logscale) copy_state_to(s->logscale_context, s->model_context);
  if (is_missing_value(apply_relation_transforms(ctx))) return 1;
  const int32_t n = s->param_count;
  if (dmu != nullptr) std::memset(dmu, 0, sizeof(double) * static_cast<size_t>(n));
  if (dsigma != nullptr) std::memset(dsigma, 0, sizeof(double) * static_cast<size_t>(n));
  const int32_t P = s->model_columns;
  *mu = linear_sum(s, s->model_context->model, 0, dmu);
  if (!s->has_logscale) {
    *sigma = s->estimates[P];
    if (dsigma != nullptr && P < n && s->param_index[P] >= 0) dsigma[P] = 1;
    return 0;
  }
  const double t = linear_sum(s, s->logscale_context->model, P, dsigma);
  // Past the largest exponent the scale is taken as 1 rather than overflow.
  *sigma = t < kMaxExp ? std::exp(t) : 1.0;
  if (dsigma != nullptr)
    for (int32_t j = P; j < n; ++j) dsigma[j] = t < kMaxExp ? dsigma[j] * *sigma : 0.0;
  return 0;
}

double model_shape_estimate(const proc_context* ctx) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  if (s == nullptr || s->estimates == nullptr) return host_missing_value();
  const int32_t at = shape_position(s);
  return at >= 0 ? s->estimates[at] : host_missing_value();
}

namespace {

// The design state of the group being reported: its level of each group
// variable, every other variable at its level 0 or its mean.
bool set_group_state(proc_context* ctx) {
  model_state* s = model_of(ctx);
  if (s == nullptr || s->model_context == nullptr || s->cov_mean == nullptr) return false;
  lev_context* lc = s->model_context;
  const lev_model* m = lc->model;
  const int32_t* position = ctx->driver.group_position;
  const bool second = ctx->layout != LAYOUT_ONE_VARIABLE && ctx->group_variable_count > 1;
  auto group_of = [&](int32_t number) {
    if (ctx->group_variable_count > 0 && number == ctx->group_variables[0]) return 0;
    if (second && number == ctx->group_variables[1]) return 1;
    return -1;
  };
  for (int32_t i = 0; i < m->class_count; ++i) {
    const int32_t g = group_of(m->class_vars[i].info.number);
    const int32_t level = g < 0 ? 0 : position[g];
    // A group the MODEL has no level for cannot be given its fit.
    if (level < 0 || level >= m->class_vars[i].level_count) return false;
    lc->level_index[i] = level;
  }
  for (int32_t i = 0; i < m->cont_count; ++i) {
    const int32_t g = group_of(m->cont_vars[i].info.number);
    const double* levels = g == 0 ? ctx->row_level_values : g == 1 ? ctx->column_level_values : nullptr;
    const int32_t count = g == 0 ? ctx->matrix_rows : ctx->matrix_columns;
    if (g >= 0 && (levels == nullptr || position[g] < 0 || position[g] >= count)) return false;
    lc->cont_values[i] = g >= 0 ? levels[position[g]] : s->cov_mean[i];
  }
  return true;
}

void group_location_scale(proc_context* ctx, group_record* g) {
  const double missing = host_missing_value();
  double mu = missing, sigma = missing;
  if (set_group_state(ctx)) model_location_scale(ctx, &mu, &sigma, nullptr, nullptr);
  g->parameters[0] = mu;
  g->parameters[1] = sigma;
  if (ctx->parameters.count > 2) g->parameters[2] = model_shape_estimate(ctx);
}

int32_t group_covariance(proc_context* ctx, int32_t npar, double* V) {
  model_state* s = model_of(ctx);
  for (int32_t i = 0; i < npar * (npar + 1) / 2; ++i) V[i] = 0;
  if (s == nullptr || s->covariance == nullptr || !set_group_state(ctx)) return 1;
  const int32_t n = s->param_count;
  const uint64_t bytes = sizeof(double) * 3 * static_cast<uint64_t>(n);
  auto* rows = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0));
  if (rows == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  double mu = 0, sigma = 0;
  if (model_location_scale(ctx, &mu, &sigma, rows, rows + n) != 0) return 1;
  double* shape = rows + 2 * n;
  std::memset(shape, 0, sizeof(double) * static_cast<size_t>(n));
  const int32_t at = shape_position(s);
  if (at >= 0) shape[at] = 1;
  // X V X' with X the rows of the location, scale and shape in the MODEL's
  // parameters: the group's location is a combination of them all.
  const double* C = s->covariance;
  for (int32_t a = 0; a < npar && a < 3; ++a) {
    for (int32_t b = 0; b <= a; ++b) {
      const double* x = rows + a * n;
      const double* y = rows + b * n;
      double v = 0;
      for (int32_t i = 0; i < n; ++i) {
        if (x[i] == 0) continue;
        for (int32_t j = 0; j < n; ++j)
          if (y[j] != 0) v += x[i] * C[packed_index(i, j)] * y[j];
      }
      V[packed_index(a, b)] = v;
    }
  }
  return 0;
}

int32_t convergence_status(const proc_context* ctx) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  return s != nullptr ? s->convergence_status : 0;
}

}  // namespace

const model_fit_readers kModelFitReaders = {group_location_scale, group_covariance, convergence_status};

int32_t model_plot_mismatch(const proc_context* ctx, bool check_readout) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  if (s == nullptr || !ctx->model_set_up_in_group) return 162;
  if (check_readout && (ctx->flags.readout != 0) != (s->readout != 0)) return 194;
  // A single response read as failures with failure modes was written as one.
  const int32_t form = ctx->censor_forced && ctx->response_form == RESPONSE_CENSORED ? RESPONSE_SINGLE
                                                                                      : ctx->response_form;
  const int32_t count = ctx->variables.response_count;
  if (form != s->response_form || count != s->response_count) return 823;
  for (int32_t i = 0; i < count && i < 2; ++i)
    if (ctx->variables.response_numbers[i] != s->response_vars[i]) return 823;
  return 0;
}

int32_t model_order_letter(const proc_context* ctx) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  return s != nullptr && ctx->model_set_up_in_group ? s->model_order : 0;
}

int32_t model_variable_count(const proc_context* ctx) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  if (s == nullptr || !ctx->model_set_up_in_group) return 0;
  const lev_model* m = s->model_context->model;
  return m->class_count + m->cont_count;
}
