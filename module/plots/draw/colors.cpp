/*
 * Picks the colour of each part of a device graph, then paints the plot area with those colours.
 * plot_resolve_colors stores colour indexes in the plot's colour record and layout, where a
 * statement option outranks the graph style and the style outranks the device's own colour list.
 * draw_plot_frame reads the wall and band colours from that record, so it has to run after the
 * resolving. Colour and pattern names are blank-padded fields of eight characters without a
 * terminator, which is why they are copied and compared with a fixed length.
 */
#include "plots/draw/colors.h"

#include <cstdio>
#include <cstring>

#include "frame/context.h"
#include "frame/host/gfx_draw.h"
#include "plots/draw/option_values.h"
#include "plots/draw/symbols.h"

namespace {

const gfx_context* context_of(const proc_context* ctx) {
  return static_cast<const gfx_context*>(ctx->plot_layout_record->graphics_context);
}

// Context, options and style can each be missing, so the whole chain is tested before a style
// element is looked up.
bool style_active(const gfx_context* c) { return c != nullptr && c->options != nullptr && c->options->style != nullptr; }

typedef int32_t (*style_getter)(const gfx_context*, const char*, int32_t, char*);

// The colour index of the first source that applies: the option, the style
// element, or the fallback. `differ` keeps a style colour equal to the
// device background from counting.
int32_t resolve(const proc_context* ctx, int32_t option, style_getter get, const char* element, int32_t fallback,
                int32_t style_fallback, bool differ = false) {
  // A named option ends the search here, even when its colour equals the device background.
  if (const char* name = option_name_at(ctx->current_statement, option, 0)) return host_gfx_color_index(nullptr, name);
  const gfx_context* c = context_of(ctx);
  if (!style_active(c)) return fallback;
  char name[8];
  if (get(c, element, static_cast<int32_t>(std::strlen(element)), name)) {
    // Without a device there is no background to compare with, so the style colour then counts
    // even when `differ` is set.
    if (!differ || c->device == nullptr || std::memcmp(name, c->device->background, 8) != 0)
      return host_gfx_color_index(nullptr, name);
  }
  // Reached when a style is active but lacks the element or gave a rejected colour. The two
  // fallbacks differ for the wall: c3 without a style, -1 with one, and draw_plot_frame takes a
  // negative wall colour as no fill.
  return style_fallback;
}

}  // namespace

void plot_resolve_colors(proc_context* ctx) {
  plot_colors& k = ctx->plot.colors;
  const statement_node* st = ctx->current_statement;
  const gfx_context* c = context_of(ctx);
  const bool style = style_active(c);
  plot_layout* l = ctx->plot_layout_record;

  char first[8], second[8];
  int32_t c1 = 0, c3 = 0;
  host_gfx_device_color_name(1, first, &c1);
  const int32_t colors = c != nullptr && c->device != nullptr ? c->device->color_count : 1;
  // With more than three colours, c3 is the index of entry 3 while the name kept in `second` is
  // that of entry 2. With two or three colours both come from entry 2, and with one colour both
  // repeat entry 1.
  if (colors > 3) {
    host_gfx_device_color_name(3, second, &c3);
    host_gfx_device_color_name(2, second, nullptr);
  } else if (colors >= 2) {
    host_gfx_device_color_name(2, second, &c3);
  } else {
    std::memcpy(second, first, 8);
    c3 = c1;
  }
  std::memcpy(k.second_color_name, second, 8);

  k.axis_color = resolve(ctx, OPT_CAXIS, host_gfx_style_line_color, "GraphAxisLines", c1, c1);
  if (const char* name = option_name_at(st, OPT_CAXIS, 0)) std::memcpy(l->axis_colour_name, name, 8);
  // The text colour of the graphics options ranks between CTEXT and the style: it is used when
  // CTEXT is absent and the field is neither blank nor empty. A given CTEXT goes to resolve, which
  // reads it first.
  if (option_name_at(st, OPT_CTEXT, 0) == nullptr && c != nullptr && c->options != nullptr &&
      c->options->text_color[0] != ' ' && c->options->text_color[0] != '\0')
    k.text_color = host_gfx_color_index(nullptr, c->options->text_color);
  else
    k.text_color = resolve(ctx, OPT_CTEXT, host_gfx_style_color, "GraphValueText", c1, c1);
  k.href_color = resolve(ctx, OPT_CHREF, host_gfx_style_line_color, "GraphReference", c1, c1);
  k.vref_color = resolve(ctx, OPT_CVREF, host_gfx_style_line_color, "GraphReference", c1, c1);
  const bool mcf = ctx->plot_kind == PLOT_KIND_MCFPLOT;
  // An MCF plot leaves these three colours as they were.
  if (!mcf) {
    k.sref_color = resolve(ctx, OPT_CSREF, host_gfx_style_line_color, "GraphReference", c1, c1);
    l->box_fill_color = resolve(ctx, OPT_CBOXFILL, host_gfx_style_line_color, "GraphCharts", -1, -1);
    l->box_outline_color = resolve(ctx, OPT_CBOXES, host_gfx_style_line_color, "GraphOutlines", c1, c1);
  }
  // The wall comes before the band and the axis before the grid, because the later ones fall back
  // on the earlier.
  k.wall_color = resolve(ctx, OPT_CFRAME, host_gfx_style_wall_color, "GraphWalls", c3, -1, true);
  k.strip_top_color = resolve(ctx, OPT_CFRAMETOP, host_gfx_style_color, "GraphHeaderBackground", c3, -1, true);
  k.strip_side_color = resolve(ctx, OPT_CFRAMESIDE, host_gfx_style_color, "GraphHeaderBackground", c3, -1, true);
  // A style without the band or grid element falls back as without a style,
  // not to whatever colour an earlier graph left.
  k.band_color = resolve(ctx, OPT_CCENSOR, host_gfx_style_color, "GraphLegendBackground", k.wall_color, k.wall_color);
  k.grid_color = resolve(ctx, OPT_CGRID, host_gfx_style_line_color, "GraphGridLines", k.axis_color, k.axis_color);

  plot_symbols& sym = ctx->plot.symbols;
  if (sym.percentile_lines != nullptr && ctx->relation.plotfit) {
    const int32_t n = option_value_count(st, OPT_CPLOTFIT);
    for (int32_t i = 0; i < sym.percentile_count; ++i) {
      char* name = sym.percentile_lines[i].line_color;
      // Every percentile line starts with the device's first colour, so a style without the
      // matching data element still leaves a valid name. Names given in CPLOTFIT keep the style
      // from being asked at all.
      std::memcpy(name, first, 8);
      if (n > 0) {
        std::memcpy(name, option_name_at(st, OPT_CPLOTFIT, i), 8);
      } else if (style) {
        char element[24];
        const int32_t len = graph_data_element(i, element);
        char styled[8];
        if (host_gfx_style_line_color(c, element, len, styled)) std::memcpy(name, styled, 8);
      }
    }
  }
  if (sym.points != nullptr) host_gfx_color_index(nullptr, sym.points[0].line_color);
  for (const fill_pattern_record& f : ctx->plot.fill_patterns) host_gfx_color_index(nullptr, f.color);
}

void draw_plot_frame(proc_context* ctx) {
  const plot_layout& l = *ctx->plot_layout_record;
  const plot_colors& k = ctx->plot.colors;
  const double L = l.plot_left, B = l.plot_bottom, W = l.plot_width, H = l.plot_height;
  const double pl = l.horizontal_offset, pb = l.vertical_offset, pr = l.right_offset, pt = l.vertical_axis_offset;
  const bool band = ctx->flags.censored_marks_plotted || ctx->flags.cenbin;
  const bool rotate = ctx->flags.rotate;
  // The wall normally reaches the outer offset. With a censored band it stops at the near offset
  // and the band fills the rest: rotated, with L = 10, W = 70, pl = 2 and pr = 12, the wall runs
  // from 8 to 82 and the band from 82 to 92.
  double x1 = L + W + pr, y1 = B + H + pt;
  if (band) {
    if (rotate) {
      x1 = L + W + pl;
    } else {
      y1 = B + H + pb;
    }
  }
  const bool cframe = option_value_count(ctx->current_statement, OPT_CFRAME) > 0;
  // Without CFRAME and without a style nothing is filled, although wall_color then holds c3.
  const bool filled = cframe || (style_active(context_of(ctx)) && k.wall_color >= 0);
  if (filled) host_gfx_draw_box(nullptr, L - pl, B - pb, x1, y1, "S       ", k.wall_color, 0, 1, 1, 1);
  if (band && (option_value_count(ctx->current_statement, OPT_CCENSOR) > 0 || filled)) {
    if (rotate)
      host_gfx_draw_box(nullptr, L + W + pl, B - pb, L + W + pr, B + H + pt, "S       ", k.band_color, 0, k.wall_color,
                        1, 1);
    else
      host_gfx_draw_box(nullptr, L - pl, B + H + pb, L + W + pr, B + H + pt, "S       ", k.band_color, 0, k.wall_color,
                        1, 1);
  }
}

void plot_adjust_fill_patterns(proc_context* ctx) {
  // The patterns change together, and just for the answer 3; with any other answer they stay as
  // they were.
  if (host_gfx_check_fill_patterns(3, ctx->plot.fill_patterns, 67) == 3)
    for (fill_pattern_record& f : ctx->plot.fill_patterns) std::memcpy(f.pattern, "E       ", 8);
}
