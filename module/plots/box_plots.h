// Box-and-whisker figures of the failure lifetimes of every visible stress
// level on a relation panel: quartile box, whiskers with caps to the extreme
// failures, a median line and the plot symbol at the mean.
#pragma once
#include <cstdint>

struct proc_context;
struct plot_symbol_record;
struct gfx_marker_batch;

enum box_plot_option_id : int32_t {
  OPT_BOXWIDTHSCALE = 81,
  OPT_BOXWIDTH = 82,
  OPT_LBOXES = 85,
};

// Draws at the level positions of ctx->plot.levels, inside a clip area over
// the plot frame. Always 0.
int32_t draw_group_box_plots(proc_context *ctx);

// The half-width of a level's figure: c0 for all, or with BOXWIDTHSCALE$=
// from `smallest` at the lowest count up to c0 at the highest along ln n, n
// or n^p. Without variable widths (p < 0, equal counts) c0.
double box_half_width(double c0, double smallest, double p, bool scaled,
                      double n, double nmin, double nmax);

