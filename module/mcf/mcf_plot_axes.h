// The device MCF plot: one pair of axes over every plotted group, shared by
// all panels of the statement.
#pragma once
#include <cstdint>

#include "mcf/mcf.h"

// The axes of one statement's device plot (statement pool). Log axes hold
// log10 of the data values and their ticks are whole decades.
struct mcf_plot_axis {
  double data_min, data_max;
  double axis_min, axis_max, step;
  int32_t intervals;
  int32_t tick_count;
  double* ticks;
  uint8_t log_ticks;
};

struct mcf_plot {
  mcf_group* head;  // the root, or the first group
  mcf_plot_axis h, v;
  uint8_t linear_ticks;
  // End-of-observation histogram (CENBIN): edges on the horizontal scale and
  // one counter per pair of neighbouring edges.
  double* cenbin_edges;
  int32_t cenbin_edge_count;
  int32_t* cenbin_counts;
  // Set by the pages before the curves are drawn.
  double mark_jitter;  // shift of marks that fall on one place
  double mark_size;
};

// The pointwise limits of one MCF as the plot draws them: MCF -/+ z se, or
// with LOGINTERVALS MCF / exp(w) and MCF exp(w), w = z se / MCF; NaN where
// they cannot be formed.
void mcf_pointwise_limits(double mcf, double se, double z, bool log_limits, double* lower, double* upper);

// Ranges, scales, ticks and bins; also copied into the plot layout. 0, or 1
// after an empty range (510/75, 510/118), a failed allocation, or 1020 after
// a failed store read.
int32_t mcf_compute_axis_ranges(proc_context* ctx, mcf_statement* m, mcf_plot* p);

// The frame lines, both axes with ticks and labels, and with CENBIN the
// end-of-observation counts of the current panel. Panels left of the right
// edge and below the top row leave their labels to the neighbour panels.
struct mcf_panel_flags {
  uint8_t draw_h_axis, draw_v_axis;
  uint8_t first_row;            // INBORDER draws the graph border here
  uint8_t not_last_in_row;      // side-by-side labels stop short of the next panel
  uint8_t not_first_row;        // stacked labels stop short of the panel above
};
void mcf_draw_frame_and_axes(proc_context* ctx, const mcf_statement* m, const mcf_plot* p, const mcf_panel_flags& f);
// WAXIS= (or the fallback) and setting the width of the lines that follow.
int32_t mcf_axis_width(const proc_context* ctx, int32_t fallback);
void mcf_set_line_width(const plot_layout& l, int32_t width);
// The grid lines at the ticks, with MINORLOGGRID also at the minor log ticks.
void mcf_draw_grid_lines(proc_context* ctx, const mcf_statement* m, const mcf_plot* p);

// One group's MCF (or the difference) on the current panel: a marker per
// event, the INTERPOLATE= lines, the limits, and the end-of-observation marks
// in the strip above the plot (with CENBIN their counts per bin instead).
// Markers go out in batches of at most the block size. 0, 1 after a failed
// allocation, 1020 after a failed store read.
int32_t mcf_draw_curves(proc_context* ctx, const mcf_statement* m, mcf_plot* p, mcf_group* g,
                        const plot_symbol_record* curve, const plot_symbol_record* mark);
