/*
 * Draws one box figure for each visible level from the table ctx->driver.level_summaries, which
 * must be filled before the call, as must the level positions and the layout. draw_group_box_plots
 * sets up a clip area and the line style, then takes each level through map_horizontal and
 * map_vertical to device coordinates, with box_half_width giving its width. The box goes down
 * first, so whiskers, median and mean marker lie on top of it. The clip area and line width are
 * undone at the end.
 */
#include "plots/box_plots.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "abi/parser.h"
#include "frame/context.h"
#include "frame/host/gfx.h"
#include "frame/host/gfx_draw.h"
#include "plots/draw/colors.h"
#include "plots/draw/option_values.h"
#include "plots/draw/marker_batch.h"
#include "plots/draw/prob_plot_geometry.h"

namespace {

// Powers this close to 0 or 1 are treated as exactly 0 or 1, which selects the logarithm or the
// plain count.
constexpr double kNearPower = 1.053671212772351e-8;

// The order is the row order of the summary table and must match the code that fills it.
enum summary_row : int32_t {
  UPPER_END,
  UPPER_QUARTILE,
  MEDIAN,
  LOWER_QUARTILE,
  LOWER_END,
  COUNT,
  MEAN
};

// The count transform of BOXWIDTHSCALE$=; false when the widths stay equal.
bool count_transform(double p, double n, double *out) {
  if (std::fabs(p) < kNearPower)
    *out = std::log(n);
  else if (std::fabs(p - 1) < kNearPower)
    *out = n;
  else if (p > 0)
    *out = std::pow(n, p);
  else
    return false;
  // A count of 0 under the logarithm, or a power that overflows, ends here as false, so the caller
  // falls back on equal widths.
  return std::isfinite(*out);
}

void draw_mean(const plot_symbol_record &r, double x, double y) {
  gfx_marker_batch batch;
  const double point[2] = {x, y};
  marker_batch_of(r, point, 1, &batch);
  host_gfx_draw_markers(nullptr, &batch,
                        host_gfx_color_index(nullptr, r.marker_color), nullptr);
}

} // namespace

double box_half_width(double c0, double smallest, double p, bool scaled,
                      double n, double nmin, double nmax) {
  double fn, fmin, fmax;
  // The negated comparisons also reject NaN, and fmax > fmin keeps the division below from being
  // by zero.
  if (!scaled || !(nmax > nmin) || !count_transform(p, n, &fn) ||
      !count_transform(p, nmin, &fmin) || !count_transform(p, nmax, &fmax) ||
      !(fmax > fmin))
    return c0;
  // Linear interpolation on the transformed count. With c0 = 6, smallest = 2, p = 1 and counts
  // from 5 to 25, a level of 15 gets 2 + 4 / 20 * 10 = 4.
  return smallest + (c0 - smallest) / (fmax - fmin) * (fn - fmin);
}

int32_t draw_group_box_plots(proc_context *ctx) {
  const plot_layout &l = *ctx->plot_layout_record;
  const statement_node *st = ctx->current_statement;
  const double *s = ctx->driver.level_summaries;
  const double *position = ctx->plot.levels.positions;
  const int32_t levels = ctx->matrix_rows;
  if (s == nullptr || position == nullptr || levels <= 0)
    return 0;

  const double x0 = l.plot_left - l.horizontal_offset,
               y0 = l.plot_bottom - l.vertical_offset;
  const double x1 = l.plot_left + l.plot_width + l.right_offset;
  const double y1 = l.plot_bottom + l.plot_height + l.vertical_axis_offset;
  const double frame[4] = {x0, y0, x1, y1};
  gfx_clip_request clip{};
  clip.two = 2;
  clip.inside = 1;
  clip.byte16 = 1;
  clip.box = frame;
  uint64_t token = 0;
  const bool clipped =
      host_gfx_add_clip_area(nullptr, &clip, &token, 0, 7) == 0;

  const double c0 = l.box_half_width;
  const double p = option_number_at(st, OPT_BOXWIDTHSCALE, 0, std::nan(""));
  const double nmin = ctx->driver.failure_frequency[0],
               nmax = ctx->driver.failure_frequency[1];
  const bool scaled = option_value_count(st, OPT_BOXWIDTHSCALE) > 0 &&
                      std::isfinite(p) && nmax > nmin;
  const double given = option_number_at(st, OPT_BOXWIDTH, 0, std::nan(""));
  // BOXWIDTH$= is a full width, hence the halving. It is used only when positive and narrower than
  // the widest figure; a missing option is NaN, fails the test and leaves a third of c0.
  const double smallest =
      given > 0 && 0.5 * given < c0 ? 0.5 * given : 0.3333333 * c0;

  const int32_t width = width_option(ctx, kWaxisOptionId);
  set_plot_line_width(ctx, width);
  const double lboxes = option_number_at(st, OPT_LBOXES, 0, std::nan(""));
  // The bound keeps the conversion to an integer defined; a missing, infinite or larger value
  // gives line type 1.
  const int32_t line_type = std::isfinite(lboxes) && std::fabs(lboxes) < 1000
                                ? static_cast<int32_t>(lboxes)
                                : 1;
  const bool empty =
      l.box_fill_color == -1 && option_value_count(st, OPT_CBOXFILL) == 0;
  const char *pattern = empty ? "E       " : "S       ";
  const int32_t outline = l.box_outline_color;
  const plot_symbol_record *symbols = ctx->plot.symbols.points;

  auto V = [&](double v) { return map_vertical(&l, v); };
  // The table is stored by statistic, one run of `levels` values after another: with 4 levels the
  // median of level 1 is s[2 * 4 + 1].
  auto row = [&](int32_t k, int32_t i) { return s[k * levels + i]; };
  // The visible range is cut to the table, so an out-of-range bound cannot index past it; a
  // last_visible below first draws nothing.
  const int32_t first =
      ctx->plot.levels.first_visible < 0 ? 0 : ctx->plot.levels.first_visible;
  const int32_t last = ctx->plot.levels.last_visible < levels
                           ? ctx->plot.levels.last_visible
                           : levels - 1;
  for (int32_t i = first; i <= last; ++i) {
    // No failures at this level: nothing to summarise.
    if (row(UPPER_END, i) == DBL_MAX)
      continue;
    const double x = map_horizontal(&l, position[i]);
    if (!std::isfinite(x))
      continue;
    const double c =
        box_half_width(c0, smallest, p, scaled, row(COUNT, i), nmin, nmax);
    const double a = 0.5 * c;
    // Equal quartiles would give a box without height, so the level then shows just its median
    // line and any whiskers. The fmin and fmax hold the box edges to the frame ends.
    if (row(LOWER_QUARTILE, i) != row(UPPER_QUARTILE, i))
      host_gfx_draw_box(nullptr, x - c,
                        std::fmin(V(row(UPPER_QUARTILE, i)), y1), x + c,
                        std::fmax(V(row(LOWER_QUARTILE, i)), y0), pattern,
                        l.box_fill_color, 4, outline, line_type, width);
    // Whiskers run from the quartiles outwards, not through the box, and their caps are half as
    // wide as the box.
    if (row(LOWER_END, i) != row(UPPER_END, i)) {
      const double top = V(row(UPPER_END, i)), bottom = V(row(LOWER_END, i));
      host_gfx_draw_line(nullptr, x, top, x, V(row(UPPER_QUARTILE, i)),
                         line_type, outline);
      host_gfx_draw_line(nullptr, x, V(row(LOWER_QUARTILE, i)), x, bottom,
                         line_type, outline);
      host_gfx_draw_line(nullptr, x - a, top, x + a, top, line_type, outline);
      host_gfx_draw_line(nullptr, x - a, bottom, x + a, bottom, line_type,
                         outline);
    }
    const double median = V(row(MEDIAN, i));
    // The median keeps line type 1 whatever LBOXES= asks for.
    host_gfx_draw_line(nullptr, x - c, median, x + c, median, 1, outline);
    // With a probability panel each level keeps the symbol it has there.
    const bool own = ctx->relation.probability_panel_wanted &&
                     i < ctx->plot.symbols.symbol_sets;
    // Without a probability panel, or for a level beyond the symbol sets, the first symbol serves.
    if (symbols != nullptr)
      draw_mean(symbols[own ? i : 0], x, V(row(MEAN, i)));
  }

  // Removal needs the token of a successful add, so it is skipped when the clip area was refused.
  if (clipped)
    host_gfx_remove_clip_area(nullptr, 2, &token, clip.count, 0, 7);
  set_plot_line_width(ctx, 1);
  return 0;
}
