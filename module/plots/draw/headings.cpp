/*
 * Draws the boxed strips that label panel plots: a strip with the level above or beside each
 * panel, and long strips with the group variables' labels along the top and the left of the page.
 * A strip_pen is set up at the start of every drawing function; it holds the text block and sets
 * the line width, which its destructor puts back. The level strips ask the same has_top_heading
 * and has_side_heading tests as the page headings, so that they move aside for a heading that is
 * there. Positions come from the layout record, which must be complete first.
 */
#include "plots/draw/headings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/option_steps.h"
#include "plots/draw/colors.h"
#include "plots/draw/option_values.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/draw/reference_lines.h"
#include "util/text.h"

namespace {

constexpr int kTurnVerticalLabels = 28;
// A variable name (32), " = " and a level (16).

struct strip_pen {
  // The pen's text block is reused from call to call. Its height is state: a method that shrinks
  // it for one text must put it back, or the next text comes out small.
  proc_context* ctx;
  const plot_layout* l;
  double h, J;
  gfx_text_block text;
  int32_t axis_color;

  explicit strip_pen(proc_context* c) : ctx(c), l(c->plot_layout_record) {
    h = l->text_height;
    // Turns a distance measured in text heights into one along x; a missing aspect counts as 1.
    J = l->cell_aspect > 0 ? l->cell_aspect : 1;
    axis_color = ctx->plot.colors.axis_color;
    host_gfx_init_text(&text);
    std::memcpy(text.font, l->value_font, 8);
    text.height = static_cast<float>(h);
    text.color = ctx->plot.colors.text_color;
    text.placement = 1;
    set_plot_line_width(ctx, width_option(ctx, kWaxisOptionId));
  }
  // Runs on every way out of a drawing function, early returns included, so the axis width set
  // above does not leak into later drawing.
  ~strip_pen() { set_plot_line_width(ctx, 1); }

  // The arguments are the left, bottom, right and top edges. The fill needs its colour option to
  // be given, while the outline is drawn in either case and comes last, on top of the fill.
  void boxed(double a, double b, double c, double d, bool side) {
    const int32_t option = side ? OPT_CFRAMESIDE : OPT_CFRAMETOP;
    if (option_value_count(ctx->current_statement, option) > 0)
      host_gfx_draw_box(nullptr, a, b, c, d, "S       ",
                        side ? ctx->plot.colors.strip_side_color : ctx->plot.colors.strip_top_color, 0, axis_color, 1,
                        1);
    host_gfx_draw_line(nullptr, a, b, a, d, 1, axis_color);
    host_gfx_draw_line(nullptr, a, d, c, d, 1, axis_color);
    host_gfx_draw_line(nullptr, c, d, c, b, 1, axis_color);
    host_gfx_draw_line(nullptr, c, b, a, b, 1, axis_color);
  }
  // Measures at the current height, so a caller that has shrunk the text gets the shrunk width. It
  // also clears the rotation, which a following draw relies on.
  double width_of(const char* s, int32_t n) {
    text.text = s;
    text.length = static_cast<int16_t>(n);
    text.x = text.y = 0;
    text.rotation = nullptr;
    host_gfx_measure_text(&text);
    return text.width;
  }
  void draw(const char* s, int32_t n, double x, double y) {
    text.text = s;
    text.length = static_cast<int16_t>(n);
    text.x = static_cast<float>(x);
    text.y = static_cast<float>(y);
    host_gfx_draw_text(&text);
  }
  bool stacked() const {
    return l->value_font_blank || (ctx->current_statement != nullptr && option_steps::flag(ctx->current_statement, kTurnVerticalLabels));
  }
  double snap(double v, int axis) const { return l->cell_snapping ? host_gfx_snap_to_cell(nullptr, v, axis, 0) : v; }

  // The bytes of the UTF-8 character at s[i] (one for a byte that begins none).
  static int32_t character_bytes(const char* s, int32_t i, int32_t n) {
    // A continuation byte has the bits 10 on top, so a character of two bytes gives 2. The bound n
    // stops the scan when a text ends in the middle of a character.
    int32_t k = 1;
    while (i + k < n && (static_cast<unsigned char>(s[i + k]) & 0xC0u) == 0x80u) ++k;
    return k;
  }

  // A vertical text centred in a strip of length m from ys: one character
  // under another, or turned by 90 degrees.
  void vertical(const char* s, int32_t n, double strip_left, double turned_x, double ys, double m) {
    if (n <= 0) return;
    if (stacked()) {
      int32_t characters = 0;
      for (int32_t i = 0; i < n; i += character_bytes(s, i, n)) ++characters;
      double e = h;
      // The factor h cancels, leaving 0.96 * m shared among the characters: ten characters of
      // height 4 in a strip of 30 need 40, more than 28.8, so each gets 2.88.
      if (characters * h > 0.96 * m) e = h * 0.96 * m / (characters * h);
      text.height = static_cast<float>(e);
      double D = 0;
      for (int32_t i = 0; i < n; i += character_bytes(s, i, n))
        D = std::fmax(D, width_of(s + i, character_bytes(s, i, n)));
      // The strip is 1.6 * h * J wide, so 0.8 is its middle. All characters start at one x, chosen
      // so that the widest is centred.
      const double x = snap(strip_left + 0.8 * h * J - D / 2, 1);
      // Start of the top character, with the whole column centred: for m = 30 and three characters
      // of height 4 the rows start 17, 13 and 9 above ys, leaving 9 free at either end.
      double y = ys + (m + characters * e) / 2 - e;
      for (int32_t i = 0; i < n; i += character_bytes(s, i, n), y -= e)
        if (s[i] != ' ') draw(s + i, character_bytes(s, i, n), x, snap(y, 2));
      text.height = static_cast<float>(h);
      return;
    }
    // The rotation and the corner box are locals that the pen's block points to until the end of
    // this method.
    gfx_text_rotation r;
    host_gfx_init_text_rotation(&r, 90.0);
    float box[8] = {};
    text.rotation = &r;
    text.box = box;
    text.text = s;
    text.length = static_cast<int16_t>(n);
    text.x = text.y = 0;
    host_gfx_measure_text(&text);
    double F = box[5] - box[1];
    if (F > 0.96 * m) {
      // The shrunk text is measured again, since the centring below uses its real extent.
      text.height = static_cast<float>(h * 0.96 * m / F);
      host_gfx_measure_text(&text);
      F = box[5] - box[1];
    }
    text.x = static_cast<float>(turned_x);
    text.y = static_cast<float>(ys + (m - F) / 2);
    host_gfx_draw_text(&text);
    // These pointers would dangle once the method returns, and the old height would carry over to
    // the next text, so all three are reset.
    text.rotation = nullptr;
    text.box = nullptr;
    text.height = static_cast<float>(h);
  }
};

bool has_top_heading(const proc_context* ctx) {
  const statement_variables& v = ctx->variables;
  // With one variable its label goes to the top or the side, as the panel layout says. With two,
  // the second variable heads the top and the first the side.
  if (ctx->layout == LAYOUT_ONE_VARIABLE) return v.group_label_given[0] && ctx->panels.top_strip;
  return ctx->layout == LAYOUT_TWO_VARIABLES && v.group_label_given[1];
}
bool has_side_heading(const proc_context* ctx) {
  const statement_variables& v = ctx->variables;
  if (ctx->layout == LAYOUT_ONE_VARIABLE) return v.group_label_given[0] && ctx->panels.side_strip;
  return ctx->layout == LAYOUT_TWO_VARIABLES && v.group_label_given[0];
}

// The text of a level strip (the level's shown bytes, left-aligned). Cells of
// two variables whose page has no heading for the strip's variable say which
// variable it is ("a = 1"), as the template graphs do; otherwise the level
// alone. Into the statement pool; its length in *n (0 for none).
const char* strip_text(proc_context* ctx, const char* level, int32_t length, int which, bool headed, int32_t* n) {
  *n = 0;
  // A level without text leaves the length at zero, so the strip is drawn as an empty box.
  if (level == nullptr || length <= 0) return nullptr;
  const statement_variables& v = ctx->variables;
  int32_t m = 0;
  if (ctx->layout == LAYOUT_TWO_VARIABLES && !headed)
    m = std::min<int32_t>(v.group_name_length[which], static_cast<int32_t>(sizeof v.group_info[which].name));
  // The 3 is for " = ": name "a" and level "1" give m = 1 and k = 4, and the text "a = 1" has five
  // bytes. With no name the level starts at 0.
  const int32_t k = m > 0 ? m + 3 : 0;
  auto* out = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(k + length), 0x2004));
  // Without memory the length is still zero, so the strip loses its text but nothing else fails.
  if (out == nullptr) return nullptr;
  if (m > 0) {
    std::memcpy(out, v.group_info[which].name, static_cast<size_t>(m));
    std::memcpy(out + m, " = ", 3);
  }
  std::memcpy(out + k, level, static_cast<size_t>(length));
  *n = utf8_cut_length(out, k + length, INT16_MAX);  // a drawn text's length is 16 bits
  return out;
}

}  // namespace

void draw_group_variable_headings(proc_context* ctx) {
  strip_pen p(ctx);
  const plot_layout* l = p.l;
  const statement_variables& v = ctx->variables;
  const double K = 1.6 * p.h * p.J, W = 1.6 * p.h;
  // A count of zero rows or columns is taken as one, which keeps the spans below positive.
  const int32_t R = ctx->panels.rows > 0 ? ctx->panels.rows : 1, C = ctx->panels.columns > 0 ? ctx->panels.columns : 1;
  if (has_side_heading(ctx)) {
    const double xs = l->viewport->x0 + l->horizontal_text_margin + l->horizontal_square_shift;
    const double ys = l->first_panel_bottom - l->vertical_offset + l->vertical_square_shift;
    const double m = R * (l->vertical_offset + l->vertical_axis_offset + l->panel_height) +
                     (R - 1) * l->vertical_panel_gap - 2 * l->vertical_square_shift;
    p.boxed(xs, ys, xs + K, ys + m, true);
    p.vertical(v.group_label[0], v.group_label_length[0], xs, xs + 1.2 * p.h * p.J, ys, m);
  }
  const int which = ctx->layout == LAYOUT_ONE_VARIABLE ? 0 : 1;
  if (has_top_heading(ctx)) {
    const double xt = l->first_panel_left - l->horizontal_offset + l->horizontal_square_shift;
    const double len = C * (l->horizontal_offset + l->right_offset + l->panel_width) + (C - 1) * l->horizontal_panel_gap -
                       2 * l->horizontal_square_shift;
    const double yt = l->viewport->y1 - l->top_gap - l->vertical_square_shift;
    p.boxed(xt, yt - W, xt + len, yt, false);
    const char* s = v.group_label[which];
    const int32_t n = v.group_label_length[which];
    double w = p.width_of(s, n);
    if (w > len && w > 0) {
      p.text.height = static_cast<float>(p.h * len / w);
      // Unlike the level strip, this text is centred, so the shrunk width has to be known.
      w = p.width_of(s, n);
    }
    p.draw(s, n, l->first_panel_left + l->horizontal_square_shift + len / 2 - w / 2, yt - 1.2 * p.h);
  }
}

void draw_group_label_strip_top(proc_context* ctx, const char* level, int32_t length) {
  strip_pen p(ctx);
  const plot_layout* l = p.l;
  const double W = 1.6 * p.h;
  // Under a page heading the strip moves down by the heading's height and one panel gap.
  const double shift = has_top_heading(ctx) ? l->vertical_panel_gap + W : 0;
  const double top = l->viewport->y1 - l->top_gap - l->vertical_square_shift - shift;
  p.boxed(l->plot_left - l->horizontal_offset, top - W, l->plot_left + l->plot_width + l->right_offset, top, false);
  int32_t n = 0;
  const char* text =
      strip_text(ctx, level, length, ctx->layout == LAYOUT_TWO_VARIABLES ? 1 : 0, has_top_heading(ctx), &n);
  if (n <= 0) return;
  // Without a pad the text would begin right on the frame, so it is moved in by one cell, and the
  // room for it shrinks by as much.
  const double u = l->horizontal_offset > 0 ? 0 : l->cell_width;
  const double room = l->plot_width - u;
  const double w = p.width_of(text, n);
  // The text is left-aligned, so its new width need not be measured.
  if (w > room && w > 0) p.text.height = static_cast<float>(p.h * room / w);
  p.draw(text, n, l->plot_left + u, l->viewport->y1 - l->top_gap - 1.2 * p.h - shift - l->vertical_square_shift);
}

void draw_group_label_strip_side(proc_context* ctx, const char* level, int32_t length) {
  strip_pen p(ctx);
  const plot_layout* l = p.l;
  const double K = 1.6 * p.h * p.J;
  // Beside a page heading the strip moves right by the heading's width and one panel gap.
  const double s = has_side_heading(ctx) ? K + l->horizontal_panel_gap : 0;
  const double left = l->viewport->x0 + l->horizontal_text_margin + l->horizontal_square_shift + s;
  const double bottom = l->plot_bottom - l->vertical_offset, top = l->plot_bottom + l->plot_height + l->vertical_axis_offset;
  p.boxed(left, bottom, left + K, top, true);
  int32_t n = 0;
  const char* text = strip_text(ctx, level, length, 0, has_side_heading(ctx), &n);
  // Equal to top minus bottom, so the text is centred over the whole strip including the pads.
  const double G = l->plot_height + l->vertical_offset + l->vertical_axis_offset;
  p.vertical(text, n, left,
             l->viewport->x0 + l->horizontal_text_margin + 1.2 * p.h * p.J + s + l->horizontal_square_shift, bottom, G);
}
