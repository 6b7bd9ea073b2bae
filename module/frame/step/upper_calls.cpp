// The table of upward calls (frame/upper_calls.h): the step driver is the one
// layer that sees every layer below it.
#include "frame/context.h"
#include "frame/step/step.h"
#include "lifedist/analysis_driver.h"
#include "mcf/mcf.h"
#include "statgraph/mcf_template.h"
#include "statgraph/prob_template.h"
#include "statgraph/relation_template.h"

namespace {

const upper_calls kUpperCalls = {
    build_probability_template_graphs,
    build_relation_template_graph,
    build_model_relation_template_graph,
    build_mcf_template_graphs,
    combined_cdf_with_limits,
    interpolate_curve_point,
    recurrence_count,
};

}  // namespace

void install_upper_calls(proc_context* ctx) { ctx->upper = &kUpperCalls; }
