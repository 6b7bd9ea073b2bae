// The drawing of a PROBPLOT statement after its analysis: one graph for all
// data, all groups overlaid, one panel per group in pages of rows and columns,
// or one panel per cell of two group variables with level strips, on every
// output destination.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;

// 0, or the status of the first failing step. Graphs already finished are
// handed on and the annotate copy is deleted on every return.
int32_t draw_probability_plot(proc_context* ctx);

// The grid, the axes and, with a group, its reference lines (vertical-axis
// list first).
void draw_probplot_panel_axes(proc_context* ctx, group_record* g);
