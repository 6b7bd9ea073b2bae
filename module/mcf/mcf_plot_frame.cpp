// Frame, axes and grid of a device MCF panel.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "mcf/mcf_plot_axes.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/option_values.h"
#include "plots/draw/text_pen.h"
#include "util/numeric.h"

namespace {

// Draws what surrounds the curves of one panel: the frame lines, both axes with ticks and labels,
// the CENBIN counts and the grid. The geometry is derived from the plot layout on each call, and
// data values reach the page through the layout's linear mapping, after log10 on log axes. Linear
// ticks divide the plot area evenly, while log ticks are mapped one by one with minor positions
// between them. The line width is state of the graphics context, so both drawing routines set it
// first and put it back to 1 at the end.
constexpr double kTiny = 1.110223024625157e-16;
// An axis offset no larger than this counts as none.
constexpr double kTouch = 1.110223024625157e-12;
constexpr int32_t kSlotLgrid = 48;
constexpr int32_t kSlotWaxis = 49;


struct frame {
  // The first four describe the plot area itself, the next four the frame pushed out by the
  // offsets. The band between strip and ft holds the end-of-observation marks or counts.
  double L, B, W, H, fl, fb, fr, ft, strip;
  explicit frame(const plot_layout& l)
      : L(l.plot_left),
        B(l.plot_bottom),
        W(l.plot_width),
        H(l.plot_height),
        fl(L - l.horizontal_offset),
        fb(B - l.vertical_offset),
        fr(L + W + l.right_offset),
        ft(B + H + l.vertical_axis_offset),
        strip(B + H + l.vertical_offset) {}
};


// Minor positions log10(k) + decade between tick t and the next tick; the
// position at the next tick ends the run (it is still drawn).
template <class Mark>
void minor_log_positions(double t, double next, Mark mark) {
  // A NaN bound would make the stop test below false throughout, and the run would go on to its
  // cap.
  if (!std::isfinite(t) || !std::isfinite(next)) return;
  const double d = std::floor(t);
  // Between ticks 0 and 1, k starts at 1, whose position is the tick itself and is skipped; 2 to 9
  // give the minor places, and 10 lands on the next tick and ends the run. The cap of 1000 limits
  // a run to three decades above floor(t).
  for (double k = std::ceil(std::pow(10.0, t - d)); k <= 1000; ++k) {
    const double u = std::log10(k) + d;
    if (std::fabs(u - t) <= std::fabs(u) * 1000 * kTiny) continue;
    mark(u);
    if (u >= next - std::fabs(next) * 1000 * kTiny) break;
  }
}

double zero_band(const mcf_plot_axis& a) {
  // Adding steps to the axis minimum can leave a tiny residue where zero is meant: -0.3 + 3 * 0.1
  // gives about 5.6e-17. The band scales with the larger axis end, so such a tick is labelled 0.
  return std::fmax(std::fabs(a.axis_min), std::fabs(a.axis_max)) * kAxisEpsilon * 1000;
}

void horizontal_axis(proc_context* ctx, const mcf_plot* p, const frame& fr, const mcf_panel_flags& f, int32_t color) {
  const plot_layout& l = *ctx->plot_layout_record;
  const mcf_plot_axis& a = p->h;
  // Ticks of the time axis run down: their length and label gap are vertical.
  const double tl = l.vertical_tick_length;
  const double y = fr.fb - tl - l.vertical_tick_label_gap - l.text_height;
  // Decades are written plainly (10, 1, .1); linear ticks with the axis's decimals.
  const int32_t code =
      axis_label_code(l.exponent_labels, l.horizontal_tick_decimals, a.log_ticks ? 99 : l.horizontal_tick_decimals);
  plot_text_pen pen(l.value_font, l.text_height, ctx->plot.colors.text_color);
  auto tick = [&](double x, double len) { host_gfx_draw_line(nullptr, x, fr.fb, x, fr.fb - len, 1, color); };
  auto H = [&](double v) { return v * l.horizontal_mapping_scale + l.horizontal_mapping_origin; };
  // Labels of a side-by-side panel stop where the next panel's would start.
  double overhang = 0;
  const double right_stop = fr.fr - 0.5 + l.horizontal_panel_gap;
  // With the frame ending at 400, a gap of 30 and a first label reaching 10 past the left frame
  // edge, labels must end by 419.5. The neighbour's first label is taken to reach out as far as
  // this panel's own.
  auto passes = [&](double right) { return f.not_last_in_row && right > right_stop - overhang; };
  if (!a.log_ticks) {
    if (a.intervals <= 0) return;
    const double s = fr.W / a.intervals;
    const double zero = zero_band(a);
    bool labels = true;
    for (int32_t n = 0; n <= a.intervals; ++n) {
      const double x = fr.L + n * s;
      if (!(x <= fr.L + fr.W + 0.001)) break;
      tick(x, tl);
      // Running out of room ends the labels only; the remaining ticks are still drawn.
      if (!labels) continue;
      double v = a.axis_min + n * a.step;
      if (std::fabs(v) <= zero) v = 0;
      // The pen holds one text at a time: number() sets it and gives its width, and draw() then
      // places it, so the fit is tested between the two.
      const double w = pen.number(v, code);
      if (n == 0) overhang = std::fmax(0.0, fr.fl - (x - w / 2));
      if (passes(x + w / 2)) {
        labels = false;
        continue;
      }
      pen.draw(x, y, 3);
    }
    return;
  }
  for (int32_t i = 0; i < a.tick_count; ++i) {
    tick(H(a.ticks[i]), tl);
    // The minor run also marks the next major tick, but at half length, so the full tick drawn in
    // the next pass covers it.
    if (i + 1 < a.tick_count) minor_log_positions(a.ticks[i], a.ticks[i + 1], [&](double u) { tick(H(u), tl / 2); });
  }
  double previous_right = -1e300;
  for (int32_t i = 0; i < a.tick_count; ++i) {
    uint32_t status = 0;
    const double x = H(a.ticks[i]);
    const double w = pen.number(checked_pow(10, a.ticks[i], &status), code);
    if (i == 0) overhang = std::fmax(0.0, fr.fl - (x - w / 2));
    // The ticks were drawn in the loop above, so leaving here costs labels only.
    if (passes(x + w / 2)) break;
    // A label that would overlap is dropped without moving previous_right, so the next one is
    // measured against the last label really drawn.
    if (i > 0 && x - w / 2 < previous_right) continue;
    pen.draw(x, y, 3);
    previous_right = x + w / 2;
  }
}

void vertical_axis(proc_context* ctx, const mcf_plot* p, const frame& fr, const mcf_panel_flags& f, int32_t color) {
  const plot_layout& l = *ctx->plot_layout_record;
  const mcf_plot_axis& a = p->v;
  // Ticks of the MCF axis run left: their length and label gap are horizontal.
  const double tl = l.horizontal_tick_length;
  const double x = fr.fl - tl - l.horizontal_tick_label_gap;
  const double h = l.text_height;
  const int32_t code =
      axis_label_code(l.exponent_labels, l.vertical_tick_decimals, a.log_ticks ? 99 : l.vertical_tick_decimals);
  plot_text_pen pen(l.value_font, l.text_height, ctx->plot.colors.text_color);
  auto tick = [&](double yy, double len) { host_gfx_draw_line(nullptr, fr.fl, yy, fr.fl - len, yy, 1, color); };
  auto V = [&](double v) { return v * l.vertical_mapping_scale + l.vertical_mapping_origin; };
  // Stacked panels: a label reaching into the panel above ends the labels.
  auto passes = [&](double yy) { return f.not_first_row && yy + 0.75 * h > fr.ft + l.vertical_panel_gap - 0.75 * h; };
  if (!a.log_ticks) {
    if (a.intervals <= 0) return;
    const double s = fr.H / a.intervals;
    const double zero = zero_band(a);
    bool labels = true;
    for (int32_t n = 0; n <= a.intervals; ++n) {
      const double yy = fr.B + n * s;
      if (!(yy <= fr.B + fr.H + 0.001)) break;
      tick(yy, tl);
      if (!labels) continue;
      if (passes(yy)) {
        labels = false;
        continue;
      }
      double v = a.axis_min + n * a.step;
      if (std::fabs(v) <= zero) v = 0;
      pen.number(v, code);
      // Half a text height down centres the label on its tick.
      pen.draw(x, yy - h / 2, 2);
    }
    return;
  }
  for (int32_t i = 0; i < a.tick_count; ++i) {
    tick(V(a.ticks[i]), tl);
    if (i + 1 < a.tick_count) minor_log_positions(a.ticks[i], a.ticks[i + 1], [&](double u) { tick(V(u), tl / 2); });
  }
  // The smallest distance between two labelled ticks. The divisor just above one lets a spacing
  // that is short by rounding still pass.
  const double need = (l.cell_snapping ? 1.0 : 1.05) * h / 1.0000000105367122;
  auto fits = [&](double d) { return d >= need; };
  const int32_t last = a.tick_count - 1;
  double drawn = -1e300;
  for (int32_t i = 0; i <= last; ++i) {
    const double yy = V(a.ticks[i]);
    bool show = i == 0 || i == last;
    if (!show && fits(yy - drawn)) {
      // With ticks 6 apart from 0 to 30 and 10.5 needed, 0 and 30 are labelled in any case. The
      // tick at 12 clears 0 and, though 18 is too close, qualifies because 18 and 24 are crowded
      // too; 24 is refused as too close to 30. The index i + 2 is read only when i + 1 is not the
      // last tick.
      if (fits(V(a.ticks[i + 1]) - yy)) show = true;
      else if (i + 1 != last && fits(V(a.ticks[last]) - yy) && !fits(V(a.ticks[i + 2]) - V(a.ticks[i + 1]))) show = true;
    }
    if (!show) continue;
    if (passes(yy)) break;
    uint32_t status = 0;
    pen.number(checked_pow(10, a.ticks[i], &status), code);
    pen.draw(x, yy - h / 2, 2);
    drawn = yy;
  }
}

void cenbin_counts(proc_context* ctx, const mcf_plot* p, const frame& fr, int32_t color) {
  const plot_layout& l = *ctx->plot_layout_record;
  if (p->cenbin_edges == nullptr) return;
  auto H = [&](double v) { return v * l.horizontal_mapping_scale + l.horizontal_mapping_origin; };
  plot_text_pen pen(l.value_font, l.text_height, ctx->plot.colors.text_color);
  const double middle = (fr.strip + fr.ft) / 2;
  for (int32_t i = 0; i + 1 < p->cenbin_edge_count; ++i) {
    char field[16];
    host_format_int(p->cenbin_counts[i], 16, field);
    int32_t start = 0;
    while (start < 16 && field[start] == ' ') ++start;
    const double x0 = H(p->cenbin_edges[i]), x1 = H(p->cenbin_edges[i + 1]);
    // A narrow bin may have shrunk the height in the pass before, so it starts again from the full
    // size.
    pen.tb.height = static_cast<float>(l.text_height);
    pen.set(field + start, 16 - start);
    double w = pen.measure();
    // A narrow bin gets a smaller count rather than one spilling over its edges.
    if (w > x1 - x0 && w > 0) {
      // Width is taken to follow height: a count 30 wide in a bin 20 wide goes from height 12 to
      // 8. The text is measured again because the height changed.
      pen.tb.height = static_cast<float>(l.text_height * (x1 - x0) / w);
      host_gfx_measure_text(&pen.tb);
    }
    pen.draw((x0 + x1) / 2, middle - pen.tb.height / 2, 3);
  }
  for (int32_t i = 0; i < p->cenbin_edge_count; ++i) {
    const double x = H(p->cenbin_edges[i]);
    host_gfx_draw_line(nullptr, x, fr.strip, x, fr.ft, 1, color);
  }
}

}  // namespace

int32_t mcf_axis_width(const proc_context* ctx, int32_t fallback) {
  const double v = option_number_at(ctx->current_statement, kSlotWaxis, 0, NAN);
  // Fractions are cut off, so 2.7 gives 2. The upper bound also keeps the width within the 16 bits
  // mcf_set_line_width stores.
  return std::isfinite(v) && v >= 1 && v < 1e4 ? static_cast<int32_t>(v) : fallback;
}

void mcf_set_line_width(const plot_layout& l, int32_t width) {
  auto* c = static_cast<gfx_context*>(l.graphics_context);
  // Without a graphics context there is nothing to set. The width is written to the state and also
  // to its head record, if there is one.
  if (c == nullptr || c->state == nullptr) return;
  c->state->line_width = width;
  if (c->state->head != nullptr) c->state->head->line_width = static_cast<int16_t>(width);
}

void mcf_draw_frame_and_axes(proc_context* ctx, const mcf_statement* m, const mcf_plot* p, const mcf_panel_flags& f) {
  const plot_layout& l = *ctx->plot_layout_record;
  const frame fr(l);
  const int32_t color = ctx->plot.colors.axis_color;
  auto line = [&](double x1, double y1, double x2, double y2) { host_gfx_draw_line(nullptr, x1, y1, x2, y2, 1, color); };
  mcf_set_line_width(l, mcf_axis_width(ctx, 1));
  if (!m->noframe) {
    line(fr.fr, fr.fb, fr.fr, fr.ft);
    line(fr.fl, fr.ft, fr.fr, fr.ft);
    if (m->censor_marks || m->cenbin) line(fr.fl, fr.strip, fr.fr, fr.strip);
  }
  if (m->inborder && f.first_row && l.viewport != nullptr) {
    const gfx_viewport& v = *l.viewport;
    line(v.x0, v.y0, v.x1, v.y0);
    line(v.x1, v.y0, v.x1, v.y1);
    line(v.x1, v.y1, v.x0, v.y1);
    line(v.x0, v.y1, v.x0, v.y0);
  }
  // The bottom and left lines stay even with NOFRAME, because the ticks hang on them.
  line(fr.fl, fr.fb, fr.fr, fr.fb);
  if (f.draw_h_axis && !m->no_hticks) horizontal_axis(ctx, p, fr, f, color);
  line(fr.fl, fr.fb, fr.fl, fr.ft);
  if (f.draw_v_axis && !m->no_vticks) vertical_axis(ctx, p, fr, f, color);
  // The counts printed are those the plot holds at this moment, as the latest mcf_draw_curves call
  // left them.
  if (m->cenbin) cenbin_counts(ctx, p, fr, color);
  mcf_set_line_width(l, 1);
}

void mcf_draw_grid_lines(proc_context* ctx, const mcf_statement* m, const mcf_plot* p) {
  if (!m->grid) return;
  const plot_layout& l = *ctx->plot_layout_record;
  const frame fr(l);
  int32_t line_type = 35;
  int32_t width = 1;
  const auto* c = static_cast<const gfx_context*>(l.graphics_context);
  const bool style = c != nullptr && c->options != nullptr && c->options->style != nullptr;
  int32_t v = 0;
  const double lgrid = option_number_at(ctx->current_statement, kSlotLgrid, 0, NAN);
  // A given LGRID= value wins over the style and is held between 1 and 46, so 0.5 gives 1 and 50
  // gives 46. The style comes next, and the default stands if neither speaks.
  if (std::isfinite(lgrid))
    line_type = lgrid < 1 ? 1 : lgrid > 46 ? 46 : static_cast<int32_t>(lgrid);
  else if (style && host_gfx_style_line_type(c, "GraphGridLines", 14, &v))
    line_type = v;
  // The style's width is only the fallback here; a valid WAXIS= value still overrides it.
  if (style && host_gfx_style_line_width(c, "GraphGridLines", 14, &v)) width = v;
  mcf_set_line_width(l, mcf_axis_width(ctx, width));
  const int32_t color = ctx->plot.colors.grid_color;
  auto H = [&](double v) { return v * l.horizontal_mapping_scale + l.horizontal_mapping_origin; };
  auto V = [&](double v) { return v * l.vertical_mapping_scale + l.vertical_mapping_origin; };
  // Vertical grid lines end at the strip, leaving the end-of-observation band free.
  auto vertical = [&](double x) { host_gfx_draw_line(nullptr, x, fr.fb, x, fr.strip, line_type, color); };
  auto horizontal = [&](double y) { host_gfx_draw_line(nullptr, fr.fl, y, fr.fr, y, line_type, color); };
  // Where the axis touches the plot area its first and last grid lines would
  // lie on the frame.
  auto lines = [&](const mcf_plot_axis& a, double start, double size, bool touch, auto draw, auto map) {
    if (!a.log_ticks) {
      if (a.intervals <= 0) return;
      for (int32_t n = 0; n <= a.intervals; ++n) {
        if (touch && (n == 0 || n == a.intervals)) continue;
        draw(start + n * size / a.intervals);
      }
      return;
    }
    for (int32_t i = 0; i < a.tick_count; ++i) {
      if (!(touch && (i == 0 || i + 1 == a.tick_count))) draw(map(a.ticks[i]));
      if (m->minor_log_grid && i + 1 < a.tick_count)
        minor_log_positions(a.ticks[i], a.ticks[i + 1], [&](double u) {
          // The position at the next tick is dropped, since that tick is a major line: the next
          // pass draws it, or leaves it out where it would lie on the frame.
          if (u < a.ticks[i + 1] - std::fabs(a.ticks[i + 1]) * 1000 * kTiny) draw(map(u));
        });
    }
  };
  lines(p->h, fr.L, fr.W, l.horizontal_offset <= kTouch, vertical, H);
  lines(p->v, fr.B, fr.H, l.vertical_offset <= kTouch, horizontal, V);
  mcf_set_line_width(l, 1);
}
