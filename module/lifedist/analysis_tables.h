// The output tables of a distribution analysis, defined once per analysis.
#pragma once

#include "frame/context.h"

// Defines every table of the analysis with its columns bound to the
// proc_context's buffers; writes no row. A failing host call has ended the step.
void define_analysis_tables(proc_context* ctx);

// The parameter and percentile tables hold Wald limits from here on, in place
// of the likelihood-ratio limits they were defined for: their titles say so.
void retitle_for_wald_limits(proc_context* ctx);

// Width of the Group column: 0 without group variables.
int32_t analysis_group_width(const proc_context* ctx);
// The group label's buffer of the statement (statement pool), made when it
// has none; null after the no-memory report.
char* analysis_group_label(proc_context* ctx);
// The Mode column's text (FMODE COMBINE): failure mode i's label, blank for i < 0.
void set_mode_label(proc_context* ctx, int32_t i);
// The fit reports standard errors and limits (maximum likelihood or MODEL).
bool analysis_shows_intervals(const proc_context* ctx);
