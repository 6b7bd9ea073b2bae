// Entry points of the maximum-likelihood fit that the driver calls.
#pragma once
#include <cstdint>

#include "frame/context.h"

void define_analysis_tables(proc_context* ctx);
int32_t fit_and_summarize_distribution(proc_context* ctx, group_record* g);
int32_t fit_distribution_ml(proc_context* ctx, group_record* g);
void write_dist_convergence_status(proc_context* ctx);
