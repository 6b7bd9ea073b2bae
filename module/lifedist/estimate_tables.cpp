// The rows of a fitted group's tables: data summary, parameter estimates with
// the Weibull scale and shape, other parameters, Lagrange statistics, the
// covariance and correlation matrices, percentiles and survival probabilities.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "lifedist/analysis_driver.h"
#include "lifedist/analysis_tables.h"
#include "numerics/normal.h"
#include "numerics/packed_matrix.h"
#include "numerics/probability.h"
#include "util/text.h"

namespace {

constexpr double kExpLimit = 709.782712893384;
// Products and divisors below this count as zero, which avoids dividing by rounding noise.
constexpr double kSmall = 1.110223024625157e-16;

bool missing(double v) { return is_missing_value(v) != 0; }

// A numbered message into a blank-padded field of width characters.
template <class... A>
void message_into(char* field, int32_t width, uint32_t number, A... args) {
  // The field is filled to its width without a terminator, and longer text is cut. An empty or
  // failed message leaves it blank, so readers must trim or use the width.
  char text[128];
  std::memset(field, ' ', static_cast<size_t>(width));
  const int32_t n = host_format_message(text, sizeof text, 510, number, args...);
  if (n > 0) std::memcpy(field, text, static_cast<size_t>(n < width ? n : width));
}

// Rows travel through shared buffers: the label and value are put into the context and
// add_analysis_row picks them up, so both must be set before the call.
void summary_row(proc_context* ctx, uint32_t number, double value) {
  message_into(ctx->row_label, 40, number);
  ctx->analysis.buf_argument = value;
  add_analysis_row(ctx, TABLE_DATSUM);
}

int32_t distribution_name_length(const proc_context* ctx) { return trimmed_length(ctx->distribution_name, 16); }

// A packed matrix of order n with the given labels.
void write_matrix(proc_context* ctx, const char* template_name, const char* name, double* values, int32_t n,
                  const host_text* labels, int32_t decimals, uint32_t title, uint32_t label) {
  output_write_packed_matrix(ctx->output_manager, template_name, name, values, n, const_cast<host_text*>(labels), decimals,
                             host_text_from_message_fmt(510, title, distribution_name_length(ctx), ctx->distribution_name),
                             host_text_from_message(0, label));
}

// These are the methods for which the fitting step derives standard errors. A fit with all
// parameters fixed has had its method changed and is not among them.
bool shows_intervals(int32_t m) { return m == FIT_MLE || m == FIT_MODEL; }

}  // namespace

void write_data_summary_table(proc_context* ctx, group_record* g, int32_t row, int32_t column) {
  // This marks the group after which the overall total can be printed. In other layouts it stays
  // false and no total row appears.
  bool last = false;
  if (ctx->layout == LAYOUT_ONE_VARIABLE)
    last = next_group(g) == nullptr;
  else if (ctx->layout == LAYOUT_TWO_VARIABLES)
    last = last_reported_cell(ctx, row, column);
  const bool begun = begin_analysis_table(ctx, TABLE_DATSUM, "jx.durvomatics.datsum");
  const int32_t m = ctx->fit_method_code;
  summary_row(ctx, 227, static_cast<double>(g->rows_stored));
  if (ctx->response_form != RESPONSE_READOUT) summary_row(ctx, 230, g->failure_frequency);
  // The censoring and exclusion counts appear only when they are nonzero, so the number of rows
  // differs between groups.
  if (g->right_censored_frequency != 0) summary_row(ctx, 231, g->right_censored_frequency);
  if (g->excluded_failure_frequency != 0) summary_row(ctx, 510, g->excluded_failure_frequency);
  if (g->left_censored_frequency != 0) summary_row(ctx, 233, g->left_censored_frequency);
  if (g->interval_censored_frequency != 0) summary_row(ctx, 232, g->interval_censored_frequency);
  if ((m == FIT_LSYX || m == FIT_LSXY) && !missing(g->outcome.r_square)) summary_row(ctx, 505, g->outcome.r_square);
  if (m == FIT_MLE) summary_row(ctx, 236, g->log_likelihood);
  if (m == FIT_MLE && last) {
    // The total over the groups stands in a row of its own, labelled as such.
    dist_analysis_state& a = ctx->analysis;
    const size_t size = static_cast<size_t>(a.group_label_size);
    // The group label is a shared buffer that the row reads, so it is saved, overwritten for the
    // total row and then put back. If the copy cannot be allocated the total row is left out and
    // the label is not touched.
    auto* saved = static_cast<char*>(pool_allocate(ctx->statement_pool, size, 0x2004));
    if (saved != nullptr && a.group_label != nullptr) {
      std::memcpy(saved, a.group_label, size);
      std::memset(a.group_label, ' ', size);
      message_into(a.group_label, 16, 534);
      summary_row(ctx, 236, a.log_likelihood_sum);
      std::memcpy(a.group_label, saved, size);
    }
  }
  end_analysis_table(ctx, TABLE_DATSUM, begun);
}

void write_estimate_rows(proc_context* ctx, double* weibull_scale, double* weibull_shape, double* var_scale,
                         double* cov_out, double* var_shape) {
  // Both the group tables and the failure mode table come through here. It reads the current
  // estimates, covariance and limits from the analysis state. For codes other than 2 and 4 the
  // returned scale and shape are missing and the three variance terms stay 1.
  dist_analysis_state& s = ctx->analysis;
  const fit_estimates& fe = s.estimates;
  const int32_t npar = fe.count;
  const double miss = host_missing_value();
  const int32_t code = ctx->dist_code;
  const int32_t m = ctx->fit_method_code;
  const bool lr = ctx->flags.lrcl != 0;
  const double* V = fe.covariance;
  double a = miss, b = miss, va = 1, cov = 1, vb = 1, sa = 0, sb = 0, a_lo = 0, a_hi = 0, b_lo = 0, b_hi = 0;
  const double* loc_limits = lr ? s.lr_limits[0] : s.wald_location;
  const double* scale_limits = lr ? s.lr_limits[1] : s.wald_scale;
  if (code == 2 || code == 4) {
    const double mu = fe.estimates[0], sigma = fe.estimates[1];
    a = std::fabs(mu) > kExpLimit ? miss : std::exp(mu);
    // The bound keeps both 1 / sigma and its square finite.
    b = sigma > 1.491668147e-154 ? 1 / sigma : miss;
    if (shows_intervals(m)) {
      // The variances are carried over by derivatives: exp(mu) has derivative a, and 1 / sigma has
      // -b^2. For mu = 0, sigma = 0.5 and V = {0.04, 0.005, 0.0025}, a is 1 and b is 2, giving va
      // = 0.04, cov = -0.02 and vb = 0.04.
      va = V[0] * a * a;
      cov = -a * V[1];
      // Beyond this size a * a overflows, so the terms are set to 0 instead of infinity. The later
      // test on b does the same for its fourth power.
      if (missing(a) || a >= 1.3407807929942596e154) va = cov = 0;
      vb = V[2] * b * b * b * b;
      cov *= b * b;
      if (missing(b) || b >= 1.1579208923731618e77) vb = cov = 0;
      sa = va > 0 ? std::sqrt(va) : 0;
      sb = vb > 0 ? std::sqrt(vb) : 0;
      auto exp_limit = [&](double v) {
        if (missing(v)) return miss;
        return (lr ? v > kExpLimit : std::fabs(v) > kExpLimit) ? miss : std::exp(v);
      };
      auto inverse = [&](double v) {
        if (missing(v)) return miss;
        return (lr ? v > 0 : v > kSmall) ? 1 / v : miss;
      };
      a_lo = exp_limit(loc_limits[0]);
      a_hi = exp_limit(loc_limits[1]);
      // The reciprocal reverses order, so the upper scale limit yields the lower shape limit: 0.4
      // and 0.8 become 1.25 and 2.5.
      b_lo = inverse(scale_limits[1]);
      b_hi = inverse(scale_limits[0]);
    }
  }
  // For code 4 just the location row is written, followed by its exponential; the reciprocal row
  // further down belongs to code 2.
  const int32_t rows = code == 4 ? 1 : npar;
  for (int32_t i = 0; i < rows; ++i) {
    std::memset(ctx->row_label, ' ', 40);
    // Labels exist for a location and a scale, so any further parameter reuses the second one. The
    // same holds for the limits below.
    const char* name = ctx->distribution.parameter_label[i < 2 ? i : 1];
    std::memcpy(ctx->row_label, name, static_cast<size_t>(trimmed_length(name, kParameterLabelWidth)));
    s.buf_estimate = fe.estimates[i];
    s.buf_stderr = fe.std_errors[i];
    const double* lim = i == 0 ? loc_limits : scale_limits;
    s.buf_lower = lim[0];
    s.buf_upper = lim[1];
    add_analysis_row(ctx, TABLE_PARM_EST);
  }
  if (code == 2 || code == 4) {
    // The derived rows replace the label text written by the loop above, and they reuse the same
    // row buffers.
    message_into(ctx->row_label, code == 2 ? 16 : 40, code == 2 ? 800 : 801);
    s.buf_estimate = a;
    s.buf_stderr = sa;
    s.buf_lower = a_lo;
    s.buf_upper = a_hi;
    add_analysis_row(ctx, TABLE_PARM_EST);
  }
  if (code == 2) {
    message_into(ctx->row_label, 16, 810);
    s.buf_estimate = b;
    s.buf_stderr = sb;
    s.buf_lower = b_lo;
    s.buf_upper = b_hi;
    add_analysis_row(ctx, TABLE_PARM_EST);
  }
  *weibull_scale = a;
  *weibull_shape = b;
  *var_scale = va;
  *cov_out = cov;
  *var_shape = vb;
}

int32_t write_distribution_estimate_tables(proc_context* ctx, group_record* g, int32_t, int32_t) {
  dist_analysis_state& s = ctx->analysis;
  const int32_t m = ctx->fit_method_code;
  // When this is false no table is begun, yet each end call still runs and receives begun as
  // false.
  const bool fitted = m != FIT_NONE && s.estimates.estimates != nullptr;
  const double miss = host_missing_value();
  const int32_t code = ctx->dist_code;

  // ParmEst.
  double a = miss, b = miss, va = 1, cov = 1, vb = 1;
  bool begun = fitted && begin_analysis_table(ctx, TABLE_PARM_EST, "jx.durvomatics.ppest");
  if (fitted) write_estimate_rows(ctx, &a, &b, &va, &cov, &vb);
  end_analysis_table(ctx, TABLE_PARM_EST, begun);
  if (fitted && (code == 2 || code == 4)) {
    // From here on the first two estimates are the Weibull scale and shape.
    g->outcome.weibull_scale = a;
    g->outcome.weibull_shape = b;
    // This overwrites the location and scale in the analysis state, so it has to come after
    // write_estimate_rows, which reads them. The covariance and standard errors still refer to the
    // original pair.
    s.estimates.estimates[0] = a;
    s.estimates.estimates[1] = b;
  }

  // ParmOther.
  begun = fitted && begin_analysis_table(ctx, TABLE_PARM_OTHER, "jx.durvomatics.prmoth");
  if (fitted && g->dist_fit != nullptr) {
    // The pointers and the message numbers below are parallel arrays; a change in the order of one
    // needs the same change in the other.
    const curve_point* v[4] = {&g->dist_fit->mean, &g->dist_fit->mode, &g->dist_fit->median, &g->dist_fit->std_dev};
    const uint32_t numbers[4] = {530, 531, 532, 570};
    for (int k = 0; k < 4; ++k) {
      std::memset(ctx->row_label, ' ', 40);
      message_into(ctx->row_label, k == 3 ? 20 : 16, numbers[k]);
      s.buf_estimate = v[k]->value;
      add_analysis_row(ctx, TABLE_PARM_OTHER);
    }
  }
  end_analysis_table(ctx, TABLE_PARM_OTHER, begun);

  // Lagrange.
  if (s.tables[TABLE_LAGRANGE].object != nullptr) {
    begun = fitted && begin_analysis_table(ctx, TABLE_LAGRANGE, "jx.durvomatics.lagr");
    if (fitted)
      for (int k = 0; k < 2; ++k) {
        if (ctx->parameters.status[k] != 'C') continue;
        const double v = k == 0 ? s.score_location : s.score_scale;
        std::memset(ctx->row_label, ' ', 40);
        const char* name = ctx->distribution.parameter_label[k];
        std::memcpy(ctx->row_label, name, static_cast<size_t>(trimmed_length(name, kParameterLabelWidth)));
        // The squared score is a chi-square statistic with one degree of freedom. A score of 1.5
        // gives 2.25 and a probability of about 0.134; a missing score makes both columns missing.
        s.buf_estimate = missing(v) ? miss : v * v;
        s.buf_stderr = missing(v) ? miss : chisq_upper_prob(v * v, 1);
        add_analysis_row(ctx, TABLE_LAGRANGE);
      }
    end_analysis_table(ctx, TABLE_LAGRANGE, begun);
  }

  // Matrices.
  double r = miss;
  if (fitted && s.estimates.covariance != nullptr) {
    const double* V = s.estimates.covariance;
    const int32_t n = s.estimates.count;
    // Only the plot statements make the label texts; ANALYZE labels its
    // matrices from the parameter names as well.
    host_text names[kMaxFitParameters];
    const host_text* labels = ctx->distribution.parameter_texts;
    if (labels == nullptr) {
      for (int32_t i = 0; i < n && i < kMaxFitParameters; ++i) {
        const char* name = ctx->distribution.parameter_label[i < 2 ? i : 1];
        names[i] = host_text_from_chars(name, trimmed_length(name, kParameterLabelWidth));
      }
      labels = names;
    }
    if (ctx->flags.covb)
      write_matrix(ctx, "JX.Durvomatics.Covb", "Covmat", s.estimates.covariance, n, labels, 5, 247, 552);
    // A fixed parameter has a zero variance, so the product test leaves r missing instead of
    // dividing by 0. With V = {0.04, 0.005, 0.0025} the result is 0.005 / 0.01 = 0.5.
    if (!missing(V[0]) && std::isfinite(V[2]) && V[0] * V[2] >= kSmall) r = V[1] / std::sqrt(V[0] * V[2]);
    if (ctx->flags.corrb) {
      // The correlation matrix always covers the first two parameters, whereas the covariance
      // matrix above has order n.
      double c[3] = {1, r, 1};
      write_matrix(ctx, "JX.Durvomatics.Corrb", "Corrmat", c, 2, labels, 4, 249, 553);
    }
    if (code == 2 && (ctx->flags.covb || ctx->flags.corrb)) {
      // These labels hide the outer ones on purpose of scope: the matrices in this block describe
      // the scale and shape, not the location and scale.
      host_text labels[2];
      char field[16];
      message_into(field, 16, 800);
      labels[0] = host_text_from_chars(field, trimmed_length(field, 16));
      message_into(field, 16, 810);
      labels[1] = host_text_from_chars(field, trimmed_length(field, 16));
      if (ctx->flags.covb) {
        double w[3] = {va, cov, vb};
        write_matrix(ctx, "JX.Durvomatics.Covb", "WCovmat", w, 2, labels, 5, 247, 552);
      }
      if (ctx->flags.corrb) {
        // exp(mu) rises with mu but 1 / sigma falls as sigma rises, so the correlation keeps its
        // size and changes sign: 0.5 becomes -0.5. A missing r is passed on as it is.
        double w[3] = {1, missing(r) ? r : -r, 1};
        write_matrix(ctx, "JX.Durvomatics.Corrb", "WCorrmat", w, 2, labels, 4, 249, 553);
      }
    }
  }

  // PctEst.
  if (ctx->flags.percentile_output && s.tables[TABLE_PCT_EST].object != nullptr) {
    begun = fitted && begin_analysis_table(ctx, TABLE_PCT_EST, "jx.durvomatics.pcntile");
    const plot_layout* pl = ctx->plot_layout_record;
    if (fitted && pl != nullptr && g->dist_fit != nullptr && g->dist_fit->percentile_points != nullptr) {
      // The stored percentile points do not include the threshold. It is added to the value and
      // both limits here; the standard error is unaffected by a shift.
      const double shift = ctx->threshold_in_force ? ctx->threshold : 0;
      for (int32_t j = pl->first_estimate_percent; j <= pl->last_estimate_percent; ++j) {
        // The layout's range can reach past the array, so such positions are skipped rather than
        // treated as an error.
        if (j < 0 || j >= g->dist_fit->percent_count) continue;
        const curve_point& P = g->dist_fit->percentile_points[j];
        s.buf_argument = ctx->axes.percents[j];
        s.buf_estimate = missing(P.value) ? P.value : P.value + shift;
        if (shows_intervals(m)) {
          s.buf_stderr = P.std_err;
          s.buf_lower = missing(P.lower) ? P.lower : P.lower + shift;
          s.buf_upper = missing(P.upper) ? P.upper : P.upper + shift;
        }
        add_analysis_row(ctx, TABLE_PCT_EST);
      }
    }
    end_analysis_table(ctx, TABLE_PCT_EST, begun);
  }

  // SurvEst.
  if (ctx->axes.survival_time_count > 0 && s.tables[TABLE_SURV_EST].object != nullptr) {
    begun = fitted && begin_analysis_table(ctx, TABLE_SURV_EST, "jx.durvomatics.surv");
    if (fitted && g->dist_fit != nullptr && g->dist_fit->survival_time_points != nullptr)
      for (int32_t i = 0; i < ctx->axes.survival_time_count && i < g->dist_fit->survival_time_count; ++i) {
        const curve_point& S = g->dist_fit->survival_time_points[i];
        s.buf_argument = ctx->axes.survival_times[i];
        s.buf_survival = S.value;
        s.buf_estimate = missing(S.value) ? miss : 1 - S.value;
        if (shows_intervals(m)) {
          s.buf_surv_lower = S.lower;
          s.buf_surv_upper = S.upper;
          // Failure probability is the complement of survival, so the limits change places:
          // survival limits of 0.70 and 0.85 give failure limits of 0.15 and 0.30.
          s.buf_lower = missing(S.upper) ? miss : 1 - S.upper;
          s.buf_upper = missing(S.lower) ? miss : 1 - S.lower;
        }
        add_analysis_row(ctx, TABLE_SURV_EST);
      }
    end_analysis_table(ctx, TABLE_SURV_EST, begun);
  }
  return 0;
}

// No table calls it; kept for the analysis code that reads one correlation.
double correlation_from_packed_cov(const proc_context* ctx, int32_t a, int32_t b) {
  const double* V = ctx->analysis.estimates.covariance;
  const double d = V[packed_index(a, a)], e = V[packed_index(b, b)];
  // A parameter whose variance was set to 0 fails the product test, so its correlation is missing.
  if (!missing(d) && !missing(e) && d * e >= kSmall) return V[packed_index(a, b)] / std::sqrt(d * e);
  return host_missing_value();
}

void write_failure_mode_estimates_table(proc_context* ctx) {
  dist_analysis_state& s = ctx->analysis;
  analysis_driver_state& d = ctx->driver;
  // Two-sided normal limits: alpha = 0.05 gives z of about 1.96.
  const double z = normal_quantile(1 - ctx->alpha / 2);
  bool any = false;
  for (int32_t i = 0; i < d.mode_count; ++i) any = any || d.mode_active[i] != 0;
  // No mode fitted: no estimates to show (the log says so).
  const bool begun = any && begin_analysis_table(ctx, TABLE_PARM_EST, "jx.durvomatics.ppest");
  fit_estimates& fe = s.estimates;
  // The loop lends the shared analysis state to one mode at a time so that write_estimate_rows can
  // be reused. Whatever estimates were there are lost, and those of the last active mode remain
  // afterwards.
  if (any && fe.estimates != nullptr && fe.count >= 2)
    for (int32_t i = 0; i < d.mode_count; ++i) {
      if (!d.mode_active[i]) continue;
      fe.estimates[0] = d.mode_location[i];
      fe.estimates[1] = d.mode_scale[i];
      // Each mode owns three consecutive doubles, the packed 2 by 2 covariance, so mode 2 starts
      // at element 6.
      std::memcpy(fe.covariance, d.mode_covariance + 3 * i, 3 * sizeof(double));
      fe.std_errors[0] = fe.covariance[0] > 0 ? std::sqrt(fe.covariance[0]) : 0;
      fe.std_errors[1] = fe.covariance[2] > 0 ? std::sqrt(fe.covariance[2]) : 0;
      set_mode_label(ctx, i);
      const double mu = fe.estimates[0], sigma = fe.estimates[1];
      s.wald_location[0] = mu - z * fe.std_errors[0];
      s.wald_location[1] = mu + z * fe.std_errors[0];
      // The scale limits are symmetric on the log scale, which keeps the lower one positive. For
      // sigma = 0.5, standard error 0.05 and z = 1.96, w is 0.196 and e is 1.217, giving limits of
      // 0.411 and 0.608.
      const double w = sigma > kSmall ? z * fe.std_errors[1] / sigma : 0;
      if (w >= kExpLimit) {
        // A width that would overflow std::exp collapses both limits onto the estimate.
        s.wald_scale[0] = s.wald_scale[1] = sigma;
      } else {
        const double e = std::exp(w);
        // Choosing by e > 1 keeps the first limit the smaller one; at e = 1 both equal sigma.
        s.wald_scale[0] = e > 1 ? sigma / e : sigma * e;
        s.wald_scale[1] = e > 1 ? sigma * e : sigma / e;
      }
      double a, b, va, cov, vb;
      write_estimate_rows(ctx, &a, &b, &va, &cov, &vb);
      // A row of special missing values parts one mode from the next.
      uint64_t bits = 0xffffd20000000000ull;
      double separator;
      // The bits are copied, not assigned, because an assignment would convert the integer to a
      // number and lose the special missing value.
      std::memcpy(&separator, &bits, sizeof separator);
      s.buf_estimate = s.buf_stderr = s.buf_lower = s.buf_upper = separator;
      // The label is changed only after the mode's own rows are out; the next active mode sets it
      // again.
      set_mode_label(ctx, -1);
      std::memset(ctx->row_label, ' ', 40);
      add_analysis_row(ctx, TABLE_PARM_EST);
    }
  end_analysis_table(ctx, TABLE_PARM_EST, begun);
}
