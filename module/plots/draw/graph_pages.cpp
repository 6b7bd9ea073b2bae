/*
 * Opens and closes the graph registration around a plot statement and handles what its pages share
 * in between. The context borrows a pointer to the caller's registration from plot_open_graphs
 * until plot_finish_graphs, so the caller must keep that object alive for the whole span. Squaring
 * changes the plot area and its data mapping together.
 */
#include "plots/draw/graph_pages.h"

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/gfx.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "plots/draw/registration.h"

namespace {

// One axis of the plot area moves in by `shift` at both ends.
void shrink(double shift, double axis_min, double axis_max, double* start, double* size, double* scale,
            double* origin) {
  *start += shift;
  *size -= 2 * shift;
  // An empty range keeps the old scale instead of dividing by zero. With start 10, size 80, axis 0
  // to 40 and shift 10, the start becomes 20, the size 60, the scale 1.5 and the origin 20, so 40
  // maps to 80.
  if (axis_max - axis_min > 0) *scale = *size / (axis_max - axis_min);
  *origin = *start - axis_min * *scale;
}

}  // namespace

int32_t plot_open_graphs(proc_context* ctx, graph_registration* reg) {
  *reg = graph_registration{};
  reg->manager = ctx->output_manager;
  reg->output_root = ctx->output_root;
  ctx->plot.graph.registration = reg;
  ctx->plot.page_start = 1;
  const int32_t st = open_graph_registration(reg);
  // A failed open must not leave the context pointing at the caller's registration.
  if (st != 0) ctx->plot.graph.registration = nullptr;
  return st;
}

void plot_refetch_graph_options(graph_registration* reg) {
  host_state* hs = g_module.host != nullptr ? g_module.host->state : nullptr;
  reg->options = host_gfx_get_options(hs != nullptr ? hs->name_table : nullptr, hs);
  // The options can come back null; plot_open_device_graph then answers 1 for the destination.
  if (reg->options != nullptr) reg->options->fetched = 1;
}

void plot_square_area(plot_layout* l) {
  const auto* gc = static_cast<const gfx_context*>(l->graphics_context);
  if (gc == nullptr || gc->device == nullptr) return;
  // Plot sizes are percentages of the device, so they are compared as physical lengths: 80% of a
  // width of 10 is 8 and 80% of a height of 7.5 is 6, so each horizontal end gives up 1. Equal
  // sides change nothing, not even the stored shifts.
  const double E = gc->device->width * l->plot_width / 100, F = gc->device->height * l->plot_height / 100;
  if (E > F) {
    l->horizontal_square_shift = host_gfx_size_to_units(nullptr, 3, 1, (E - F) / 2);
    shrink(l->horizontal_square_shift, l->horizontal_axis_min, l->horizontal_axis_max, &l->plot_left, &l->plot_width,
           &l->horizontal_mapping_scale, &l->horizontal_mapping_origin);
  } else if (F > E) {
    l->vertical_square_shift = host_gfx_size_to_units(nullptr, 3, 2, (F - E) / 2);
    shrink(l->vertical_square_shift, l->vertical_axis_min, l->vertical_axis_max, &l->plot_bottom, &l->plot_height,
           &l->vertical_mapping_scale, &l->vertical_mapping_origin);
  }
}

void plot_draw_legend(proc_context* ctx, gfx_legend* legend) {
  if (legend == nullptr) return;
  host_gfx_draw_legend(nullptr, legend, &ctx->plot_frame);
  if (legend->pool != nullptr) host_pool_free(legend->pool);
  // Written after the pool is freed, so the legend itself must not live in that pool; the null
  // prevents a second free.
  legend->pool = nullptr;
}

int32_t plot_finish_graphs(proc_context* ctx, graph_registration* reg, int32_t status) {
  // Graphs are submitted before the registration closes, unless registration is off or the host
  // does it itself.
  if (!reg->no_registration && !reg->host_registers) submit_graph_registration(reg);
  if (ctx->annotate_copy != nullptr) host_ds_delete(ctx->annotate_copy, 1);
  ctx->annotate_copy = nullptr;
  close_graph_registration(reg);
  ctx->plot.graph.registration = nullptr;
  return status;
}
