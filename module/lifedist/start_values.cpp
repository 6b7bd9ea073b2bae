// The first step of a group's fit: the probability-estimate rows, the
// least-squares line through the plotted points, and the group's location,
// scale and percentile start by fit method.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/curve_point_reader.h"
#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "frame/model_fit.h"
#include "frame/output_writer.h"
#include "lifedist/analysis_driver.h"
#include "lifedist/dist_fit.h"
#include "lifedist/nonparametric.h"
#include "lifedist/std_quantiles.h"
#include "lifedist/turnbull.h"
#include "util/text.h"

namespace {

// Centred sums below this count as no spread, which keeps them out of the divisors in
// least_squares_line.
constexpr double kSmall = 1.110223024625157e-16;

std_quantile_fn quantile_of(const proc_context* ctx) {
  return ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_std_quantile;
}

}  // namespace

// Rebuilds the counters from the group's rows. Bins are closed below and open above: with edges 0,
// 10, 20 a value of 10 falls in the second bin and 20 in none. Returns the status of the row pass,
// or 0 when there are no bins to fill.
int32_t count_censored_in_bins(proc_context* ctx, group_record* g) {
  lifetime_axis_run& axis = ctx->plot.lifetime;
  const int32_t bins = axis.bin_boundary_count - 1;
  if (axis.bin_counters == nullptr || axis.bin_boundaries == nullptr || bins < 1) return 0;
  std::memset(axis.bin_counters, 0, sizeof(int32_t) * static_cast<size_t>(bins));
  // The counters are cleared before this return, so interval data show zeros and not the counts of
  // an earlier group.
  if (ctx->response_form == RESPONSE_INTERVAL) return 0;
  // The frequency follows the censoring code, or the lifetime without one.
  const bool coded = ctx->response_form == RESPONSE_CENSORED;
  const int32_t freq = ctx->freq_count > 0 ? (coded ? 2 : 1) : -1;
  const double* edge = axis.bin_boundaries;
  return for_each_group_row(ctx, g, [&](const double* row) {
    if (!coded || row[1] != static_cast<double>(CENSOR_RIGHT)) return;
    // The edges are in axis units: decimal logarithms on a log axis.
    const double v = ctx->log_natural ? row[0] * 0.4342944819032518 : row[0];
    for (int32_t b = 0; b < bins; ++b)
      if (edge[b] <= v && v < edge[b + 1]) {
        // The counters are 32-bit: a sum past their range stops at its end
        // rather than wrapping to a negative count.
        const double sum = axis.bin_counters[b] + std::trunc(freq >= 0 ? row[freq] : 1.0);
        axis.bin_counters[b] = sum < 2147483647.0 ? static_cast<int32_t>(sum) : 2147483647;
        return;
      }
  });
}

// Undoes the logarithm first and adds the threshold afterwards, because the threshold is on the
// data scale: a natural-log value of 0 with threshold 5 gives 1 + 5 = 6.
double data_scale_lifetime(const proc_context* ctx, double x) {
  if (is_missing_value(x)) return x;
  double t = ctx->log_natural ? std::exp(x) : ctx->log_base10 ? std::pow(10.0, x) : x;
  if (ctx->threshold_in_force) t += ctx->threshold;
  return t;
}

// The handle is cleared first, so that a table that cannot begin leaves no old handle behind. The
// caller keeps the result and passes it to end_analysis_table.
bool begin_analysis_table(proc_context* ctx, int32_t table, const char* template_name) {
  analysis_table_slot& s = ctx->analysis.tables[table];
  s.handle = nullptr;
  if (s.object == nullptr || ctx->output_manager == nullptr) return false;
  return output_begin_table(ctx->output_manager, s.object, template_name, &s.handle) >= 0;
}

void add_analysis_row(proc_context* ctx, int32_t table) {
  analysis_table_slot& s = ctx->analysis.tables[table];
  if (s.object != nullptr) output_add_row(s.object);
}

// Rows are ended whenever the table object exists, even if begun is false; only closing the table
// itself needs a successful begin. Under LAYOUT_ALL_DATA no rows are ended until the last group.
void end_analysis_table(proc_context* ctx, int32_t table, bool begun) {
  analysis_table_slot& s = ctx->analysis.tables[table];
  if (s.object == nullptr) return;
  if (ctx->driver.last_group)
    output_check(output_end_rows(s.object, 0));
  else if (ctx->layout != LAYOUT_ALL_DATA)
    output_check(output_end_rows(s.object, 1));
  if (begun && s.handle != nullptr) output_check(output_end_table(ctx->output_manager, s.handle));
  s.handle = nullptr;
}

// Fits x = location + scale * q from centred sums, by regressing x on q or q on x and inverting.
// With sxq = 8, sxx = 20 and sqq = 4, x on q gives scale 2, q on x gives 1 / 0.4 = 2.5, and
// r-square is 64 / 80 = 0.8 either way. Returns 1, with the outputs untouched, when the points
// have too little spread, even if both parameters are held.
int32_t least_squares_line(const proc_context* ctx, const ls_sums& s, bool x_on_q, double* location, double* scale,
                           double* r_square) {
  const bool loc_fixed = ctx->parameters.status[0] == 'C';
  const bool scale_fixed = ctx->parameters.status[1] == 'C';
  const double Lg = ctx->parameters.value[0], Sg = ctx->parameters.value[1];
  const double n = s.n, xbar = s.xbar, qbar = s.qbar;
  if (x_on_q) {
    if (s.sqq < kSmall) return 1;
    // A held location forces the line through x = Lg at q = 0. The terms in n move the centred
    // sums to that origin, so s.n must be the weight that goes with them.
    if (loc_fixed && scale_fixed) {
      *location = Lg;
      *scale = Sg;
    } else if (loc_fixed) {
      *location = Lg;
      *scale = (s.sxq + n * qbar * (xbar - Lg)) / (s.sqq + n * qbar * qbar);
    } else if (scale_fixed) {
      *scale = Sg;
      *location = xbar - qbar * Sg;
    } else {
      *scale = s.sxq / s.sqq;
      *location = xbar - qbar * *scale;
    }
  } else {
    // A zero sxq would make the slope of q on x zero and its reciprocal, the scale, infinite.
    if (std::fabs(s.sxq) < kSmall || s.sxx < kSmall) return 1;
    if (loc_fixed && scale_fixed) {
      *location = Lg;
      *scale = Sg;
    } else if (loc_fixed) {
      *location = Lg;
      *scale = (s.sxx + n * (xbar - Lg) * (xbar - Lg)) / (s.sxq + n * qbar * (xbar - Lg));
    } else if (scale_fixed) {
      *scale = Sg;
      *location = xbar - qbar * Sg;
    } else {
      const double b = s.sxq / s.sxx;
      *scale = 1 / b;
      *location = xbar - qbar / b;
    }
  }
  // With a parameter held the line is not a free fit, so r-square is missing.
  if (loc_fixed || scale_fixed)
    *r_square = host_missing_value();
  else if ((x_on_q ? s.sxx : s.sqq) > kSmall)
    *r_square = s.sxq * s.sxq / (s.sxx * s.sqq);
  else
    *r_square = 0;
  return 0;
}

namespace {

// Centres on the group's stored means, which must be set before the first point.
// least_squares_line gets the same means as xbar and qbar; the two must agree.
void add_sum(ls_sums& s, double w, double x, double q, const group_record* g) {
  s.n += w;
  s.sxx += w * (x - g->ls_mean_x) * (x - g->ls_mean_x);
  s.sxq += w * (x - g->ls_mean_x) * (q - g->ls_mean_q);
  s.sqq += w * (q - g->ls_mean_q) * (q - g->ls_mean_q);
}

// Rows and sums of a group with plotting positions.
int32_t point_rows(proc_context* ctx, group_record* g, bool ppout, ls_sums& s) {
  dist_analysis_state& a = ctx->analysis;
  const int32_t fit = ctx->fit_method_code;
  const bool readout = ctx->response_form == RESPONSE_READOUT;
  const bool position = fit == FIT_LSYX || fit == FIT_LSXY || readout;
  std_quantile_fn quantile = quantile_of(ctx);
  curve_point_reader reader;
  const int32_t opened = open_curve_points(ctx, g, &reader);
  // A store that is gone counts as a group without points: the sums stay zero, no rows are written
  // and the step goes on.
  if (opened == kCurvePointStoreGone) return 0;
  if (opened != 0) return 1;
  const double missing = host_missing_value();
  double previous_pl = 0, previous_t = missing;
  for (int32_t i = 0; i < g->curve_point_count; ++i) {
    int32_t status = 0;
    const curve_point* pt = next_curve_point(&reader, &status);
    if (pt == nullptr) return status;
    const double x = pt->abscissa;
    // Without a plotting position to follow, the point sits halfway up its step: estimates of 0.1
    // and then 0.3 give 0.2.
    const double p = position ? pt->value : (previous_pl + pt->pl_estimate) / 2;
    // This advances even for points left out of the sums, so the next midpoint starts from the
    // true previous step.
    previous_pl = pt->pl_estimate;
    // Positions of 0 and 1 stay out of the line, such as the product-limit value once everything
    // at risk has failed; their rows are still written.
    if (p > 0 && p < 1) add_sum(s, pt->weight, x, quantile(p), g);
    if (ppout) {
      const double t = ctx->read_lifetimes > 0 ? pt->lifetime : data_scale_lifetime(ctx, x);
      a.buf_life_upper = t;
      // Each row's interval starts where the row before it ended; the first has a missing lower
      // end.
      a.buf_life_lower = previous_t;
      a.buf_estimate = pt->value;
      a.buf_km = pt->pl_estimate;
      a.buf_lower = pt->lower;
      a.buf_upper = pt->upper;
      a.buf_stderr = pt->std_err;
      a.buf_cumhaz = pt->cum_hazard;
      a.buf_cumhaz_sd = pt->cum_hazard_sd;
      add_analysis_row(ctx, TABLE_PROBABILITY_ESTIMATES);
      previous_t = t;
    }
  }
  return 0;
}

// Turnbull interval end j as shown: open ends missing, else as read.
double shown_end(const group_record* g, int32_t end, int32_t j) {
  const double v = turnbull_array_of(g, end)[j];
  // The test needs the analysis ends: turnbull_adjust_ends marks an open end with these extremes,
  // while the as-read arrays hold no value for it.
  if (v == -DBL_MAX || v == DBL_MAX) return host_missing_value();
  return turnbull_array_of(g, end == TB_LEFT ? TB_LEFT_AS_READ : TB_RIGHT_AS_READ)[j];
}

void interval_rows(proc_context* ctx, group_record* g, bool ppout, ls_sums& s) {
  dist_analysis_state& a = ctx->analysis;
  std_quantile_fn quantile = quantile_of(ctx);
  const int32_t m = g->interval_count;
  const double* l = turnbull_array_of(g, TB_LEFT);
  const double* r = turnbull_array_of(g, TB_RIGHT);
  // By now this array holds cumulative probabilities, which the Turnbull pass wrote over the
  // masses.
  const double* F = turnbull_array_of(g, TB_MASS);
  // The last interval is left out because the cumulative probability reaches 1 there.
  for (int32_t j = 0; j + 1 < m; ++j) add_sum(s, 1, r[j], F[j] > 0 ? quantile(F[j]) : 0, g);

  if (ctx->flags.itprintem) {
    const bool begun = begin_analysis_table(ctx, TABLE_TURNBULL_GRAD, "jx.durvomatics.turnbull");
    const double* pi = turnbull_array_of(g, TB_PROB);
    const double* grad = turnbull_array_of(g, TB_GRADIENT);
    const double* mult = turnbull_array_of(g, TB_MULTIPLIER);
    for (int32_t j = 0; j < m; ++j) {
      double* row = a.turnbull_grad_row;
      row[0] = shown_end(g, TB_LEFT, j);
      row[1] = shown_end(g, TB_RIGHT, j);
      row[2] = pi[j];
      row[3] = grad[j];
      row[4] = mult[j];
      add_analysis_row(ctx, TABLE_TURNBULL_GRAD);
    }
    end_analysis_table(ctx, TABLE_TURNBULL_GRAD, begun);
  }
  if (!ppout || m <= 0) return;
  const double missing = host_missing_value();
  const double* se = turnbull_array_of(g, TB_STDERR);
  const double* lower = turnbull_array_of(g, TB_LOWER);
  const double* upper = turnbull_array_of(g, TB_UPPER);
  auto row = [&](double lo, double hi, double prob, double lw, double up, double sd) {
    a.buf_life_lower = lo;
    a.buf_life_upper = hi;
    a.buf_estimate = prob;
    a.buf_lower = lw;
    a.buf_upper = up;
    a.buf_stderr = sd;
    add_analysis_row(ctx, TABLE_PROBABILITY_ESTIMATES);
  };
  // The rows describe the flat stretches between the Turnbull intervals, where the estimate is
  // constant: 0 before the first interval, F[j] from the right end of interval j to the left end
  // of the next, and 1 after the last. An open first or last interval has no such outer stretch.
  if (l[0] != -DBL_MAX) row(missing, shown_end(g, TB_LEFT, 0), 0, 0, 0, 0);
  for (int32_t j = 0; j + 1 < m; ++j)
    row(shown_end(g, TB_RIGHT, j), shown_end(g, TB_LEFT, j + 1), F[j], lower[j], upper[j], se[j]);
  if (r[m - 1] != DBL_MAX) row(shown_end(g, TB_RIGHT, m - 1), missing, 1, 1, 1, 0);
}

}  // namespace

// The percentile the maximum-likelihood fit starts from (its first parameter).
void percentile_start(proc_context* ctx, group_record* g) {
  // A least-squares line through a held location can slope the wrong way
  // and give a scale of zero or less, where the likelihood does not exist and
  // the fit cannot move: start from the spread of the data about the
  // location instead.
  double& start_scale = g->parameters[1];
  // The negated test also catches a scale that is not a number.
  if (ctx->parameters.status[1] != 'C' && !(start_scale > 0 && std::isfinite(start_scale))) {
    // This is the root mean square distance from the location: a standard deviation of 3 and a
    // mean 4 away from it give sqrt(9 + 16) = 5.
    const double d = g->data_mean - g->parameters[0];
    const double spread = std::sqrt(g->data_std * g->data_std + d * d);
    start_scale = spread > 0 && std::isfinite(spread) ? spread : 1;
  }
  const bool readout = ctx->response_form == RESPONSE_READOUT;
  const bool interval = ctx->response_form == RESPONSE_INTERVAL;
  const double N = g->total_frequency;
  double p = ctx->criteria.pstable;
  // Without a chosen percentile, the start aims near the middle of the observed failures, where
  // the data say most. For exact data, 30 failures out of 100 give 0.3 / 2 = 0.15, while a single
  // failure out of 10 stays at 0.1.
  if (is_missing_value(p)) {
    if (readout) {
      p = g->readout_initial > 0 ? 0.5 * N / g->readout_initial : 0.5;
    } else if (interval) {
      p = N > 0 ? 0.5 * (g->left_censored_frequency + g->interval_censored_frequency + g->failure_frequency) / N : 0;
      if (p == 0) p = 0.5;
    } else {
      const double F = g->failure_frequency;
      if (F == 0)
        p = 0.5;
      else {
        p = F / N;
        if (F > 1) p /= 2;
      }
    }
    // A default of 1, as from one failure in a group of one, has no finite quantile in theory.
    if (p == 1) p = 0.5;
  }
  // An offset of 0 makes the percentile the location itself.
  const double z = ctx->flags.fixed_under_mle ? 0.0 : quantile_of(ctx)(p);
  const double L = g->parameters[0], S = g->parameters[1];
  double xp;
  // With a single failure or at most two intervals the start stays at the location, though p and
  // its offset are still recorded.
  if ((!readout && !interval && g->failure_frequency == 1) || (interval && g->interval_count <= 2))
    xp = L;
  else
    xp = L + z * S;
  g->outcome.percentile_p = p;
  g->percentile_probability = p;
  g->percentile_offset = z;
  g->outcome.percentile_x = xp;
  // The first parameter changes meaning here, from location to percentile. A second call would
  // take the percentile for a location and shift it again.
  g->parameters[0] = xp;
}


// Allocates the fit's work area, writes the estimate rows while summing for the line, then picks
// starting values by fit method. A nonzero result means that the group has no usable start or that
// a step failed.
int32_t write_probability_estimate_tables(proc_context* ctx, group_record* g) {
  // The fit's work area, laid out by the maximum-likelihood fit.
  const int32_t n = ctx->parameters.count > 0 ? ctx->parameters.count : 2;
  // The size of a packed triangle of order n + 1: two parameters give 3 * 4 / 2 = 6, so the
  // Hessian block takes 8 * (8 + 4 + 6) = 144 bytes.
  const int32_t k = (n + 1) * (n + 2) / 2;
  const uint64_t hessian_bytes = 8ull * static_cast<uint64_t>(4 * n + 4 + k);
  const uint64_t work_bytes =
      4ull * static_cast<uint64_t>(n + 1) + 8ull * static_cast<uint64_t>(k + 5 * n + 5 + (n + 1) * (n + 1));
  ctx->driver.fit_hessian = static_cast<double*>(pool_allocate(ctx->analysis_pool, hessian_bytes, 0));
  if (ctx->driver.fit_hessian == nullptr) {
    host_report_no_memory(hessian_bytes);
    return 1;
  }
  ctx->driver.fit_work = pool_allocate(ctx->analysis_pool, work_bytes, 0);
  if (ctx->driver.fit_work == nullptr) {
    host_report_no_memory(work_bytes);
    return 1;
  }
  std::memset(ctx->driver.fit_work, 0, work_bytes);

  const int32_t fit = ctx->fit_method_code;
  const bool readout = ctx->response_form == RESPONSE_READOUT;
  const bool ppout = ctx->flags.ppout != 0;
  ls_sums s{};
  s.xbar = g->ls_mean_x;
  s.qbar = g->ls_mean_q;
  bool begun = false;
  if (ctx->response_form != RESPONSE_INTERVAL) {
    if (ppout) begun = begin_analysis_table(ctx, TABLE_PROBABILITY_ESTIMATES, "jx.durvomatics.ProbEstimates");
    const int32_t st = point_rows(ctx, g, ppout, s);
    if (st != 0) return st;
    if (ctx->flags.cenbin) {
      const int32_t counted = count_censored_in_bins(ctx, g);
      if (counted != 0) return counted;
    }
  } else {
    // This call only sums and writes the gradient table, which is thereby finished before the
    // estimates table begins.
    interval_rows(ctx, g, false, s);
    if (ppout) {
      begun = begin_analysis_table(ctx, TABLE_PROBABILITY_ESTIMATES, "jx.durvomatics.ProbEstimates");
      // The second pass repeats the sums, so they go to a throwaway record and do not count twice
      // in s.
      ls_sums unused{};
      const bool itprintem = ctx->flags.itprintem != 0;
      ctx->flags.itprintem = 0;  // the gradient table went out with the sums
      interval_rows(ctx, g, true, unused);
      ctx->flags.itprintem = itprintem;
    }
  }

  int32_t result = 0;
  const double missing = host_missing_value();
  g->outcome.r_square = missing;
  bool decided = false;
  if (fit == FIT_MLE || fit == FIT_LSYX || fit == FIT_LSXY) {
    // A group with only right-censored or only left-censored lifetimes cannot place both location
    // and scale. The Weibayes, all-fixed and model methods skip this test.
    const bool no_failure = readout ? g->total_frequency == 0 : g->right_censored_frequency == g->total_frequency;
    const bool all_left = g->left_censored_frequency == g->total_frequency;
    if (no_failure || all_left) {
      warn_group_not_fitted(ctx, !no_failure);
      g->parameters[0] = g->parameters[1] = g->parameters[2] = missing;
      // The result is kept rather than returned, so that the estimates table is still ended below.
      result = 1;
      decided = true;
    }
  }
  if (!decided) {
    // This replaces the summed point weights, so it must follow the row pass; it also decides
    // whether a line is tried.
    if (readout) s.n = g->total_frequency;
    if (fit == FIT_WEIBAYES) {
      g->parameters[1] = ctx->parameters.value[1];
      // The stored Weibayes location is in units of the scale, so the held scale must be set
      // first.
      g->parameters[0] = g->parameters[1] * g->weibayes_location;
    } else if (fit == FIT_ALL_FIXED) {
      for (int32_t i = 0; i < n && i < 3; ++i) g->parameters[i] = ctx->parameters.value[i];
    } else if (fit == FIT_MODEL) {
      model_group_location_scale(ctx, g);
    } else if (s.n >= 1) {
      double L = 0, S = 0, R = missing;
      const bool x_on_q = fit == FIT_LSXY;
      if (least_squares_line(ctx, s, x_on_q, &L, &S, &R) != 0) {
        // A degenerate line is fatal only when least squares is the requested fit. For maximum
        // likelihood it is merely a start, and the mean and standard deviation serve instead, with
        // r-square left missing.
        if (x_on_q || fit == FIT_LSYX) {
          g->np_estimates = 0;
          host_log_message(510, 524);
          result = 1;
        } else {
          L = g->data_mean;
          S = g->data_std;
        }
      }
      if (result == 0) {
        g->parameters[0] = L;
        g->parameters[1] = S;
        g->outcome.r_square = R;
      }
    } else {
      g->parameters[0] = g->data_mean;
      g->parameters[1] = g->data_std;
    }
    if (result == 0 && fit == FIT_MLE) {
      // Given values must replace the line's before percentile_start, which computes the
      // percentile from the location and scale it finds.
      for (int32_t i = 0; i < n && i < 3; ++i)
        if (ctx->parameters.given[i]) g->parameters[i] = ctx->parameters.value[i];
      percentile_start(ctx, g);
    }
  }
  g->exact_failures = g->failure_frequency;
  if (ppout) end_analysis_table(ctx, TABLE_PROBABILITY_ESTIMATES, begun);
  return result;
}
