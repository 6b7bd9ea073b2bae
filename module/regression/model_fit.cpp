// The MODEL fit: the log-likelihood of the stored design rows with its
// gradient and Hessian, the least-squares start and the aliased columns, the
// Newton-Raphson run with its iteration history, and the estimates carried
// back to the columns as read with their covariance and convergence status.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/levels.h"
#include "frame/fit_warnings.h"
#include "frame/host/core.h"
#include "frame/host/matrix.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "lifedist/loglik.h"
#include "numerics/packed_matrix.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

constexpr double kMinScale = 1.491668147e-154;
constexpr double kMaxExp = 709.782712893384;

inline size_t pk(int32_t i, int32_t j) {
  return i >= j ? static_cast<size_t>(packed_index(i, j)) : static_cast<size_t>(packed_index(j, i));
}

int model_ls_value_term(int32_t, const double*, const family_params*, double* out) {
  *out = 1.0;
  return 0;
}
int model_ls_derivative_term(int32_t, const double* z, const family_params*, family_deriv_record* out) {
  out->dz = -z[0];
  out->dzz = 1.0;
  return 0;
}

// The row loop's view of the effects: their first columns and kinds.
bool link_rows(proc_context* ctx, model_state* s) {
  const lev_model* m = s->model_context->model;
  const lev_model* lm = s->has_logscale ? s->logscale_context->model : nullptr;
  const int32_t c = m->effect_count, n = c + (lm != nullptr ? lm->effect_count : 0);
  const uint64_t k = static_cast<uint64_t>(n > 0 ? n : 1);
  model_row_links& lk = s->links;
  host_pool* pool = ctx->by_group_pool;
  lk.first = static_cast<int32_t*>(lev_allocate(pool, sizeof(int32_t) * k));
  lk.cont = static_cast<uint8_t*>(lev_allocate(pool, k));
  lk.cols = static_cast<int32_t*>(lev_allocate(pool, sizeof(int32_t) * k));
  lk.rows = static_cast<size_t*>(lev_allocate(pool, sizeof(size_t) * k));
  lk.vals = static_cast<double*>(lev_allocate(pool, sizeof(double) * k));
  if (lk.first == nullptr || lk.cont == nullptr || lk.cols == nullptr || lk.rows == nullptr || lk.vals == nullptr)
    return false;
  s->memo = model_value_memo{};
  s->memo.capacity = s->param_count;
  s->memo.parameters = static_cast<double*>(lev_allocate(pool, sizeof(double) * static_cast<uint64_t>(s->param_count + 1)));
  if (s->memo.parameters == nullptr) return false;
  model_deriv_memo& dm = s->deriv_memo;
  dm = model_deriv_memo{};
  const uint64_t np = static_cast<uint64_t>(s->param_count + 1);
  auto* room = static_cast<double*>(lev_allocate(pool, sizeof(double) * (2 * np + np * (np + 1) / 2)));
  if (room == nullptr) return false;
  dm.capacity = s->param_count;
  dm.parameters = room;
  dm.gradient = room + np;
  dm.hessian = room + 2 * np;
  for (int32_t i = 0; i < n; ++i) {
    const lev_effect& e = i < c ? m->effects[i] : lm->effects[i - c];
    lk.first[i] = (i < c ? 0 : s->model_columns) + e.first_column;
    lk.cont[i] = e.cont_count > 0 ? 1 : 0;
  }
  return true;
}

// The one message of derivatives that cannot be computed, naming what the
// fit can tell of the cause; the step ends and nothing more is evaluated.
int32_t model_derivatives_failed(proc_context* ctx) {
  model_state* s = model_of(ctx);
  s->read_status = 1008;
  if (s->in_limits) return end_fit_for_derivatives(ctx, FAULT_IN_LIMITS, nullptr, 0, 0);
  // LOGSCALE NOINT without effects holds every observation's scale.
  if (s->has_logscale && s->logscale_intercept_fixed && s->logscale_columns <= 1)
    return end_fit_for_derivatives(ctx, FAULT_SCALE_NOINT, nullptr, std::exp(s->logscale_intercept), 0);
  const bool scale = !s->has_logscale && s->scale_fixed && s->model_extra_parms > 0;
  const bool shape = s->shape_fixed && s->model_extra_parms > 1;
  if (scale || shape)
    return end_fit_for_derivatives(ctx, FAULT_HELD, scale && shape ? "SCALE= and SHAPE=" : scale ? "SCALE=" : "SHAPE=",
                                   0, 0);
  if (s->derivative_calls <= 1)
    return end_fit_for_derivatives(ctx, FAULT_AT_START, "INITIAL=, INTERCEPT=, SCALE=", 0, 0);
  return end_fit_for_derivatives(ctx, FAULT_IN_ITERATIONS, nullptr, 0, s->derivative_calls);
}


bool value_memo_holds(const model_state* s, int32_t n, int32_t extra, double zp) {
  const model_value_memo& memo = s->memo;
  return memo.valid && memo.count == n && memo.form == s->response_form && memo.extra == extra &&
         memo.shape == s->has_shape_parm && memo.family == s->family_value &&
         std::memcmp(&memo.zp, &zp, sizeof zp) == 0 &&
         std::memcmp(memo.parameters, s->parameters, sizeof(double) * static_cast<size_t>(n)) == 0;
}

bool deriv_memo_holds(const model_state* s, int32_t n, int32_t extra, double zp) {
  const model_deriv_memo& dm = s->deriv_memo;
  return dm.valid && dm.count == n && dm.form == s->response_form && dm.extra == extra &&
         dm.shape == s->has_shape_parm && dm.family_value == s->family_value && dm.family_derivs == s->family_derivs &&
         std::memcmp(&dm.zp, &zp, sizeof zp) == 0 &&
         std::memcmp(dm.parameters, s->parameters, sizeof(double) * static_cast<size_t>(n)) == 0;
}

// What the next evaluation at the same parameters and terms gives again.
void remember_value(model_state* s, int32_t n, int32_t extra, double zp) {
  model_value_memo& memo = s->memo;
  std::memcpy(memo.parameters, s->parameters, sizeof(double) * static_cast<size_t>(n));
  memo = {memo.parameters, memo.capacity, n, s->response_form, extra, zp, s->log_likelihood, s->family_value,
          s->has_shape_parm, 1};
}

// g and H are copied in when a derivative pass computed them elsewhere; a
// value pass that took them along (g null) wrote them in place.
void remember_derivs(model_state* s, const double* g, const double* H, int32_t n, int32_t extra, double zp) {
  model_deriv_memo& dm = s->deriv_memo;
  if (g != nullptr) {
    std::memcpy(dm.gradient, g, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(dm.hessian, H, sizeof(double) * (static_cast<size_t>(n) * (n + 1) / 2));
  }
  std::memcpy(dm.parameters, s->parameters, sizeof(double) * static_cast<size_t>(n));
  dm = {dm.parameters, dm.gradient, dm.hessian, dm.capacity, n, s->response_form, extra, zp,
        s->family_value, s->family_derivs, s->has_shape_parm, 1};
}

inline void weigh(family_deriv_record& d, double w) {
  d.dz *= w;
  d.dzz *= w;
  d.dh *= w;
  d.dzh *= w;
  d.dhh *= w;
  d.dk *= w;
  d.dzk *= w;
  d.dhk *= w;
  d.dkk *= w;
}

// The scale's terms that every row shares (fw failures' log sigma), and the
// derivatives taken from z to the parameters.
void finish_scale_terms(double fw, double sigma, int32_t P, double* g, double* H) {
  g[P] += fw;
  for (int32_t j = 0; j < P; ++j) H[pk(P, j)] -= g[j];
  H[pk(P, P)] = H[pk(P, P)] - 2 * g[P] + fw;
  if (sigma != 1.0) {
    for (int32_t j = 0; j <= P; ++j) g[j] /= sigma;
    for (int32_t i = 0; i <= P; ++i)
      for (int32_t j = 0; j <= i; ++j) H[pk(i, j)] /= sigma * sigma;
  }
}

// What a pass over the rows needs that stays the same from row to row. The
// row steps below are inlined: as calls they cost the pass its registers.
struct row_pass {
  const double* th;
  double* g;
  double* H;
  const family_params* fp;
  int32_t c, effects, P, extra, shape_at;
  bool deriv, shape, interval_form, log_scale;
  double zp;
};

// A row's entries, MODEL ones first: their columns, packed-row starts and
// values, gathered once for the linear predictors and the sums.
struct row_entries {
  const int32_t* cols;
  const size_t* prow;
  const double* vals;
  int32_t count, model_count;
};

[[gnu::always_inline]] inline row_entries gather_row_entries(const design_cell* row, const model_row_links& lk,
                                                              const int32_t* param_index, int32_t effects, int32_t c) {
  int32_t count = 0, model_count = 0;
  for (int32_t k = 0; k < effects; ++k) {
    const int32_t j = lk.first[k] + row[k].index;
    if (param_index[j] < 0) continue;
    lk.cols[count] = j;
    lk.rows[count] = static_cast<size_t>(j) * (j + 1) / 2;
    lk.vals[count] = lk.cont[k] ? row[k].value : 1.0;
    ++count;
    if (k < c) model_count = count;
  }
  return {lk.cols, lk.rows, lk.vals, count, model_count};
}

[[gnu::always_inline]] inline double linear_predictor(const row_entries& e, int32_t from, int32_t to, const double* th) {
  double sum = 0;
  for (int32_t a = from; a < to; ++a) sum += e.vals[a] * th[e.cols[a]];
  return sum;
}

// The row's residual on the scale: an interval's midpoint and half width.
struct row_residual {
  double rr, h;
  bool interval;
};

[[gnu::always_inline]] inline row_residual standardize_row(const design_cell* row, int32_t y_at, int32_t code,
                                                            double xb, double sigma, bool interval_form) {
  row_residual r{(row[y_at].value - xb) / sigma, 0, interval_form && code == CENSOR_INTERVAL};
  if (r.interval) {
    const double r2 = (row[y_at + 1].value - xb) / sigma;
    r.h = (r2 - r.rr) * 0.5;
    r.rr = (r.rr + r2) * 0.5;
  }
  return r;
}

// The row's derivatives without LOGSCALE: the location columns and the
// scale and shape parameters after them.
[[gnu::always_inline]] inline void add_one_scale_derivatives(const row_pass& p, const family_deriv_record& d,
                                                             const row_entries& e, const row_residual& r,
                                                             double sigma) {
  // The entries' columns rise, so (a, b) with b <= a lies in row a of the
  // packed lower triangle.
  const int32_t* cols = e.cols;
  const double* vals = e.vals;
  double* g = p.g;
  double* H = p.H;
  const int32_t P = p.P;
  for (int32_t a = 0; a < e.count; ++a) {
    g[cols[a]] -= d.dz * vals[a];
    const double f = d.dzz * vals[a];
    double* Ha = H + e.prow[a];
    for (int32_t b = 0; b <= a; ++b) Ha[cols[b]] += f * vals[b];
  }
  const bool interval = r.interval;
  const double rr = r.rr, h = r.h;
  if (p.extra >= 1) {
    const double sv = d.dzz * rr + (interval ? d.dzh * h : 0.0);
    g[P] -= d.dz * rr + (interval ? d.dh * h : 0.0);
    double* HP = H + pk(P, 0);
    for (int32_t a = 0; a < e.count; ++a) HP[cols[a]] += sv * vals[a];
    HP[P] += sv * rr + (interval ? (d.dzh * rr + d.dhh * h) * h : 0.0);
  }
  if (p.shape) {
    g[P + 1] += d.dk;
    double* HK = H + pk(P + 1, 0);
    for (int32_t a = 0; a < e.count; ++a) HK[cols[a]] -= vals[a] * d.dzk / sigma;
    HK[P] -= rr * d.dzk / sigma + (interval ? h * d.dhk / sigma : 0.0);
    HK[P + 1] += d.dkk;
  }
}

// The row's derivatives with LOGSCALE: the entries after the MODEL ones are
// the log scale's columns; exact_w is the row's weight when it is a failure.
[[gnu::always_inline]] inline void add_log_scale_derivatives(const row_pass& p, const family_deriv_record& d,
                                                             const row_entries& e, const row_residual& r,
                                                             double sigma, double exact_w) {
  const int32_t* cols = e.cols;
  const double* vals = e.vals;
  double* g = p.g;
  double* H = p.H;
  const bool interval = r.interval;
  const double rr = r.rr, h = r.h;
  double S = 0, sum3 = 0, D = 1;
  if (p.extra >= 1) {
    const double first = d.dz * rr + (interval ? d.dh * h : 0.0);
    const double E = d.dzz * rr + (interval ? d.dzh * h : 0.0);
    S = first - exact_w;
    sum3 = d.dz + E;
    // The exact second derivative in the log scale.
    D = d.dzz * rr * rr + (interval ? 2 * d.dzh * rr * h + d.dhh * h * h : 0.0) + first;
  }
  const double location = d.dzz / (sigma * sigma), mixed = sum3 / sigma;
  for (int32_t a = 0; a < e.count; ++a) {
    const bool scale_a = a >= e.model_count;
    if (!scale_a)
      g[cols[a]] -= d.dz / sigma * vals[a];
    else
      g[cols[a]] -= S * vals[a];
    double* Ha = H + e.prow[a];
    for (int32_t b = 0; b <= a; ++b) {
      const bool scale_b = b >= e.model_count;
      const double f = !scale_a && !scale_b ? location : scale_a != scale_b ? mixed : D;
      Ha[cols[b]] += f * vals[a] * vals[b];
    }
  }
  if (p.shape) {
    const int32_t shape_at = p.shape_at;
    g[shape_at] += d.dk;
    double* HK = H + pk(shape_at, 0);
    for (int32_t a = 0; a < e.count; ++a) {
      const double f = a >= e.model_count ? (d.dzk * rr + (interval ? d.dhk * h : 0.0)) : d.dzk / sigma;
      HK[cols[a]] -= vals[a] * f;
    }
    HK[shape_at] += d.dkk;
  }
}

// How a pass over the rows ended.
enum class rows_outcome { summed, out_of_range, unreadable, derivatives_failed };

// Sums every stored row's term into acc (a value pass) or its derivatives
// into g and H (a derivative pass, or a value pass with `both`, which ends
// false when a row's derivatives fail). sigma is the scale without LOGSCALE.
[[gnu::always_inline]] inline rows_outcome sum_rows(proc_context* ctx, model_state* s, const row_pass& p,
                                                     double sigma, bool* both, double* acc) {
  const int32_t total = s->row_count;
  const int32_t block = design_piece_rows(s);
  const int32_t cells = s->row_cells, freq_cell = s->freq_cell;
  const int32_t y_at = p.effects;
  const model_row_links& lk = s->links;
  for (int32_t start = 0; start < total; start += block) {
    const int32_t in_block = total - start < block ? total - start : block;
    const design_cell* rows = design_piece(ctx, start, in_block);
    if (rows == nullptr) return rows_outcome::unreadable;
    for (int32_t r = 0; r < in_block; ++r) {
      const design_cell* row = rows + static_cast<size_t>(r) * cells;
      const double w = freq_cell >= 0 ? row[freq_cell].value : 1.0;
      const row_entries e = gather_row_entries(row, lk, s->param_index, p.effects, p.c);
      const double xb = linear_predictor(e, 0, e.model_count, p.th);
      double u = 0;
      if (p.log_scale) {
        u = linear_predictor(e, e.model_count, e.count, p.th);
        if (u >= kMaxExp) return rows_outcome::out_of_range;
        sigma = std::exp(u);
        if (!(sigma >= kMinScale)) return rows_outcome::out_of_range;
      }
      const int32_t code = row[y_at + 2].index;
      const row_residual res = standardize_row(row, y_at, code, xb, sigma, p.interval_form);
      const double z[2] = {p.zp + res.rr, res.h};
      const int32_t type = p.interval_form || code != CENSOR_INTERVAL ? code : CENSOR_EXACT;
      family_deriv_record d{};
      if (!p.deriv) {
        double T = 0;
        int st;
        if (*both) {
          st = normal_family_value_derivs(type, z, &T, &d);
          // Derivatives that fail here are left to the derivative call to report.
          if ((st & 2) != 0) *both = false;
          st &= 1;
        } else {
          st = s->family_value(type, z, p.fp, &T);
        }
        if (st != 0) return rows_outcome::out_of_range;
        *acc -= w * (T + (p.log_scale && code == CENSOR_EXACT ? u : 0.0));
        if (!*both) continue;
      } else if (s->family_derivs(type, z, p.fp, &d) != 0) {
        return rows_outcome::derivatives_failed;
      }
      weigh(d, w);
      if (!p.log_scale)
        add_one_scale_derivatives(p, d, e, res, sigma);
      else
        add_log_scale_derivatives(p, d, e, res, sigma, code == CENSOR_EXACT ? w : 0.0);
    }
  }
  return rows_outcome::summed;
}

// The value or the derivatives at the same parameters and terms as an
// earlier evaluation, from its memo: true when they were there.
bool answer_from_memo(model_state* s, bool deriv, int32_t n, int32_t extra, double zp, double* g, double* H) {
  const size_t tri = static_cast<size_t>(n) * (n + 1) / 2;
  const model_value_memo& memo = s->memo;
  if (!deriv && n <= memo.capacity && memo.parameters != nullptr && value_memo_holds(s, n, extra, zp)) {
    s->log_likelihood = memo.value;
    return true;
  }
  const model_deriv_memo& dm = s->deriv_memo;
  if (deriv && n <= dm.capacity && dm.parameters != nullptr && deriv_memo_holds(s, n, extra, zp)) {
    std::memcpy(g, dm.gradient, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(H, dm.hessian, sizeof(double) * tri);
    return true;
  }
  return false;
}

void clear_derivatives(double* g, double* H, int32_t n) {
  std::memset(g, 0, sizeof(double) * static_cast<size_t>(n));
  std::memset(H, 0, sizeof(double) * (static_cast<size_t>(n) * (n + 1) / 2));
}

}  // namespace

int32_t model_log_likelihood(proc_context* ctx, int32_t with_derivatives) {
  model_state* s = model_of(ctx);
  const lev_model* m = s->model_context->model;
  const lev_model* lm = s->has_logscale ? s->logscale_context->model : nullptr;
  const int32_t P = s->model_columns, n = s->param_count;
  const int32_t extra = s->model_extra_parms;
  row_pass p{s->parameters, s->gradient, s->hessian, nullptr, m->effect_count,
             m->effect_count + (lm != nullptr ? lm->effect_count : 0), P, extra,
             s->has_logscale ? P + s->logscale_columns : P + 1, with_derivatives != 0,
             s->has_shape_parm && extra == 2, s->response_form >= 2, lm != nullptr, s->pstable_quantile};
  if (p.deriv) clear_derivatives(p.g, p.H, n);
  family_params fp{};
  p.fp = &fp;
  if (p.shape) s->family_setup(&p.th[p.shape_at], &fp);
  double sigma = 1.0;
  if (!s->has_logscale) {
    sigma = extra >= 1 ? p.th[P] : 1.0;
    if (!(sigma >= kMinScale)) {
      s->log_likelihood = -DBL_MAX;
      return 0;
    }
  }
  if (s->read_status != 0) {
    s->log_likelihood = -DBL_MAX;
    return s->read_status;
  }
  if (answer_from_memo(s, p.deriv, n, extra, p.zp, p.g, p.H)) return 0;
  const bool memo_fits = !p.deriv && n <= s->memo.capacity && s->memo.parameters != nullptr;
  model_deriv_memo& dm = s->deriv_memo;
  const bool dm_fits = n <= dm.capacity && dm.parameters != nullptr;
  // A value pass of the normal family takes the derivatives along: a term's
  // tail probability serves both, and the derivative call after an accepted
  // step then reads no rows.
  bool both = !p.deriv && dm_fits && s->family_value == normal_family_value && s->family_derivs == normal_family_derivs;
  if (dm_fits) dm.valid = 0;
  if (both) {
    p.g = dm.gradient;
    p.H = dm.hessian;
    clear_derivatives(p.g, p.H, n);
  }
  double acc = 0;
  switch (sum_rows(ctx, s, p, sigma, &both, &acc)) {
    case rows_outcome::summed:
      break;
    case rows_outcome::out_of_range:
      s->log_likelihood = -DBL_MAX;
      return 0;
    case rows_outcome::unreadable:
      s->log_likelihood = -DBL_MAX;
      return s->read_status;
    case rows_outcome::derivatives_failed:
      return model_derivatives_failed(ctx);
  }
  if (!p.deriv) {
    s->log_likelihood = lm != nullptr ? acc : acc - std::log(sigma) * s->failure_weight;
    if (memo_fits) remember_value(s, n, extra, p.zp);
    if (!both) return 0;
  }
  if (lm == nullptr && extra >= 1) finish_scale_terms(s->failure_weight, sigma, P, p.g, p.H);
  if (dm_fits) remember_derivs(s, p.deriv ? p.g : nullptr, p.H, n, extra, p.zp);
  return 0;
}

// ---------------------------------------------------------------------------
// Initial values

namespace {

// Walks the columns of the effects after the intercept, in order.
template <typename F>
void walk_columns(const lev_model* m, int32_t offset, F f) {
  for (int32_t k = 1; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    for (int32_t c = 0; c < e.column_count; ++c)
      if (!f(e, offset + e.first_column + c)) return;
  }
}

void apply_initial_list(model_state* s, const lev_model* m, int32_t offset, const double* list, int32_t count,
                        const double* scale) {
  if (list == nullptr || count <= 0) return;
  int32_t served = 0;
  walk_columns(m, offset, [&](const lev_effect&, int32_t j) {
    if (served >= count) return false;
    if (s->param_status[j] == '*') return true;
    const int32_t entry = j - offset - 1;
    if (entry >= 0 && entry < count && !is_missing_value(list[entry])) s->parameters[j] = list[entry] * scale[j];
    ++served;
    return true;
  });
}

double carried_intercept(model_state* s, const lev_model* m, int32_t offset, double v) {
  const double* center = s->column_center;
  const double* scale = center + s->model_columns + s->logscale_columns;
  walk_columns(m, offset, [&](const lev_effect& e, int32_t j) {
    if (e.class_count == 0 && s->param_index[j] >= 0) v += s->parameters[j] * center[j] / scale[j];
    return true;
  });
  return v;
}

}  // namespace

void model_initial_values(proc_context* ctx) {
  model_state* s = model_of(ctx);
  // The columns that take part are decided again.
  s->memo.valid = 0;
  const lev_model* m = s->model_context->model;
  const bool ls = s->has_logscale;
  const int32_t P = s->model_columns;
  const int32_t cols = ls ? P + s->logscale_columns : P;
  const int32_t n = s->param_count;
  s->pstable_quantile = 0;
  std::memset(s->parameters, 0, sizeof(double) * static_cast<size_t>(n));
  std::memset(s->param_index, 0, sizeof(int32_t) * static_cast<size_t>(n));
  if (!ls && s->model_extra_parms > 0) s->parameters[P] = 1.0;

  // 2. One least-squares pass through the likelihood with substitute terms.
  {
    const int32_t saved_count = s->param_count, saved_free = s->free_param_count, saved_form = s->response_form;
    const int32_t saved_extra = s->model_extra_parms;
    const uint8_t saved_shape = s->has_shape_parm;
    const family_value_fn saved_value = s->family_value;
    const family_derivs_fn saved_derivs = s->family_derivs;
    s->param_count = s->free_param_count = cols;
    s->response_form = 0;
    s->model_extra_parms = 0;
    s->has_shape_parm = 0;
    s->family_value = model_ls_value_term;
    s->family_derivs = model_ls_derivative_term;
    model_log_likelihood(ctx, 1);
    s->param_count = saved_count;
    s->free_param_count = saved_free;
    s->response_form = saved_form;
    s->model_extra_parms = saved_extra;
    s->has_shape_parm = saved_shape;
    s->family_value = saved_value;
    s->family_derivs = saved_derivs;
  }
  // 3. The augmented matrix [X'WX X'Wy; . T].
  double* H = s->hessian;
  const double N = s->total_weight;
  const double ybar = s->response_mean, sd = s->response_sd;
  for (int32_t j = 0; j < cols; ++j) H[pk(cols, j)] = j < P ? s->gradient[j] : 0.0;
  const double rows = s->row_count;
  H[pk(cols, cols)] = sd * sd * (rows > 1 ? rows - 1 : 1.0) + (s->intercept_fixed ? 0.0 : N * ybar * ybar);
  const double T = H[pk(cols, cols)];
  double* tol = s->gradient;
  for (int32_t j = 0; j < cols; ++j) tol[j] = (H[pk(j, j)] > 0.0625 ? H[pk(j, j)] : 0.0625) * s->singular_criterion;
  // 4-5. Sweep to find the aliased columns.
  char* status = s->param_status;
  for (int32_t j = 0; j <= cols; ++j) status[j] = '0';
  status[cols + 1] = '\0';
  if (s->intercept_fixed) status[0] = '*';
  double* work = s->estimates;
  int32_t next = 0;
  for (int32_t j = 0; j < cols; ++j) {
    if (status[j] == '0') host_sweep_pivot(H, j, cols + 1, status, work, tol[j]);
    if (status[j] == '0') {
      status[j] = '*';
      s->param_index[j] = -1;
    } else {
      s->param_index[j] = next++;
    }
  }
  // The preset fixed intercept took part as '*'; it is a fixed parameter.
  // 6. Distribution parameters.
  const int32_t dist = ls ? s->model_extra_parms - 1 : s->model_extra_parms;
  for (int32_t j = cols; j < n; ++j) {
    status[j] = '1';
    s->param_index[j] = next++;
  }
  status[n] = '\0';
  int32_t indexed = 0;
  for (int32_t j = 0; j < cols; ++j) indexed += s->param_index[j] >= 0 ? 1 : 0;
  s->free_param_count = indexed + (dist > 0 ? dist : 0);
  // 7. MODEL coefficients.
  int32_t p = 0;
  for (int32_t j = 0; j < P; ++j) {
    const bool aliased = status[j] == '*' && !(j == 0 && s->intercept_fixed);
    s->parameters[j] = aliased || status[j] == '*' ? 0.0 : H[pk(cols, j)];
    if (!aliased) ++p;
  }
  for (int32_t j = P; j < cols; ++j) s->parameters[j] = 0;
  if (s->intercept_fixed) {
    status[0] = '1';
    s->param_index[0] = 0;
  }
  for (int32_t j = 0; j < cols; ++j)
    if (status[j] != '*') status[j] = '1';
  // 8. Scale start.
  if (s->model_extra_parms >= 1) {
    double rss = H[pk(cols, cols)];
    if (!(rss >= T * 1.110223024625157e-16)) rss = T * 1.110223024625157e-16 * 100000;
    const double d = N > p + 1 ? N - p : 1.0;
    double sigma0 = !is_missing_value(s->model_scale) ? s->model_scale : std::sqrt(rss / d);
    if (!ls) {
      s->parameters[P] = sigma0;
    } else {
      s->parameters[P] = sigma0 > 0 ? std::log(sigma0) : sigma0;
    }
  }
  // 9. Names.
  int32_t named = 0;
  for (int32_t j = 0; j < n; ++j)
    if (s->param_index[j] >= 0) s->model_param_names[named++] = host_text_printf("Prm%d", -1, j + 1);
  // 10. The stable parameterisation.
  if (is_missing_value(s->pstable)) {
    s->pstable = (s->interval_count + s->failure_weight + s->left_count) / N * 0.5;
    // All-censored data have no stable quantile at 0: keep it finite.
    const double lo = 1.11e-13;
    if (s->pstable < lo) s->pstable = lo;
    if (s->pstable > 1 - lo) s->pstable = 1 - lo;
  }
  const int32_t shape_at = ls ? cols : P + 1;
  if (!ls && !s->intercept_fixed && !s->scale_fixed) {
    double shape_value = s->model_extra_parms > 1 ? (!is_missing_value(s->model_shape) ? s->model_shape : 1.0) : 0.0;
    family_params fp{};
    if (s->has_shape_parm) s->family_setup(&shape_value, &fp);
    double q[2] = {0, 0};
    s->model_quantile(q, s->pstable, &shape_value);
    s->pstable_quantile = q[0];
  }
  const double* center = s->column_center;
  const double* scale = center + s->model_columns + s->logscale_columns;
  // 11. INITIAL=.
  apply_initial_list(s, m, 0, s->initial_values, s->initial_count, scale);
  // 12. The intercept.
  if (s->intercept_fixed) s->parameters[0] = 0;
  if (!is_missing_value(s->model_intercept))
    s->parameters[0] = s->intercept_fixed ? s->model_intercept : carried_intercept(s, m, 0, s->model_intercept);
  // 13. The scale model.
  if (ls) {
    const lev_model* lm = s->logscale_context->model;
    apply_initial_list(s, lm, P, s->logscale_initial, s->logscale_initial_count, scale);
    if (s->logscale_intercept_fixed) s->parameters[P] = 0;
    if (!is_missing_value(s->logscale_intercept))
      s->parameters[P] = s->logscale_intercept_fixed ? s->logscale_intercept
                                                     : carried_intercept(s, lm, P, s->logscale_intercept);
  }
  // 14. Shape.
  if (s->model_extra_parms > 1)
    s->parameters[shape_at] = !is_missing_value(s->model_shape) ? s->model_shape : 1.0;
  // 15.
  if (!ls && !s->intercept_fixed && s->model_extra_parms > 0) s->parameters[0] += s->pstable_quantile * s->parameters[P];
  // 16. Fixed parameters.
  auto fix = [&](int32_t j) {
    if (j < n && status[j] == '1') {
      status[j] = 'C';
      --s->free_param_count;
    }
  };
  if (s->intercept_fixed) fix(0);
  if (!ls && s->scale_fixed && s->model_extra_parms > 0) fix(P);
  if (ls && s->logscale_intercept_fixed) fix(P);
  if (s->shape_fixed && s->model_extra_parms > 1) fix(shape_at);
}

// ---------------------------------------------------------------------------
// The fit driver

namespace {

void to_full(model_state* s) {
  for (int32_t i = 0; i < s->free_param_count; ++i) s->parameters[s->free_positions[i]] = s->workspace.parameters[i];
}

double model_objective(proc_context* ctx) {
  model_state* s = model_of(ctx);
  to_full(s);
  model_log_likelihood(ctx, 0);
  return s->log_likelihood == -DBL_MAX ? DBL_MAX : -s->log_likelihood;
}

void model_derivatives(proc_context* ctx) {
  model_state* s = model_of(ctx);
  ++s->derivative_calls;
  to_full(s);
  model_log_likelihood(ctx, 1);
  const int32_t f = s->free_param_count;
  for (int32_t i = 0; i < f; ++i) {
    const int32_t a = s->free_positions[i];
    s->workspace.gradient[i] = s->gradient[a];
    for (int32_t j = 0; j <= i; ++j) s->workspace.hessian[packed_index(i, j)] = s->hessian[pk(a, s->free_positions[j])];
  }
}

}  // namespace

double model_reported_value(const model_state* s, const double* th, int32_t i) {
  const int32_t P = s->model_columns;
  const int32_t cols = P + s->logscale_columns;
  const double* center = s->column_center;
  const double* scale = center + cols;
  auto intercept = [&](int32_t at, int32_t first, int32_t last, bool fixed) {
    double v = th[at];
    if (fixed) return v;
    for (int32_t j = first; j < last; ++j)
      if (s->param_index[j] >= 0) v -= th[j] * center[j] / scale[j];
    return v;
  };
  if (i == 0) {
    double v = intercept(0, 1, P, s->intercept_fixed);
    if (!s->has_logscale && !s->intercept_fixed && s->model_extra_parms > 0) v -= s->pstable_quantile * th[P];
    return v;
  }
  if (i < P) return th[i] / scale[i];
  if (s->has_logscale) {
    if (i == P) return intercept(P, P + 1, cols, s->logscale_intercept_fixed);
    if (i < cols) return th[i] / scale[i];
  }
  return th[i];
}

namespace {

void write_model_iteration_row(proc_context* ctx) {
  model_state* s = model_of(ctx);
  double* row = s->iteration_row;
  row[0] = s->iteration_count++;
  row[1] = s->ridge;
  row[2] = s->log_likelihood;
  for (int32_t i = 0; i < s->param_count; ++i)
    if (s->param_index[i] >= 0) row[3 + i] = model_reported_value(s, s->parameters, i);
  output_add_row(s->iteration_table);
}

int model_convergence_test(proc_context* ctx) {
  model_state* s = model_of(ctx);
  // Nothing more can be learnt once the rows cannot be read back.
  if (s->read_status != 0) return 0;
  if (s->itprint) {
    to_full(s);
    write_model_iteration_row(ctx);
  }
  for (int32_t i = s->free_param_count - 1; i >= 0; --i) {
    const double b = s->workspace.parameters[i], v = s->workspace.saved_parameters[i];
    const double change = std::fabs(b) >= 0.0078125 ? std::fabs(b - v) / std::fabs(b) : std::fabs(b - v);
    if (change > s->converge_criterion) return 1;
  }
  return 0;
}

void define_model_iteration_table(proc_context* ctx, const char* name) {
  model_state* s = model_of(ctx);
  const int32_t attributes[2][2] = {{hostabi::OUT_A_ATTR_336, 0}, {hostabi::OUT_A_ATTR_332, 1}};
  output_object* table = nullptr;
  if (output_create_table_attributes(ctx->output_manager, name, host_text_from_message(0, 200), attributes, 2, &table) <
          0 ||
      table == nullptr)
    return;
  s->iteration_table = table;
  const char* fixed[3] = {"Iter", "Ridge", "Loglike"};
  for (int32_t i = 0; i < 3; ++i) {
    output_column col{};
    col.type = hostabi::OUT_COL_DOUBLE;
    col.name = fixed[i];
    col.buffer = &s->iteration_row[i];
    output_add_column(table, &col);
  }
  for (int32_t i = 0; i < s->param_count; ++i) {
    if (s->param_index[i] < 0) continue;
    output_column col{};
    col.type = hostabi::OUT_COL_DOUBLE;
    char* name = s->param_name_chars + 16 * s->param_index[i];
    std::snprintf(name, 16, "Prm%d", i + 1);
    col.name = name;
    col.column_template = "value";
    col.buffer = &s->iteration_row[3 + i];
    output_add_column(table, &col);
  }
  const char* dyn[1] = {"Title"};
  host_text title[1] = {host_text_from_message(0, 200)};
  output_set_dynamics(table, 1, dyn, title);
  output_end_columns(table);
  output_begin_table(ctx->output_manager, table, "Jx.Durvomatics.Ithist", &s->iteration_handle);
}

}  // namespace

int32_t fit_model(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t P = s->model_columns;
  s->param_count = s->has_logscale ? P + s->logscale_columns - 1 + s->model_extra_parms : P + s->model_extra_parms;
  const int32_t n = s->param_count, m1 = n + 1;
  host_pool* pool = ctx->by_group_pool;
  const uint64_t tri = static_cast<uint64_t>(m1) * (m1 + 1) / 2;
  auto* block = static_cast<double*>(lev_allocate(pool, sizeof(double) * (tri * 3 + 8 * m1)));
  s->param_status = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(m1) + 1));
  s->param_index = static_cast<int32_t*>(lev_allocate(pool, sizeof(int32_t) * m1));
  s->free_positions = static_cast<int32_t*>(lev_allocate(pool, sizeof(int32_t) * m1));
  s->model_param_names = static_cast<host_text*>(lev_allocate(pool, sizeof(host_text) * m1));
  const int64_t work = optim_work_doubles(n, 0, 0, 0) + 8;
  auto* optimizer_work = static_cast<double*>(lev_allocate(pool, sizeof(double) * static_cast<uint64_t>(work + tri + 4 * m1)));
  s->iteration_row = static_cast<double*>(lev_allocate(pool, sizeof(double) * (n + 3)));
  s->param_name_chars = static_cast<char*>(lev_allocate(pool, 16 * static_cast<uint64_t>(m1)));
  if (block == nullptr || s->param_status == nullptr || s->param_index == nullptr || s->free_positions == nullptr ||
      s->model_param_names == nullptr || optimizer_work == nullptr || s->iteration_row == nullptr ||
      s->param_name_chars == nullptr || !link_rows(ctx, s))
    return 1;
  s->hessian = block;
  s->covariance = block + tri;
  s->gradient = block + 2 * tri;
  s->parameters = s->gradient + m1;
  s->estimates = s->parameters + m1;
  s->std_errors = s->estimates + m1;
  s->internal_parameters = s->std_errors + m1;
  double* compact = s->internal_parameters + m1;
  optim_workspace& ws = s->workspace;
  ws = optim_workspace{};
  ws.work = optimizer_work;
  ws.hessian = optimizer_work + work;
  ws.gradient = ws.hessian + tri;
  ws.reduced_step = ws.gradient + m1;
  ws.saved_parameters = ws.reduced_step + m1;
  ws.parameters = compact;
  s->ridge = 0;
  s->derivative_calls = 0;
  s->in_limits = 0;

  model_initial_values(ctx);
  if (s->read_status != 0) return s->read_status;
  int32_t f = 0;
  for (int32_t i = 0; i < n; ++i)
    if (s->param_status[i] == '1') s->free_positions[f++] = i;
  s->free_param_count = f;
  for (int32_t i = 0; i < f; ++i) ws.parameters[i] = s->parameters[s->free_positions[i]];

  optim_settings st{};
  st.n = f;
  st.iteration_limit = s->max_iterations;
  st.halving_only = 1;
  st.tolerance = s->singular_criterion;
  st.ridge_limit = 4096.0;
  st.ridge_start = 0.0625;
  st.ridge_factor = 16.0;
  if (s->itprint) {
    define_model_iteration_table(ctx, "ModIterparms");
    s->iteration_count = 0;
    model_log_likelihood(ctx, 0);
    write_model_iteration_row(ctx);
  }
  if (f > 0) {
    s->optimizer_code = constrained_newton_minimize(ctx, &ws, &st, &s->ridge, model_objective, model_derivatives,
                                                    model_convergence_test);
  } else {
    model_derivatives(ctx);
    s->optimizer_code = 0;
  }
  to_full(s);
  model_log_likelihood(ctx, 0);
  if (s->read_status != 0) return s->read_status;
  if (s->itprint && s->iteration_table != nullptr) {
    output_end_rows(s->iteration_table, 0);
    output_end_table(ctx->output_manager, s->iteration_handle);
  }
  s->converged = s->optimizer_code == 0;
  if (!s->converged) s->lr_limits = 0;
  s->final_log_likelihood = s->log_likelihood;
  return 0;
}

// ---------------------------------------------------------------------------
// Estimates, covariance and convergence

void model_zero_packed_row_column(double* packed, int32_t i, int32_t n) {
  for (int32_t j = 0; j <= i; ++j) packed[packed_index(i, j)] = 0;
  for (int32_t r = i + 1; r < n; ++r) packed[packed_index(r, i)] = 0;
}

double estimate_over_stderr(const double* values, const double* packed, int32_t i) {
  const double d = packed[packed_index(i, i)];
  return d > 0 ? values[i] / std::sqrt(d) : host_missing_value();
}

void write_model_last_gradhess(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t n = s->param_count, P = s->model_columns, cols = P + s->logscale_columns;
  // The gradient and Hessian at the last point, in full order.
  if (model_log_likelihood(ctx, 1) != 0 && s->read_status != 0) return;
  std::memcpy(s->internal_parameters, s->parameters, sizeof(double) * static_cast<size_t>(n));
  // theta = A beta; A by columns (dense; the models here are small).
  auto* A = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * static_cast<uint64_t>(n) * n + 8));
  auto* B = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * static_cast<uint64_t>(n) * n + 8));
  if (A == nullptr || B == nullptr) return;
  const double* center = s->column_center;
  const double* scale = center + cols;
  auto a = [&](int32_t i, int32_t j) -> double& { return A[static_cast<size_t>(i) * n + j]; };
  for (int32_t i = 0; i < n; ++i) a(i, i) = 1.0;
  for (int32_t i = 1; i < P; ++i) {
    a(i, i) = scale[i];
    if (!s->intercept_fixed) a(0, i) = center[i];
  }
  if (!s->has_logscale && !s->intercept_fixed && s->model_extra_parms > 0) a(0, P) = s->pstable_quantile;
  if (s->has_logscale)
    for (int32_t j = P + 1; j < cols; ++j) {
      a(j, j) = scale[j];
      if (!s->logscale_intercept_fixed) a(P, j) = center[j];
    }
  for (int32_t i = 0; i < n; ++i) s->estimates[i] = model_reported_value(s, s->parameters, i);
  // A'g and A'HA.
  double* g = s->gradient;
  double* H = s->hessian;
  for (int32_t j = 0; j < n; ++j) {
    double v = 0;
    for (int32_t i = 0; i < n; ++i) v += a(i, j) * g[i];
    B[j] = v;
  }
  std::memcpy(g, B, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double v = 0;
      for (int32_t k = 0; k < n; ++k) v += H[pk(i, k)] * a(k, j);
      B[static_cast<size_t>(i) * n + j] = v;
    }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double v = 0;
      for (int32_t k = 0; k < n; ++k) v += a(k, i) * B[static_cast<size_t>(k) * n + j];
      s->covariance[pk(i, j)] = v;
    }
  std::memcpy(H, s->covariance, sizeof(double) * static_cast<size_t>(n) * (n + 1) / 2);
  std::memcpy(s->parameters, s->estimates, sizeof(double) * static_cast<size_t>(n));

  if (!s->itprint) return;
  // The last gradient and Hessian of the parameters that are not aliased.
  int32_t t = 0;
  for (int32_t i = 0; i < n; ++i) t += s->param_index[i] >= 0 ? 1 : 0;
  auto* labels = static_cast<host_text*>(lev_allocate(ctx->statement_pool, sizeof(host_text) * (t + 1)));
  auto* cells = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * static_cast<uint64_t>(t) * (t + 1) + 8));
  if (labels == nullptr || cells == nullptr) return;
  labels[0] = host_text_from_message(0, 484);
  for (int32_t i = 0; i < t; ++i) labels[i + 1] = s->model_param_names[i];
  for (int32_t i = 0, r = 0; i < n; ++i) {
    if (s->param_index[i] < 0) continue;
    cells[static_cast<size_t>(r) * (t + 1)] = g[i];
    for (int32_t j = 0, q = 0; j < n; ++j) {
      if (s->param_index[j] < 0) continue;
      cells[static_cast<size_t>(r) * (t + 1) + 1 + q] = H[pk(i, j)];
      ++q;
    }
    ++r;
  }
  out_args args;
  out_args_reset(&args);
  out_args_cstr(&args, hostabi::OUT_A_TEMPLATE, "JX.Durvomatics.GradHess");
  out_args_cstr(&args, hostabi::OUT_A_NAME, "ModLastGradHess");
  out_args_pointer(&args, hostabi::OUT_A_ARRAY, 7, cells);
  out_args_i32(&args, hostabi::OUT_A_ROWS, t);
  out_args_i32(&args, hostabi::OUT_A_COLUMNS, t + 1);
  out_args_cstr(&args, hostabi::OUT_A_STORAGE, "fb");
  out_args_pointer(&args, hostabi::OUT_A_COLUMN_LABELS, 67, labels);
  out_args_pointer(&args, hostabi::OUT_A_ROW_LABELS, 67, labels + 1);
  out_args_text(&args, hostabi::OUT_A_TITLE, host_text_from_message(0, 485));
  output_call(ctx->output_manager, hostabi::OUT_WRITE_MATRIX, &args);
}

void write_model_convergence_status(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t n = s->param_count, P = s->model_columns;
  double* H = s->hessian;  // order n, reported; augmented below in the covariance array
  double* M = s->covariance;
  const int32_t order = n + 1;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) M[packed_index(i, j)] = H[pk(i, j)];
  for (int32_t j = 0; j < n; ++j) M[packed_index(n, j)] = s->gradient[j];
  M[packed_index(n, n)] = 0;
  auto* own = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(order) + 1));
  auto* work = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (order + 1)));
  auto* tol = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (order + 1)));
  if (own == nullptr || work == nullptr || tol == nullptr) return;
  for (int32_t j = 0; j < order; ++j) own[j] = '0';
  for (int32_t j = 0; j < n; ++j) {
    const double d = M[packed_index(j, j)];
    tol[j] = d > 0 ? d * s->singular_criterion : 1.0;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (s->param_status[j] != '1') continue;
    host_sweep_pivot(M, j, order, own, work, tol[j]);
    if (own[j] == '0') M[packed_index(j, j)] = 0;
  }
  for (int32_t j = 0; j < n; ++j)
    if (s->param_status[j] == 'C' && !(M[packed_index(j, j)] > tol[j])) M[packed_index(j, j)] = 0;
  const double corner = M[packed_index(n, n)];
  const double ll = s->log_likelihood;
  const double rho = -corner / (ll != 0 ? std::fabs(ll) : 1.0);

  int32_t status = 3;
  host_text reason = nullptr;
  // Past the first few groups of a step a fit that did not converge is counted, not logged.
  const bool warn = (s->optimizer_code == 0 && !(rho > s->gradient_criterion)) || fit_warnings_wanted(ctx, -1, 0);
  switch (s->optimizer_code) {
    case 0:
      if (rho > s->gradient_criterion) {
        status = 2;
        if (warn) host_log_message(510, 730, rho, s->gradient_criterion);
        reason = host_text_from_message_fmt(510, 730, rho, s->gradient_criterion);
      } else {
        status = 0;
        host_log_message(510, 725);
        reason = host_text_from_message(0, 710);
      }
      break;
    case 1:
      status = 2;
      if (warn) host_log_message(510, 60, s->max_iterations);
      reason = host_text_from_message_fmt(510, 60, s->max_iterations);
      break;
    case 3:
      status = 1;
      if (warn) host_log_message(510, 61, s->ridge);
      reason = host_text_from_message_fmt(510, 61, s->ridge);
      break;
    case 4:
      status = 1;
      if (warn) host_log_message(510, 62);
      reason = host_text_from_message(0, 62);
      break;
    case 5:
      status = 3;
      reason = host_text_from_message(0, 64);
      break;
    default:
      status = 3;
      reason = host_text_from_message(0, 63);
      break;
  }
  if (!s->converged && warn) host_log_message(510, 65);
  s->convergence_status = status;

  output_object* table = nullptr;
  const int32_t attributes[1][2] = {{hostabi::OUT_A_ATTR_333, 1}};
  if (output_create_table_attributes(ctx->output_manager, "MConvergenceStatus", host_text_from_message(0, 740),
                                     attributes, 1, &table) >= 0 &&
      table != nullptr) {
    host_text reason_cell = reason;
    output_column a{};
    a.type = hostabi::OUT_COL_I32;
    a.name = "Status";
    a.buffer = &status;
    output_add_column(table, &a);
    output_column b{};
    b.type = hostabi::OUT_COL_TEXT;
    b.name = "Reason";
    b.buffer = &reason_cell;
    output_add_column(table, &b);
    output_end_columns(table);
    output_object* handle = nullptr;
    if (output_begin_table(ctx->output_manager, table, "JX.Durvomatics.ConvergenceStatus", &handle) >= 0) {
      output_add_row(table);
      output_end_rows(table, 0);
      output_end_table(ctx->output_manager, handle);
    }
  }

  // Score statistics of fixed parameters.
  s->score_table = 0;
  const double missing = host_missing_value();
  if (s->intercept_fixed) {
    const double d = M[packed_index(0, 0)];
    s->intercept_score = d > 0 ? s->gradient[0] / std::sqrt(d) : missing;
    s->score_table = 1;
  }
  if (!s->has_logscale && s->scale_fixed && s->model_extra_parms > 0) {
    s->scale_score = estimate_over_stderr(s->gradient, M, P);
    s->score_table = 1;
  }
  const int32_t shape_at = s->has_logscale ? P + s->logscale_columns : P + 1;
  if (s->shape_fixed && s->model_extra_parms > 1 && shape_at < n) {
    s->shape_score = estimate_over_stderr(s->gradient, M, shape_at);
    s->score_table = 1;
  }
  if (s->has_logscale && s->logscale_intercept_fixed) {
    s->logscale_intercept_score = estimate_over_stderr(s->gradient, M, P);
    s->score_table = 1;
  }
  // Standard errors; the covariance replaces the Hessian.
  for (int32_t j = 0; j < n; ++j) {
    const double d = M[packed_index(j, j)];
    if (s->param_status[j] == '1' && d > 0) {
      s->std_errors[j] = std::sqrt(d);
    } else {
      s->std_errors[j] = 0;
      model_zero_packed_row_column(M, j, order);
    }
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) H[packed_index(i, j)] = M[packed_index(i, j)];
  std::memcpy(s->covariance, H, sizeof(double) * static_cast<size_t>(n) * (n + 1) / 2);
}
