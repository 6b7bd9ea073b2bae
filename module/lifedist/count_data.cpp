// The estimates of the count-data analysis: totals of each group, exact
// confidence limits, prediction limits for a future exposure or number of
// trials, and each group's share of the chi-square comparison with the pooled
// estimate.
#include "lifedist/count_data.h"

#include <cstring>

#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "numerics/poisson_limits.h"
#include "numerics/probability.h"
#include "util/text.h"

namespace {

// Equals 2 to the power -53, half the spacing of doubles just above 1. Probabilities this close to
// 0 or 1, and Poisson exposures this small, count as degenerate.
constexpr double kTiny = 1.110223024625157e-16;

bool missing(double v) { return is_missing_value(v) != 0; }

curve_point* new_record(proc_context* ctx) {
  auto* r = static_cast<curve_point*>(pool_allocate(ctx->statement_pool, sizeof(curve_point), 0x2006));
  if (r == nullptr) {
    host_report_no_memory(sizeof(curve_point));
    return nullptr;
  }
  const double m = host_missing_value();
  // Zeroes the whole record, then marks the four result fields missing, so a result that is never
  // computed reads as missing and not as 0.
  std::memset(r, 0, sizeof *r);
  r->value = r->lower = r->upper = r->std_err = m;
  return r;
}

// The group's events and exposure (or trials), weighted by the frequency.
int32_t read_totals(proc_context* ctx, group_record* g, double* x, double* n) {
  *x = *n = 0;
  const bool freq = ctx->freq_count > 0;
  // A row holds events, exposure and, with a frequency variable, the frequency: 2, 10 and 3 add 6
  // events and 30 of exposure. A non-zero status of the row loop goes back to the caller.
  return for_each_group_row(ctx, g, [&](const double* row) {
    const double f = freq ? row[2] : 1.0;
    *x += f * row[0];
    *n += f * row[1];
  });
}

// Estimate x/n with its limits, or all missing outside the estimate's domain.
void estimate(const proc_context* ctx, double x, double n, curve_point* e) {
  count_confidence_limits(ctx->dist_code, x, n, ctx->alpha, &e->lower, &e->upper);
  // The same domain as in count_confidence_limits, so the estimate and its limits go missing
  // together.
  const bool defined = ctx->dist_code == kDistPoisson ? x >= 0 && n > 0 : n > 0 && x >= 0 && x <= n;
  e->value = defined ? x / n : host_missing_value();
}

// Prediction limits for the events in a future exposure (or trials) m_f.
// Without data a Poisson count of 0 has no lower limit: the routine rejects it.
void predict(const proc_context* ctx, double x, double n, double e, double mf, bool zero_lower_at_none,
             curve_point* p) {
  // n and mf are divisors: callers come here only with a usable mf and a defined estimate. With x
  // = 4, n = 20 and mf = 50 the expected count is 10, the upper call gets 10 and 0.08, the lower
  // call 8 and 10. A non-zero return of either routine leaves that limit missing.
  const double m = host_missing_value();
  const double p_hi = 1 - ctx->alpha / 2;
  p->value = e * mf;
  double out = 0;
  p->upper = poisson_prediction_upper(p_hi, 2 * x + 2, &out, n / ((x + 1) * mf)) == 0 ? out : m;
  if (zero_lower_at_none && ctx->dist_code == kDistPoisson && x == 0)
    p->lower = 0;
  else
    p->lower = poisson_prediction_lower(p_hi, &out, 2 * x, x * mf / n) == 0 ? out : m;
}

bool future_usable(const proc_context* ctx) { return !missing(ctx->counts.predict) && ctx->counts.predict > 0; }

// The sums are not built up in this code and must cover all groups before the first group is
// analyzed, because each share compares with this pooled value.
double pooled_estimate_of(const proc_context* ctx) {
  return ctx->sum_trials > 0 ? ctx->sum_events / ctx->sum_trials : host_missing_value();
}

double chi_square_share(const proc_context* ctx, double x, double n, double J) {
  // With J = 0.2, n = 50 and x = 14 the expected count is 10, so the Poisson share is 16 / 10 =
  // 1.6 and the binomial one 16 / 8 = 2.
  const double m = host_missing_value();
  if (missing(J)) return m;
  const double expected = n * J;
  if (ctx->dist_code == kDistPoisson) return expected == 0 ? m : (x - expected) * (x - expected) / expected;
  // J at 0 or 1 would make the divisor zero.
  if (!(J > kTiny && J < 1 - kTiny)) return m;
  return (x - expected) * (x - expected) / (expected * (1 - J));
}

int32_t make_pooled_records(proc_context* ctx) {
  if ((ctx->pooled_estimate = new_record(ctx)) == nullptr || (ctx->pooled_prediction = new_record(ctx)) == nullptr)
    return 1;
  curve_point* e = ctx->pooled_estimate;
  curve_point* p = ctx->pooled_prediction;
  const double J = pooled_estimate_of(ctx);
  e->value = J;
  // std_err carries the chi-square total here, not a standard error; it is final because this runs
  // after the last group.
  e->std_err = ctx->count_total;
  // With a single group the pooled limits would repeat the group's own, so they stay missing.
  if (ctx->layout == LAYOUT_ALL_DATA) return 0;
  const double x = ctx->sum_events, n = ctx->sum_trials;
  // The totals always lie in the domain (the reader zeroes rows outside it),
  // except a BY group without exposure: its limits stay missing.
  count_confidence_limits(ctx->dist_code, x, n, ctx->alpha, &e->lower, &e->upper);
  if (!ctx->counts.predict_given) return 0;
  if (!future_usable(ctx)) {
    // Binomial predictions become 0 without a usable future number of trials, while Poisson ones
    // keep the missing values from new_record.
    if (ctx->dist_code == kDistBinomial) p->value = p->lower = p->upper = 0;
    return 0;
  }
  if (!missing(J)) predict(ctx, x, n, J, ctx->counts.predict, true, p);
  return 0;
}

// COUNT= and EXPOSURE= (or COUNT= n / m): one pooled result, no group.
int32_t analyze_counts_as_options(proc_context* ctx) {
  if (ctx->dist_code != kDistPoisson && ctx->dist_code != kDistBinomial) {
    host_log_message(510, 149);
    return 1;
  }
  if ((ctx->pooled_estimate = new_record(ctx)) == nullptr || (ctx->pooled_prediction = new_record(ctx)) == nullptr)
    return 1;
  curve_point* e = ctx->pooled_estimate;
  curve_point* p = ctx->pooled_prediction;
  const bool poisson = ctx->dist_code == kDistPoisson;
  const double x = ctx->counts.count;
  const double n = poisson ? ctx->counts.exposure : ctx->counts.trials;
  if (poisson) {
    if (!missing(n) && n > kTiny) {
      e->value = x / n;
      count_confidence_limits(ctx->dist_code, x, n, ctx->alpha, &e->lower, &e->upper);
    }
  } else {
    estimate(ctx, x, n, e);
  }
  if (!ctx->counts.predict_given) return 0;
  if (!future_usable(ctx) || missing(e->value)) {
    if (!poisson) p->value = p->lower = p->upper = 0;
    return 0;
  }
  // With false, a Poisson count of 0 takes its lower limit from the routine; the group and pooled
  // paths set it to 0.
  predict(ctx, x, n, e->value, ctx->counts.predict, false, p);
  return 0;
}

}  // namespace

void count_confidence_limits(int32_t dist_code, double x, double n, double alpha, double* lower, double* upper) {
  const double m = host_missing_value();
  *lower = *upper = m;
  // Alpha is split evenly between the tails, and a limit whose quantile routine fails stays
  // missing.
  const double p_lo = alpha / 2, p_hi = 1 - alpha / 2;
  double q = 0;
  if (dist_code == kDistPoisson) {
    if (!(x >= 0 && n > 0)) return;
    // Zero events would ask for a chi-square quantile with 0 degrees of freedom, so the limit is
    // set directly. For x = 0, n = 1 and alpha 0.05 the upper limit is 7.378 / 2 = 3.689.
    if (x == 0)
      *lower = 0;
    else if (chisq_quantile(p_lo, 2 * x, &q) == 0)
      *lower = q / (2 * n);
    if (chisq_quantile(p_hi, 2 * x + 2, &q) == 0) *upper = q / (2 * n);
  } else if (dist_code == kDistBinomial) {
    if (!(n > 0 && x >= 0 && x <= n)) return;
    if (x == 0)
      *lower = 0;
    else if (f_quantile(p_lo, 2 * x, 2 * (n - x + 1), 0, &q) == 0)
      *lower = 2 * x * q / (2 * (n - x + 1) + 2 * x * q);
    // With x = n the second degrees of freedom would be 0, so the limit is 1. For x = 0, n = 10
    // and alpha 0.05 the F quantile 4.461 gives 8.92 / 28.92 = 0.308.
    if (x == n)
      *upper = 1;
    else if (f_quantile(p_hi, 2 * (x + 1), 2 * (n - x), 0, &q) == 0)
      *upper = 2 * (x + 1) * q / (2 * (n - x) + 2 * (x + 1) * q);
  }
}

// A null group selects the counts given as options. Otherwise groups must come in list order, as
// the last one triggers the pooled records.
int32_t analyze_poisson_binomial_group(proc_context* ctx, group_record* g) {
  if (g == nullptr) return analyze_counts_as_options(ctx);
  if (ctx->dist_code != kDistPoisson && ctx->dist_code != kDistBinomial) {
    host_log_message(510, 149);
    return 1;
  }
  if ((g->count_estimate = new_record(ctx)) == nullptr || (g->count_prediction = new_record(ctx)) == nullptr) return 1;
  curve_point* e = g->count_estimate;
  curve_point* p = g->count_prediction;
  double x = 0, n = 0;
  const int32_t st = read_totals(ctx, g, &x, &n);
  if (st != 0) return st;
  g->count_events = x;
  g->count_exposure = n;
  estimate(ctx, x, n, e);
  if (ctx->counts.predict_given && future_usable(ctx) && !missing(e->value))
    predict(ctx, x, n, e->value, ctx->counts.predict, true, p);
  if (!missing(e->value)) {
    e->std_err = chi_square_share(ctx, x, n, pooled_estimate_of(ctx));
    // Adds to a running total that is not reset here, so it must be 0 before the first group.
    // Missing shares are left out, as they would spoil the sum.
    if (!missing(e->std_err)) ctx->count_total += e->std_err;
  }
  const bool last = ctx->layout == LAYOUT_ALL_DATA || next_group(g) == nullptr;
  return last ? make_pooled_records(ctx) : 0;
}
