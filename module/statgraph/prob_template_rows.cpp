// The rows of the probability-plot phantom: one group's data points, fitted
// curve and reference lines, and the probability-axis tick texts.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frame/curve_point_reader.h"
#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "lifedist/analysis_driver.h"
#include "frame/curve_point.h"
#include "lifedist/dist_fit.h"
#include "frame/dist_records.h"
#include "lifedist/turnbull.h"
#include "numerics/normal.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/reference_lines.h"
#include "statgraph/prob_template.h"
#include "util/text.h"

namespace {

// At or above this argument exp() would overflow a double, so back() and decade() give a missing
// value instead of infinity.
constexpr double kMaxExp = 709.782712893384;
// kEdge and kNearOne bound the estimates treated as strictly between 0 and 1. Nearer the ends the
// quantile runs off toward infinity on an unbounded distribution.
constexpr double kEdge = 1.110223024625157e-12;
constexpr double kNearOne = 0.9999999999988898;
constexpr double kTinyScale = 1.110223024625157e-13;
constexpr double kLn10 = 2.302585092994046;

// A NaN is the only double that differs from itself, so this also catches NaNs that arithmetic
// produced, not just the host's own missing value.
bool missing(double v) { return v != v; }
double miss() { return host_missing_value(); }

// Takes a fraction, not a percent, and passes a missing value through, so callers need no guard of
// their own.
double q(const proc_context* ctx, double p) { return missing(p) ? p : ctx->distribution.std_quantile(p); }

bool combined(const proc_context* ctx) { return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE; }

// A lifetime on the analysis scale in data units; overflow is missing.
double back(const proc_context* ctx, double v) {
  if (missing(v)) return v;
  if (ctx->log_natural) return v >= kMaxExp ? miss() : std::exp(v);
  // The overflow test is made in natural-log terms against the same bound: v = 308 gives about
  // 709.2 and is raised, v = 309 gives about 711.5 and is missing.
  if (ctx->log_base10) return v * kLn10 >= kMaxExp ? miss() : std::pow(10.0, v);
  return v;
}

// A lifetime in data units on the analysis scale.
double t_of(const proc_context* ctx, double x) {
  if (missing(x)) return x;
  if (ctx->log_natural) return x > 0 ? std::log(x) : miss();
  if (ctx->log_base10) return x > 0 ? std::log10(x) : miss();
  return x;
}

// The fit as a straight line on the plot, z = (t - location) / scale with t on the analysis scale.
// Location 2 and scale 0.5 give slope 2 and intercept -4, so t = 3 lies at z = 2.
struct fitted_line {
  double slope, intercept;
  fitted_line(double location, double scale, double floor) {
    // Either form rules out a division by zero: a positive floor through the magnitude, a floor of
    // 0 through scale > 0. A refused fit leaves both coefficients missing, and at() then answers
    // missing for any t.
    const bool ok = !missing(scale) && !missing(location) && std::fabs(scale) >= floor && (floor > 0 || scale > 0);
    slope = ok ? 1 / scale : miss();
    intercept = ok ? -location / scale : miss();
  }
  double at(double t) const { return missing(slope) || missing(intercept) || missing(t) ? miss() : slope * t + intercept; }
};

// True also promises that g and g->dist_fit can be dereferenced, which the curve rows rely on.
bool has_fit(const group_record* g) {
  return g != nullptr && g->fit_method != FIT_NONE && g->fit_status == 0 && g->dist_fit != nullptr;
}

// The row's values are whatever the column buffers hold at this moment, so writers must fill or
// clear them first. A negative status ends the step here; callers stop on any nonzero status.
int32_t add_row(proc_context* ctx) {
  const int32_t st = phantom_add_row(ctx);
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
  }
  return st;
}

void blank(char* field, size_t n) { std::memset(field, ' ', n); }

}  // namespace

// Points and curves are written through one set of buffers, so each kind of row needs the other's
// columns missing. The censor, frequency and reference columns are left alone and have to be reset
// separately.
void clear_probability_curve_buffers(prob_phantom_buffers* b) {
  const double m = miss();
  b->ypplot = b->xpplot = b->ylower = b->yupper = m;
  b->xupper2 = b->xlower2 = b->ylower2 = b->yupper2 = b->yvalue2 = b->xvalue2 = m;
}

// Interval data take their points from the Turnbull arrays, other data from the curve point
// reader, followed by marks for censored rows. vmin and vmax are widened on the quantile scale and
// never reset, so a caller can gather one range over several groups. Returns 1016 when the points
// cannot be opened, 1020 when a block cannot be read, otherwise the row status.
int32_t add_probability_point_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g, double* vmin,
                                   double* vmax) {
  clear_probability_curve_buffers(b);
  b->censor = miss();
  const int32_t np = ctx->criteria.npintervals;
  // Pointwise limits win when both kinds are asked for; npintervals of 1 alone selects the
  // simultaneous band.
  const bool pointwise = np == 2 || ctx->flags.pconfplt;
  const bool intervals = pointwise || np == 1;
  auto widen_min = [&](double v) { *vmin = min_or_missing(*vmin, v); };
  auto widen_max = [&](double v) { *vmax = max_or_missing(*vmax, v); };
  int32_t st = 0;

  if (ctx->response_form == RESPONSE_INTERVAL) {
    const int32_t n = g->interval_block != nullptr ? g->interval_count : 0;
    const double* right = n > 0 ? turnbull_array_of(g, TB_RIGHT) : nullptr;
    const double* F = n > 0 ? turnbull_array_of(g, TB_MASS) : nullptr;
    const double* lower = n > 0 ? turnbull_array_of(g, pointwise ? TB_LOWER : TB_BAND_LOWER) : nullptr;
    const double* upper = n > 0 ? turnbull_array_of(g, pointwise ? TB_UPPER : TB_BAND_UPPER) : nullptr;
    // The last interval gets no row: n = 5 writes j = 0 to 3, and n = 0 or 1 writes nothing.
    for (int32_t j = 0; j + 1 < n; ++j) {
      const double x = back(ctx, right[j]);
      double y = miss(), lo = miss(), up = miss();
      // An estimate too near 0 or 1 loses its ordinate and limits, but the row is still written
      // and its lifetime still counts in the plotted range.
      if (!missing(F[j]) && F[j] < kNearOne && F[j] > kEdge) {
        y = q(ctx, F[j]);
        widen_min(y);
        widen_max(y);
        if (intervals) {
          lo = q(ctx, lower[j]);
          up = q(ctx, upper[j]);
          widen_min(lo);
          widen_max(up);
        }
      }
      b->xpplot = x, b->ypplot = y, b->yupper = up, b->ylower = lo, b->freq = 1;
      b->plotted_min = min_or_missing(b->plotted_min, x);
      b->plotted_max = max_or_missing(b->plotted_max, x);
      if ((st = add_row(ctx)) != 0) return st;
    }
    return 0;
  }

  curve_point_reader reader;
  const int32_t opened = open_curve_points(ctx, g, &reader);
  // A store that is gone is no error: the group simply has no points, and the caller can go on to
  // its curves.
  if (opened == kCurvePointStoreGone) return 0;
  if (opened != 0) return 1016;
  const bool in_memory = reader.in_memory;
  for (;;) {
    if (next_curve_point_block(&reader) != 0) return 1020;
    if (reader.count == 0) break;
    const curve_point* block = reader.block;
    const int32_t count = reader.count;
    for (int32_t k = 0; k < count; ++k) {
      const curve_point& c = block[k];
      const double x = back(ctx, c.abscissa);
      b->plotted_min = min_or_missing(b->plotted_min, x);
      b->plotted_max = max_or_missing(b->plotted_max, x);
      // Without intervals the limit columns stay missing: a 0 there would be
      // drawn as a limit at the scale's origin.
      double up = miss(), lo = miss();
      // These two columns keep the limits as probabilities, while yupper and ylower get the same
      // limits as quantiles.
      b->pupper = b->plower = miss();
      if (intervals) {
        if (pointwise) {
          up = c.upper, lo = c.lower;
        } else if (in_memory) {
          up = c.band_upper, lo = c.band_lower;
        } else if (!missing(c.pl_estimate) && !missing(c.std_err) && c.pl_estimate > kEdge && c.pl_estimate < kNearOne) {
          // Band limits formed on the logit scale, so they stay between 0 and 1. With F = 0.5,
          // std_err = 0.1 and band_critical = 2, a is 0.8 and w about 2.23, which gives limits of
          // about 0.31 and 0.69.
          const double F = c.pl_estimate;
          const double a = c.std_err * ctx->band_critical / (F * (1 - F));
          const double w = a >= kMaxExp ? 1.0 : std::exp(a);
          lo = F / ((1 - F) * w + F);
          up = F / ((1 - F) / w + F);
        }
        b->pupper = up, b->plower = lo;
        if (!missing(lo)) {
          lo = q(ctx, lo);
          widen_min(lo);
        }
        if (!missing(up)) {
          up = q(ctx, up);
          widen_max(up);
        }
      }
      b->plabel = c.value;
      double y = miss();
      if (!missing(c.value)) {
        y = q(ctx, c.value);
        widen_min(y);
        widen_max(y);
      }
      b->xpplot = x, b->ypplot = y, b->yupper = up, b->ylower = lo;
      // The self-comparison turns away a missing weight. A fraction is cut off, so a weight of 2.7
      // is stored as 2.
      b->freq = c.weight == c.weight && std::fabs(c.weight) < 2e9 ? std::trunc(c.weight) : miss();
      if ((st = add_row(ctx)) != 0) return st;
    }
  }

  if (!(ctx->flags.censored_marks_plotted && ctx->response_form == RESPONSE_CENSORED) || g->rows == nullptr) return 0;
  const int32_t width = ctx->doubles_per_row > 0 ? ctx->doubles_per_row : 1;
  st = for_each_group_row(ctx, g, [&](const double* row) {
    // Column 1 holds the censoring code; a row where it is absent, missing or truncates to 0 gets
    // no mark.
    if (width < 2 || missing(row[1]) || static_cast<int64_t>(row[1]) == 0) return 0;
    b->censor = back(ctx, row[0]);
    return add_row(ctx);
  });
  if (st != 0) return st;
  // Without this the curve and reference rows that follow would repeat the last censoring mark.
  b->censor = miss();
  return 0;
}

namespace {

// Limits of the fitted lifetime at the probability the fit gives at lo (or
// hi): the group's own covariance is the current fit for the call.
void percentile_limits(proc_context* ctx, group_record* g, double t, double p, double* lower, double* upper) {
  curve_point P{};
  P.value = t;
  // The estimates routine is not given the group, so it must find the group's estimates in ctx. No
  // return may be added between the swap and the restore, or later calls would work with this
  // group's fit.
  fit_estimates saved = ctx->analysis.estimates;
  ctx->analysis.estimates = g->dist_fit->estimates;
  percentile_estimate_with_limits(ctx, p, &P);
  ctx->analysis.estimates = saved;
  *lower = P.lower;
  *upper = P.upper;
}

// Writes fitted-curve rows for one group. lo and hi are the ends of the drawn lifetime range in
// data units, while line works on the analysis scale, hence the t_of() and back() calls around it.
struct curve_writer {
  proc_context* ctx;
  prob_phantom_buffers* b;
  group_record* g;
  double lo, hi;
  fitted_line line;

  // A limit outside the range is dropped rather than moved to the edge, so its curve stops instead
  // of running along the border.
  double clip(double v) const { return missing(v) || (v >= lo && v <= hi) ? v : miss(); }

  int32_t end_row(double x) {
    b->yvalue2 = line.at(t_of(ctx, x));
    curve_point S{};
    survival_estimate_with_limits(ctx, g, x, &S);
    // Failure probability is 1 minus survival, so the limits change places: an upper survival
    // limit of 0.9 becomes a lower failure limit of 0.1.
    b->ylower2 = missing(S.upper) ? miss() : q(ctx, 1 - S.upper);
    b->yupper2 = missing(S.lower) ? miss() : q(ctx, 1 - S.lower);
    // Likelihood-ratio percentile curves are known at the grid percents
    // only: a Wald limit here would join them as a stray segment.
    double pl = miss(), pu = miss();
    if (!missing(S.value) && !ctx->flags.lrclper) percentile_limits(ctx, g, t_of(ctx, x), 1 - S.value, &pl, &pu);
    b->xlower2 = clip(back(ctx, pl));
    b->xupper2 = clip(back(ctx, pu));
    b->xvalue2 = x;
    return add_row(ctx);
  }
};

// Rounds outward to a power of ten: 30 goes down to 10 or up to 100, and 100 stays put both ways.
// Zero and negative values are missing.
double decade(double v, bool up) {
  if (missing(v) || !(v > 0)) return miss();
  const double e = up ? std::ceil(std::log10(v)) : std::floor(std::log10(v));
  return e * kLn10 >= kMaxExp ? miss() : std::pow(10.0, e);
}

int32_t combined_rows(proc_context* ctx, prob_phantom_buffers* b, double* vmin, double* vmax) {
  analysis_driver_state& d = ctx->driver;
  // Must come before the curve is read: the pointer and count taken from the driver below are
  // those this call leaves behind.
  tabulate_combined_cdf(ctx);
  blank(b->overlay_group, size_t(b->overlay_size));
  std::memcpy(b->overlay_group, "Combined", 8);
  const int32_t n = d.combined_curve != nullptr ? d.combined_count : 0;
  const bool no_conf = ctx->flags.no_confidence_curves;
  // Largest lower limit so far. Limits of 0.10, 0.08, 0.15 are drawn as 0.10, 0.10, 0.15, and
  // starting at 0 lifts a negative limit to 0.
  double running = 0;
  int32_t st = 0;
  for (int32_t i = 0; i < n; ++i) {
    const curve_point& pt = d.combined_curve[i];
    const double y = !missing(pt.value) && pt.value < 1 ? q(ctx, pt.value) : miss();
    *vmin = min_or_missing(*vmin, y);
    *vmax = max_or_missing(*vmax, y);
    // The lower limit never falls below an earlier one.
    double lower = missing(pt.lower) ? pt.lower : (pt.lower > running ? pt.lower : running);
    if (!missing(lower)) running = lower;
    const double lo = q(ctx, lower);
    const double up = !missing(pt.upper) && pt.upper < 1 ? q(ctx, pt.upper) : miss();
    // The limit columns are filled either way; with confidence curves off they just have no say in
    // the axis range.
    if (!no_conf) {
      *vmin = min_or_missing(*vmin, lo);
      *vmax = max_or_missing(*vmax, up);
    }
    b->yvalue2 = y, b->ylower2 = lo, b->yupper2 = up, b->xvalue2 = pt.abscissa;
    if ((st = add_row(ctx)) != 0) return st;
  }
  if (!ctx->fmode.plot_modes || n == 0) return 0;
  const double x0 = d.combined_curve[0].abscissa, x1 = d.combined_curve[n - 1].abscissa;
  for (int32_t m = 0; m < d.mode_count && m < ctx->fmode.mode_count; ++m) {
    if (d.mode_active == nullptr || d.mode_active[m] == 0) continue;
    put_level(b->overlay_group, b->overlay_size, ctx->fmode.mode_texts != nullptr ? ctx->fmode.mode_texts[m] : nullptr,
              ctx->fmode.label_lengths != nullptr ? ctx->fmode.label_lengths[m] : 0);
    b->ylower2 = b->yupper2 = miss();
    const fitted_line mode(d.mode_location[m], d.mode_scale[m], 0);
    // Two points are enough, since a single mode's fit is a straight line on these scales.
    for (double x : {x0, x1}) {
      b->xvalue2 = x;
      b->yvalue2 = mode.at(t_of(ctx, x));
      if ((st = add_row(ctx)) != 0) return st;
    }
  }
  return 0;
}

}  // namespace

// Writes the lower end row, the grid percents and the upper end row in order of probability.
// Combined failure modes take a separate path that does not need g's own fit, so that test comes
// first. A group without a fit still gets one row with the curve columns missing.
int32_t add_fitted_curve_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g, double* vmin,
                              double* vmax) {
  clear_probability_curve_buffers(b);
  if (combined(ctx)) return combined_rows(ctx, b, vmin, vmax);
  if (!has_fit(g)) return add_row(ctx);
  const analysis_driver_state& d = ctx->driver;
  curve_writer w{ctx, b, g, back(ctx, d.data_range[0]), back(ctx, d.data_range[1]),
                 fitted_line(g->parameters[0], g->parameters[1], kTinyScale)};
  // A log axis is drawn over whole decades, so data from 30 to 450 give curves from 10 to 1000.
  if (ctx->log_natural || ctx->log_base10) {
    w.lo = decade(w.lo, false);
    w.hi = decade(w.hi, true);
  }
  // The end rows go where their probabilities fall among the grid's, so that
  // the curves drawn against the probability run in order: grid percents
  // below the lower end lifetime come before it.
  const double y_lo = w.line.at(t_of(ctx, w.lo)), y_hi = w.line.at(t_of(ctx, w.hi));
  bool lo_written = false, hi_written = false;
  // With y_lo = -2, y_hi = 1.5 and grid values -2.3, -1, 0, 2, the lower end goes before -1 and
  // the upper end before 2. One call can write both ends, when a grid value is the first past
  // either.
  auto end_rows_before = [&](double y) {
    int32_t s = 0;
    if (!lo_written && (missing(y) || missing(y_lo) || y >= y_lo)) {
      lo_written = true;
      s = w.end_row(w.lo);
    }
    if (s == 0 && !hi_written && !missing(y) && !missing(y_hi) && y > y_hi) {
      hi_written = true;
      s = w.end_row(w.hi);
    }
    return s;
  };
  int32_t st = 0;
  const dist_group_fit* f = g->dist_fit;
  const plot_layout* l = ctx->plot_layout_record;
  if (f->survival_points != nullptr && f->percentile_points != nullptr && l != nullptr) {
    // The shown percents are widened by one on a side where the outermost curve point still lies
    // within the axis data, so the curve reaches the edge. The loop below guards both ends of the
    // array.
    int32_t first = l->first_shown_percent, last = l->last_shown_percent;
    const int32_t n = ctx->axes.percent_count;
    const double data_lo = d.axis_data[0], data_hi = d.axis_data[1];
    if (first > 0 && !missing(f->survival_points[first].abscissa) && f->survival_points[first].abscissa >= data_lo)
      --first;
    if (last < n - 1 && !missing(f->survival_points[last].abscissa) && f->survival_points[last].abscissa <= data_hi)
      ++last;
    for (int32_t i = first < 0 ? 0 : first; i <= last && i < n; ++i) {
      const curve_point& W = f->survival_points[i];
      const curve_point& V = f->percentile_points[i];
      const double y = missing(W.value) ? miss() : q(ctx, 1 - W.value);
      *vmin = min_or_missing(*vmin, y);
      *vmax = max_or_missing(*vmax, y);
      // Has to run before the columns are filled: end_row() writes through the same buffers and
      // would overwrite this grid row.
      if ((st = end_rows_before(y)) != 0) return st;
      // A lifetime outside the range is missing while y stays, so the percentile limits can still
      // be placed at this percent.
      b->xvalue2 = w.clip(W.abscissa);
      b->yvalue2 = y;
      b->ylower2 = missing(W.upper) ? miss() : q(ctx, 1 - W.upper);
      b->yupper2 = missing(W.lower) ? miss() : q(ctx, 1 - W.lower);
      b->xlower2 = w.clip(V.lower);
      b->xupper2 = w.clip(V.upper);
      if ((st = add_row(ctx)) != 0) return st;
    }
  }
  // An end the grid never passed is written now, lower before upper; without a grid these are the
  // only two rows.
  if (!lo_written && (st = w.end_row(w.lo)) != 0) return st;
  return hi_written ? 0 : w.end_row(w.hi);
}

namespace {

// Called before the first reference row and after each one written, so a line never inherits the
// value or label of the one before.
void clear_refs(prob_phantom_buffers* b) {
  b->xref = b->yref = miss();
  blank(b->xref_label, sizeof b->xref_label);
  blank(b->yref_label, sizeof b->yref_label);
}

// The text of a crossing value in the 16-character label.
void crossing_label(char* field, double v) {
  blank(field, 16);
  if (missing(v)) return;
  char text[16] = {};
  int32_t decimals = 0, code = 2;
  const int32_t n = format_tick_number(text, v, &decimals, &code, 0);
  if (n > 0) std::memcpy(field, text, size_t(n < 10 ? n : 10));
}

// The standardized value's fitted probability F(z), in percent.
double percent_failing(const proc_context* ctx, double z) {
  return missing(z) ? z : fitted_percent_failing(ctx->dist_code, z);
}

}  // namespace

// Writes one row per lifetime line, then one per probability line, each with its crossing of the
// fit when that is asked for. Returns 1 when a rotated plot was given horizontal or vertical
// lines; that is logged and no row is written.
int32_t add_reference_line_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g) {
  const reference_lines& r = ctx->references;
  const fitted_line line(g != nullptr ? g->parameters[0] : miss(), g != nullptr ? g->parameters[1] : miss(), 0);
  const bool fit = has_fit(g) || combined(ctx);
  const fitted_line none(miss(), miss(), 0);
  // Without a usable fit the crossings are read off an all-missing line and come out missing,
  // while the reference lines themselves are still drawn.
  const fitted_line& f = fit ? line : none;
  if (ctx->flags.rotate && (r.horizontal.count > 0 || r.vertical.count > 0)) {
    host_log_message(510, 579);
    return 1;
  }
  clear_probability_curve_buffers(b);
  const reference_list& life = r.lifetime.count > 0 ? r.lifetime : r.horizontal;
  const reference_list& prob = r.probability.count > 0 ? r.probability : r.vertical;
  int32_t st = 0;
  clear_refs(b);
  for (int32_t k = 0; k < life.count && life.values != nullptr; ++k) {
    const double x = life.values[k];
    b->xref = x;
    b->yref = miss();
    if (r.horizontal_intersect) {
      if (combined(ctx)) {
        // Just the estimate is needed here, so the limits are switched off for this call and the
        // user's setting is put back at once.
        const uint8_t saved = ctx->flags.no_confidence_curves;
        ctx->flags.no_confidence_curves = 1;
        curve_point out{};
        out.value = miss();
        const int32_t cs = combined_cdf_with_limits(ctx, t_of(ctx, x), &out);
        ctx->flags.no_confidence_curves = saved;
        b->yref = cs == 0 && !missing(out.value) && out.value > 0 && out.value < 1 ? q(ctx, out.value) : miss();
      } else {
        b->yref = f.at(t_of(ctx, x));
      }
    }
    if (life.labels != nullptr) {
      // Labels sit in slots of 17 bytes, 16 of text and one more, so label k = 2 starts at byte
      // 34. The field is blank-padded and takes no terminator.
      blank(b->xref_label, 16);
      std::memcpy(b->xref_label, life.labels + 17 * k, strnlen(life.labels + 17 * k, 16));
      crossing_label(b->yref_label, percent_failing(ctx, b->yref));
    }
    if ((st = add_row(ctx)) != 0) return st;
    clear_refs(b);
  }
  clear_refs(b);
  for (int32_t k = 0; k < prob.count && prob.values != nullptr; ++k) {
    const double P = prob.values[k];
    b->xref = miss();
    // A percent of 0 or 100 has no finite place on the probability scale; it is logged and skipped
    // without a row.
    if (!ctx->flags.rotate && !(P > 0 && P < 100)) {
      host_log_message(510, 124, P);
      b->yref = miss();
      continue;
    }
    b->yref = q(ctx, P / 100);
    if (r.vertical_intersect) {
      if (combined(ctx)) {
        double p = P / 100, x = 0;
        const analysis_driver_state& d = ctx->driver;
        b->xref = d.combined_curve != nullptr &&
                          interpolate_curve_point(ctx, &p, &x, d.combined_curve, d.combined_count, 0) == 0
                      ? x
                      : miss();
      } else {
        // The fitted line solved for the lifetime, t = z * scale + location, then taken back to
        // data units.
        b->xref = fit && !missing(b->yref) ? back(ctx, b->yref * g->parameters[1] + g->parameters[0]) : miss();
      }
    }
    if (prob.labels != nullptr) {
      blank(b->yref_label, 16);
      std::memcpy(b->yref_label, prob.labels + 17 * k, strnlen(prob.labels + 17 * k, 16));
      crossing_label(b->xref_label, b->xref);
    }
    if ((st = add_row(ctx)) != 0) return st;
    clear_refs(b);
  }
  clear_refs(b);
  return 0;
}

int32_t bounded_strlen(const char* text, int32_t max) {
  int32_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

namespace {

// Writes the values separated by blanks into one pool block of n * width bytes. *size is the size
// of that block, not of the text, so callers still have to find the end.
int32_t write_list(host_pool* pool, const double* values, int32_t n, char** out, uint32_t* size, const char* format,
                   int32_t width) {
  *out = nullptr;
  *size = 0;
  // At least one byte is allocated, so an empty list yields an empty string rather than a null
  // pointer.
  const uint64_t bytes = uint64_t(n > 0 ? n : 1) * uint64_t(width > 0 ? width : 1);
  char* text = static_cast<char*>(pool_allocate(pool, bytes, 0x3004));
  if (text == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  std::memset(text, 0, bytes);
  uint64_t at = 0;
  for (int32_t i = 0; i < n && at < bytes; ++i) {
    const uint64_t room = bytes - at;
    int written = std::snprintf(text + at, room, format, values[i]);
    // A value wider than its share stops at the room left, never beyond it.
    if (written < 0) written = 0;
    // snprintf returns the length it wanted, not what it wrote. With 5 bytes of room and 12
    // wanted, at moves by 4 and lands on the terminator.
    at += uint64_t(written) < room ? uint64_t(written) : room - 1;
    if (i + 1 < n && at + 1 < bytes) text[at++] = ' ';
  }
  *out = text;
  *size = static_cast<uint32_t>(bytes);
  return 0;
}

}  // namespace

int32_t format_number_list(host_pool* pool, const double* values, int32_t n, char** out, uint32_t* size,
                           const char* format, int32_t width) {
  return write_list(pool, values, n, out, size, format != nullptr ? format : "%-12g", format != nullptr ? width : 13);
}

// The two quotes add 2 to the caller's width; the default of 15 is 12 digits, two quotes and a
// blank. A caller's format must bring its own quotes.
int32_t format_quoted_number_list(host_pool* pool, const double* values, int32_t n, char** out, uint32_t* size,
                                  const char* format, int32_t width) {
  return write_list(pool, values, n, out, size, format != nullptr ? format : "'%-12g'",
                    format != nullptr ? width + 2 : 15);
}

// Gives tick positions as quantiles and labels as quoted percents. Both texts stay null with
// length 0 when there are no percents, none can be shown or memory runs out.
void make_probability_axis_ticks(proc_context* ctx, char** ticks, uint32_t* ticks_length, char** labels,
                                 uint32_t* labels_length) {
  *ticks = *labels = nullptr;
  *ticks_length = *labels_length = 0;
  const axis_settings& a = ctx->axes;
  if (a.percent_count <= 0 || a.percents == nullptr) return;
  // Two arrays of doubles in one block: quantiles in the first half, the percents they came from
  // in the second.
  const uint64_t bytes = uint64_t(a.percent_count) * 16;
  auto* v = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x3004));
  if (v == nullptr) {
    host_report_no_memory(bytes);
    return;
  }
  // The ticks the axis can show: the ends of 0 and 100 that PCTLIST= adds have no
  // place on a probability scale, and ticks beyond PCTLOWER= or PCTUPPER=
  // would move the fixed end out to them.
  double* percents = v + a.percent_count;
  int32_t n = 0;
  for (int32_t i = 0; i < a.percent_count; ++i) {
    const double p = a.percents[i];
    // Written as a negation so that a missing percent is dropped too.
    if (!(p > 0 && p < 100) || (a.percent_lower_given && p < a.percent_lower) ||
        (a.percent_upper_given && p > a.percent_upper))
      continue;
    // One index fills both arrays, which keeps each label matched to its tick.
    percents[n] = p;
    v[n++] = q(ctx, p / 100);
  }
  if (n == 0) return;
  uint32_t size = 0;
  if (format_number_list(ctx->statement_pool, v, n, ticks, &size, nullptr, 0) == 0) {
    const int32_t len = bounded_strlen(*ticks, static_cast<int32_t>(size));
    *ticks_length = static_cast<uint32_t>(trimmed_length(*ticks, len));
  }
  if (format_quoted_number_list(ctx->statement_pool, percents, n, labels, &size, nullptr, 0) == 0) {
    const int32_t len = bounded_strlen(*labels, static_cast<int32_t>(size));
    *labels_length = static_cast<uint32_t>(trimmed_length(*labels, len));
  }
}
