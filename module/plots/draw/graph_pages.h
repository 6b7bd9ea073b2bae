// What the plot statements' page drivers share around their graphs: the
// SQUARE plot area, the group legend of an overlay, and the end of the
// drawing on every way out.
#pragma once
#include <cstdint>

struct proc_context;
struct plot_layout;
struct graph_registration;
struct gfx_legend;

// Opens the statement's registration of graphs on the output destinations;
// 0 or the host's status.
int32_t plot_open_graphs(proc_context* ctx, graph_registration* reg);

// Before the next destination: the graphics options are fetched again.
void plot_refetch_graph_options(graph_registration* reg);

// The longer side of the plot area gives up half the difference to the
// shorter on each side, in physical size; its mapping follows.
void plot_square_area(plot_layout* l);

// Draws the legend beside the plot frame and frees its pool; null draws nothing.
void plot_draw_legend(proc_context* ctx, gfx_legend* legend);

// Finished graphs are handed on, the annotate copy goes and the registration
// is closed; answers `status`.
int32_t plot_finish_graphs(proc_context* ctx, graph_registration* reg, int32_t status);
