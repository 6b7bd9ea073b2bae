// The calls a layer makes of a layer above it. The step driver installs the
// table in the context before any statement runs, so a lower layer reaches
// what it must call up without including it.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;
struct curve_point;
struct mcf_statement;
struct model_percentile_curves;

struct upper_calls {
  // Template graphs (statgraph): with template graphics the host draws a
  // plot from its graph template instead of the device.
  int32_t (*probability_template_graphs)(proc_context* ctx);
  int32_t (*relation_template_graph)(proc_context* ctx, double* curves, int32_t curve_count, int32_t points,
                                     const model_percentile_curves* sets);
  int32_t (*model_relation_template_graph)(proc_context* ctx, model_percentile_curves* curves);
  int32_t (*mcf_template_graphs)(proc_context* ctx, mcf_statement* m);
  // The failure modes' combined curve (lifedist), where reference lines cross it.
  int32_t (*combined_cdf_with_limits)(proc_context* ctx, double x, curve_point* out);
  int32_t (*interpolate_curve_point)(proc_context* ctx, double* prob, double* x, const curve_point* points,
                                     int32_t count, uint32_t mode);
  // An MCF group's unit and event counts (mcf), for its inset.
  double (*recurrence_count)(const proc_context* ctx, const group_record* g, int32_t code);
};
