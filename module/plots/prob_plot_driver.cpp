/*
 * Runs the whole drawing of a probability or relation plot. draw_probability_plot hands template
 * graphics to the template routines, or opens the registered graphs and, for each destination,
 * builds symbols, legends and layout before one of the driver's layout methods places the panels.
 * Those methods share the context: take_group sets the current group, its symbols and its line,
 * row and column move the data area, and page_start and page_end say where a page begins and ends.
 * A graph begun by graph_start must be closed by graph_end. Once the graphs are open, every way
 * out goes through finish.
 */
#include "plots/prob_plot_driver.h"

#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "frame/option_steps.h"
#include "frame/read_loop.h"
#include "lifedist/analysis_driver.h"
#include "frame/curve_point.h"
#include "plots/draw/annotate_plot.h"
#include "plots/draw/colors.h"
#include "plots/fitted_line.h"
#include "plots/draw/graph_pages.h"
#include "plots/draw/graph_setup.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/headings.h"
#include "plots/draw/inset.h"
#include "plots/draw/layout.h"
#include "plots/draw/legends.h"
#include "plots/plot_points.h"
#include "plots/probability_axes.h"
#include "plots/draw/reference_lines.h"
#include "plots/draw/registration.h"
#include "plots/relation_driver.h"
#include "plots/relation_panel.h"
#include "plots/draw/symbols.h"
#include "plots/draw/text_styles.h"

namespace {

constexpr int kFlagSquare = 62;

// One object serves all destinations, so pitch and first-panel position are set anew for each,
// while entry and open follow the graph being drawn.
struct driver {
  proc_context* ctx;
  plot_layout* l;
  graph_registration* reg;
  void* entry = nullptr;
  char entry_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  bool open = false;     // a graph entry is begun and not yet ended
  bool annotate = false;
  double pitch_x = 0, pitch_y = 0;  // panel pitch across and up
  double left0 = 0, bottom0 = 0;    // the first panel's data area
  int32_t panels_used = 0;          // panels of the relation statement's graph before its relation panel
  int32_t failed = 0;               // a store read that failed under the points or the relation panel ends the step

  // R and K are at least 1, since the layouts divide and take remainders by them.
  int32_t R() const { return ctx->panels.rows > 0 ? ctx->panels.rows : 1; }
  int32_t K() const { return ctx->panels.columns > 0 ? ctx->panels.columns : 1; }

  void graph_start() {
    entry = plot_begin_graph_entry(ctx, entry_name);
    open = true;
    plot_draw_graph_titles(ctx);
    plot_resolve_colors(ctx);
  }
  void graph_end() {
    if (!open) return;
    open = false;
    plot_end_graph_entry(ctx, entry, entry_name);
    entry = nullptr;
  }
  void axis_labels() {
    if (!ctx->flags.no_horizontal_label) draw_horizontal_axis_label(ctx);
    if (!ctx->flags.no_vertical_label) draw_vertical_axis_label(ctx);
  }
  void legend(gfx_legend* g) { plot_draw_legend(ctx, g); }

  // The group's own fit decides its line; a group whose fit failed has none.
  void take_group(group_record* g, int32_t record) {
    ctx->current_group = g;
    ctx->fit_method_code = g->fit_method;
    ctx->flags.no_fit_line = g->no_fit_line;
    plot_symbols& s = ctx->plot.symbols;
    // Symbol sets are reused in turn: with 3 sets, records 0 to 4 get sets 0, 1, 2, 0 and 1.
    const int32_t k = s.symbol_sets > 0 ? record % s.symbol_sets : 0;
    ctx->plot.group_points = s.points != nullptr ? s.points + k : nullptr;
    ctx->plot.group_censored = s.censored != nullptr ? s.censored + k : nullptr;
  }
  bool line_wanted(const group_record* g) const {
    return !ctx->flags.no_fit_line && g->fit_method != FIT_NONE && g->fit_status == 0;
  }
  // Only 1020 stops the drawing; after an allocation failure, which returns 1, the fitted line is
  // still drawn. Once failed is set, later groups are skipped, points and line alike.
  void points_and_line(group_record* g) {
    if (failed != 0) return;
    if (!ctx->flags.no_plotting_positions && draw_probplot_group_points(ctx, g) == 1020) {
      failed = 1020;
      return;
    }
    if (line_wanted(g)) draw_probplot_fitted_line(ctx, g);
  }
  void body(group_record* g) {
    const bool inset = ctx->flags.inset != 0;
    if (inset && build_inset_contents(ctx, g) == 0) draw_inset(ctx, g);
    draw_probplot_panel_axes(ctx, g);
    points_and_line(g);
    if (inset) draw_inset_background(ctx);
    if (annotate) draw_annotate_data(ctx);
  }

  // Panel positions on the page: the column q from the left, the row index
  // from the bottom; the mappings follow the data area.
  void column(int32_t q) {
    l->plot_left = q * pitch_x + left0 + l->horizontal_square_shift;
    // The origin is chosen so that the axis minimum lands on the panel's left edge. With plot_left
    // 92, an axis minimum of 10 and a scale of 0.5 the origin is 87, and 87 + 10 * 0.5 is 92
    // again.
    l->horizontal_mapping_origin = l->plot_left - l->horizontal_axis_min * l->horizontal_mapping_scale;
    l->first_column_title = l->first_column_axis = q == 0;
    l->panel_column_number = q + 1;
  }
  void row(int32_t from_bottom) {
    l->plot_bottom = from_bottom * pitch_y + bottom0 + l->vertical_square_shift;
    l->vertical_mapping_origin = l->plot_bottom - l->vertical_axis_min * l->vertical_mapping_scale;
    l->panel_row = from_bottom;
  }

  void layout_all_data() {
    ctx->plot.page_end = 1;
    graph_start();
    group_record* g = &ctx->all_data;
    take_group(g, 0);
    if (ctx->fmode.mode_legend) legend(ctx->plot.mode_legend);
    draw_plot_frame(ctx);
    axis_labels();
    if (ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE) tabulate_combined_cdf(ctx);
    body(g);
    graph_end();
  }

  bool relation_panel() const { return ctx->plot_kind == PLOT_KIND_RPLOT; }
  bool probability_panel() const { return !relation_panel() || ctx->relation.probability_panel_wanted; }

  // A level's PLOTFIT percentiles from its own fit.
  void level_percentiles(group_record* g, int32_t i) {
    curve_point* out = ctx->plot.levels.percentiles;
    const int32_t P = ctx->relation.plotfit_count;
    // The array has matrix_rows rows of P percentiles, so a level beyond that is dropped. With P =
    // 3, level 2 fills entries 6 to 8.
    if (out == nullptr || i >= ctx->matrix_rows) return;
    for (int32_t j = 0; j < P; ++j) out[i * P + j].value = level_quantile(ctx, g, ctx->relation.plotfit_percents[j]);
  }

  void layout_overlay() {
    const bool relation = relation_panel(), probability = probability_panel();
    // With a relation panel still to come the page is not complete yet, and that panel sets
    // page_end itself.
    ctx->plot.page_end = !relation;
    graph_start();
    if (probability) {
      if (ctx->flags.group_legend) legend(ctx->plot.group_legend);
      draw_plot_frame(ctx);
    }
    l->first_column_title = l->first_column_axis = l->last_row_title = l->last_row_axis = 1;
    if (annotate && !relation) draw_annotate_data(ctx);
    int32_t i = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g), ++i) {
      take_group(g, i);
      if (relation && ctx->relation.plotfit) level_percentiles(g, i);
      if (probability) points_and_line(g);
      ctx->driver.group_position[0] = i + 1;
    }
    if (probability) {
      if (ctx->group_list != nullptr) {
        // The loop leaves the last group current, so the first is taken again for the shared axes
        // and their reference lines.
        take_group(ctx->group_list, 0);
        draw_probplot_panel_axes(ctx, ctx->group_list);
      }
      axis_labels();
    }
    // A relation panel joins this graph in the next column when there is one,
    // and is the graph's only panel without the probability panel.
    if (!relation || (probability && K() == 1)) graph_end();
    panels_used = probability ? 1 : 0;
  }

  // The relation panel in the column after the panels drawn; a graph of its
  // own when the probability graph was ended for want of a second column.
  void draw_relation_panel() {
    // After layout_overlay has drawn a probability panel, panels_used is 1: with two columns p is
    // 1 and this panel stands beside it; with one column p is 0 and a new graph is begun below.
    // Without a probability panel p is 0 and the graph is still open.
    const int32_t p = panels_used % K();
    l->plot_left = p * pitch_x + left0 + l->horizontal_square_shift;
    l->first_column_title = l->first_column_axis = p == 0;
    ctx->plot.page_end = 1;
    ctx->plot.page_start = !probability_panel();
    if (!open) graph_start();
    if (failed == 0 && draw_relation_plot_panel(ctx) == 1020) failed = 1020;
    if (annotate) draw_annotate_data(ctx);
    graph_end();
  }

  // Labels and headings belong to the page rather than to a panel, and must be drawn before
  // graph_end closes the entry.
  void page_done() {
    axis_labels();
    if (ctx->variables.group_label_given[0] || (ctx->layout == LAYOUT_TWO_VARIABLES && ctx->variables.group_label_given[1]))
      draw_group_variable_headings(ctx);
    graph_end();
    ++l->page_number;
  }

  // Several rows take precedence over several columns: with rows above 1 the groups are only
  // stacked, never moved across. With 3 rows and 7 groups, group 4 (from 0) has q = 1 and goes to
  // the middle row, while group 6 starts the third page and, being last, ends it too.
  void layout_panels() {
    const int32_t rows = R(), cols = K();
    int32_t a = 0, b = 0, done = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g), ++a, ++b) {
      take_group(g, 0);
      bool fresh = false;
      bool last = next_group(g) == nullptr;
      if (rows > 1) {
        const int32_t q = a % rows;
        ctx->plot.page_start = q == 0;
        ctx->plot.page_end = last || (a + 1) % rows == 0;
        l->last_row_title = l->last_row_axis = ctx->plot.page_end;
        row(rows - q - 1);
        fresh = q == 0;
      } else if (cols > 1) {
        const int32_t q = b % cols;
        ctx->plot.page_start = q == 0;
        ctx->plot.page_end = last || (b + 1) % cols == 0;
        column(q);
        fresh = q == 0;
      } else {
        ctx->plot.page_start = ctx->plot.page_end = 1;
        fresh = true;
      }
      if (fresh) graph_start();
      draw_plot_frame(ctx);
      if (ctx->panels.top_strip)
        draw_group_label_strip_top(ctx, g->formatted_value, g->label_length);
      else
        draw_group_label_strip_side(ctx, g->formatted_value, g->label_length);
      body(g);
      if (ctx->plot.page_end) page_done();
      ctx->driver.group_position[0] = ++done;
    }
  }

  // The matrix is stored by rows: with 4 columns, cell (2, 1) is entry 9. Null stands both for an
  // index outside the matrix and for a combination without a group.
  group_record* cell(int32_t x, int32_t y) const {
    if (ctx->group_matrix == nullptr || x < 0 || y < 0 || x >= ctx->matrix_rows || y >= ctx->matrix_columns)
      return nullptr;
    return ctx->group_matrix[x * ctx->matrix_columns + y];
  }

  void layout_cells_overlay() {
    ctx->plot.page_end = 1;
    graph_start();
    if (ctx->flags.group_legend) legend(ctx->plot.group_legend);
    draw_plot_frame(ctx);
    if (annotate) draw_annotate_data(ctx);
    // Counts only the cells that hold a group, so empty combinations use up no symbol set.
    int32_t record = 0;
    for (int32_t x = 0; x < ctx->matrix_rows; ++x)
      for (int32_t y = 0; y < ctx->matrix_columns; ++y) {
        group_record* g = cell(x, y);
        ctx->driver.group_position[0] = x, ctx->driver.group_position[1] = y;
        if (g == nullptr) continue;
        take_group(g, record++);
        // A failed fit keeps its points but loses its line. take_group sets both values from the
        // group, so this override must follow it.
        if (g->fit_status != 0) ctx->fit_method_code = FIT_NONE, ctx->flags.no_fit_line = 1;
        points_and_line(g);
      }
    if (ctx->group_list != nullptr) draw_probplot_panel_axes(ctx, ctx->group_list);
    axis_labels();
    graph_end();
  }

  void layout_cell_pages() {
    const int32_t rows = R(), cols = K(), N = ctx->matrix_rows, M = ctx->matrix_columns;
    // Rounds up: 5 rows of cells with 2 to a page need 3 pages down, the last one half empty.
    const int32_t page_rows = (N + rows - 1) / rows, page_cols = (M + cols - 1) / cols;
    for (int32_t pr = 0; pr < page_rows; ++pr)
      for (int32_t pc = 0; pc < page_cols; ++pc) {
        graph_start();
        // The loops cover every position of the page, also those past N or M; the tests below keep
        // such positions from drawing a cell.
        for (int32_t x = pr * rows; x < pr * rows + rows; ++x) {
          bool last_row = true;
          if (rows > 1) {
            const int32_t q = x % rows;
            ctx->plot.page_start = q == 0;
            last_row = x == N - 1 || (x + 1) % rows == 0;
            ctx->plot.page_end = last_row;
            l->last_row_title = l->last_row_axis = last_row;
            row(rows - q - 1);
          }
          for (int32_t y = pc * cols; y < pc * cols + cols; ++y) {
            int32_t q = 0;
            if (cols > 1) {
              ctx->plot.page_end = last_row && (y + 1) % cols == 0;
              q = y % cols;
              column(q);
            }
            if (x == pr * rows && y < M)
              draw_group_label_strip_top(ctx, ctx->column_level_names[y], ctx->column_level_lengths[y]);
            if (q == 0) {
              if (x >= N) continue;
              draw_group_label_strip_side(ctx, ctx->row_level_names[x], ctx->row_level_lengths[x]);
            }
            if (x < N && y < M) {
              ctx->driver.group_position[0] = x, ctx->driver.group_position[1] = y;
              group_record* g = cell(x, y);
              if (g == nullptr) {
                // An empty combination gets axes and grid but no frame, points or reference lines.
                draw_probplot_panel_axes(ctx, nullptr);
              } else {
                take_group(g, 0);
                draw_plot_frame(ctx);
                body(g);
              }
            }
            if (cols > 1) l->panel_column_number = y % cols + 1;
            if (rows > 1) l->panel_row = rows - (x % rows) - 1;
          }
        }
        page_done();
      }
  }

  // Graphs already finished are handed on and the annotate copy goes, on
  // every way out.
  int32_t finish(int32_t status) {
    if (open) graph_end();
    return plot_finish_graphs(ctx, reg, status);
  }
};

}  // namespace

// The grid comes before the axes, which are thus drawn over it. A null g ends the work there,
// because the reference lines take a group.
void draw_probplot_panel_axes(proc_context* ctx, group_record* g) {
  if (ctx->flags.grid || ctx->plot.probability_grid) draw_probability_grid_lines(ctx);
  if (ctx->flags.rotate)
    draw_probplot_axes_rotated(ctx);
  else
    draw_probplot_axes(ctx);
  if (g == nullptr) return;
  if (ctx->references.vertical.count != 0) draw_vaxis_reference_lines(ctx, g);
  if (ctx->references.horizontal.count != 0) draw_haxis_reference_lines(ctx, g);
}

// Returns 0 also when there is nothing to draw, 1016 when memory runs out before or during setup,
// and otherwise the status of the step that failed. Returns before plot_open_graphs has succeeded
// are direct, as there are no graphs to finish yet.
int32_t draw_probability_plot(proc_context* ctx) {
  // With template graphics on the host draws the plot from its graph template instead of the
  // device.
  if (ctx->template_graphics) {
    if (ctx->plot_kind != PLOT_KIND_RPLOT) return ctx->upper->probability_template_graphs(ctx);
    const relation_curves c = compute_relation_percentile_curves(ctx);
    return ctx->upper->relation_template_graph(ctx, c.xy, c.sets, c.points, nullptr);
  }
  if (!ctx->device_graphics_open || ctx->plot_layout_record == nullptr) return 0;
  // The drawing allocates its point buffers from the analysis pool.
  if (ctx->analysis_pool == nullptr && fresh_analysis_pool(ctx) != 0) return 1016;
  ctx->plot.probability_grid = ctx->flags.grid;
  graph_registration reg;
  ctx->plot.levels.percentiles = nullptr;
  if (ctx->plot_kind == PLOT_KIND_RPLOT && ctx->relation.plotfit && ctx->matrix_rows > 0 &&
      ctx->relation.plotfit_count > 0) {
    // One entry per level and percentile: 4 levels with 3 percentiles make 12. The casts make the
    // product 64 bits wide before it is formed.
    const uint64_t bytes = sizeof(curve_point) * static_cast<uint64_t>(ctx->matrix_rows) *
                           static_cast<uint64_t>(ctx->relation.plotfit_count);
    ctx->plot.levels.percentiles = static_cast<curve_point*>(pool_allocate(ctx->statement_pool, bytes, 0x2006));
    if (ctx->plot.levels.percentiles == nullptr) return 1016;
  }
  if (int32_t st = plot_open_graphs(ctx, &reg); st != 0) return st;
  driver d{ctx, ctx->plot_layout_record, &reg};
  plot_layout* l = d.l;
  const bool legends = ctx->flags.group_legend || ctx->fmode.mode_legend ||
                       (ctx->plot_kind == PLOT_KIND_RPLOT && ctx->relation.plotfit && ctx->relation.relation_legend);
  const int32_t destinations = reg.destinations != nullptr ? reg.destinations->count : 0;
  bool stop = false;
  bool annotate_tried = false;
  for (reg.destination_index = 0; reg.destination_index < destinations && !stop; ++reg.destination_index) {
    int32_t st = plot_open_device_graph(ctx);
    // A skipped destination draws nothing but still reaches the registration step below, so the
    // next one gets its options.
    if (st != kSkipDestination) {
      if (st != 0) return d.finish(st);
      if (plot_setup_group_symbols(ctx) != 0) return d.finish(1016);
      if (legends && (st = plot_build_legends(ctx)) != 0) return d.finish(st);
      plot_adjust_fill_patterns(ctx);
      plot_setup_text_styles(ctx);
      if ((st = plot_compute_layout(ctx)) != 0) return d.finish(st);
      // One copy serves every destination.
      if (ctx->annotate_given && !annotate_tried) {
        // Set before the attempt, so a failed copy is not tried again; the plot then goes on
        // without annotations.
        annotate_tried = true;
        d.annotate = prepare_annotate_data(ctx) == 0;
      }
      // Distance between the same edges of neighbouring panels: a width of 50 with offsets 8 and 2
      // and a gap of 3 gives 63. It rests on the layout just computed, so it is taken anew for
      // each destination.
      d.pitch_x = l->plot_width + l->horizontal_offset + l->right_offset + l->horizontal_panel_gap;
      d.pitch_y = l->plot_height + l->vertical_offset + l->vertical_axis_offset + l->vertical_panel_gap;
      l->page_number = 1;
      // Shifts left by an earlier destination would move every panel, as row and column add them.
      l->horizontal_square_shift = l->vertical_square_shift = 0;
      d.left0 = l->first_panel_left;
      d.bottom0 = l->first_panel_bottom;
      if (ctx->current_statement != nullptr && option_steps::flag(ctx->current_statement, kFlagSquare))
        plot_square_area(l);
      l->panel_column_number = 1;
      l->panel_row = 0;
      switch (ctx->layout) {
        case LAYOUT_ALL_DATA: d.layout_all_data(); break;
        case LAYOUT_ONE_VARIABLE: ctx->flags.overlay ? d.layout_overlay() : d.layout_panels(); break;
        default: ctx->flags.overlay ? d.layout_cells_overlay() : d.layout_cell_pages(); break;
      }
      if (d.relation_panel()) d.draw_relation_panel();
      // Checked only after the layout and the relation panel have closed their graphs; the step is
      // ended before finish gets the same status.
      if (d.failed != 0) {
        host_end_step(d.failed, 0);
        return d.finish(d.failed);
      }
    }
    // Without registration only one destination is handled, whether it was drawn or skipped.
    if (reg.no_registration) {
      stop = true;
    } else if (reg.destination_index + 1 < destinations) {
      plot_refetch_graph_options(&reg);
    }
  }
  return d.finish(0);
}
