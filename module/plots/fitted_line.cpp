/*
 * Draws the fitted line of a probability plot and its confidence curves. A single fit gives a
 * straight line from location and scale plus two curves from the group's estimated points; FMODE
 * COMBINE draws the tabulated combined curve with its limits and, on request, a straight line per
 * mode. Each path turns lifetimes and probabilities into point pairs through
 * place_probability_point and ends in one polyline helper that clips to the plot rectangle. The
 * first nonzero status stops further drawing, and the line width is set back to 1 in either case.
 */
#include "plots/fitted_line.h"

#include <cmath>
#include <cstring>

#include "frame/host/gfx_draw.h"
#include "plots/draw/prob_plot_geometry.h"

namespace {

struct line_pen {
  int32_t color;
  gfx_clip_rect clip;
};

// A point is a pair of doubles, 16 bytes. At least one pair is requested, so that an empty curve
// is not mistaken for a failed allocation.
double* take_points(proc_context* ctx, int32_t pairs) {
  const uint64_t bytes = 16ull * static_cast<uint64_t>(pairs > 0 ? pairs : 1);
  auto* p = static_cast<double*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  if (p == nullptr) host_report_no_memory(bytes);
  return p;
}

int32_t draw(const double* points, int32_t count, int16_t line_type, uint8_t flags, const line_pen& pen) {
  gfx_polyline line{};
  line.count = count;
  line.line_type = line_type;
  line.flags = flags;
  line.points = points;
  return host_gfx_draw_polyline(nullptr, &line, pen.color, &pen.clip) != 0 ? 1 : 0;
}

// The line z = (t - mu) / sigma across the lifetime axis; a degenerate scale
// is a line of constant lifetime across the probability axis.
int32_t straight_line(proc_context* ctx, double mu, double sigma, int16_t line_type, const line_pen& pen) {
  const plot_layout* l = ctx->plot_layout_record;
  double* pts = take_points(ctx, 2);
  if (pts == nullptr) return 1;
  // Parameters on the natural-log scale meet an axis in common logs, and c = 0.4343 converts
  // between them: ln 10 = 2.3026 becomes 1.
  const double c = ctx->log_natural ? std::log10(std::exp(1.0)) : 1.0;
  const bool rotate = ctx->flags.rotate;
  // The lifetime axis is the vertical one under ROTATE.
  const double t0 = rotate ? l->vertical_axis_min : l->horizontal_axis_min;
  const double t1 = rotate ? l->vertical_axis_max : l->horizontal_axis_max;
  const double q0 = rotate ? l->horizontal_axis_min : l->vertical_axis_min;
  const double q1 = rotate ? l->horizontal_axis_max : l->vertical_axis_max;
  if (std::fabs(sigma) >= kTinySigma) {
    // Dividing by c takes the axis value back to the scale of mu. With mu = 2.3026 and sigma = 1,
    // the axis value 1 gives z = 0, the median of a symmetric distribution.
    const double a = 1.0 / sigma / c, b = -mu / sigma;
    place_probability_point(ctx, t0, a * t0 + b, pts);
    place_probability_point(ctx, t1, a * t1 + b, pts + 2);
  } else {
    const double t = mu * c;
    place_probability_point(ctx, t, q0, pts);
    place_probability_point(ctx, t, q1, pts + 2);
  }
  return draw(pts, 2, line_type, 0x60, pen);
}

// On a logarithmic axis a lifetime of 100 becomes 2; zero, negative and missing lifetimes have no
// logarithm and become missing.
double axis_lifetime(const proc_context* ctx, double t) {
  if (!lifetime_axis_logarithmic(ctx)) return t;
  return !plot_missing(t) && t > 0 ? std::log10(t) : host_missing_value();
}

int32_t confidence_curves(proc_context* ctx, group_record* g, int16_t line_type, const line_pen& pen) {
  const plot_layout* l = ctx->plot_layout_record;
  // Over every estimated percent, not the shown ones alone: limits on the
  // probability scale reach the plot from beyond the axis ends, and the
  // clip keeps what lies outside off the graph.
  const int32_t first = l->first_shown_percent < l->first_estimate_percent ? l->first_shown_percent
                                                                          : l->first_estimate_percent;
  const int32_t last = l->last_shown_percent > l->last_estimate_percent ? l->last_shown_percent
                                                                       : l->last_estimate_percent;
  // An empty probability axis draws no curve.
  const int32_t n = l->first_shown_percent <= l->last_shown_percent && last >= first ? last - first + 1 : 0;
  const int32_t room = ctx->axes.percent_count > n ? ctx->axes.percent_count : n;
  double* a = take_points(ctx, room);
  // A failed first allocation leaves b null too, so the one test below covers both.
  double* b = a != nullptr ? take_points(ctx, room) : nullptr;
  if (b == nullptr) return 1;
  const dist_group_fit* f = g->dist_fit;
  // Decides which way the limits run: either the two curves share a lifetime and differ in
  // probability, or they share a probability and differ in lifetime.
  const bool by_probability = ctx->criteria.pintervals == 4;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = first + k;
    const double missing = host_missing_value();
    const curve_point* pct = f != nullptr && f->percentile_points != nullptr ? &f->percentile_points[i] : nullptr;
    const curve_point* srv = f != nullptr && f->survival_points != nullptr ? &f->survival_points[i] : nullptr;
    double t1, t2, p1, p2;
    if (by_probability) {
      t1 = t2 = pct != nullptr ? pct->value : missing;
      // The plot shows failure probability, so the survival limits change places: an upper
      // survival limit of 0.95 gives the lower curve 0.05.
      p1 = srv != nullptr && !plot_missing(srv->upper) ? 1 - srv->upper : missing;
      p2 = srv != nullptr && !plot_missing(srv->lower) ? 1 - srv->lower : missing;
    } else {
      // Percents are turned into fractions for the quantile: 50 becomes 0.5.
      p1 = p2 = ctx->axes.percents[i] / 100;
      t1 = pct != nullptr ? pct->lower : missing;
      t2 = pct != nullptr ? pct->upper : missing;
    }
    // Missing values are placed as well, so that point k stays at index 2 * k and both curves keep
    // n points.
    place_probability_point(ctx, axis_lifetime(ctx, t1), probability_quantile(ctx, p1), a + 2 * k);
    place_probability_point(ctx, axis_lifetime(ctx, t2), probability_quantile(ctx, p2), b + 2 * k);
  }
  if (draw(a, n, line_type, 0xE0, pen) != 0) return 1;
  return draw(b, n, line_type, 0xE0, pen);
}

int32_t combined_curves(proc_context* ctx, const line_pen& pen, int16_t line_type) {
  const analysis_driver_state& d = ctx->driver;
  const int32_t n = ctx->criteria.npoints + 1;
  const curve_point* tab = d.combined_curve;
  double* pts = take_points(ctx, n);
  if (pts == nullptr) return 1;
  const double missing = host_missing_value();
  // Draws one curve over the table; the argument picks the probability from a row. The calls below
  // share the buffer pts, which is refilled for each curve.
  auto curve = [&](auto probability) {
    for (int32_t i = 0; i < n; ++i) {
      // Rows past combined_count, or all rows without a table, become missing, so the number of
      // points stays n.
      const double p = tab != nullptr && i < d.combined_count ? probability(tab[i]) : missing;
      // The table holds lifetimes; the axis may be their logarithms.
      const double t = tab != nullptr && i < d.combined_count ? axis_lifetime(ctx, tab[i].abscissa) : missing;
      place_probability_point(ctx, t, probability_quantile(ctx, p), pts + 2 * i);
    }
    return draw(pts, n, line_type, 0xE0, pen);
  };
  if (curve([](const curve_point& c) { return c.value; }) != 0) return 1;
  if (ctx->flags.no_confidence_curves) return 0;
  // Drawn non-decreasing: a lower limit below an earlier one stays at its level.
  double running = 0;
  // Depends on the rows being visited in order, since running carries over: limits 0.1, 0.3, 0.2,
  // 0.4 draw as 0.1, 0.3, 0.3, 0.4. A missing limit also repeats the level so far.
  if (curve([&](const curve_point& c) {
        if (!plot_missing(c.lower) && c.lower > running) running = c.lower;
        return running;
      }) != 0)
    return 1;
  // An upper limit of exactly 1 is treated as missing, because it has no finite place on a
  // probability scale.
  return curve([&](const curve_point& c) { return plot_missing(c.upper) || c.upper == 1 ? missing : c.upper; });
}

}  // namespace

int32_t draw_probplot_fitted_line(proc_context* ctx, group_record* g) {
  const plot_layout* l = ctx->plot_layout_record;
  set_plot_line_width(ctx, width_option(ctx, OPT_WFIT));
  // The current group's record has priority; without one the first symbol record serves.
  const plot_symbol_record* sym = ctx->plot.group_points != nullptr ? ctx->plot.group_points : ctx->plot.symbols.points;
  // Copied by value, so a plot without symbol records draws with a zeroed one instead of following
  // a null pointer.
  const plot_symbol_record own = sym != nullptr ? *sym : plot_symbol_record{};
  line_pen pen{};
  pen.color = host_gfx_color_index(nullptr, own.line_color);
  pen.clip = {static_cast<float>(l->plot_left), static_cast<float>(l->plot_bottom),
              static_cast<float>(l->plot_left + l->plot_width), static_cast<float>(l->plot_bottom + l->plot_height)};
  int32_t st = 0;
  if (!(ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE)) {
    st = straight_line(ctx, g->parameters[0], g->parameters[1], own.line_type, pen);
    if (st == 0 && !ctx->flags.no_confidence_curves) st = confidence_curves(ctx, g, own.line_type, pen);
  } else {
    st = combined_curves(ctx, pen, own.line_type);
    if (st == 0 && ctx->fmode.plot_modes) {
      const analysis_driver_state& d = ctx->driver;
      for (int32_t m = 0; m < d.mode_count && st == 0; ++m) {
        const plot_symbol_record* ms = ctx->plot.symbols.fmode != nullptr ? &ctx->plot.symbols.fmode[m] : &own;
        // Each mode keeps the clip rectangle and changes just the colour. Its location and scale
        // take the place of the group's parameters.
        line_pen mp = pen;
        mp.color = host_gfx_color_index(nullptr, ms->line_color);
        st = straight_line(ctx, d.mode_location[m], d.mode_scale[m], ms->line_type, mp);
      }
    }
  }
  // Reached after a failure too, so the fit's width does not carry over to what is drawn next.
  set_plot_line_width(ctx, 1);
  return st != 0 ? 1 : 0;
}
