// ANNOTATE= data sets on device plots: a temporary copy whose data-unit
// coordinates are converted to the plot's axis units (log lifetimes,
// standardized quantiles, transformed stresses), and its drawing on each panel.
#pragma once
#include <cstdint>

struct proc_context;

// 0 when the copy was written (ctx->annotate_copy), 1 on failure (no copy).
int32_t prepare_annotate_data(proc_context* ctx);
void draw_annotate_data(proc_context* ctx);

// One observation's coordinates with their systems: 0 converted; 1 refused
// after its message (the copy is dropped); 2 the copy ends here and keeps
// what it holds (stress coordinates of a relation plot with PPLOT).
int32_t convert_annotate_coordinates(proc_context* ctx, double* x, double* y, char xsys, char ysys);
