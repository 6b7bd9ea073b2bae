// The axes of one probability-plot panel: the lifetime axis (linear, or in
// decades with minor ticks) and the probability axis with ticks at the
// percent list through the distribution's standardized quantile; the frame
// sides they leave, labels thinned so they do not overlap or reach into a
// neighbouring panel, and with CENBIN the censored counts of every bin.
#pragma once
#include <cstdint>

struct proc_context;

// Lifetime axis along the bottom, probability axis along the left.
void draw_probplot_axes(proc_context* ctx);
// ROTATE: lifetime axis along the left, probability axis along the bottom.
void draw_probplot_axes_rotated(proc_context* ctx);

// Look-ahead thinning of labels on a vertical axis with uneven tick spacing:
// whether entry j of the increasing positions y[first..last] is labelled,
// given the position of the last labelled entry. r is half a label's height
// with its gap, tau the smallest distance that counts. The axes apply the rule
// inside; this entry lets the tests reach it.
bool label_fits_between(const double* y, int32_t first, int32_t last, int32_t j, double previous, double r, double tau);

// The lifetime axis along the left of a panel with nothing above it (the
// relation panel): ticks and labels as under ROTATE.
void draw_left_lifetime_axis(proc_context* ctx);
