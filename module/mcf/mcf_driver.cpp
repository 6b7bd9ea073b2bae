// The MCFPLOT (MPLOT) statement: options, data, estimates per group, tables,
// the difference of two groups, then the graphs.
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "frame/output_writer.h"
#include "frame/option_steps.h"
#include "mcf/mcf.h"
#include "mcf/mcf_plot_axes.h"

namespace {

// The four steps of one group; an output group opened for it is ended also
// when a step fails.
int32_t run_group(proc_context* ctx, mcf_statement* m, mcf_group* g, int32_t row, int32_t column,
                  int32_t* output_number) {
  m->group_pool = host_pool_create(4096, 8192, 4);
  if (m->group_pool == nullptr) {
    host_log_message(510, 6);
    return 1016;
  }
  int32_t st = mcf_open_group_output(ctx, m, g, row, column, output_number);
  if (st == 0) st = mcf_order_unit_events(ctx, m, g);
  if (st == 0) st = mcf_estimate_group(ctx, m, g);
  if (st == 0) st = write_mcf_tables(ctx, m, g);
  host_pool_free(m->group_pool);
  m->group_pool = nullptr;
  g->unit_weights = nullptr;  // they lived in the group's pool
  int32_t released = output_close_group(&m->current_output_group);
  ++m->group_counter;
  if (st == 0 && released < 0) st = released;
  return st;
}

int32_t column_of(proc_context* ctx, const mcf_group* cell) {
  for (int32_t j = 0; j < ctx->matrix_columns; ++j)
    if (std::memcmp(ctx->column_level_names[j], cell->base.formatted_value,
                    static_cast<size_t>(ctx->group_value_width[1])) == 0)
      return j;
  return 0;
}

// Whether any group of the statement has an event: without one there is no
// curve to draw and no MCF axis to scale.
bool groups_have_events(proc_context* ctx, mcf_statement* m) {
  switch (ctx->layout) {
    case LAYOUT_ALL_DATA:
      return m->root.event_count > 0;
    case LAYOUT_ONE_VARIABLE:
      for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g))
        if (g->event_count > 0) return true;
      return false;
    case LAYOUT_TWO_VARIABLES:
      for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g))
        for (mcf_group* c = as_mcf(as_group(g->base.child_root)); c != nullptr; c = next_mcf(c))
          if (c->event_count > 0) return true;
      return false;
    default:
      return false;
  }
}

}  // namespace

int32_t run_mcf_statement(proc_context* ctx, mcf_statement* m) {
  int32_t st = read_mcf_plot_options(ctx, m);
  if (st == 0) st = mcf_read_data(ctx, m);
  if (st == 0) st = order_groups(ctx);
  if (st == 0) st = build_group_levels(ctx);
  if (st == 0) st = define_mcf_tables(ctx, m) < 0 ? 1020 : 0;
  if (st != 0) return st;

  int32_t output_number = 0;
  m->page_first_panel = 1;
  m->last_group = 0;
  m->group_counter = 0;
  switch (ctx->layout) {
    case LAYOUT_ALL_DATA:
      st = run_group(ctx, m, &m->root, 0, 0, &output_number);
      break;
    case LAYOUT_ONE_VARIABLE:
      for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr && st == 0; g = next_mcf(g))
        st = run_group(ctx, m, g, 0, 0, &output_number);
      break;
    case LAYOUT_TWO_VARIABLES: {
      int32_t row = 0;
      for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr && st == 0; g = next_mcf(g), ++row)
        for (mcf_group* c = as_mcf(as_group(g->base.child_root)); c != nullptr && st == 0; c = next_mcf(c)) {
          m->last_group = 0;
          st = run_group(ctx, m, c, row, column_of(ctx, c), &output_number);
        }
      break;
    }
    default:
      break;
  }
  if (st != 0) return st;
  const bool events = groups_have_events(ctx, m);
  if (m->difference) {
    st = mcf_compute_difference(ctx, m);
    if (st == 0) st = write_mcf_difference_tables(ctx, m);
    if (st != 0) return st;
  }
  if (!events) {
    host_log_message(510, 9200);
    return 0;
  }
  if (ctx->template_graphics || ctx->device_graphics_open)
    if ((st = mcf_note_values_off_log_axes(ctx, m)) != 0) return st;
  if (ctx->template_graphics) return ctx->upper->mcf_template_graphs(ctx, m);
  // Without a device (NOGRAPHICS) there is nothing to scale.
  if (!ctx->device_graphics_open) return 0;
  // The layout lives in this statement's pool: one left by an earlier statement is gone.
  if (option_steps::allocate_plot_layout(ctx) != 0) return 1;
  mcf_plot plot;
  if (int32_t st = mcf_compute_axis_ranges(ctx, m, &plot); st != 0) return st;
  return mcf_draw_device_pages(ctx, m, &plot);
}

int32_t run_mcf_plot_statement(proc_context* ctx) {
  auto* m = static_cast<mcf_statement*>(pool_allocate(ctx->statement_pool, sizeof(mcf_statement), 0x2004));
  if (m == nullptr) {
    host_report_no_memory(sizeof(mcf_statement));
    return 1;
  }
  std::memset(m, 0, sizeof *m);
  int32_t st = run_mcf_statement(ctx, m);
  // The root record is the statement's own: its store goes with it.
  if (m->root.base.row_store != nullptr) {
    host_ufile_close(m->root.base.row_store, 1);
    m->root.base.row_store = nullptr;
  }
  return st;
}
