/*
 * Draws the frame, axes, grid and axis labels of the panel that plots lifetime against stress.
 * draw_relation_plot_axes first settles the layout: it evens out the side pads, lets fit_levels
 * widen them for the outermost levels, and then recomputes the stress mapping. Only after that are
 * the frame edges taken and anything drawn, because the changes are written to the shared layout
 * record that the left lifetime axis and the stress axis both read. Text is always measured and
 * then drawn through one relation_pen, which holds a single current text.
 */
#include "plots/relation_axes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "abi/parser.h"
#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/option_values.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/probability_axes.h"
#include "util/text.h"

namespace {

constexpr int32_t kFlagTurnVLabels = 28;
// With this fit method code, fit_levels is not run, so the visible range and side pads are left as
// they were.
constexpr int32_t kModelFit = 9;
constexpr int32_t kPowerRelation = 3;
constexpr int32_t kLabelBuffer = 1024;
// Grid lines closer than this to the left or right frame side are left out.
constexpr double kFrameTolerance = 1e-4;

struct relation_pen {
  proc_context *ctx;
  // Not const: fit_levels and the axis label write through it, and H reads the mapping from it on
  // each call, so a new mapping takes effect at once.
  plot_layout &l;
  double h;
  bool snap;
  float box[8] = {};
  // Its box pointer refers to this object's own array, so a copied pen would still measure into
  // the original. Pass pens by reference.
  gfx_text_block tb;

  explicit relation_pen(proc_context *c)
      : ctx(c), l(*c->plot_layout_record), h(l.text_height),
        snap(l.cell_snapping != 0) {
    host_gfx_init_text(&tb);
    std::memcpy(tb.font, l.value_font, 8);
    tb.color = c->plot.colors.text_color;
    tb.box = box;
    tb.placement = 1;
  }
  double H(double v) const {
    return l.horizontal_mapping_origin + v * l.horizontal_mapping_scale;
  }
  double snapped(double v, int32_t axis) const {
    return snap ? host_gfx_snap_to_cell(nullptr, v, axis, 0) : v;
  }
  // Keeps a pointer to the characters, not a copy, so they must stay unchanged until draw. The
  // length is capped at 32767 because the text block stores it in 16 bits.
  double measure(const char *text, int32_t n, double height,
                 gfx_text_rotation *turn = nullptr) {
    tb.text = const_cast<char *>(text);
    tb.length = static_cast<int16_t>(std::min(n, 32767));
    tb.height = static_cast<float>(height);
    tb.rotation = turn;
    host_gfx_measure_text(&tb);
    return tb.width;
  }
  // Draws the text last measured.
  void draw(double x, double y) {
    tb.x = static_cast<float>(x);
    tb.y = static_cast<float>(y);
    host_gfx_draw_text(&tb);
  }
  void axis_line(double x1, double y1, double x2, double y2) const {
    host_gfx_draw_line(nullptr, x1, y1, x2, y2, 1, ctx->plot.colors.axis_color);
  }
};

void set_stress_mapping(plot_layout &l) {
  const double span = l.stress_axis_max - l.stress_axis_min;
  // The axis minimum falls on plot_left and the maximum on the right end. For an axis from 2 to 3,
  // a left of 50 and a width of 200, the scale is 200 and the origin -350, so 2.5 lands on 150. An
  // empty span gives scale 0, which puts all values on plot_left instead of dividing by zero.
  l.horizontal_mapping_scale = span != 0 ? l.plot_width / span : 0;
  l.horizontal_mapping_origin =
      l.plot_left - l.stress_axis_min * l.horizontal_mapping_scale;
}

// Finds the visible levels and widens both side pads when the outermost
// boxes or points would reach the frame.
void fit_levels(relation_pen &pen) {
  proc_context *ctx = pen.ctx;
  plot_layout &l = pen.l;
  relation_level_run &run = ctx->plot.levels;
  set_stress_mapping(l);
  const int32_t n = ctx->matrix_rows;
  const double *level = ctx->row_level_values;
  // Until the ticks say otherwise all levels count as visible, and the early return below leaves
  // it so.
  run.first_visible = 0;
  run.last_visible = n - 1;
  if (n <= 0 || level == nullptr || l.stress_ticks == nullptr ||
      l.stress_tick_count <= 0)
    return;
  const double x_first = pen.H(l.stress_ticks[0]);
  const double x_last = pen.H(l.stress_ticks[l.stress_tick_count - 1]);
  int32_t below = 0, above = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double x = pen.H(relation_axis_position(ctx, level[i]));
    if (x < x_first)
      ++below;
    if (x > x_last)
      ++above;
  }
  // Counts become indices here, which holds only if the levels are ordered from left to right. Of
  // five levels with one outside at each end, indices 1 to 3 stay visible.
  run.first_visible = below;
  run.last_visible = n - 1 - above;
  const int32_t first = run.first_visible, last = run.last_visible;
  if (first > last)
    return;
  double r;
  if (ctx->relation.show_boxes) {
    double d = 0;
    bool found = false;
    // Finds the smallest gap between neighbouring visible levels. With a single visible level
    // there is none, and d stays 0.
    for (int32_t i = std::max(1, first + 1); i <= last; ++i) {
      const double di = relation_axis_position(ctx, level[i]) -
                        relation_axis_position(ctx, level[i - 1]);
      if (!found || std::fabs(di) < std::fabs(d))
        d = di, found = true;
    }
    // The gap as the mapping draws it: a decreasing transform gives a
    // negative scale, and the half-width must still be positive.
    l.box_half_width =
        std::min(std::fabs(d * l.horizontal_mapping_scale) / 2.5, 2.0);
    // A drawn gap of 4 gives a half-width of 1.6 and a reach of 2; a gap of 10 would give 4, is
    // capped at 2, and reaches 2.5.
    r = 1.25 * l.box_half_width;
  } else {
    r = 0.75 * l.symbol_height;
  }
  // The smaller distance from an outermost visible level to its side of the frame.
  const double room =
      std::min(pen.H(relation_axis_position(ctx, level[first])) +
                   l.horizontal_offset - l.plot_left,
               l.plot_left + l.plot_width + l.right_offset -
                   pen.H(relation_axis_position(ctx, level[last])));
  if (room < r) {
    const double e = r - room;
    // The pads grow inwards and the frame stays put. With left 50, width 200, both pads 5 and e =
    // 3, the result is left 53, width 194 and pads 8, so the frame still runs from 45 to 255. The
    // mapping is out of date afterwards and the caller must set it again.
    l.horizontal_offset += e;
    l.right_offset += e;
    l.plot_left += e;
    l.plot_width -= 2 * e;
  }
}

bool crowds(double R, double d) {
  // The reverse of a fit: R = 6 and d = 5 give ceil(1.2 - 1) = 1, so the labels crowd. A zero,
  // negative or NaN distance counts as crowded.
  return !(d > 0) || std::ceil(R / d - (1 + kAxisEpsilon)) != 0;
}

struct stress_labels {
  relation_pen &pen;
  const double *pos;
  const double *value;
  int32_t count;
  // Shared by all labels: each call of width overwrites the text of the one before.
  char text[16];

  double x(int32_t i) const { return pen.H(pos[i]); }
  double width(int32_t i) {
    const int32_t n = tick_label_text(text, value[i], 99);
    return pen.measure(text, n, pen.h);
  }
  // Whether tick i gets its label, given the last labelled position.
  bool labelled(int32_t i, double prev, double wf, double wl, double g) {
    const int32_t last = count - 1;
    if (i == 0 || i == last)
      return true;
    const double w = width(i);
    const double xi = x(i);
    // The first and last labels are always drawn, so one that would touch either of them is
    // dropped at once.
    if (x(0) + wf / 2 > xi - w / 2 || x(last) - wl / 2 < xi + w / 2)
      return false;
    const double R = (g + w) / 2;
    if (crowds(R, (xi - prev) / 2))
      return false;
    if (!crowds(R, (x(i + 1) - xi) / 2))
      return true;
    if (i == last - 1)
      return false;
    if (crowds(R, (x(last) - xi) / 2))
      return false;
    // Tick i + 1 is judged by its own label width. If it also crowds with i + 2, tick i takes the
    // label; otherwise i gives way to i + 1. Index i + 2 exists because i is below last - 1 here.
    const double R2 = (g + width(i + 1)) / 2;
    return crowds(R2, (x(i + 2) - x(i + 1)) / 2);
  }
};

void stress_axis(relation_pen &pen, double fl, double fb, double fr, double ft,
                 int32_t grid_type) {
  proc_context *ctx = pen.ctx;
  const plot_layout &l = pen.l;
  const int32_t count = l.stress_tick_count;
  if (l.stress_ticks == nullptr || count <= 0)
    return;
  const double *pos = l.stress_ticks;
  const double vt = l.vertical_tick_length;
  const bool ticks = !ctx->flags.no_stress_ticks;
  const int32_t grid_color = ctx->plot.colors.grid_color;
  // The tick array holds two runs of `count` entries: first the positions on the axis scale, then
  // the values to print.
  stress_labels labels{pen, pos, pos + count, count, {}};
  const double wf = labels.width(0), wl = labels.width(count - 1);
  const double g = pen.snap ? l.cell_width : l.cell_width / 2;
  const double y = pen.snapped(fb - pen.h - vt - l.vertical_tick_label_gap, 2);
  double prev = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double xi = pen.H(pos[i]);
    if (ticks)
      pen.axis_line(xi, fb, xi, fb - vt);
    if (ctx->flags.grid && std::fabs(xi - fl) > kFrameTolerance &&
        std::fabs(xi - fr) > kFrameTolerance)
      host_gfx_draw_line(nullptr, xi, fb, xi, ft, grid_type, grid_color);
    if (ctx->relation.relation_code == kPowerRelation && i + 1 < count &&
        std::isfinite(pos[i]) && std::isfinite(pos[i + 1])) {
      const double P = std::floor(pos[i]);
      // Positions of this relation are powers of ten. From a tick at 1 (stress 10), k = 1 is the
      // tick itself and is skipped, then k = 2 gives 1.301 (stress 20), and so on up to the next
      // tick.
      for (double k = std::ceil(std::pow(10.0, pos[i] - P)); k <= 100; ++k) {
        const double u = std::log10(k) + P;
        if (!(u < pos[i + 1]))
          break;
        if (u == pos[i])
          continue;
        const double xu = pen.H(u);
        if (ticks)
          pen.axis_line(xu, fb, xu, fb - vt / 2);
        if (ctx->flags.minor_log_grid)
          host_gfx_draw_line(nullptr, xu, fb, xu, ft, grid_type, grid_color);
      }
    }
    // Without ticks there are no labels either, though the grid lines above are still drawn.
    if (!ticks || !labels.labelled(i, prev, wf, wl, g))
      continue;
    // Measured again because labelled may have left the text of tick i + 1 in the shared buffer,
    // and draw would then print the wrong number.
    const double w = labels.width(i);
    pen.draw(pen.snapped(xi - w / 2, 1), y);
    prev = xi;
  }
}

// A view into the variable record. It need not be terminated, so the length must always go with
// it.
struct field {
  const char *chars;
  int32_t length;
};
field trimmed(const char *chars, int32_t capacity) {
  const int32_t n =
      static_cast<int32_t>(strnlen(chars, static_cast<size_t>(capacity)));
  return {chars, trimmed_length(chars, n)};
}

void stress_axis_label(relation_pen &pen, double fb) {
  proc_context *ctx = pen.ctx;
  plot_layout &l = pen.l;
  const host_variable_info &v = ctx->variables.group_info[0];
  const field name = trimmed(v.name, sizeof v.name);
  field label{v.label, 0};
  if (v.label_length > 0)
    label = trimmed(v.label, std::min<int32_t>(v.label_length, sizeof v.label));
  field text = label.length > 0 ? label : name;
  double h = pen.h;
  double w = pen.measure(text.chars, text.length, h);
  // A label wider than the plot is replaced by the variable name. The flag in the layout record
  // keeps the note in the log from being repeated.
  if (label.length > 0 && w > l.plot_width) {
    if (!l.axis_label_note_given) {
      l.axis_label_note_given = 1;
      host_log_message(510, 41, label.length, label.chars, name.length,
                       name.chars);
    }
    text = name;
    w = pen.measure(text.chars, text.length, h);
  }
  // If the text is still too wide, it shrinks to fit exactly: a width of 200 in a plot of 150
  // takes a height of 10 down to 7.5.
  if (w > l.plot_width && w > 0) {
    h *= l.plot_width / w;
    w = pen.measure(text.chars, text.length, h);
  }
  const double y = pen.snapped(
      fb - l.vertical_tick_length - l.vertical_tick_label_gap -
          l.tick_label_row_height - l.vertical_text_clearance - pen.h,
      2);
  pen.draw(pen.snapped(l.plot_left + (l.plot_width - w) / 2, 1), y);
}

// Overwrites the buffer, which must hold kLabelBuffer characters, and returns the length. The
// message depends on whether a threshold is in force.
int32_t lifetime_name(const proc_context *ctx, char *buffer) {
  const field n =
      trimmed(ctx->response_info[0].name, sizeof ctx->response_info[0].name);
  return host_format_message(buffer, kLabelBuffer, 510,
                             ctx->threshold_in_force ? 917 : 916, n.length,
                             n.chars);
}

void lifetime_axis_label(relation_pen &pen, double fb, bool stacked) {
  proc_context *ctx = pen.ctx;
  const plot_layout &l = pen.l;
  auto *buffer = static_cast<char *>(
      pool_allocate(ctx->statement_pool, kLabelBuffer, 0x3006));
  // Without memory only this label is lost; the shortage is reported and the rest of the panel is
  // still drawn.
  if (buffer == nullptr) {
    host_report_no_memory(kLabelBuffer);
    return;
  }
  std::memset(buffer, ' ', kLabelBuffer);
  const host_variable_info &v = ctx->response_info[0];
  bool from_label = false;
  int32_t n;
  if (v.label_length > 0 &&
      trimmed(v.label, std::min<int32_t>(v.label_length, sizeof v.label))
              .length > 0) {
    const field label =
        trimmed(v.label, std::min<int32_t>(v.label_length, sizeof v.label));
    std::memcpy(buffer, label.chars, static_cast<size_t>(label.length));
    n = label.length;
    from_label = true;
  } else {
    n = lifetime_name(ctx, buffer);
  }
  n = trimmed_length(buffer, n);
  // Full height of the frame, pads included, over which the label is centred.
  const double m = l.vertical_offset + l.vertical_axis_offset + l.plot_height;
  const double x0 = (l.viewport != nullptr ? l.viewport->x0 : 0) +
                    l.side_strip_width + l.horizontal_text_margin;
  double h = pen.h;
  if (stacked) {
    double extent = n * h;
    // A variable label that is too long gives way to the shorter standard text before any
    // shrinking is tried.
    if (extent > 0.96 * m && from_label) {
      n = trimmed_length(buffer, lifetime_name(ctx, buffer));
      extent = n * h;
    }
    const bool scaled = extent > 0.96 * m && extent > 0;
    if (scaled) {
      // Twelve characters of height 10 need 120. In a frame of 100 they may use 96, so the height
      // becomes 8 and the stack starts 2 above the bottom.
      h *= 0.96 * m / extent;
      extent = n * h;
    }
    double y = fb + (m - extent) / 2;
    if (!scaled)
      y = pen.snapped(y, 2);
    for (int32_t k = 0; k < n; ++k) {
      if (buffer[k] == ' ')
        continue;
      // The first character is placed highest, so the label reads downwards. Blanks are not drawn
      // but keep their place.
      double yk = y + (n - 1 - k) * h;
      if (!scaled)
        yk = pen.snapped(yk, 2);
      pen.measure(buffer + k, 1, h);
      pen.draw(x0, yk);
    }
    return;
  }
  gfx_text_rotation turn;
  host_gfx_init_text_rotation(&turn, 90);
  // Each call also makes its text and height the current ones, so the last call decides what draw
  // prints. Call it again after any change to n, h or the buffer.
  auto extent_of = [&](double height) {
    pen.measure(buffer, n, height, &turn);
    return std::fabs(static_cast<double>(pen.box[5]) - pen.box[1]);
  };
  double extent = extent_of(h);
  if (extent > 0.92 * m && from_label) {
    n = trimmed_length(buffer, lifetime_name(ctx, buffer));
    extent = extent_of(h);
  }
  if (extent > 0.92 * m && extent > 0) {
    h *= 0.92 * m / extent;
    extent = extent_of(h);
  }
  pen.draw(x0 + l.label_width_unit, pen.snapped(fb + (m - extent) / 2, 2));
  // The pen outlives `turn`, so the pointer has to be cleared before returning.
  pen.tb.rotation = nullptr;
}

} // namespace

double relation_axis_position(const proc_context *ctx, double stress) {
  relation_transform_fn t = ctx->relation.transform;
  if (t == nullptr)
    return std::nan("");
  const double v = t(stress);
  // stress_axis reads positions of this relation as powers of ten, and the factor turns a natural
  // log into a base-10 one, for instance 4.605 into 2.
  return ctx->relation.relation_code == kPowerRelation ? v * kLog10E : v;
}

void draw_relation_plot_axes(proc_context *ctx) {
  if (ctx->plot_layout_record == nullptr)
    return;
  relation_pen pen(ctx);
  plot_layout &l = pen.l;
  const bool stacked =
      l.value_font_blank ||
      hostabi::statement_flag(ctx->current_statement, kFlagTurnVLabels);
  int32_t grid_type = 35;
  const double lgrid =
      option_number_at(ctx->current_statement, OPT_LGRID, 0, std::nan(""));
  // A given value is truncated and held within 1 to 46, so 2.9 becomes 2 and 60 becomes 46.
  // Without the option the value is NaN and the default stays.
  if (std::isfinite(lgrid))
    grid_type = static_cast<int32_t>(std::clamp(std::trunc(lgrid), 1.0, 46.0));

  // Gives a surplus on the right to the plot without moving the frame: width 200 with pads 5 and
  // 12 becomes width 207 with pads 5 and 5.
  if (l.right_offset > l.horizontal_offset) {
    l.plot_width += l.right_offset - l.horizontal_offset;
    l.right_offset = l.horizontal_offset;
  }
  if (ctx->fit_method_code != kModelFit)
    fit_levels(pen);
  // Needed even after fit_levels, which may have changed plot_left and plot_width after setting
  // the mapping, and also when it was not run at all.
  set_stress_mapping(l);

  const double fl = l.plot_left - l.horizontal_offset,
               fb = l.plot_bottom - l.vertical_offset;
  const double fr = l.plot_left + l.plot_width + l.right_offset;
  const double ft = l.plot_bottom + l.plot_height + l.vertical_axis_offset;
  // Set before the call to draw_left_lifetime_axis, which draws with whatever width is in force,
  // and put back to 1 at the end.
  set_plot_line_width(ctx, width_option(ctx, kWaxisOptionId));
  if (!ctx->flags.no_frame) {
    pen.axis_line(fr, fb, fr, ft);
    pen.axis_line(fl, ft, fr, ft);
  }
  if (ctx->flags.inborder && ctx->plot.page_start && l.viewport != nullptr) {
    const gfx_viewport &v = *l.viewport;
    pen.axis_line(v.x0, v.y0, v.x1, v.y0);
    pen.axis_line(v.x1, v.y0, v.x1, v.y1);
    pen.axis_line(v.x1, v.y1, v.x0, v.y1);
    pen.axis_line(v.x0, v.y1, v.x0, v.y0);
  }
  pen.axis_line(fl, fb, fl, ft);
  pen.axis_line(fl, fb, fr, fb);

  if (l.first_column_axis && !ctx->flags.no_vertical_ticks)
    draw_left_lifetime_axis(ctx);
  stress_axis(pen, fl, fb, fr, ft, grid_type);
  if (!ctx->flags.no_stress_label)
    stress_axis_label(pen, fb);
  if (l.first_column_title && !ctx->flags.no_vertical_label)
    lifetime_axis_label(pen, fb, stacked);
  set_plot_line_width(ctx, 1);
}
