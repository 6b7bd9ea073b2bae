// The probability plot drawn from graph templates: the rows of every group
// (data points, fitted curve with its confidence curves, reference lines) in
// one phantom, the probability-axis ticks as texts, and the render calls.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "statgraph/template_graph.h"

// The column buffers of the probability-plot phantom (statement pool); the
// host copies them at every row.
struct prob_phantom_buffers {
  double xpplot, ypplot, plabel, pyval, pupper, plower, freq, yupper, ylower;
  double xvalue2, yvalue2, yupper2, ylower2, xupper2, xlower2, censor;
  int32_t index;  // the group's number, from 1
  double xref, yref;
  char xref_label[16], yref_label[16];
  // The group texts, as wide as the labels shown (make_group_texts).
  char *group, *group1, *group2, *overlay_group;
  int32_t group_size, overlay_size;
  // The lifetime range of the points written so far, in data units.
  double plotted_min, plotted_max;
  host_variable_info response;
};

// Sets every curve buffer (points and fitted curve) to the missing value.
void clear_probability_curve_buffers(prob_phantom_buffers* b);

// Makes the phantom "Phantom", its columns bound to b, and ends the columns.
int32_t define_probability_phantom_columns(proc_context* ctx, prob_phantom_buffers* b);

// The group's data points and censored marks; widens *vmin/*vmax with the
// probability-scale values written. 0, or 1020 after a failed store read.
int32_t add_probability_point_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g, double* vmin,
                                   double* vmax);
// The fitted line with its confidence curves (or the combined failure-mode
// curve and the modes' lines). 0, or a negative host status of a row.
int32_t add_fitted_curve_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g, double* vmin,
                              double* vmax);
// Lifetime and probability reference rows: 0, or 1 when ROTATE refuses the
// screen-axis lists (later groups then get none).
int32_t add_reference_line_rows(proc_context* ctx, prob_phantom_buffers* b, group_record* g);
// Tick positions on the probability scale and their percent labels, as texts
// from the statement pool.
void make_probability_axis_ticks(proc_context* ctx, char** ticks, uint32_t* ticks_length, char** labels,
                                 uint32_t* labels_length);

// n values written with format ("%-12g" when null) into width bytes each
// (13 without a format), one blank between; 0, or 1 when the pool has no room.
int32_t format_number_list(host_pool* pool, const double* values, int32_t n, char** out, uint32_t* size,
                           const char* format, int32_t width);
// The same with each value quoted: "'%-12g'" and 15 bytes a value.
int32_t format_quoted_number_list(host_pool* pool, const double* values, int32_t n, char** out, uint32_t* size,
                                  const char* format, int32_t width);
int32_t bounded_strlen(const char* text, int32_t max);

// The probability template graphs of one PROBPLOT statement and BY group.
int32_t build_probability_template_graphs(proc_context* ctx);
