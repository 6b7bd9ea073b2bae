// The MCF plot drawn from graph templates: every group's curves in one
// phantom, the per-group inset values in a second, and the render calls.
#pragma once
#include <cstdint>

#include "mcf/mcf.h"
#include "statgraph/inset_variables.h"
#include "statgraph/template_graph.h"

// The column buffers of the MCF phantom (statement pool).
struct mcf_phantom_buffers {
  double x, y, upper, lower, censor;
  double x2, y2, upper2, lower2;
  double xref, yref;
  char xref_label[16], yref_label[16];
  // The group texts, as wide as the labels shown (make_group_texts).
  char *group, *group1, *group2, *overlay_group;
  int32_t group_size, overlay_size;
  // The last curve point, which the end of a step curve repeats.
  double last_y2, last_upper2, last_lower2;
  host_variable_info response;  // the statement's first variable
};

// 0, or 1020 when a group's records cannot be read back (no graph then).
int32_t build_mcf_template_graphs(proc_context* ctx, mcf_statement* m);
// The curve rows of one group, and its reference-line rows: 0 or 1020.
int32_t add_mcf_estimate_rows(proc_context* ctx, mcf_statement* m, mcf_phantom_buffers* b, mcf_group* g);
int32_t add_mcf_reference_line_rows(proc_context* ctx, mcf_statement* m, mcf_phantom_buffers* b, mcf_group* g);
