// The parametric step of one group: fit, summaries of the lifetime
// distribution, covariance of the estimates and the convergence status.
#include <cmath>
#include <cstring>

#include "frame/fit_warnings.h"
#include "frame/host/core.h"
#include "frame/host/matrix.h"
#include "frame/model_fit.h"
#include "frame/output_writer.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/dist_fit.h"
#include "numerics/gamma_functions.h"
#include "numerics/packed_matrix.h"
#include "util/numeric.h"

namespace {

// Exponents above this bound overflow a double, so the code below compares against it before
// calling std::exp.
constexpr double kMaxExponent = 709.782712893384;
constexpr double kTinyScale = 1.110223024625157e-16;

// Only overflow is guarded: a very negative x simply underflows towards 0, and a NaN fails the
// comparison and comes out of std::exp still a NaN.
double exp_or_missing(double x, double missing) { return x > kMaxExponent ? missing : std::exp(x); }

struct summaries {
  double mean, mode, sd;
};

// Mean, mode and standard deviation of the lifetime before the threshold.
bool lifetime_summaries(int32_t code, double mu, double sigma, double missing, summaries* out) {
  // All three start as missing, so a case only assigns what it can compute and a summary that
  // overflows or does not exist stays missing on its own.
  summaries s{missing, missing, missing};
  double g1 = 0, g2 = 0, gm = 0;
  switch (code) {
    case 0:
      s = {mu, mu, sigma};
      break;
    case 1:
      s.mean = exp_or_missing(mu + sigma * sigma / 2, missing);
      s.mode = exp_or_missing(mu - sigma * sigma, missing);
      // This is the mean times sqrt(exp(sigma^2) - 1), rearranged so that a single exponent has to
      // be tested. With mu = 0 and sigma = 1 the mean is 1.649, the mode 0.368 and the deviation
      // 2.718 * 0.795 = 2.161.
      if (mu + sigma * sigma <= kMaxExponent) s.sd = std::exp(mu + sigma * sigma) * std::sqrt(1 - std::exp(-sigma * sigma));
      break;
    case 2:
      // Leaving here keeps all three summaries missing, because each of them needs exp(mu) and a
      // usable sigma.
      if (mu > kMaxExponent || sigma <= kTinyScale) break;
      if (gamma_function(1 + sigma, &g1) == 0) s.mean = std::exp(mu) * g1;
      // From sigma = 1 upwards the density has no interior peak, so the mode is 0. Below that it
      // is exp(mu) * (1 - sigma)^sigma; sigma = 0.5 gives 0.707 * exp(mu).
      if (sigma >= 1) {
        s.mode = 0;
      } else {
        uint32_t st = 0;
        const double p = checked_pow(1 - sigma, sigma, &st);
        if (st == 0) s.mode = std::exp(mu) * p;
      }
      // The variance needs exp(2 * mu), which overflows at half the mu that exp(mu) does, hence
      // the separate test. At sigma = 1, g2 is 2 and g1 is 1, so the deviation equals exp(mu), as
      // for an exponential lifetime.
      if (gamma_function(1 + 2 * sigma, &g2) == 0 && 2 * mu <= kMaxExponent && gamma_function(1 + sigma, &g1) == 0)
        s.sd = std::sqrt(std::exp(2 * mu) * (g2 - g1 * g1));
      break;
    case 3:
      // The constant is the one the system has always used, not Euler's in full.
      s = {mu - 0.5772 * sigma, mu, sigma * 3.141592653589793 / 2.449489742783178};
      break;
    case 4:
      // Mean and deviation coincide for an exponential lifetime, and sigma plays no part.
      s.mean = s.sd = exp_or_missing(mu, missing);
      s.mode = 0;
      break;
    case 6:
      s = {mu, mu, sigma * 3.141592653589793 / 1.7320508075688772};
      break;
    case 7: {
      // The mean is finite only for sigma below 1; gamma_function(1 - sigma) has a pole at 1. The
      // mode below does not depend on the mean and is still found.
      if (sigma < 1 && mu <= kMaxExponent && gamma_function(1 + sigma, &g1) == 0 &&
          gamma_function(1 - sigma, &gm) == 0)
        s.mean = std::exp(mu) * g1 * gm;
      if (sigma >= 1) {
        s.mode = 0;
      } else {
        uint32_t st = 0;
        const double p = checked_pow((1 - sigma) / (1 + sigma), sigma, &st);
        if (st == 0) s.mode = std::exp(mu) * p;
      }
      double a = 0, b = 0;
      // The second moment exists only for sigma below 0.5, and the mean must be present because it
      // is subtracted; s.mean == s.mean is false for a NaN. With mu = 0 and sigma = 0.25, a * b is
      // 1.571 and the mean 1.111, so the deviation is sqrt(1.571 - 1.234), about 0.58.
      if (sigma < 0.5 && 2 * mu <= kMaxExponent && s.mean == s.mean && gamma_function(1 + 2 * sigma, &a) == 0 &&
          gamma_function(1 - 2 * sigma, &b) == 0)
        s.sd = std::sqrt(std::exp(2 * mu) * a * b - s.mean * s.mean);
      break;
    }
    case 11: {
      // The parameters are on the base 10 log scale. Multiplying mu and sigma by L, the natural
      // log of 10, turns them into those of case 1, whose formulas follow.
      const double L = 2.302585092994046;
      s.mean = exp_or_missing(L * (mu + L * sigma * sigma / 2), missing);
      s.mode = exp_or_missing(L * (mu - L * sigma * sigma), missing);
      const double e = L * (mu + L * sigma * sigma);
      if (e <= kMaxExponent) s.sd = std::exp(e) * std::sqrt(1 - std::exp(-L * L * sigma * sigma));
      break;
    }
    // An unknown code leaves *out untouched, so the caller must look at the return value before
    // using it.
    default:
      return false;
  }
  *out = s;
  return true;
}

// The text is handed out with a length and trailing blanks are not counted, so an absent or
// all-blank label gives 0. *text is never null, even then.
int32_t mode_label_length(const proc_context* ctx, const char** text) {
  *text = ctx->fmode.buffer != nullptr ? ctx->fmode.buffer : "";
  int32_t n = ctx->fmode.buffer != nullptr ? ctx->fmode.widest_length : 0;
  while (n > 0 && (*text)[n - 1] == ' ') --n;
  return n;
}

// The reason text of the convergence table for a return code.
host_text reason_text(proc_context* ctx, int32_t code, double c) {
  // The choice runs from the outcome to the context: first converged, then code 0 with too large a
  // criterion, then the error codes. Within each, a combined failure mode is tested before
  // BY-style group wording, and the plain message is left for the single group.
  const dist_analysis_state& a = ctx->analysis;
  const bool groups = a.has_groups, combine = a.fmode_combine;
  const int32_t number = a.group_number, length = a.group_label_length;
  const char* label = a.group_label;
  const char* mode = nullptr;
  const int32_t mode_length = mode_label_length(ctx, &mode);
  const double convh = ctx->criteria.convh;
  if (code == 0 && c <= convh) {
    if (combine && groups) return host_text_from_message_fmt(510, 7120, mode_length, mode, number, length, label);
    if (combine) return host_text_from_message_fmt(510, 7110, mode_length, mode);
    if (groups) return host_text_from_message_fmt(510, 7100, number, length, label);
    return host_text_from_message(510, 710);
  }
  if (code == 0) {
    if (combine && groups)
      return host_text_from_message_fmt(510, 7320, c, convh, mode_length, mode, number, length, label);
    if (combine) return host_text_from_message_fmt(510, 7310, c, convh, mode_length, mode);
    if (groups) return host_text_from_message_fmt(510, 7300, c, convh, number, length, label);
    return host_text_from_message_fmt(510, 730, c, convh);
  }
  // With combined failure modes one message serves every nonzero code, so the switch below is
  // reached only when modes are not combined.
  if (combine) return host_text_from_message_fmt(510, 6010, mode_length, mode);
  switch (code) {
    case 1:
      return groups ? host_text_from_message_fmt(510, 6000, ctx->criteria.maxiter, number, length, label)
                    : host_text_from_message_fmt(510, 60, ctx->criteria.maxiter);
    case 3:
      return groups ? host_text_from_message_fmt(510, 6100, a.ridge, number, length, label)
                    : host_text_from_message_fmt(510, 61, a.ridge);
    case 4:
      return groups ? host_text_from_message_fmt(510, 6200, number, length, label) : host_text_from_message(510, 62);
    case 5:
      return groups ? host_text_from_message_fmt(510, 6400, number, length, label) : host_text_from_message(510, 64);
    default:
      return groups ? host_text_from_message_fmt(510, 6300, number, length, label) : host_text_from_message(510, 63);
  }
}

void write_convergence_row(proc_context* ctx) {
  // The slot's handle lives only between the begin and end calls here. When the table cannot be
  // begun the row is dropped without an error.
  analysis_table_slot& slot = ctx->analysis.tables[TABLE_CONVERGENCE_STATUS];
  if (slot.object == nullptr || ctx->output_manager == nullptr) return;
  if (output_begin_table(ctx->output_manager, slot.object, "JX.Durvomatics.ConvergenceStatus", &slot.handle) != 0)
    return;
  output_add_row(slot.object);
  // The last group closes the rows with 0. An earlier one closes them with 1, and only when groups
  // or combined modes will bring further rows.
  if (!ctx->analysis.more_groups)
    output_end_rows(slot.object, 0);
  else if (ctx->analysis.has_groups || ctx->analysis.fmode_combine)
    output_end_rows(slot.object, 1);
  output_end_table(ctx->output_manager, slot.handle);
  slot.handle = nullptr;
}

}  // namespace

void warn_group_not_fitted(proc_context* ctx, bool left_censored) {
  const dist_analysis_state& a = ctx->analysis;
  // A group without label text is treated as no group at all, so a message never names an empty
  // label.
  const bool groups = a.has_groups && a.group_label_length > 0;
  if (!fit_warnings_wanted(ctx, ctx->analysis_index, groups ? a.group_number : 0)) return;
  const int32_t number = a.group_number, length = a.group_label_length;
  const char* label = a.group_label;
  const char* mode = nullptr;
  // A length of 0, from a blank label or because modes are not combined, selects the messages that
  // do not mention a mode.
  const int32_t mode_length = a.fmode_combine ? mode_label_length(ctx, &mode) : 0;
  if (left_censored) {
    if (groups)
      host_log_message(510, 6930, number, length, label);
    else
      host_log_message(510, 693);
  } else if (mode_length > 0) {
    if (groups)
      host_log_message(510, 6922, mode_length, mode, number, length, label);
    else
      host_log_message(510, 6921, mode_length, mode);
  } else if (groups) {
    host_log_message(510, 6920, number, length, label);
  } else {
    host_log_message(510, 692);
  }
}

// The matrix is symmetric and stored once, so one pass over j clears both row i and column i. This
// needs packed_index to give the same cell for (i, j) and (j, i), since j runs past i.
void zero_packed_row_column(double* packed, int32_t i, int32_t n) {
  for (int32_t j = 0; j < n; ++j) packed[packed_index(i, j)] = 0;
}

// Call this after the fit has filled gradient, Hessian and parameter status. It leaves the
// covariance and standard errors in the analysis state and the verdict in convergence_status; for
// the MLE method it also stores the score statistics and writes the status row.
void write_dist_convergence_status(proc_context* ctx) {
  dist_fit_state& f = ctx->fit;
  dist_analysis_state& a = ctx->analysis;
  const int32_t npar = f.count;
  double* V = a.estimates.covariance;
  if (ctx->fit_method_code == FIT_MLE) {
    // The Hessian bordered by the gradient: sweeping the free pivots leaves
    // the covariance in the block and -g'H^-1 g in the corner.
    double B[(kMaxFitParameters + 1) * (kMaxFitParameters + 2) / 2] = {};
    // For two parameters the Hessian fills the first three packed cells, the gradient the next
    // two, and the corner is the sixth, which starts at 0.
    for (int32_t i = 0; i < npar; ++i) {
      for (int32_t j = 0; j <= i; ++j) B[packed_index(i, j)] = f.hessian[packed_index(i, j)];
      B[packed_index(npar, i)] = f.gradient[i];
    }
    B[packed_index(npar, npar)] = 0;
    double tol[kMaxFitParameters];
    for (int32_t i = 0; i < npar; ++i) {
      const double d = B[packed_index(i, i)];
      // The tolerance is relative to the parameter's own curvature, so the singularity test does
      // not depend on units. A diagonal that is not positive offers no scale and gets 1.
      tol[i] = d > 0 ? d * ctx->criteria.singular : 1.0;
    }
    char swept[kMaxFitParameters + 2];
    std::memset(swept, '0', sizeof swept);
    double work[kMaxFitParameters + 2];
    for (int32_t i = 0; i < npar; ++i) {
      // Fixed parameters are left unswept: their diagonal then holds the curvature remaining after
      // the free ones, which the score statistics below read.
      if (f.status[i] != '1') continue;
      host_sweep_pivot(B, i, npar + 1, swept, work, tol[i]);
      // A pivot still marked '0' was refused by the sweep. Its zero diagonal makes the last loop
      // give it a zero standard error and clear its row.
      if (swept[i] == '0') B[packed_index(i, i)] = 0;
    }
    const double ll = f.log_likelihood;
    // The criterion is g'H^-1 g relative to the log likelihood. With H = 4, g = 0.2 and a log
    // likelihood of -50, the corner is -0.01 and c is 0.0002. A log likelihood of 0 divides by 1
    // instead.
    const double c = -B[packed_index(npar, npar)] / (ll == 0 ? 1 : std::fabs(ll));
    a.relative_gradient = c;
    const int32_t code = a.optimizer_code;
    const bool converged = code == 0 && c <= ctx->criteria.convh;
    // The reason stays in the group's table whether or not its warnings are logged.
    const bool warn = !converged && fit_warnings_wanted(ctx, ctx->analysis_index, a.has_groups ? a.group_number : 0);
    // Status 2 covers a criterion that is still too large and the iteration limit, 1 covers codes
    // 3 and 4, and 3 takes the remaining codes. The status is set whether or not the message is
    // logged.
    int32_t status;
    if (converged) {
      status = 0;
      host_log_message(510, 720);
    } else if (code == 0) {
      status = 2;
      if (warn) host_log_message(510, 730, c, ctx->criteria.convh);
    } else if (code == 1) {
      status = 2;
      if (warn) host_log_message(510, 60, ctx->criteria.maxiter);
    } else if (code == 3) {
      status = 1;
      if (warn) host_log_message(510, 61, a.ridge);
    } else if (code == 4) {
      status = 1;
      if (warn) host_log_message(510, 62);
    } else {
      status = 3;
      if (warn) host_log_message(510, code == 5 ? 64 : 63);
    }
    if (code != 0 && warn) host_log_message(510, 65);
    ctx->convergence_status = status;
    // The reason goes into the row's buffer before the row is written, as the writing call takes
    // no values of its own.
    a.buf_reason = reason_text(ctx, code, c);
    write_convergence_row(ctx);
    // Score statistics of the fixed parameters: their gradient against the
    // remaining curvature once the free ones are swept out.
    const double missing = host_missing_value();
    const double h11 = B[packed_index(0, 0)], h22 = B[packed_index(1, 1)];
    // A free parameter, or a curvature that is not positive, has no score statistic. Otherwise g =
    // 3 with curvature 4 gives 1.5, which the Lagrange table squares to 2.25.
    a.score_location = f.status[0] != '1' ? (h11 > 0 ? f.gradient[0] / std::sqrt(h11) : missing) : missing;
    a.score_scale = f.status[1] != '1' ? (h22 > 0 ? f.gradient[1] / std::sqrt(h22) : missing) : missing;
    // Only the parameter block is copied; the gradient border and the corner stay behind.
    for (int32_t i = 0; i < npar; ++i)
      for (int32_t j = 0; j <= i; ++j) V[packed_index(i, j)] = B[packed_index(i, j)];
  } else if (ctx->fit_method_code == FIT_MODEL) {
    // The group's parameters are functions of the MODEL's: their covariance
    // and the fit's status are the MODEL fit's, carried to this group.
    model_group_covariance(ctx, npar, V);
    ctx->convergence_status = model_convergence_status(ctx);
  }
  for (int32_t j = 0; j < npar; ++j) {
    const double d = V[packed_index(j, j)];
    // A fixed parameter or an unusable variance is reported with standard error 0 and no
    // covariance with the others. Clearing row j leaves the other diagonals intact, so the order
    // of the loop does not matter.
    if (f.status[j] == '1' && d > 0) {
      a.estimates.std_errors[j] = std::sqrt(d);
    } else {
      a.estimates.std_errors[j] = 0;
      zero_packed_row_column(V, j, npar);
    }
  }
}

// Returns 1008 when the fit does, and 0 otherwise. That includes running out of memory, so 0 alone
// does not prove that the group has results.
int32_t fit_and_summarize_distribution(proc_context* ctx, group_record* g) {
  dist_analysis_state& a = ctx->analysis;
  ctx->convergence_status = 0;
  const int32_t npar = ctx->fit.count > 0 ? ctx->fit.count : 2;
  ctx->fit.count = npar;
  if (allocate_fit_estimates(ctx, &a.estimates, npar) != 0) return 0;
  host_pool* pool = ctx->analysis_pool != nullptr ? ctx->analysis_pool : ctx->statement_pool;
  auto* result = static_cast<dist_group_fit*>(pool_allocate(pool, sizeof(dist_group_fit), 0));
  if (result == nullptr) {
    host_report_no_memory(sizeof(dist_group_fit));
    host_end_step(1016, 0);
    return 0;
  }
  // The record is zeroed before the group points to it, so if a later allocation fails, readers
  // find null arrays and zero counts rather than garbage.
  std::memset(result, 0, sizeof *result);
  g->dist_fit = result;
  if (allocate_fit_estimates(ctx, &result->estimates, npar) != 0) return 0;
  const double gamma = ctx->threshold_in_force ? ctx->threshold : 0;
  const double missing = host_missing_value();

  if (fit_distribution_ml(ctx, g) == 1008) return 1008;
  // A failed fit is still reported, with its warning; but a scale of zero or
  // less, or a value that is no number, estimates nothing: it is missing, and
  // so is everything computed from it.
  // Such a group gets no fitted line either.
  bool impossible[2] = {false, false};
  for (int32_t i = 0; i < 2 && i < npar; ++i) {
    double& v = a.estimates.estimates[i];
    // The location may have any finite value, but the scale must also be above 0: -0.3 is kept as
    // a location and rejected as a scale.
    impossible[i] = !std::isfinite(v) || (i == 1 && !(v > 0));
    if (!impossible[i]) continue;
    v = g->parameters[i] = missing;
    g->no_fit_line = ctx->flags.no_fit_line = 1;
  }

  const double mu = a.estimates.estimates[0], sigma = a.estimates.estimates[1];
  summaries s{};
  if (lifetime_summaries(ctx->dist_code, mu, sigma, missing, &s)) {
    // The threshold moves the mean and the mode but not the spread, so the deviation is stored
    // unshifted.
    auto shifted = [&](double v) { return v == v ? v + gamma : v; };
    result->mean.value = shifted(s.mean);
    result->mode.value = shifted(s.mode);
    result->std_dev.value = s.sd;
  } else {
    result->mean.value = result->mode.value = result->std_dev.value = missing;
  }
  double median = missing;
  // The quantile comes on the analysis scale. It has to be exponentiated first and shifted second:
  // a base 10 value of 2 with threshold 5 gives 100 + 5 = 105.
  fitted_quantile(ctx, 0.5, &median);
  if (median == median) {
    if (ctx->log_natural) median = exp_or_missing(median, missing);
    else if (ctx->log_base10) median = exp_or_missing(median * 2.302585092994046, missing);
  }
  result->median.value = median == median ? median + gamma : median;

  const int32_t method = ctx->fit_method_code;
  // With nothing estimated there is no covariance or likelihood ratio limit. Changing the method
  // here also makes later tests for an MLE or MODEL fit fail, which keeps intervals out of the
  // estimate tables.
  if (ctx->fit.free_count == 0) {
    ctx->flags.lrcl = 0;
    ctx->fit_method_code = FIT_ALL_FIXED;
  } else if (method == FIT_MLE || method == FIT_MODEL) {
    write_dist_convergence_status(ctx);
  }
  // This must follow the convergence step, which would otherwise replace the missing values with
  // zeros.
  for (int32_t i = 0; i < 2 && i < npar; ++i) {
    if (!impossible[i]) continue;
    a.estimates.std_errors[i] = missing;
    for (int32_t j = 0; j < npar; ++j) a.estimates.covariance[packed_index(i, j)] = missing;
  }
  // One copy takes estimates, standard errors and the packed covariance together, so the three
  // must lie next to each other in both allocations. For two parameters that is 2 + 2 + 3 doubles,
  // or 56 bytes.
  const int32_t bytes = static_cast<int32_t>(npar * 16 + npar * (npar + 1) / 2 * 8);
  std::memcpy(result->estimates.estimates, a.estimates.estimates, static_cast<size_t>(bytes));
  // Groups whose fit did not converge are left out of the total. A group with all parameters fixed
  // keeps the 0 set at the start and is counted.
  if (ctx->convergence_status == 0) a.log_likelihood_sum += g->log_likelihood;

  // The group's percentile arrays.
  const axis_settings& ax = ctx->axes;
  // An empty request succeeds and leaves the pointer null, so readers must test the pointer. The
  // arrays belong to the pool and are not freed one by one.
  auto points = [&](int32_t n, curve_point** out) {
    if (n <= 0) return true;
    const uint64_t size = sizeof(curve_point) * static_cast<uint64_t>(n);
    *out = static_cast<curve_point*>(pool_allocate(pool, size, 0));
    if (*out == nullptr) {
      host_report_no_memory(size);
      host_end_step(1016, 0);
      return false;
    }
    std::memset(*out, 0, size);
    return true;
  };
  result->percent_count = ax.percent_count;
  result->user_percent_count = a.user_percent_count;
  result->survival_time_count = ax.survival_time_count;
  if (!points(ax.percent_count, &result->percentile_points) || !points(ax.percent_count, &result->survival_points) ||
      !points(a.user_percent_count, &result->user_percentile_points) ||
      !points(ax.survival_time_count, &result->survival_time_points))
    return 0;
  compute_group_percentiles(ctx, g);
  const bool intervals = analysis_shows_intervals(ctx);
  if (intervals) compute_percentiles_and_lr_limits(ctx, g);

  // The drawn part of the percentile array on the lifetime scale; the extra
  // entry at each end stays on the analysis scale.
  if ((ctx->log_natural || ctx->log_base10) && result->percentile_points != nullptr) {
    // Without a layout record the whole array is converted. Otherwise the range is widened to hold
    // both the shown and the estimated percents; the loop then clips it to the array.
    int32_t first = 0, last = ax.percent_count - 1;
    if (const plot_layout* l = ctx->plot_layout_record) {
      first = l->first_shown_percent < l->first_estimate_percent ? l->first_shown_percent : l->first_estimate_percent;
      last = l->last_shown_percent > l->last_estimate_percent ? l->last_shown_percent : l->last_estimate_percent;
    }
    const double k = ctx->log_base10 ? 2.302585092994046 : 1.0;
    auto life = [&](double v) { return v == v ? exp_or_missing(v * k, missing) : v; };
    for (int32_t i = first < 0 ? 0 : first; i <= last && i < ax.percent_count; ++i) {
      curve_point& p = result->percentile_points[i];
      p.value = life(p.value);
      if (!intervals) continue;
      p.lower = life(p.lower);
      p.upper = life(p.upper);
      // The derivative of exp(k * v) is k times the new value, so the value must be converted
      // before its standard error. In base 10, a value of 2 with error 0.1 becomes 100 with error
      // 0.1 * 100 * 2.3026, about 23.03.
      if (p.std_err == p.std_err && p.value == p.value) p.std_err *= p.value * k;
    }
  }
  return 0;
}
