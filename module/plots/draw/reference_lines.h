// Reference lines of a plot: HREF= and VREF= values with their labels, the
// crossings of each with a group's fitted curve (INTERSECT), and SREF= stress
// values on the relation panel.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;

inline constexpr int32_t OPT_LHREF = 33;
inline constexpr int32_t OPT_LVREF = 37;
inline constexpr int32_t OPT_LSREF = 94;

void draw_haxis_reference_lines(proc_context* ctx, group_record* g);
void draw_vaxis_reference_lines(proc_context* ctx, group_record* g);
void draw_stress_reference_lines(proc_context* ctx);
// v is the reference value in the units of its own axis.
void draw_haxis_reference_intersection(proc_context* ctx, group_record* g, double v, int32_t label, int32_t line_type);
// The labels of one call's vertical crossings share one column: *label_y and
// *label_counter carry it from crossing to crossing.
void draw_vaxis_reference_intersection(proc_context* ctx, group_record* g, double v, int32_t label, int32_t line_type,
                                       double* label_y, int32_t* label_counter);

// Crossings that the caller finds itself (the MCF plot walks its estimates):
// the line of the other direction through a crossing at u, in the units of
// that axis, labelled with a when `label` is 1, in the line type, colour and
// width of its list. The labels of vertical crossings stack in one column.
void draw_haxis_crossing(proc_context* ctx, double u, double a, int32_t label);
struct reference_crossing_labels {
  double y;
  int32_t k;
};
reference_crossing_labels start_crossing_labels(const proc_context* ctx);
void draw_vaxis_crossing(proc_context* ctx, double u, double a, int32_t label, reference_crossing_labels* labels);

// The fitted percent failing, 100 (1 - S(u)), at a standardized value u of
// the distribution family of `dist_code`.
double fitted_percent_failing(int32_t dist_code, double u);
