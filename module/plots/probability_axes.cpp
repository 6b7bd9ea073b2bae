/*
 * Draws the frame, ticks and labels of one panel by building an axis_pen from the finished layout
 * record and passing it to one routine per side. Tick values are turned into positions by the
 * linear mappings H and V, so lifetimes on a log axis arrive as powers of ten and percentages as
 * standardized quantiles. Bottom labels go through bottom_row, which remembers what it has drawn,
 * while unevenly spaced left labels are thinned by look-ahead. common_setup must run first in the
 * two panel routines, since it sets the line width that they put back to 1 at the end.
 */
#include "plots/probability_axes.h"

#include <cmath>
#include <cstring>

#include "abi/parser.h"
#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/draw/text_pen.h"
#include "util/numeric.h"

namespace {

// Multiplied by 1000 and by the size of a position, this gives the relative tolerance for calling
// two tick positions equal.
constexpr double kTiny = 1.110223024625157e-16;
constexpr double kClose = 1.110223024625157e-13;
// With this statement flag set, the counts beside the bins are stacked digit by digit instead of
// turned by 90 degrees.
constexpr int32_t kFlagTurnVLabels = 28;
constexpr int32_t kPlainCode = 99;  // the host chooses the decimals

// True when r is at most d, give or take kAxisEpsilon. With r = 5.25, d = 6 gives ceil(0.875 - 1)
// = 0 and fits, while d = 5 gives ceil(1.05 - 1) = 1 and does not. A NaN distance fails the first
// test and so never fits.
bool fits(double d, double r, double tau) { return d >= tau && std::ceil(r / d - (1 + kAxisEpsilon)) == 0; }

// Half the distance to a neighbour must hold half a label. y(i) gives the
// position of entry i.
template <class Position>
bool thinned_label(Position y, int32_t first, int32_t last, int32_t j, double previous, double r, double tau) {
  // Both ends are labelled unconditionally, so every entry between them has to leave room for the
  // last one. This return also means that `previous` is not read for the first entry.
  if (j == first || j == last) return true;
  if (!fits((y(j) - previous) / 2, r, tau)) return false;
  if (fits((y(j + 1) - y(j)) / 2, r, tau)) return true;
  // The neighbour is the last entry, which takes its label anyway, so j has to give way.
  if (j + 1 == last) return false;
  if (!fits((y(last) - y(j)) / 2, r, tau)) return false;
  // Index j + 2 exists because j + 1 is not the last entry here. With r = 5.25 and positions 0,
  // 12, 18, 30, entry 1 is skipped, since 18 and 30 have room for each other and 18 is labelled
  // instead. With 0, 12, 18, 24, 36 the entries 18 and 24 crowd, so 12 keeps its label and 24
  // follows.
  const double d4 = (y(j + 2) - y(j + 1)) / 2;
  if (d4 < tau) return false;
  // When the next two crowd each other too, j takes the label; else j + 1 may.
  return std::ceil(r / d4 - (1 + kAxisEpsilon)) != 0;
}

// What every axis routine of one panel shares: the frame, the text block of
// the labels and the neighbour-panel limits.
struct axis_pen : plot_text_pen {
  proc_context* ctx;
  // A reference to the layout, whereas the fields below are copies made at construction. Change
  // the layout before building the pen, or the two will disagree. The order of declaration matters
  // too, because the frame edges are computed from L, B, W and Ht.
  const plot_layout& l;
  double L, B, W, Ht;
  // Frame edges. They lie outside the plot area by the layout's offsets, so the outermost data
  // positions do not fall on the frame.
  double fl, fb, fr, ft;
  double h;
  int32_t axis_color;
  bool snap;
  bool right_limited, top_limited;

  explicit axis_pen(proc_context* c)
      : plot_text_pen(c->plot_layout_record->value_font, c->plot_layout_record->text_height,
                      c->plot.colors.text_color),
        ctx(c),
        l(*c->plot_layout_record),
        L(l.plot_left),
        B(l.plot_bottom),
        W(l.plot_width),
        Ht(l.plot_height),
        fl(L - l.horizontal_offset),
        fb(B - l.vertical_offset),
        fr(L + W + l.right_offset),
        ft(B + Ht + l.vertical_axis_offset),
        h(l.text_height),
        axis_color(c->plot.colors.axis_color),
        snap(l.cell_snapping != 0),
        right_limited(c->panels.columns > 1 && !c->plot.page_end),
        top_limited(c->panels.rows > 1 && !c->plot.page_start) {}

  void line(double x1, double y1, double x2, double y2) const {
    host_gfx_draw_line(nullptr, x1, y1, x2, y2, 1, axis_color);
  }
  // v is on the scale of the axis and not in the units of the label: a log tick labelled 1000 is
  // passed as 3, and a percentage as its quantile.
  double H(double v) const { return l.horizontal_mapping_origin + v * l.horizontal_mapping_scale; }
  double V(double v) const { return l.vertical_mapping_origin + v * l.vertical_mapping_scale; }
  // Axis 1 snaps an x position and axis 2 a y position. Without cell snapping the value passes
  // through unchanged.
  double snapped(double v, int32_t axis, int32_t mode) const {
    return snap ? host_gfx_snap_to_cell(nullptr, v, axis, mode) : v;
  }

  // Sets the label text of a tick number and answers its measured width.
  double set_number(double v, int32_t code) {
    // The height is set afresh for each number, so a size left in the text block by an earlier
    // text has no effect on it.
    tb.height = static_cast<float>(h);
    return number(v, code);
  }
  // Lifetime labels along the bottom (decimals of the horizontal axis) or
  // the left; percentages are written plainly whatever the lifetimes need.
  int32_t lifetime_code(bool horizontal) const {
    return axis_label_code(l.exponent_labels, horizontal ? l.horizontal_tick_decimals : l.vertical_tick_decimals,
                           kPlainCode);
  }
  void draw_at(double x, double y, int32_t placement) { draw(x, y, placement); }
  double label_row_y() const { return snapped(fb - l.vertical_tick_length - l.vertical_tick_label_gap - h, 2, 0); }
  double left_label_x() const { return snapped(fl - l.horizontal_tick_length - l.horizontal_tick_label_gap, 1, 1); }
  // Centres the label on its tick by going down half a text height. With snapping, the tick
  // position itself is snapped and that half height is not subtracted.
  double left_label_y(double y) const { return snap ? host_gfx_snap_to_cell(nullptr, y, 2, 0) : y - h / 2; }
  // A vertical label reaching into the panel above ends that axis's labels.
  bool past_top(double y) const { return top_limited && y + 0.75 * h > ft + l.vertical_panel_gap - 0.75 * h; }
};

// Labels along the bottom, left to right: a label that would reach into the
// panel on the right ends the row; `overhang` is the largest reach left of
// the frame so far, which the right edge gives back.
struct bottom_row {
  axis_pen& pen;
  double overhang = 0;
  double last_right = 0;
  bool any = false;
  bool ended = false;

  // Draws the current text centred on x unless it would overlap the last
  // label (when `no_overlap`); false once the row has ended.
  bool place(double x, bool no_overlap) {
    // Once ended, the row stays ended, so a caller may go on calling this while it still has ticks
    // to draw.
    if (ended) return false;
    const double w = pen.tb.width;
    const double left = pen.snapped(x - w / 2, 1, 0);
    // An overlapping label is passed over, but the row goes on. This test comes before the panel
    // limit, so a label that would not be drawn anyway cannot end the row.
    if (no_overlap && any && left < last_right) return true;
    // With fr = 105, a gap of 8 and an overhang of 4 the limit is 108.5. A label 20 wide centred
    // on 100 would reach 110 and so ends the row.
    if (pen.right_limited && left + w > pen.fr - 0.5 + pen.l.horizontal_panel_gap - overhang) {
      ended = true;
      return false;
    }
    // Updated only for labels really drawn, as last_right is below, so skipped labels take no room
    // from later ones.
    if (pen.fl - left > overhang) overhang = pen.fl - left;
    pen.draw_at(left, pen.label_row_y(), 1);
    last_right = left + w;
    any = true;
    return true;
  }
};

// Minor ticks of a decade axis between ticks t and t_next: at 2, 3, ... 9
// times the decade, the one at 5 full length. `tick` draws one at a position.
template <class Tick>
void minor_log_ticks(double t, double t_next, Tick tick) {
  // An infinite or NaN tick has no decade to divide, so nothing is drawn for it.
  if (!std::isfinite(t) || !std::isfinite(t_next)) return;
  const double p = std::floor(t);
  // A plain tolerance below t_next: scaling t_next by a factor just under 1
  // moves it up for negative decades and would put a minor tick on t_next.
  const double limit = t_next - kClose * std::fmax(1.0, std::fabs(t_next));
  const double five = std::log10(5.0) + p;
  // t and t_next are powers of ten. From t = 0 to 1, k starts at 1, which is t itself and is
  // skipped, then 2 to 9 are drawn, and 10 reaches the limit. The bound of 100 ends the loop
  // however far away t_next is.
  for (double k = std::ceil(std::pow(10.0, t - p)); k <= 100; ++k) {
    const double u = std::log10(k) + p;
    if (!(u < limit)) break;
    // The start of the loop can land on t itself, which already has its own tick. Rounding may
    // keep the two from being exactly equal, hence the tolerance.
    if (std::fabs(u - t) <= std::fabs(u) * 1000 * kTiny) continue;
    tick(u, std::fabs(u - five) <= std::fabs(five) * 1000 * kTiny);
  }
}

// Minor probability ticks between two percent-list entries below 10 percent.
template <class Tick>
void minor_percent_ticks(double p, double next, Tick tick) {
  if (!(p > 1e-4 && p < 10)) return;
  // The step is the decade p lies in, except that below 0.001 it stays at 1e-4. From 1 to 5 the
  // step is 1 and gives 2, 3 and 4; from 0.1 to 1 it is 0.1 and gives 0.2 to 0.9.
  const double d = p < 0.001 ? 1e-4 : p < 0.01 ? 0.001 : p < 0.1 ? 0.01 : p < 1 ? 0.1 : 1;
  // Multiples rather than running sums, so no tick falls a rounding short of
  // the next entry.
  for (int32_t k = 1; k < 100000; ++k) {
    const double q = p + k * d;
    // Stopping a millionth of a step early keeps a rounded multiple from being drawn on top of the
    // next entry's own tick.
    if (!(q < next - d * 1e-6)) break;
    tick(q);
  }
}

// Writes the count without its leading blanks and returns the number of characters. No terminator
// is added, so callers must use the length, and `out` needs room for up to 16 characters.
int32_t count_text(int32_t n, char* out) {
  char field[16];
  host_format_int(n, 16, field);
  int32_t start = 0;
  while (start < 16 && field[start] == ' ') ++start;
  std::memcpy(out, field + start, static_cast<size_t>(16 - start));
  return 16 - start;
}

void common_setup(axis_pen& pen, bool rotated) {
  proc_context* ctx = pen.ctx;
  set_plot_line_width(ctx, width_option(ctx, kWaxisOptionId));
  // Only the right and top sides depend on this flag. The left and bottom sides at the end are
  // drawn regardless, because the ticks hang on them.
  if (!ctx->flags.no_frame) {
    pen.line(pen.fr, pen.fb, pen.fr, pen.ft);
    pen.line(pen.fl, pen.ft, pen.fr, pen.ft);
    // A line inside the frame sets off the strip used for censored data: at the top normally, at
    // the right when the lifetime axis runs up the left side.
    if (ctx->flags.censored_marks_plotted || ctx->flags.cenbin) {
      if (rotated) {
        const double xc = pen.L + pen.W + pen.l.horizontal_offset;
        pen.line(xc, pen.fb, xc, pen.ft);
      } else {
        const double yc = pen.B + pen.Ht + pen.l.vertical_offset;
        pen.line(pen.fl, yc, pen.fr, yc);
      }
    }
  }
  // The border encloses the whole viewport rather than one panel, so it is drawn only with the
  // panel that starts a page.
  if (ctx->flags.inborder && ctx->plot.page_start && pen.l.viewport != nullptr) {
    const gfx_viewport& v = *pen.l.viewport;
    pen.line(v.x0, v.y0, v.x1, v.y0);
    pen.line(v.x1, v.y0, v.x1, v.y1);
    pen.line(v.x1, v.y1, v.x0, v.y1);
    pen.line(v.x0, v.y1, v.x0, v.y0);
  }
  pen.line(pen.fl, pen.fb, pen.fr, pen.fb);
  pen.line(pen.fl, pen.fb, pen.fl, pen.ft);
}

// Either kind of log gives decade ticks. Tick values are powers of ten in both cases, as the
// labels are written as 10 raised to the tick.
bool log_scale(const proc_context* ctx) { return ctx->log_natural || ctx->log_base10; }

// Q(p / 100) of percent-list entry i.
double percent_position(const proc_context* ctx, int32_t i) {
  std_quantile_fn q = ctx->distribution.std_quantile;
  // NaN stands for a missing quantile function. It fails every distance test in fits, so it cannot
  // pass for a usable position.
  return q != nullptr ? q(ctx->axes.percents[i] / 100) : std::nan("");
}

// Guards the percent loops: when it holds, each index from the first to the last shown entry lies
// inside the list.
bool percents_usable(const proc_context* ctx, const plot_layout& l) {
  return ctx->axes.percents != nullptr && l.first_shown_percent >= 0 && l.last_shown_percent >= l.first_shown_percent &&
         l.last_shown_percent < ctx->axes.percent_count;
}

// Full ticks at the lifetime ticks and, on a log scale, minor ticks between
// them; mark(position, length factor) draws one.
template <class Mark>
void decade_ticks(const proc_context* ctx, const double* t, int32_t count, Mark mark) {
  for (int32_t i = 0; i < count; ++i) {
    mark(t[i], 1.0);
    if (log_scale(ctx) && i + 1 < count)
      minor_log_ticks(t[i], t[i + 1], [&](double u, bool full) { mark(u, full ? 1.0 : 0.5); });
  }
}

// Ticks at the shown percent-list entries, with MPGRID's minor ticks between
// them; mark(position, minor) draws one at a position on the quantile scale.
template <class Mark>
void percent_ticks(const proc_context* ctx, const plot_layout& l, Mark mark) {
  const double* p = ctx->axes.percents;
  for (int32_t i = l.first_shown_percent; i <= l.last_shown_percent; ++i) {
    mark(percent_position(ctx, i), false);
    // The last shown entry has no shown successor, so no minor ticks follow it.
    if (ctx->flags.mpgrid && i < l.last_shown_percent)
      minor_percent_ticks(p[i], p[i + 1], [&](double q) { mark(ctx->distribution.std_quantile(q / 100), true); });
  }
}

// Right-aligned labels left of the frame at y_of(j), thinned by look-ahead;
// value_of(j) is the number written with `code`.
template <class Position, class Value>
void thinned_left_labels(axis_pen& pen, Position y_of, Value value_of, int32_t code, int32_t first, int32_t last,
                         double tau) {
  // Leaves a gap of 5 percent of the text height between labels when they are not snapped to
  // cells. For h = 10, r is 5.25, so two labels need 10.5 between their positions.
  const double g = pen.snap ? 0 : 0.05 * pen.h;
  const double r = (pen.h + g) / 2;
  const double x = pen.left_label_x();
  double previous = 0;
  for (int32_t j = first; j <= last; ++j) {
    if (!thinned_label(y_of, first, last, j, previous, r, tau)) continue;
    const double y = y_of(j);
    const double ly = pen.left_label_y(y);
    // Positions increase, so once one label reaches the panel above all later ones would too, and
    // the loop can stop.
    if (pen.past_top(ly)) break;
    pen.set_number(value_of(j), code);
    pen.draw_at(x, ly, 2);
    previous = y;
  }
}

void lifetime_axis_bottom(axis_pen& pen) {
  proc_context* ctx = pen.ctx;
  const plot_layout& l = pen.l;
  const double vt = l.vertical_tick_length;
  bottom_row row{pen};
  if (ctx->flags.linear_ticks) {
    if (l.horizontal_division_count <= 0) return;
    const double s = pen.W / l.horizontal_division_count;
    // Every P-th tick is labelled; a layout that leaves no room still labels each.
    const int32_t P = l.horizontal_label_skip > 0 ? l.horizontal_label_skip + 1 : 1;
    const double zero =
        std::fmax(std::fabs(l.horizontal_axis_min), std::fabs(l.horizontal_axis_max)) * kAxisEpsilon * 1000;
    for (int32_t n = 0;; ++n) {
      const double x = pen.L + n * s;
      // Positions are computed as n * s and not summed, and the 0.001 lets the tick at the right
      // end through when rounding puts it slightly beyond.
      if (!(x <= pen.L + pen.W + 0.001)) break;
      // With a skip of 1, P is 2: ticks 0, 2, 4 are full length and labelled, and the odd ones are
      // half length, drawn only if ticks are more than 2 apart.
      const bool labelled = P == 1 || n % P == 0;
      if (labelled)
        pen.line(x, pen.fb, x, pen.fb - vt);
      else if (s > 2)
        pen.line(x, pen.fb, x, pen.fb - vt / 2);
      if (!labelled) continue;
      double v = l.horizontal_axis_min + n * l.horizontal_tick_step;
      // Adding steps to a negative minimum can leave a tiny remainder where 0 is meant, which
      // would be printed as such.
      if (std::fabs(v) <= zero) v = 0;
      pen.set_number(v, pen.lifetime_code(true));
      // The result is ignored because this loop draws the ticks as well, and these must go on to
      // the right edge after the labels have ended. Overlap is not tested, as the spacing of the
      // labels comes from the layout's skip.
      row.place(x, false);
    }
    return;
  }
  const double* t = l.horizontal_ticks;
  const int32_t count = l.horizontal_tick_count;
  if (t == nullptr) return;
  // Ticks get a loop of their own, so that the label loop below can stop early without losing any.
  decade_ticks(ctx, t, count, [&](double v, double f) {
    const double x = pen.H(v);
    pen.line(x, pen.fb, x, pen.fb - f * vt);
  });
  for (int32_t i = 0; i < count; ++i) {
    uint32_t status = 0;
    pen.set_number(checked_pow(10, t[i], &status), pen.lifetime_code(true));
    if (!row.place(pen.H(t[i]), true)) break;
  }
}

void probability_axis_left(axis_pen& pen) {
  proc_context* ctx = pen.ctx;
  const plot_layout& l = pen.l;
  if (!percents_usable(ctx, l)) return;
  const double ht = l.horizontal_tick_length;
  percent_ticks(ctx, l, [&](double q, bool minor) {
    const double y = pen.V(q);
    pen.line(pen.fl, y, pen.fl - (minor ? ht / 2 : ht), y);
  });
  const double* p = ctx->axes.percents;
  // Spacing follows the quantiles and not the percentages, so entries crowd unevenly. That is why
  // the look-ahead rule is used here rather than a fixed step.
  thinned_left_labels(
      pen, [&](int32_t i) { return pen.V(percent_position(ctx, i)); }, [&](int32_t i) { return p[i]; }, kPlainCode,
      l.first_shown_percent, l.last_shown_percent, kClose);
}

void lifetime_axis_left(axis_pen& pen) {
  proc_context* ctx = pen.ctx;
  const plot_layout& l = pen.l;
  const double ht = l.horizontal_tick_length;
  const double x = pen.left_label_x();
  const double g = pen.snap ? 0 : 0.05 * pen.h;
  const double zero = std::fabs(l.vertical_axis_max) * kClose;
  if (ctx->flags.linear_ticks) {
    if (l.vertical_division_count <= 0) return;
    const double s = pen.Ht / l.vertical_division_count;
    // Number of ticks to pass over between labels. With h + g = 10.5 and ticks 4 apart, ceil(2.625
    // - 1) = 2, so every third tick is labelled and labels are 12 apart.
    double k = std::ceil((pen.h + g) / s - (1 + kAxisEpsilon));
    if (!(k >= 0)) k = 0;
    // The cap keeps a huge or infinite k from overflowing the integer conversion.
    const int32_t every = k < 1e6 ? static_cast<int32_t>(k) + 1 : 1000000;
    for (int32_t n = 0;; ++n) {
      const double y = pen.B + n * s;
      if (!(y <= pen.B + pen.Ht + 0.001)) break;
      pen.line(pen.fl, y, pen.fl - ht, y);
    }
    for (int32_t n = 0;; n += every) {
      const double y = pen.B + n * s;
      if (!(y <= pen.B + pen.Ht + 0.001)) break;
      double v = l.vertical_axis_min + n * l.vertical_tick_step;
      // A minimum of -0.3 plus three steps of 0.1 gives about 5.6e-17. With a maximum of 0.6 the
      // tolerance is about 6.7e-14, so the label reads 0.
      if (std::fabs(v) <= zero) v = 0;
      const double ly = pen.left_label_y(y);
      if (pen.past_top(ly)) break;
      pen.set_number(v, pen.lifetime_code(false));
      pen.draw_at(x, ly, 2);
    }
    return;
  }
  const double* t = l.vertical_ticks;
  const int32_t count = l.vertical_tick_count;
  if (t == nullptr || count <= 0) return;
  decade_ticks(ctx, t, count, [&](double v, double f) {
    const double y = pen.V(v);
    pen.line(pen.fl, y, pen.fl - f * ht, y);
  });
  thinned_left_labels(
      pen, [&](int32_t i) { return pen.V(t[i]); },
      [&](int32_t i) {
        uint32_t status = 0;
        const double v = checked_pow(10, t[i], &status);
        // The same tolerance also serves as the smallest distance for the thinning below.
        return std::fabs(v) <= zero ? 0 : v;
      },
      pen.lifetime_code(false), 0, count - 1, zero);
}

void probability_axis_bottom(axis_pen& pen) {
  proc_context* ctx = pen.ctx;
  const plot_layout& l = pen.l;
  if (!percents_usable(ctx, l)) return;
  const int32_t first = l.first_shown_percent, last = l.last_shown_percent;
  const double* p = ctx->axes.percents;
  const double vt = l.vertical_tick_length;
  percent_ticks(ctx, l, [&](double q, bool minor) {
    const double x = pen.H(q);
    pen.line(x, pen.fb, x, pen.fb - (minor ? vt / 2 : vt));
  });
  // Label widths differ here, so labels are taken greedily from the left: each is drawn if it
  // clears the one before. Unlike on the left axis, the last entry is not sure of a label.
  bottom_row row{pen};
  for (int32_t i = first; i <= last; ++i) {
    pen.set_number(p[i], kPlainCode);
    if (!row.place(pen.H(percent_position(ctx, i)), true)) break;
  }
}

void censored_counts(axis_pen& pen, bool rotated) {
  proc_context* ctx = pen.ctx;
  const plot_layout& l = pen.l;
  const lifetime_axis_run& run = ctx->plot.lifetime;
  if (run.bin_boundaries == nullptr || run.bin_counters == nullptr || run.bin_boundary_count < 2) return;
  const double* b = run.bin_boundaries;
  // n boundaries enclose n - 1 bins, and bin i lies between boundaries i and i + 1.
  const int32_t bins = run.bin_boundary_count - 1;
  for (int32_t i = 0; i < bins; ++i) {
    pen.tb.length = static_cast<int16_t>(count_text(run.bin_counters[i], pen.text));
    pen.tb.height = static_cast<float>(pen.h);
    pen.tb.rotation = nullptr;
    if (!rotated) {
      const double wb = (b[i + 1] - b[i]) * l.horizontal_mapping_scale;
      const double c = pen.H(b[i]) + wb / 2;
      host_gfx_measure_text(&pen.tb);
      // A count wider than its bin is shrunk in proportion, so a width of 30 in a bin of 20 gives
      // two thirds of the height. It is measured again because centring needs the new width.
      if (pen.tb.width > wb && pen.tb.width > 0) {
        pen.tb.height = static_cast<float>(pen.tb.height * wb / pen.tb.width);
        host_gfx_measure_text(&pen.tb);
      }
      const double x = pen.snapped(c - pen.tb.width / 2, 1, 0);
      const double y =
          l.vertical_offset + (l.vertical_axis_offset - l.vertical_offset) / 2 - pen.h / 2 + pen.B + pen.Ht;
      pen.draw_at(x, y, 1);
      continue;
    }
    const double hb = (b[i + 1] - b[i]) * l.vertical_mapping_scale;
    const double c = pen.V(b[i]) + hb / 2;
    const bool stacked = l.value_font_blank || hostabi::statement_flag(ctx->current_statement, kFlagTurnVLabels);
    if (stacked) {
      const int32_t n = pen.tb.length;
      char digits[16];
      // Each digit is drawn by overwriting text[0], so the full count has to be kept aside first.
      std::memcpy(digits, pen.text, static_cast<size_t>(n));
      double th = pen.h;
      double stack = n * th;
      // The stack may fill 96 percent of the bin. A stack that had to shrink is not snapped to
      // cells, which keeps its digits exactly th apart.
      const bool scaled = stack > 0.96 * hb;
      if (scaled) {
        th *= 0.96 * hb / stack;
        stack = n * th;
      }
      double y0 = c - stack / 2;
      if (!scaled) y0 = pen.snapped(y0, 2, 0);
      const double x =
          l.horizontal_offset + (l.right_offset - l.horizontal_offset - l.label_width_unit) / 2 + pen.L + pen.W;
      pen.tb.height = static_cast<float>(th);
      pen.tb.length = 1;
      for (int32_t k = 0; k < n; ++k) {
        if (digits[k] == ' ') continue;
        pen.text[0] = digits[k];
        // The first digit goes on top and the number reads downwards: for 120, the 1 is at y0 + 2
        // * th and the 0 at y0.
        double y = y0 + (n - 1 - k) * th;
        if (!scaled) y = pen.snapped(y, 2, 0);
        pen.draw_at(x, y, 1);
      }
    } else {
      gfx_text_rotation turn;
      host_gfx_init_text_rotation(&turn, 90);
      pen.tb.rotation = &turn;
      host_gfx_measure_text(&pen.tb);
      // For the turned text the length along the bin is taken from the y entries of the measured
      // box, not from the width.
      double extent = pen.box[5] - pen.box[1];
      const bool scaled = extent > 0.92 * hb && extent > 0;
      if (scaled) {
        pen.tb.height = static_cast<float>(pen.tb.height * 0.92 * hb / extent);
        host_gfx_measure_text(&pen.tb);
        extent = pen.box[5] - pen.box[1];
      }
      double y = c - extent / 2;
      if (!scaled) y = pen.snapped(y, 2, 0);
      // The middle of the strip plus half a text height, because turned text extends to the left
      // of its drawing position.
      const double x = l.horizontal_offset + (pen.h + l.right_offset - l.horizontal_offset) / 2 + pen.L + pen.W;
      pen.draw_at(x, y, 1);
      // `turn` ends with this block, so the text block must not keep pointing at it.
      pen.tb.rotation = nullptr;
    }
  }
  // Runs to `bins` inclusive, so the strip also gets a dividing line at the outer end of the last
  // bin.
  for (int32_t i = 0; i <= bins; ++i) {
    if (rotated) {
      const double y = pen.V(b[i]);
      pen.line(pen.fr, y, pen.L + pen.W + l.horizontal_offset, y);
    } else {
      const double x = pen.H(b[i]);
      pen.line(x, pen.ft, x, pen.B + pen.Ht + l.vertical_offset);
    }
  }
}

}  // namespace

bool label_fits_between(const double* y, int32_t first, int32_t last, int32_t j, double previous, double r,
                        double tau) {
  return thinned_label([y](int32_t i) { return y[i]; }, first, last, j, previous, r, tau);
}

void draw_probplot_axes(proc_context* ctx) {
  axis_pen pen(ctx);
  common_setup(pen, false);
  // In a grid of panels, ticks and labels appear only where the layout marks the bottom row or
  // first column, while the censored counts are drawn in each panel.
  if (pen.l.last_row_axis && !ctx->flags.no_horizontal_ticks) lifetime_axis_bottom(pen);
  if (pen.l.first_column_axis && !ctx->flags.no_vertical_ticks) probability_axis_left(pen);
  if (ctx->flags.cenbin) censored_counts(pen, false);
  set_plot_line_width(ctx, 1);
}

void draw_probplot_axes_rotated(proc_context* ctx) {
  axis_pen pen(ctx);
  common_setup(pen, true);
  if (pen.l.first_column_axis && !ctx->flags.no_vertical_ticks) lifetime_axis_left(pen);
  if (pen.l.last_row_axis && !ctx->flags.no_horizontal_ticks) probability_axis_bottom(pen);
  if (ctx->flags.cenbin) censored_counts(pen, true);
  set_plot_line_width(ctx, 1);
}

void draw_left_lifetime_axis(proc_context* ctx) {
  axis_pen pen(ctx);
  // The limit comes from the page's panel grid, which would otherwise cut off the upper labels
  // here. Neither frame nor line width is set, so the caller's width applies.
  pen.top_limited = false;
  lifetime_axis_left(pen);
}
