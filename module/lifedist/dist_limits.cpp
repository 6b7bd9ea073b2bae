// Percentiles and survival probabilities of a fitted distribution with Wald
// limits from the covariance, and likelihood-ratio limits of the parameters
// and percentiles from the profile likelihood.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/fit_warnings.h"
#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/dist_fit.h"
#include "lifedist/std_quantiles.h"
#include "lifedist/loglik.h"
#include "numerics/normal.h"
#include "numerics/packed_matrix.h"
#include "numerics/profile_limits.h"

namespace {

// Beyond these bounds exp overflows a double or falls below its normal range.
constexpr double kMaxExponent = 709.782712893384;
constexpr double kMinExponent = -708.3964185;
// Probabilities closer than this to 0 or 1 get no percentile limits; the same floor is the
// smallest scale accepted for survival estimates.
constexpr double kProbabilityFloor = 1.110223024625157e-13;
constexpr double kLn10 = 2.302585092994046;

// About 1.96 for alpha 0.05, since half of alpha goes to each tail.
double critical_value(const proc_context* ctx) { return normal_quantile(1 - ctx->alpha / 2); }

// The survival function of the standardized distribution.
bool std_survival(int32_t code, double w, double* out) {
  // The three forms are the normal, the smallest extreme value and the logistic. An unlisted code
  // returns false and leaves the output untouched, so callers must test the result or preset the
  // value.
  switch (code) {
    case 0:
    case 1:
    case 11:
      *out = 1 - normal_cdf(w);
      return true;
    // At w = 0 the survival is exp(-1), about 0.368. The cap returns 0 before exp(w) could
    // overflow.
    case 2:
    case 3:
    case 4:
      *out = w > kMaxExponent ? 0 : std::exp(-std::exp(w));
      return true;
    // Both forms are equal; the sign of w picks the one whose exponent is not positive, so exp
    // cannot overflow.
    case 6:
    case 7:
      *out = w > 0 ? std::exp(-w) / (std::exp(-w) + 1) : 1 / (std::exp(w) + 1);
      return true;
    default:
      return false;
  }
}

// Index range of the percent list: the drawn part and one entry beyond each end.
void percent_range(const proc_context* ctx, int32_t* first, int32_t* last) {
  // An empty list gives 0 and -1, so the callers' loops do not run. With 20 percents, shown 5 to
  // 12 and estimated 4 to 10, the range is 3 to 13.
  const int32_t n = ctx->axes.percent_count;
  *first = 0;
  *last = n - 1;
  if (const plot_layout* l = ctx->plot_layout_record) {
    const int32_t a = l->first_shown_percent < l->first_estimate_percent ? l->first_shown_percent
                                                                          : l->first_estimate_percent;
    const int32_t b = l->last_shown_percent > l->last_estimate_percent ? l->last_shown_percent
                                                                       : l->last_estimate_percent;
    *first = a - 1 < 0 ? 0 : a - 1;
    *last = b + 1 > n - 1 ? n - 1 : b + 1;
  }
}

double on_lifetime_scale(const proc_context* ctx, double x, double missing) {
  // The self-comparison fails for NaN alone; the functions below recognise a missing result the
  // same way.
  if (!(x == x)) return missing;
  if (!ctx->log_natural && !ctx->log_base10) return x;
  // Both logs go through the natural exponent, so one range check serves them: a base-10 value of
  // 3 becomes 6.908 and then 1000.
  const double e = ctx->log_base10 ? x * kLn10 : x;
  return e > kMaxExponent || !(e > kMinExponent) ? missing : std::exp(e);
}

double lr_objective(proc_context* ctx, int* fail) {
  const double v = dist_lr_objective_callback(ctx);
  // DBL_MAX is the callback's mark for a point without a likelihood; fail passes that on to the
  // solver.
  if (v == DBL_MAX) *fail = 1;
  return v;
}
int lr_derivatives(proc_context* ctx) { return dist_lr_derivatives_callback(ctx); }
void lr_report(proc_context* ctx) { dist_lr_iteration_callback(ctx); }

// One profile search for c'(x_p, sigma); the two limits found into found
// (missing when not found). Returns the solver's status.
int32_t profile_search(proc_context* ctx, const double* c, double* found) {
  dist_fit_state& f = ctx->fit;
  dist_analysis_state& a = ctx->analysis;
  profile_limits_request* req = a.lr_request;
  const int32_t npar = f.count;
  double* trial = f.parameters;
  double* base = req->base;
  double* coef = req->coefficients;
  // The search restarts from the estimate, with the coefficients given in (x_p, sigma) order.
  for (int32_t i = 0; i < npar; ++i) {
    trial[i] = a.lr_start[i];
    coef[i] = c[i];
  }
  // The request covers free_count parameters, so start point and coefficients are both permuted to
  // put the free ones first; permuting one alone would pair them wrongly.
  if (f.free_count != npar) {
    reorder_by_mask_packed(trial, f.status, npar, nullptr);
    reorder_by_mask_packed(coef, f.status, npar, nullptr);
  }
  for (int32_t i = 0; i < npar; ++i) base[i] = trial[i];
  f.kept_pass.valid = 0;
  a.iteration_counter = 0;
  // This is the request's evaluation counter; while it is 0 the iteration callback restarts its
  // row numbers.
  a.lr_counter = 0;
  const int st = profile_likelihood_limits(ctx, req, lr_objective, lr_derivatives,
                                           req->report ? lr_report : nullptr, nullptr);
  if (st == 1) host_report_no_memory(0);
  const double missing = host_missing_value();
  // Status 1 is handled as lack of memory and its results are not read. With other codes a limit
  // that was not found shows up as NaN.
  found[0] = st == 1 ? missing : req->first_result[0];
  found[1] = st == 1 ? missing : req->second_result[0];
  // The solver bounds c'theta over the free parameters only; the fixed ones
  // (the exponential's scale, a given SHAPE= or SCALE=) add their share.
  double fixed_part = 0;
  for (int32_t i = 0; i < npar; ++i)
    if (f.status[i] != '1') fixed_part += c[i] * a.lr_start[i];
  // A missing limit stays missing. With a fixed scale of 1 and c = (1, -2), the limits found are
  // lowered by 2.
  for (int k = 0; k < 2; ++k)
    if (found[k] == found[k]) found[k] += fixed_part;
  // The searches leave the trial point anywhere: back to the estimate.
  for (int32_t i = 0; i < npar; ++i) trial[i] = a.lr_start[i];
  if (f.free_count != npar) reorder_by_mask_packed(trial, f.status, npar, nullptr);
  return st;
}

void begin_lr_table(proc_context* ctx, analysis_table slot) {
  dist_analysis_state& a = ctx->analysis;
  // Cleared first, because a non-null lr_table is what tells the iteration callback and
  // end_lr_table that a table is open.
  a.lr_table = a.lr_handle = nullptr;
  if (!ctx->flags.itprint || a.tables[slot].object == nullptr || ctx->output_manager == nullptr) return;
  if (output_begin_table(ctx->output_manager, a.tables[slot].object, "Jx.Durvomatics.Ithist", &a.lr_handle) == 0)
    a.lr_table = a.tables[slot].object;
}

void end_lr_table(proc_context* ctx) {
  dist_analysis_state& a = ctx->analysis;
  if (a.lr_table == nullptr) return;
  // The last group ends the rows with 0; with more groups to come 1 is passed instead.
  if (!a.more_groups)
    output_end_rows(a.lr_table, 0);
  else if (a.has_groups)
    output_end_rows(a.lr_table, 1);
  output_end_table(ctx->output_manager, a.lr_handle);
  a.lr_table = a.lr_handle = nullptr;
}

void set_row_label(proc_context* ctx, host_text text) {
  // Blanks first, so a shorter label leaves nothing of the previous one. At most 40 characters are
  // copied and no terminator is added.
  std::memset(ctx->row_label, ' ', sizeof ctx->row_label);
  const char* chars = nullptr;
  const int32_t n = host_text_chars(text, &chars);
  if (n > 0 && chars != nullptr)
    std::memcpy(ctx->row_label, chars, static_cast<size_t>(n < 40 ? n : 40));
}

}  // namespace

void fitted_quantile(proc_context* ctx, double p, double* out) {
  // Location 5, scale 0.5 and a standard quantile of -2 give 4, still in logs if the analysis is.
  // A quantile that does not exist gives missing.
  const double z = fitted_std_quantile(ctx->dist_code, p);
  const double* e = ctx->analysis.estimates.estimates;
  *out = z == z && e != nullptr ? e[0] + e[1] * z : host_missing_value();
}

// Fills the point values around which compute_percentiles_and_lr_limits builds its limits, so it
// has to run first for a group. Survival at the requested times gets value and limits in one go.
void compute_group_percentiles(proc_context* ctx, group_record* g) {
  dist_group_fit* r = g->dist_fit;
  if (r == nullptr) return;
  const double missing = host_missing_value();
  int32_t first = 0, last = -1;
  percent_range(ctx, &first, &last);
  for (int32_t i = first; i <= last; ++i) {
    const double p = ctx->axes.percents[i] / 100;
    double v = missing;
    // Percents are divided by 100 above; 0 and 100 fail this test and stay missing.
    if (p > 0 && p < 1) fitted_quantile(ctx, p, &v);
    r->percentile_points[i].value = v;
  }
  for (int32_t i = 0; i < r->user_percent_count; ++i) {
    const double p = ctx->analysis.user_percents[i] / 100;
    double v = missing;
    if (p > 0 && p < 1) fitted_quantile(ctx, p, &v);
    r->user_percentile_points[i].value = v;
  }
  for (int32_t i = 0; i < r->survival_time_count; ++i) {
    double t = ctx->axes.survival_times[i];
    // The threshold is taken off before the lookup: a time of 120 with threshold 20 is evaluated
    // at 100.
    if (ctx->threshold_in_force && t == t) t -= ctx->threshold;
    survival_estimate_with_limits(ctx, g, t, &r->survival_time_points[i]);
  }
}

void percentile_estimate_with_limits(proc_context* ctx, double p, curve_point* point) {
  const double missing = host_missing_value();
  // Just the limits are set to missing; value and std_err keep what they had. NaN needs its own
  // test because the comparisons are false for it.
  if (!(p == p) || p < kProbabilityFloor || 1 - p < kProbabilityFloor) {
    point->upper = point->lower = missing;
    return;
  }
  // The percentile is location + z·scale, so its variance is the quadratic form of (1, z) in the
  // covariance. With z = -2, variances 0.01 and 0.02 and covariance 0 it is 0.09: standard error
  // 0.3 and, at 1.96, a half-width of 0.588.
  const double x[2] = {1, fitted_std_quantile(ctx->dist_code, p)};
  double var = 0, work[2];
  packed_quadratic_form(x, 2, ctx->analysis.estimates.covariance, 1, &var, work, 0);
  point->std_err = var < 0 ? missing : std::sqrt(var);
  // Needs point->value already set. A variance of 0 puts both limits on the value itself.
  if (var > 0) {
    const double m = critical_value(ctx) * point->std_err;
    point->lower = point->value - m;
    point->upper = point->value + m;
  } else {
    point->lower = point->upper = point->value;
  }
}

void survival_estimate_with_limits(proc_context* ctx, group_record* g, double t, curve_point* point) {
  const double missing = host_missing_value();
  if (!(t == t)) {
    point->upper = point->lower = missing;
    return;
  }
  // The group's own stored fit is preferred; the analysis estimates serve when the group has none.
  const fit_estimates& e = g->dist_fit != nullptr ? g->dist_fit->estimates : ctx->analysis.estimates;
  // On a log scale a time of 0 becomes minus infinity, which is handled below, and a negative time
  // becomes NaN and ends as missing.
  const double x = ctx->log_natural ? std::log(t) : ctx->log_base10 ? std::log10(t) : t;
  const double mu = e.estimates[0], sigma = e.estimates[1];
  if (!(mu == mu) || !(sigma == sigma) || sigma < kProbabilityFloor || !(x == x)) {
    point->value = point->upper = point->lower = missing;
    return;
  }
  if (x == -HUGE_VAL && std_survival(ctx->dist_code, x, &point->value)) {
    // A lifetime of 0 on a log scale: every unit survives it, whatever the fit.
    point->lower = point->upper = point->value;
    return;
  }
  const double* V = e.covariance;
  const double w = (x - mu) / sigma;
  // Delta method: q / sigma² approximates the variance of w, because w changes by -1/sigma with
  // the location and by -w/sigma with the scale.
  const double q = V[packed_index(0, 0)] + 2 * w * V[packed_index(1, 0)] + w * w * V[packed_index(1, 1)];
  const double se = q > 0 ? std::sqrt(q) / sigma : 0;
  const double m = critical_value(ctx) * se;
  double s = 0, lo = 0, hi = 0;
  if (!std_survival(ctx->dist_code, w, &s)) return;
  // Survival falls as w grows, so adding the margin gives the lower limit. In the extreme value
  // form w = 0 and m = 0.5 give a survival of 0.368 with limits 0.192 and 0.545. Working on w
  // keeps the limits between 0 and 1.
  std_survival(ctx->dist_code, w + m, &lo);
  std_survival(ctx->dist_code, w - m, &hi);
  point->value = s;
  point->lower = lo;
  point->upper = hi;
}

double dist_lr_objective_callback(proc_context* ctx) {
  location_scale_log_likelihood(ctx, 0);
  const double ll = ctx->fit.log_likelihood;
  return ll == -DBL_MAX || !(ll == ll) ? DBL_MAX : -ll;
}

int32_t dist_lr_derivatives_callback(proc_context* ctx) {
  // Raised for this evaluation and lowered straight after, so that later evaluations do not run in
  // limits mode.
  ctx->fit.in_limits = 1;
  const int32_t st = location_scale_log_likelihood(ctx, 1);
  ctx->fit.in_limits = 0;
  // A likelihood that cannot be evaluated is reported as failure even if the derivative pass
  // returned 0.
  return ctx->fit.log_likelihood == -DBL_MAX ? 1 : st;
}

void dist_lr_iteration_callback(proc_context* ctx) {
  dist_analysis_state& a = ctx->analysis;
  // A counter at 0 marks the start of a search, so its rows are numbered from 0 again.
  if (a.lr_request != nullptr && a.lr_request->evaluation_counter != nullptr &&
      *a.lr_request->evaluation_counter == 0)
    a.iteration_counter = 0;
  write_dist_iteration_row(ctx);
  if (a.lr_table != nullptr) output_add_row(a.lr_table);
}

void compute_percentiles_and_lr_limits(proc_context* ctx, group_record* g) {
  dist_analysis_state& a = ctx->analysis;
  dist_group_fit* r = g->dist_fit;
  if (r == nullptr) return;
  const double missing = host_missing_value();
  const double z = critical_value(ctx);
  // The profile search is measured from the maximum, so without convergence the tables are
  // retitled and both flags dropped. The early return further down then leaves the Wald limits in
  // place.
  if ((ctx->flags.lrcl || ctx->flags.lrclper) && !a.converged) {
    if (fit_warnings_wanted(ctx, ctx->analysis_index, a.has_groups ? a.group_number : 0)) host_log_message(510, 565);
    retitle_for_wald_limits(ctx);
    ctx->flags.lrcl = ctx->flags.lrclper = 0;
  }
  const double mu = a.estimates.estimates[0], sigma = a.estimates.estimates[1];
  const double se_mu = a.estimates.std_errors[0], se_sigma = a.estimates.std_errors[1];
  a.wald_location[0] = mu - z * se_mu;
  a.wald_location[1] = mu + z * se_mu;
  // Scale limits are symmetric on the log scale, which keeps them positive: scale 2, standard
  // error 0.2 and z = 1.96 give a factor of 1.2165, hence 1.644 and 2.433. A scale near 0, or an
  // exponent that would overflow, gives a factor of 1 and both limits equal the scale.
  const double l = sigma > 1.110223024625157e-16 ? z * se_sigma / sigma : 0;
  const double fct = l >= kMaxExponent ? 1 : std::exp(l);
  a.wald_scale[0] = fct <= 1 ? sigma * fct : sigma / fct;
  a.wald_scale[1] = fct <= 1 ? sigma / fct : sigma * fct;

  int32_t first = 0, last = -1;
  // The same range as in compute_group_percentiles, so limits are put around points whose values
  // are filled in.
  percent_range(ctx, &first, &last);
  for (int32_t i = first; i <= last; ++i)
    percentile_estimate_with_limits(ctx, ctx->axes.percents[i] / 100, &r->percentile_points[i]);
  for (int32_t i = 0; i < r->user_percent_count; ++i)
    percentile_estimate_with_limits(ctx, a.user_percents[i] / 100, &r->user_percentile_points[i]);
  for (int32_t i = first; i <= last; ++i) {
    const double t = on_lifetime_scale(ctx, r->percentile_points[i].value, missing);
    curve_point& s = r->survival_points[i];
    survival_estimate_with_limits(ctx, g, t, &s);
    s.abscissa = t;
    // Set after the call, which writes value too. By definition the survival at a percentile's
    // lifetime is one minus its probability, so the rounding of the way through logs is kept out.
    s.value = 1 - ctx->axes.percents[i] / 100;
  }

  if (!ctx->flags.lrcl && !ctx->flags.lrclper) return;
  dist_fit_state& f = ctx->fit;
  const int32_t npar = f.count;
  host_pool* pool = ctx->analysis_pool != nullptr ? ctx->analysis_pool : ctx->statement_pool;
  auto* req = static_cast<profile_limits_request*>(pool_allocate(pool, 112, 0));
  // Two result arrays of npar + 1 doubles share one block; for npar 2 that is 6, the second
  // starting at index 3.
  auto* results = static_cast<double*>(pool_allocate(pool, sizeof(double) * 2 * (npar + 1), 0));
  if (req == nullptr || results == nullptr) {
    host_report_no_memory(req == nullptr ? 112 : sizeof(double) * 2 * (npar + 1));
    host_end_step(1016, 0);
    return;
  }
  // The request is allocated and cleared as 112 bytes; a structure grown past that stops the build
  // here.
  static_assert(sizeof(profile_limits_request) <= 112);
  std::memset(req, 0, 112);
  a.lr_request = req;
  req->report = ctx->flags.itprint;
  req->n = static_cast<uint32_t>(f.free_count);
  req->iteration_limit = ctx->criteria.maxiter > 0 ? ctx->criteria.maxiter : 50;
  req->evaluation_counter = &a.lr_counter;
  req->trial = f.parameters;
  req->base = a.lr_base;
  req->coefficients = a.lr_coefficients;
  // The search is given the fit's own gradient and Hessian arrays, so afterwards they need not
  // describe the estimate; whatever needs them must read them earlier.
  req->gradient = f.gradient;
  req->hessian = f.hessian;
  req->first_result = results;
  req->second_result = results + npar + 1;
  req->singularity_tolerance = ctx->criteria.singular;
  req->convergence_tolerance = ctx->criteria.converge;
  // The negative log-likelihood at the fitted maximum is the level the profile is compared with,
  // so the fit must have stored it in the group.
  req->objective_minimum = -g->log_likelihood;
  req->alpha = ctx->alpha;
  // The fit ended by turning its first parameter into the location; here the percentile form is
  // rebuilt for the search. Location 4, scale 0.5 and offset -2 give 3.
  const double zp = g->percentile_offset;
  a.lr_start[0] = mu + zp * sigma;  // x_p, the fit's own first parameter
  a.lr_start[1] = sigma;

  if (ctx->flags.lrcl) {
    begin_lr_table(ctx, TABLE_ITER_LR_PARM);
    for (int32_t i = 0; i < npar; ++i) {
      const double est = a.estimates.estimates[i];
      // A fixed parameter keeps its estimate as both limits; for a free one they are replaced
      // below.
      a.lr_limits[i][0] = a.lr_limits[i][1] = est;
      if (f.status[i] != '1') continue;
      if (ctx->flags.itprint)
        set_row_label(ctx, host_text_from_chars(ctx->distribution.parameter_label[i], kParameterLabelWidth));
      double c[2] = {0, 0};
      // In the search's variables the location is x_p - zp·scale, hence (1, -zp), while the scale
      // is simply (0, 1).
      if (i == 0) {
        c[0] = 1;
        c[1] = -zp;
      } else {
        c[i] = 1;
      }
      double found[2];
      profile_search(ctx, c, found);
      a.lr_limits[i][0] = a.lr_limits[i][1] = missing;
      // The side is assigned by comparison with the estimate, not by the order of the results; a
      // side without a result stays missing.
      for (double v : found)
        if (v == v) a.lr_limits[i][v > est ? 1 : 0] = v;
    }
    end_lr_table(ctx);
  }
  if (ctx->flags.lrclper) {
    begin_lr_table(ctx, TABLE_ITER_LR_PER);
    for (int32_t i = first; i <= last; ++i) {
      const double pct = ctx->axes.percents[i];
      if (ctx->flags.itprint) set_row_label(ctx, host_text_from_message_fmt(510, 209, pct));
      curve_point& pt = r->percentile_points[i];
      const double zq = fitted_std_quantile(ctx->dist_code, pct / 100);
      // The Wald limits set earlier are discarded, so a failed search shows missing and not a
      // limit of the other kind. User percentiles and survival points keep theirs.
      pt.lower = pt.upper = missing;
      if (!(zq == zq)) continue;
      // location + zq·scale equals x_p + (zq - zp)·scale: with zp = -2 and zq = 1 the coefficient
      // is 3.
      const double c[2] = {1, zq - zp};
      double found[2];
      profile_search(ctx, c, found);
      const bool a0 = found[0] == found[0], a1 = found[1] == found[1];
      // With both limits found their order decides; with one, its position relative to the
      // estimate does, and the other stays missing.
      if (a0 && a1) {
        pt.lower = std::fmin(found[0], found[1]);
        pt.upper = std::fmax(found[0], found[1]);
      } else {
        for (int k = 0; k < 2; ++k)
          if (found[k] == found[k]) (found[k] > pt.value ? pt.upper : pt.lower) = found[k];
      }
    }
    end_lr_table(ctx);
  }
}
