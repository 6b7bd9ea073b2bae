// Placing values on a probability plot: the two axis mappings, the swap of
// lifetime and probability axes under ROTATE, and the current line width that
// every drawing routine sets and restores.
#pragma once
#include <cmath>
#include <cstdint>

#include "frame/context.h"
#include "frame/host/core.h"

// WAXIS=: the width of axes, frames and reference lines.
inline constexpr int32_t kWaxisOptionId = 49;

inline constexpr double kLog10E = 0.4342944819032518;
inline constexpr double kTinySigma = 1.110223024625157e-16;
inline constexpr double kProbabilityEdge = 1.110223024625157e-12;
inline constexpr double kLargestExpArgument = 709.782712893384;

inline bool plot_missing(double v) { return v != v; }

inline double map_horizontal(const plot_layout* l, double v) {
  return plot_missing(v) ? v : l->horizontal_mapping_origin + v * l->horizontal_mapping_scale;
}
inline double map_vertical(const plot_layout* l, double v) {
  return plot_missing(v) ? v : l->vertical_mapping_origin + v * l->vertical_mapping_scale;
}

// A lifetime-axis value t and probability-axis value q (both in axis units)
// as a point of the graph.
inline void place_probability_point(const proc_context* ctx, double t, double q, double* xy) {
  const plot_layout* l = ctx->plot_layout_record;
  if (ctx->flags.rotate) {
    xy[0] = map_horizontal(l, q);
    xy[1] = map_vertical(l, t);
  } else {
    xy[0] = map_horizontal(l, t);
    xy[1] = map_vertical(l, q);
  }
}

// The standardized quantile of a probability; a missing one stays missing.
inline double probability_quantile(const proc_context* ctx, double p) {
  return plot_missing(p) ? p : ctx->distribution.std_quantile(p);
}

// The lifetime axis is in decimal logarithms on either log scale.
inline bool lifetime_axis_logarithmic(const proc_context* ctx) { return ctx->log_natural || ctx->log_base10; }

// The graphics state's line width and its 16-bit mirror, set together.
inline void set_plot_line_width(const proc_context* ctx, int32_t width) {
  const plot_layout* l = ctx->plot_layout_record;
  auto* g = l != nullptr ? static_cast<gfx_context*>(l->graphics_context) : nullptr;
  if (g == nullptr || g->state == nullptr) return;
  g->state->line_width = width;
  if (g->state->head != nullptr) g->state->head->line_width = static_cast<int16_t>(width);
}

// A width option (WFIT=, WAXIS=) truncated, 1 when absent.
inline int32_t width_option(const proc_context* ctx, int32_t id) {
  const statement_node* node = ctx->current_statement;
  if (node == nullptr || id > node->highest_id || node->slots[id].given == 0) return 1;
  const double w = node->slots[id].value.number;
  return w == w && w >= 1 && w < 1000 ? static_cast<int32_t>(w) : 1;
}

// The pads between the data area and the plot frame: the offsets the layout
// leaves on each side.
struct plot_frame_pads {
  double left, bottom, right, top;
};
inline plot_frame_pads plot_frame_pads_of(const proc_context* ctx) {
  const plot_layout* l = ctx->plot_layout_record;
  return {l->horizontal_offset, l->vertical_offset, l->right_offset, l->vertical_axis_offset};
}
