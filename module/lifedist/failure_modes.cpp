// Failure modes combined: each mode fitted with the others' failures taken as
// censored, and the combined distribution F = 1 - prod S_i with delta-method
// limits on the logit scale.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "frame/output_writer.h"
#include "lifedist/analysis_driver.h"
#include "lifedist/nonparametric.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/dist_fit.h"
#include "lifedist/std_quantiles.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "util/text.h"

namespace {


// Fits a lifetime distribution to one group, once per failure mode when modes are combined, and
// turns the per-mode results into a single failure probability. fit_group_with_failure_modes
// drives it: for each mode it sets ctx->fit.current_mode, gets starting values from
// plotting_positions_ls_sums, runs the fit and copies the estimates into arrays on ctx->driver.
// combined_cdf_with_limits reads those arrays, so the table and curve writers work only after the
// mode loop has filled them. The no_confidence flag is shared through the driver and can be raised
// in the middle of a table or curve.
bool combine_modes(const proc_context* ctx) {
  return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE;
}

struct mode_columns {
  int32_t censor = -1, freq = -1, mode = -1;
};

// Column 0 holds the response, and each optional column takes the next index only if it is
// present. With censoring and modes but no frequency, censor is 1, mode is 2 and freq stays -1.
// The order must match the stored rows and columns_for in the likelihood code.
mode_columns mode_columns_of(const proc_context* ctx) {
  mode_columns c;
  int32_t k = 1;
  if (ctx->response_form == RESPONSE_CENSORED) c.censor = k++;
  if (ctx->freq_count > 0) c.freq = k++;
  if (combine_modes(ctx)) c.mode = k++;
  return c;
}

}  // namespace

// Prepares one group for fitting the current mode: failure counts, data range and starting or
// final parameters. Returns nonzero when the mode cannot be fitted, which the caller takes as a
// reason to leave it out. Adjusted ranks and the product-limit curve build up row by row, so the
// rows must be stored in ascending order of the response.
int32_t plotting_positions_ls_sums(proc_context* ctx, group_record* g) {
  const mode_columns col = mode_columns_of(ctx);
  const int32_t mode = ctx->fit.current_mode;
  const int32_t fit = ctx->fit_method_code;
  const bool ls_position = fit == FIT_LSYX || fit == FIT_LSXY;
  const bool readout = ctx->response_form == RESPONSE_READOUT;
  plotting_position_fn ppos =
      ctx->distribution.plotting_position != nullptr ? ctx->distribution.plotting_position : ppos_modified_kaplan_meier;
  std_quantile_fn quantile = ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_std_quantile;
  const double N = g->total_frequency;
  const bool nelson = ppos == ppos_nelson_aalen;

  // Two passes over the same positions: the means first, then the centred sums.
  ls_sums s{};
  double Q = 0, X = 0, r = 0, c = 0, W = 0, x0 = 0;
  bool first = true, overflow = false;
  const double sigma_fixed = ctx->parameters.value[1];
  for (int pass = 0; pass < 2; ++pass) {
    // Running state restarts in each pass so that both passes see identical positions. The
    // plotting-position state starts at 0 for Nelson-Aalen, which accumulates a sum, and at 1
    // otherwise.
    double S = 1, F = 0, G = 0, se = 0, K = 0, j = 0, delta = 1, n = N, state = nelson ? 0.0 : 1.0;
    const double xbar = r > 0 ? X / r : 0, qbar = r > 0 ? Q / r : 0;
    const int32_t st = for_each_group_row(ctx, g, [&](const double* row) {
      const double x = row[0];
      const double f = col.freq >= 0 ? row[col.freq] : 1.0;
      const bool censored = col.censor >= 0 && static_cast<int64_t>(row[col.censor]) != 0;
      // A failure from another mode counts as censored here: it leaves the risk set without taking
      // a plotting position.
      const bool failure = !censored && (col.mode < 0 || static_cast<int32_t>(row[col.mode]) == mode);
      // Range and Weibayes sums wait for the second pass so that no row enters them twice.
      if (pass == 1) {
        if (x < g->data_range[0]) g->data_range[0] = x;
        if (x > g->data_range[1]) g->data_range[1] = x;
        if (fit == FIT_WEIBAYES) {
          if (first) x0 = x;
          first = false;
          // Exponentials are taken relative to the first response x0, which keeps them small; x0
          // is added back when the location is formed. The negated comparison also catches NaN.
          const double e = (x - x0) / sigma_fixed;
          if (!(e <= kExpLimit)) overflow = true;
          else W += f * std::exp(e);
        }
      }
      if (!failure) {
        if (pass == 0) c += f;
        // Rank increment for the failures that follow, computed before the censored units leave n.
        // With N = 5, one failure and then one censored unit, j = 1 and n = 4, so delta = (6 - 1)
        // / 4 = 1.25 and the next failure gets rank 2.25 instead of 2.
        delta = (N + 1 - j) / n;
        n -= f;
        return;
      }
      const double before = S;
      j += f * delta;
      const double p = ppos(n, j, N, &state, f);
      product_limit_step(N, n, &S, &F, &G, &se, &K, f);
      // Outside the least-squares methods the position is the middle of the survival step: a drop
      // from 1 to 0.75 gives 1 - 0.875 = 0.125.
      const double q_ls = ls_position ? p : 1 - (before + S) / 2;
      n -= f;
      // A position of 0 or 1 has no finite quantile, so the row stays out of the line sums but
      // still counts as a failure.
      if (!(q_ls > 0 && q_ls < 1)) {
        if (pass == 0) r += f;
        return;
      }
      const double q = quantile(q_ls);
      if (pass == 0) {
        Q += f * q;
        X += f * x;
        r += f;
      } else {
        s.n += f;
        s.sxx += f * (x - xbar) * (x - xbar);
        s.sxq += f * (x - xbar) * (q - qbar);
        s.sqq += f * (q - qbar) * (q - qbar);
      }
    });
    if (st != 0) return st;
    // c holds the frequency of everything that is not a failure of this mode, so c == N means the
    // mode has nothing to fit. Weibayes and fixed-parameter fits can go on without failures.
    if (pass == 0 && (fit == FIT_MLE || fit == FIT_LSYX || fit == FIT_LSXY) && !readout && c == N) {
      warn_group_not_fitted(ctx, false);
      return 1;
    }
    s.xbar = xbar;
    s.qbar = qbar;
  }
  if (overflow) {
    host_log_message(510, 903);
    return 1;
  }
  // The likelihood reads exact_failures as the multiplier of log(sigma), so this count must belong
  // to the mode about to be fitted.
  g->failure_frequency = r;
  g->exact_failures = r;
  double chi = 0;
  // The degrees of freedom are 2r + 2, so even zero failures leave 2 and the location stays
  // defined.
  if (fit == FIT_WEIBAYES) chisq_quantile(ctx->weibayes_confidence, 2 * r + 2, &chi);
  double L = g->data_mean, S = g->data_std, R = host_missing_value();
  if (fit == FIT_WEIBAYES) {
    S = sigma_fixed;
    L = S * (x0 / S + std::log(2 * W / chi));
  } else if (fit == FIT_ALL_FIXED) {
    L = ctx->parameters.value[0];
    S = ctx->parameters.value[1];
  } else if (s.n >= 1) {
    // A failed line is fatal only when the line is itself the requested fit. Otherwise it merely
    // supplies starting values, and the data mean and standard deviation replace it.
    if (least_squares_line(ctx, s, fit == FIT_LSXY, &L, &S, &R) != 0) {
      if (fit == FIT_LSXY || fit == FIT_LSYX) {
        g->np_estimates = 0;
        host_log_message(510, 524);
        return 1;
      }
      L = g->data_mean;
      S = g->data_std;
    }
  }
  g->parameters[0] = L;
  g->parameters[1] = S;
  g->outcome.r_square = R;
  if (fit == FIT_MLE) {
    // Parameters given by the user override the computed start before percentile_start runs.
    for (int32_t i = 0; i < 2; ++i)
      if (ctx->parameters.given[i]) g->parameters[i] = ctx->parameters.value[i];
    percentile_start(ctx, g);
  }
  return 0;
}

// Evaluates F at x on the model scale, already logged and shifted where that applies. Inactive
// modes contribute a factor of 1. When no_confidence is set, lower and upper are left untouched,
// so callers must prepare them.
int32_t combined_cdf_with_limits(proc_context* ctx, double x, curve_point* out) {
  analysis_driver_state& d = ctx->driver;
  const double z = normal_quantile(1 - ctx->alpha / 2);
  double S = 1, V = 0;
  family_value_fn value = ctx->distribution.family_value != nullptr ? ctx->distribution.family_value : ctx->fit.family_value;
  if (value == nullptr) return 1;
  for (int32_t i = 0; i < d.mode_count; ++i) {
    if (!d.mode_active[i]) continue;
    const double mu = d.mode_location[i], sigma = d.mode_scale[i];
    const double w = (x - mu) / sigma;
    const double zz[2] = {w, 0};
    double neg_log_s = 0;
    if (value(-1, zz, nullptr, &neg_log_s) != 0) return 1;
    S *= std::exp(-neg_log_s);
    if (d.no_confidence) continue;
    double neg_log_f = 0;
    if (value(0, zz, nullptr, &neg_log_f) != 0) return 1;
    // The difference of the two negative logs is the log of density over survival, so its
    // exponential is the hazard on the standardized scale. If it would overflow, limits are
    // switched off and stay off for later calls until a caller resets the flag, while the survival
    // product continues.
    const double e = neg_log_s - neg_log_f;
    if (e >= kExpLimit) {
      host_log_message(510, 573);
      d.no_confidence = 1;
      continue;
    }
    const double h = std::exp(e);
    const double* c = d.mode_covariance + 3 * i;
    // Adds the variance of this mode's log survival, whose derivatives are h / sigma for location
    // and h * w / sigma for scale. c holds var(location), the covariance and var(scale). Summing
    // over modes treats their estimates as independent.
    V += h * h * (c[0] + 2 * w * c[1] + w * w * c[2]) / (sigma * sigma);
  }
  const double F = 1 - S;
  out->abscissa = x;
  out->value = F;
  if (d.no_confidence) return 0;
  // The standard error of logit F is sqrt(V) / F. With F = 0.2 and exp(a) = 2, the limits are 0.2
  // / (1.6 + 0.2) = 0.111 and 0.2 / (0.4 + 0.2) = 0.333. At F = 0 the logit is undefined and the
  // limits widen to 0 and 1.
  const double a = F > 0 ? z * std::sqrt(V) / F : kExpLimit;
  if (F > 0 && a < kExpLimit) {
    out->lower = F / (S * std::exp(a) + F);
    out->upper = F / (S / std::exp(a) + F);
  } else {
    out->lower = 0;
    out->upper = 1;
  }
  return 0;
}

int32_t write_combined_survival_table(proc_context* ctx) {
  const int32_t n = ctx->axes.survival_time_count;
  if (n <= 0) return 0;
  analysis_driver_state& d = ctx->driver;
  dist_analysis_state& s = ctx->analysis;
  const uint64_t bytes = sizeof(curve_point) * static_cast<uint64_t>(n);
  d.combined_survival = static_cast<curve_point*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  if (d.combined_survival == nullptr) {
    host_report_no_memory(bytes);
    host_end_step(1016, 0);
    return 1;
  }
  const bool begun = begin_analysis_table(ctx, TABLE_SURV_EST, "jx.durvomatics.surv");
  const uint8_t saved = d.no_confidence;
  // Limits are tried here whatever the driver's setting was. If one time overflows, the flag stays
  // up for the rest of the loop and those rows get missing limits; the saved value is restored
  // afterwards.
  d.no_confidence = 0;
  const double miss = host_missing_value();
  const bool limits = ctx->fit_method_code == FIT_MLE || ctx->fit_method_code == FIT_MODEL;
  for (int32_t i = 0; i < n; ++i) {
    const double t = ctx->axes.survival_times[i];
    // The threshold is subtracted before the logarithm, since the model describes the log of the
    // shifted time. The table still shows the original t.
    double x = ctx->threshold_in_force ? t - ctx->threshold : t;
    if (ctx->log_natural) x = std::log(x);
    else if (ctx->log_base10) x = std::log10(x);
    curve_point& P = d.combined_survival[i];
    std::memset(&P, 0, sizeof P);
    if (combined_cdf_with_limits(ctx, x, &P) != 0) {
      d.no_confidence = saved;
      return 1;
    }
    if (d.no_confidence) P.lower = P.upper = miss;
    s.buf_argument = t;
    s.buf_estimate = P.value;
    s.buf_survival = is_missing_value(P.value) ? miss : 1 - P.value;
    if (limits) {
      s.buf_lower = P.lower;
      s.buf_upper = P.upper;
      // Survival limits swap ends: F limits of 0.11 and 0.33 become survival limits of 0.67 and
      // 0.89.
      s.buf_surv_lower = is_missing_value(P.upper) ? miss : 1 - P.upper;
      s.buf_surv_upper = is_missing_value(P.lower) ? miss : 1 - P.lower;
    }
    add_analysis_row(ctx, TABLE_SURV_EST);
  }
  d.no_confidence = saved;
  end_analysis_table(ctx, TABLE_SURV_EST, begun);
  return 0;
}

int32_t tabulate_combined_cdf(proc_context* ctx) {
  analysis_driver_state& d = ctx->driver;
  const int32_t n = ctx->criteria.npoints > 0 ? ctx->criteria.npoints : 100;
  // n intervals need n + 1 points, both ends included; the default gives 101.
  const uint64_t bytes = sizeof(curve_point) * static_cast<uint64_t>(n + 1);
  d.combined_curve = static_cast<curve_point*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  if (d.combined_curve == nullptr) {
    host_report_no_memory(bytes);
    host_end_step(1016, 0);
    return 1;
  }
  d.combined_count = n + 1;
  // Evenly over the data range on the lifetime scale (the template-graphics form).
  const bool log_axis = ctx->log_natural || ctx->log_base10;
  const double a = log_axis ? std::pow(10.0, ctx->log_natural ? d.data_range[0] / std::log(10.0) : d.data_range[0])
                            : d.data_range[0];
  const double b = log_axis ? std::pow(10.0, ctx->log_natural ? d.data_range[1] / std::log(10.0) : d.data_range[1])
                            : d.data_range[1];
  for (int32_t k = 0; k <= n; ++k) {
    double t;
    if (log_axis) {
      // The log grid runs between whole powers of ten: a = 20 and b = 3000 give lo = 1 and hi = 4,
      // so t goes from 10 to 10000 in equal log steps.
      const double lo = std::trunc(std::log10(a)), hi = std::trunc(std::log10(b)) + 1;
      t = std::pow(10.0, lo + (hi - lo) * k / n);
    } else {
      // The linear grid extends a tenth of the range past each end: 100 to 200 is drawn from 90 to
      // 210.
      t = a - 0.1 * (b - a) + 1.2 * (b - a) * k / n;
    }
    const double x = ctx->log_natural ? std::log(t) : ctx->log_base10 ? std::log10(t) : t;
    curve_point& P = d.combined_curve[k];
    std::memset(&P, 0, sizeof P);
    if (combined_cdf_with_limits(ctx, x, &P) != 0) return 1;
    // The evaluation stored the model-scale x, so the lifetime replaces it for plotting and
    // interpolation.
    P.abscissa = t;
  }
  return 0;
}

// Mode 0 finds x from *prob and mode 1 finds *prob from x, by linear interpolation over points
// ascending in the input quantity. Returns -1 below the first point and 1 at or beyond the last,
// with the end value stored, and 0 inside. An unknown mode or empty curve also returns 0 but
// stores nothing.
int32_t interpolate_curve_point(proc_context*, double* prob, double* x, const curve_point* points, int32_t count,
                                uint32_t mode) {
  if (mode > 1 || count <= 0) return 0;
  auto from = [&](const curve_point& p) { return mode == 0 ? p.value : p.abscissa; };
  auto to = [&](const curve_point& p) { return mode == 0 ? p.abscissa : p.value; };
  const double v = mode == 0 ? *prob : *x;
  double* result = mode == 0 ? x : prob;
  if (v < from(points[0])) {
    *result = to(points[0]);
    return -1;
  }
  // Intervals are half open, so a flat stretch never matches and the divisor cannot be zero. For
  // points (10, 0.2) and (20, 0.4), probability 0.25 gives 10 + 10 * 0.05 / 0.2 = 12.5.
  for (int32_t k = 1; k < count; ++k)
    if (from(points[k - 1]) <= v && v < from(points[k])) {
      *result = to(points[k - 1]) +
                (to(points[k]) - to(points[k - 1])) * (v - from(points[k - 1])) / (from(points[k]) - from(points[k - 1]));
      return 0;
    }
  *result = to(points[count - 1]);
  return 1;
}

int32_t fit_group_with_failure_modes(proc_context* ctx, group_record* g) {
  if (!combine_modes(ctx)) {
    if (write_probability_estimate_tables(ctx, g) != 0) {
      ctx->fit_method_code = FIT_NONE;
      ctx->flags.no_fit_line = 1;
      return 1;
    }
    return ctx->fit_method_code != FIT_NONE ? fit_and_summarize_distribution(ctx, g) : 0;
  }
  analysis_driver_state& d = ctx->driver;
  const int32_t modes = ctx->fmode.mode_count;
  // One block per group: five doubles and one int32 for each mode. The doubles come first so they
  // stay aligned; with two modes the offsets are 0, 16, 32 and 80, in 88 bytes.
  const uint64_t bytes = static_cast<uint64_t>(modes > 0 ? modes : 1) * (4 + 5 * 8);
  char* block = static_cast<char*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  fit_estimates& fe = ctx->analysis.estimates;
  double* est = static_cast<double*>(pool_allocate(ctx->analysis_pool, 7 * sizeof(double), 0));
  if (block == nullptr || est == nullptr) {
    host_report_no_memory(block == nullptr ? bytes : 7 * sizeof(double));
    host_end_step(1016, 0);
    return 1;
  }
  std::memset(block, 0, bytes);
  d.mode_count = modes;
  d.mode_location = reinterpret_cast<double*>(block);
  d.mode_scale = d.mode_location + modes;
  d.mode_covariance = d.mode_scale + modes;
  d.mode_active = reinterpret_cast<int32_t*>(d.mode_covariance + 3 * modes);
  d.no_confidence = ctx->criteria.pintervals == 0;
  // The fit writes into this one seven-double buffer: two estimates, two standard errors and three
  // packed covariances. Each mode overwrites it, hence the copies at the end of the loop.
  fe.count = 2;
  fe.estimates = est;
  fe.std_errors = est + 2;
  fe.covariance = est + 4;
  const uint8_t last = d.last_group;
  for (int32_t i = 0; i < modes; ++i) {
    ctx->fit.current_mode = i;
    // The last-group flag is held back until the final mode, so code that checks it does not see
    // the last group once per mode.
    d.last_group = i == modes - 1 ? last : 0;
    d.mode_active[i] = 1;
    const char* label = ctx->fmode.mode_texts[i];
    const int32_t length = ctx->fmode.label_lengths[i];
    // The convergence table of the mode's fit names the mode from this buffer.
    set_mode_label(ctx, i);
    if (plotting_positions_ls_sums(ctx, g) != 0) {
      host_log_message(510, 919, length, label);
      d.mode_active[i] = 0;
      continue;
    }
    if (ctx->fit_method_code != FIT_NONE) {
      ctx->convergence_status = 0;
      // 1008 means the whole step has ended, so it is passed straight up; other fit problems are
      // judged by convergence_status and drop only this mode.
      if (fit_distribution_ml(ctx, g) == 1008) return 1008;
      if (ctx->fit_method_code == FIT_MLE || ctx->fit_method_code == FIT_MODEL) write_dist_convergence_status(ctx);
      if (ctx->convergence_status != 0) {
        host_log_message(510, 919, length, label);
        d.mode_active[i] = 0;
        continue;
      }
    }
    d.mode_location[i] = fe.estimates[0];
    d.mode_scale[i] = fe.estimates[1];
    std::memcpy(d.mode_covariance + 3 * i, fe.covariance, 3 * sizeof(double));
  }
  d.last_group = last;
  // With every mode left out, 1 - prod S_i would report F = 0 at every time.
  if (std::none_of(d.mode_active, d.mode_active + modes, [](int32_t a) { return a != 0; })) {
    host_log_message(510, 9040);
    ctx->fit_method_code = FIT_NONE;
    ctx->flags.no_fit_line = 1;
    return 1;
  }
  if (write_combined_survival_table(ctx) != 0) {
    ctx->fit_method_code = FIT_NONE;
    ctx->flags.no_fit_line = 1;
    return 1;
  }
  return 0;
}
