// The axes of a relation panel: lifetimes up the left, the stress along the
// bottom, linear in the relation-transformed stress but labelled in stress
// units (decades with minor ticks for the power relation).
#pragma once
#include <cstdint>

struct proc_context;

// Widens the side pads so that the outermost boxes or points clear the frame,
// sets the stress mapping and the visible levels, then draws frame, ticks,
// grid lines and both axis labels.
void draw_relation_plot_axes(proc_context *ctx);

// A stress value on the relation axis: the relation's transform, in decimal
// logarithms for the power relation.
double relation_axis_position(const proc_context *ctx, double stress);
