// The relation plot drawn from graph templates: data points at their stress,
// the percentile curves of the relation, stress reference lines and, with a
// probability plot beside it, the probability plot's rows, each set in a
// phantom of its own, and one render call.
#pragma once
#include <cstdint>

#include "frame/context.h"

// The curves are (stress, lifetime) pairs on the analysis scales, ordered by
// percentile, then curve, then point; they are taken back to data units in
// place. `sets` (the MODEL fit's, or null) names the curves by covariate
// value or CLASS level. 0, or 1020 after its message when a group's rows
// cannot be read.
struct model_percentile_curves;
int32_t build_relation_template_graph(proc_context* ctx, double* curves, int32_t curve_count, int32_t points,
                                      const model_percentile_curves* sets = nullptr);

// The same for the MODEL statement's regression fit, its curves in stress units.
int32_t build_model_relation_template_graph(proc_context* ctx, model_percentile_curves* curves);
