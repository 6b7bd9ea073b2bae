// Grid lines inside a panel, the axis labels of a page of panels and the
// title line with the distribution name.
#pragma once
#include <cstdint>

struct proc_context;

enum grid_option_id : int32_t {
  OPT_LGRID = 48,
  OPT_WAXIS = 49,
  OPT_PAXISLABEL = 51,
};

// Lines at the probability-axis entries (probability grid) and at the
// lifetime ticks (grid), with the minor lines of MPGRID and MLGRID.
void draw_probability_grid_lines(proc_context* ctx);
// Centred below the panels of the page; a text that does not fit is replaced
// (with a note, once per plot) or shrunk.
void draw_horizontal_axis_label(proc_context* ctx);
// Centred beside the panels from the current row to the top of the page;
// stacked one character above the other without a scalable font or with
// TURNVLABELS, else turned by 90 degrees.
void draw_vertical_axis_label(proc_context* ctx);
// The distribution name and the plot's kind above the panels.
void draw_group_title_line(proc_context* ctx);
