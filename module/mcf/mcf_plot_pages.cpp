// The device pages of the MCF plot: one graph for all data (or the
// difference), all groups overlaid, or pages of panels for the groups of one
// group variable or the cells of two, on every output destination.
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "frame/option_steps.h"
#include "frame/read_loop.h"
#include "frame/statement.h"
#include "mcf/mcf_plot_axes.h"
#include "plots/draw/annotate_plot.h"
#include "plots/draw/colors.h"
#include "plots/draw/graph_pages.h"
#include "plots/draw/graph_setup.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/headings.h"
#include "plots/draw/inset.h"
#include "plots/draw/layout.h"
#include "plots/draw/legends.h"
#include "plots/draw/reference_lines.h"
#include "plots/draw/registration.h"
#include "plots/draw/symbols.h"
#include "plots/draw/text_styles.h"
#include "util/text.h"

namespace {

// Produces the graphs of one MCF statement, destination by destination. The statement's settings
// are first laid over the shared context and are put back when the function returns. For each
// destination the symbols, legends, text styles and layout are prepared, and then one of five page
// routines runs, chosen by layout, OVERLAY and difference. Those routines move the plot area from
// panel to panel by rewriting the layout, renew the analysis pool before each curve and pass the
// panel's place on to the axis code. After the graphs have been opened, every exit goes through
// finish(), which closes a graph left open by an error.
constexpr int32_t kFlagSquare = 62;
// On log axes a value below this has no place.
constexpr double kTinyValue = 1.110223024625157e-16;

// The shared plot helpers read their settings from the context; while the
// MCF graphs are drawn they see this statement's, and whatever an earlier
// statement of the step left there comes back afterwards.
struct shared_settings {
  proc_context* ctx;
  plot_flags flags;
  reference_lines references;
  panel_settings panels;
  statement_variables variables;
  // Eight characters padded with blanks and without a terminator, hence the fixed-size copies.
  char font[8];
  uint8_t horizontal_log, vertical_log, mcf_difference, annotate_given;
  int32_t fit_method_code;
  char combined_title[80];
  int32_t combined_title_length;
  host_variable_info response;

  shared_settings(proc_context* c, const mcf_statement* m)
      : ctx(c),
        flags(c->flags),
        references(c->references),
        panels(c->panels),
        variables(c->variables),
        horizontal_log(c->plot.lifetime.horizontal_log),
        vertical_log(c->plot.lifetime.vertical_log),
        mcf_difference(c->plot.mcf_difference),
        annotate_given(c->annotate_given),
        fit_method_code(c->fit_method_code),
        combined_title_length(c->driver.combined_title_length),
        response(c->response_info[0]) {
    std::memcpy(font, c->axes.font, 8);
    std::memcpy(combined_title, c->driver.combined_title, sizeof combined_title);
    // This runs after the copies above are complete, because take() overwrites the very fields
    // they preserve.
    take(m);
  }
  // Restoring in the destructor covers the early error returns of mcf_draw_device_pages as well as
  // its normal end.
  ~shared_settings() {
    ctx->flags = flags;
    ctx->references = references;
    ctx->panels = panels;
    ctx->variables = variables;
    std::memcpy(ctx->axes.font, font, 8);
    ctx->plot.lifetime.horizontal_log = horizontal_log;
    ctx->plot.lifetime.vertical_log = vertical_log;
    ctx->plot.mcf_difference = mcf_difference;
    ctx->annotate_given = annotate_given;
    ctx->fit_method_code = fit_method_code;
    std::memcpy(ctx->driver.combined_title, combined_title, sizeof combined_title);
    ctx->driver.combined_title_length = combined_title_length;
    ctx->response_info[0] = response;
  }
  // A copy would restore the context a second time, perhaps over newer settings, so copying is
  // ruled out.
  shared_settings(const shared_settings&) = delete;
  shared_settings& operator=(const shared_settings&) = delete;

  void take(const mcf_statement* m) {
    plot_flags& f = ctx->flags;
    // Clearing first keeps options of an earlier statement from leaking in. The one field carried
    // over is read from the saved copy, since the live one has just been wiped.
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.show_multiples_position, flags.show_multiples_position, sizeof f.show_multiples_position);
    f.overlay = m->overlay;
    f.inborder = m->inborder;
    f.grid = m->grid;
    f.no_frame = m->noframe;
    f.no_vertical_ticks = m->no_vticks;
    f.no_horizontal_ticks = m->no_hticks;
    f.no_vertical_label = m->no_vlabel;
    f.no_horizontal_label = m->no_hlabel;
    f.censored_marks_plotted = m->censor_marks;
    f.cenbin = m->cenbin;
    f.ccenbin = m->ccenbin;
    f.minor_log_grid = m->minor_log_grid;
    f.no_confidence_curves = m->no_conf;
    f.group_legend = m->legend_on;
    f.inset = m->inset_on;
    f.cframe_given = m->cframe_given;
    // No fitted line: the inset and the reference lines look for none.
    f.no_fit_line = 1;
    ctx->fit_method_code = FIT_NONE;

    reference_lines& r = ctx->references;
    std::memset(&r, 0, sizeof r);
    r.horizontal = {m->href_count, m->href_values, m->href_labels};
    r.vertical = {m->vref_count, m->vref_values, m->vref_labels};
    r.horizontal_label_position = m->href_label_pos;
    r.vertical_label_position = m->vref_label_pos;

    panel_settings& p = ctx->panels;
    // At least one row and one column are kept, because the page routines divide by both and take
    // remainders.
    p.rows = m->panel_rows > 0 ? m->panel_rows : 1;
    p.columns = m->panel_columns > 0 ? m->panel_columns : 1;
    // Label strips are for separate panels; one overlaid plot or a plot of all data has no group
    // to name there.
    const bool panels = !m->overlay && ctx->layout != LAYOUT_ALL_DATA;
    p.top_strip = panels && m->panels_side_by_side;
    // Cells of two variables need both kinds of strip: columns are named at the top, rows at the
    // side.
    p.side_strip = panels && (m->panels_stacked || ctx->layout == LAYOUT_TWO_VARIABLES);

    statement_variables& v = ctx->variables;
    for (int32_t i = 0; i < 2; ++i) {
      v.group_info[i] = m->group_var_info[i];
      const host_variable_info& info = v.group_info[i];
      v.group_name_length[i] = trimmed_length(info.name, sizeof info.name);
      const int32_t n = info.label_length > 0 ? trimmed_length(info.label, info.label_length) : 0;
      // A label counts as given only for a variable in use and when something other than blanks is
      // left after trimming.
      v.group_label_given[i] = i < ctx->group_variable_count && n > 0;
      v.group_label_length[i] = n;
      v.group_label[i] = n > 0 ? info.label : nullptr;
    }
    v.one_variable = ctx->group_variable_count == 1;
    v.two_variables = ctx->group_variable_count == 2;

    // FONT= as the statement gave it, resolved to a host font.
    std::memset(ctx->axes.font, ' ', 8);
    // Without a font name the field stays blank. The name's length is bounded by its array, so it
    // need not end in a zero.
    if (m->font_name[0] != ' ' && m->font_name[0] != '\0')
      host_gfx_resolve_font(m->font_name, static_cast<int32_t>(strnlen(m->font_name, sizeof m->font_name)),
                            ctx->axes.font);

    // The time variable names the horizontal axis.
    const int32_t time_variable = mcf_time_axis_variable(ctx, m);
    // If no time variable is found, the response information stays as it was.
    if (time_variable >= 0 && ctx->input_data_set != nullptr)
      host_get_variable_info(ctx->input_data_set, time_variable, &ctx->response_info[0]);

    ctx->plot.lifetime.horizontal_log = ctx->plot.lifetime.vertical_log = m->log_scale;
    ctx->annotate_given = m->annotate_given;
    // This also changes the difference flag and the combined title, which is why the constructor
    // saves both.
    mcf_inset_heading(ctx, m);
  }
};

// Draws the pages for one destination at a time and keeps the state that lasts between panels. The
// context, statement, plot, layout and registration are only pointed to and must outlive it. The
// page routines return at once on a nonzero status and leave an open graph for finish() to close.
struct pages {
  proc_context* ctx;
  mcf_statement* m;
  mcf_plot* p;
  plot_layout* l;
  graph_registration* reg;
  void* entry = nullptr;
  char entry_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // True between begin_graph() and end_graph(); finish() relies on it to tell whether an entry
  // still has to be closed.
  bool open = false;
  bool annotate = false;
  double stride_x = 0, stride_y = 0;  // from one panel to the next, across and up
  double left0 = 0, bottom0 = 0;      // the first panel's plot area
  // Where the current panel sits among its neighbours on the page.
  bool first_row = true, not_last_in_row = false, not_first_row = false;

  int32_t rows() const { return ctx->panels.rows; }
  int32_t columns() const { return ctx->panels.columns; }

  void begin_graph() {
    entry = plot_begin_graph_entry(ctx, entry_name);
    // Set before anything is drawn, so that a later failure still finds the entry to close.
    open = true;
    plot_draw_graph_titles(ctx);
    plot_resolve_colors(ctx);
  }
  void end_graph(bool panel_layout) {
    // A second call does nothing, so an entry is ended once.
    if (!open) return;
    open = false;
    plot_end_graph_entry(ctx, entry, entry_name);
    entry = nullptr;
    // Only panel layouts can run to several pages, so only they advance the number.
    if (panel_layout) ++l->page_number;
  }
  void axis_labels() {
    if (!m->no_hlabel) draw_horizontal_axis_label(ctx);
    if (!m->no_vlabel) draw_vertical_axis_label(ctx);
  }
  void legend() {
    if (m->legend_on) plot_draw_legend(ctx, ctx->plot.group_legend);
  }
  // Every curve gets a pool of its own; the inset built in the last one goes with it.
  int32_t fresh_pool() {
    // The pointer is cleared before the pool is renewed, so it is not left aimed at released
    // memory. Marker buffers come from the same pool, so this call has to precede curves() and the
    // building of an inset.
    ctx->plot.inset = nullptr;
    return fresh_analysis_pool(ctx);
  }
  const plot_symbol_record* symbol(const plot_symbol_record* array, int32_t k) const {
    const plot_symbols& s = ctx->plot.symbols;
    if (array == nullptr) return nullptr;
    // Symbols repeat when there are more curves than sets: with 3 sets, curve 4 takes record 1.
    // With no sets the first record serves, which also avoids a division by zero.
    return array + (s.symbol_sets > 0 ? k % s.symbol_sets : 0);
  }
  int32_t curves(mcf_group* g, int32_t k) {
    const plot_symbols& s = ctx->plot.symbols;
    // If there are no censored symbols, the null passed on makes mcf_draw_curves draw no marks.
    return mcf_draw_curves(ctx, m, p, g, symbol(s.points, k), symbol(s.censored, k));
  }
  void frame_and_axes() {
    // The axis switches come from the layout and the place among neighbours from this object, so a
    // page routine must set both before calling.
    mcf_panel_flags f{};
    f.draw_h_axis = l->last_row_axis;
    f.draw_v_axis = l->first_column_axis;
    f.first_row = first_row;
    f.not_last_in_row = not_last_in_row;
    f.not_first_row = not_first_row;
    mcf_draw_frame_and_axes(ctx, m, p, f);
  }
  // Before the curves: a marker on a grid line (grouped data sit at the
  // ticks) would lose its stroke along the line under the grid.
  void grid() {
    if (m->grid) mcf_draw_grid_lines(ctx, m, p);
  }
  void references(group_record* g) {
    if (m->vref_count > 0) draw_vaxis_reference_lines(ctx, g);
    if (m->href_count > 0) draw_haxis_reference_lines(ctx, g);
  }
  // INTERSECT: where each reference line meets the curves of the panel (with
  // OVERLAY every curve), the line of the other direction through the
  // crossing, labelled with the value read off there when the list has labels.
  int32_t crossings(mcf_group* own) {
    if (!m->href_intersect && !m->vref_intersect) return 0;
    reference_crossing_labels column = start_crossing_labels(ctx);
    int32_t st = 0;
    // A nonzero status from a curve ends both this loop and the one for the vertical list, and is
    // returned.
    for (int32_t k = 0; m->href_intersect && st == 0 && k < m->href_count; ++k) {
      const double h = m->href_values[k];
      if (!on_axis(h, true)) continue;
      st = each_curve(own, [&](mcf_group* g) {
        // A curve without a value at this time leaves found false and draws nothing, which is not
        // an error.
        bool found = false;
        double v = 0;
        const int32_t rs = mcf_value_at_time(m, g, h, &found, &v);
        if (rs == 0 && found && on_axis(v, false))
          draw_haxis_crossing(ctx, axis_units(v), v, m->href_labels != nullptr ? 1 : 0);
        return rs;
      });
    }
    // Adapts the drawing of a crossing to the plain function pointer and untyped argument that
    // mcf_times_at_level takes. A level can be reached at several times, and the zero returned for
    // each, even one off the axis, reports success.
    struct vertical {
      pages* self;
      reference_crossing_labels* column;
      static int32_t at(void* arg, double t) {
        auto* v = static_cast<vertical*>(arg);
        if (v->self->on_axis(t, true))
          draw_vaxis_crossing(v->self->ctx, v->self->axis_units(t), t, v->self->m->vref_labels != nullptr ? 1 : 0,
                              v->column);
        return 0;
      }
    } found{this, &column};
    for (int32_t k = 0; m->vref_intersect && st == 0 && k < m->vref_count; ++k) {
      const double level = m->vref_values[k];
      if (!on_axis(level, false)) continue;
      st = each_curve(own, [&](mcf_group* g) { return mcf_times_at_level(m, g, level, vertical::at, &found); });
    }
    return st;
  }
  // The curves of the panel: its own, or with OVERLAY every group or cell.
  template <class F>
  int32_t each_curve(mcf_group* own, F visit) {
    // With OVERLAY the panel's own group is ignored, so a null may be passed. Without it a null
    // group means a panel with no curve, and the status is 0.
    if (m->overlay) return mcf_for_each_curve(ctx, m, visit);
    return own != nullptr ? visit(own) : 0;
  }
  // Callers check on_axis() first, because the logarithm needs a positive value.
  double axis_units(double v) const { return m->log_scale ? std::log10(v) : v; }
  // Whether a value has a place within its axis (log axes: above 0).
  bool on_axis(double v, bool horizontal) const {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (m->log_scale && !(v >= kTinyValue)) return false;
    const double u = axis_units(v);
    if (horizontal) {
      const double x = u * l->horizontal_mapping_scale + l->horizontal_mapping_origin;
      return x >= l->plot_left - l->horizontal_offset && x <= l->plot_left + l->plot_width + l->right_offset;
    }
    const double y = u * l->vertical_mapping_scale + l->vertical_mapping_origin;
    // The upper bound stops below the strip for end-of-observation marks, unlike the top of the
    // frame.
    return y >= l->plot_bottom - l->vertical_offset && y <= l->plot_bottom + l->plot_height + l->vertical_offset;
  }

  void inset_front(group_record* g) {
    // If the contents cannot be built, the inset is left out and the graph goes on.
    if (m->inset_on && build_inset_contents(ctx, g) == 0) draw_inset(ctx, g);
  }
  void inset_back() {
    if (m->inset_on) draw_inset_background(ctx);
  }
  void annotate_data() {
    if (annotate) draw_annotate_data(ctx);
  }

  // Panel places: the column q from the left, the row from the bottom.
  void column(int32_t q) {
    // With the first panel at 60 and a stride of 220, column 2 starts at 500.
    l->plot_left = q * stride_x + left0 + l->horizontal_square_shift;
    // The origin must follow every move of the plot area, or curves would land in the previous
    // panel. With the area at 500, an axis minimum of 10 and a scale of 4 it becomes 460, so that
    // 10 maps back to 500.
    l->horizontal_mapping_origin = l->plot_left - l->horizontal_axis_min * l->horizontal_mapping_scale;
  }
  void row(int32_t from_bottom) {
    // Rows count upward from the bottom of the page, so callers turn their top-down index around
    // first. The mapping origin is renewed with the position, as in column().
    l->plot_bottom = from_bottom * stride_y + bottom0 + l->vertical_square_shift;
    l->vertical_mapping_origin = l->plot_bottom - l->vertical_axis_min * l->vertical_mapping_scale;
  }

  int32_t all_data() {
    // The pool is renewed before the inset is built, since renewing it later would discard the
    // inset.
    if (int32_t st = fresh_pool(); st != 0) return st;
    begin_graph();
    group_record* root = &m->root.base;
    draw_plot_frame(ctx);
    axis_labels();
    inset_front(root);
    grid();
    // The difference is drawn from the root as well. The curve comes before the frame because the
    // CENBIN counters are filled while it is drawn and printed with the axes.
    if (int32_t st = curves(&m->root, 0); st != 0) return st;
    frame_and_axes();
    references(root);
    if (int32_t st = crossings(&m->root); st != 0) return st;
    inset_back();
    annotate_data();
    end_graph(false);
    return 0;
  }

  // The frame, axes, grid and reference lines first; the curves of every
  // group over them.
  int32_t overlay_start(group_record* first) {
    begin_graph();
    legend();
    draw_plot_frame(ctx);
    frame_and_axes();
    grid();
    references(first);
    // No single group owns an overlaid plot; each_curve() visits them all instead.
    if (int32_t st = crossings(nullptr); st != 0) return st;
    annotate_data();
    return 0;
  }

  int32_t overlay_groups() {
    // One plot area serves every group, so it carries both titles and both axes.
    l->first_column_title = l->first_column_axis = l->last_row_title = l->last_row_axis = 1;
    if (int32_t st = overlay_start(ctx->group_list); st != 0) return st;
    int32_t k = 0;
    for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g), ++k) {
      // Only the marker buffers of the current curve need to exist, so each group starts with an
      // empty pool. The counter k gives each curve its own symbol set.
      if (int32_t st = fresh_pool(); st != 0) return st;
      if (int32_t st = curves(g, k); st != 0) return st;
    }
    axis_labels();
    end_graph(false);
    return 0;
  }

  mcf_group* cell(int32_t v, int32_t w) const {
    // Row and column are checked before the matrix is read, so a place outside it gives null just
    // as an empty cell does. Storage is row by row: with 3 columns, row 1 and column 2 is entry 5.
    if (ctx->group_matrix == nullptr || v < 0 || w < 0 || v >= ctx->matrix_rows || w >= ctx->matrix_columns)
      return nullptr;
    return as_mcf(ctx->group_matrix[v * ctx->matrix_columns + w]);
  }
  group_record* first_cell_group() const { return ctx->group_list; }

  int32_t overlay_cells() {
    if (int32_t st = overlay_start(first_cell_group()); st != 0) return st;
    int32_t k = 0;
    for (int32_t v = 0; v < ctx->matrix_rows; ++v)
      for (int32_t w = 0; w < ctx->matrix_columns; ++w) {
        mcf_group* g = cell(v, w);
        if (g == nullptr) continue;
        if (int32_t st = fresh_pool(); st != 0) return st;
        // The counter moves only for cells that hold a group, so empty cells use up no symbol.
        if (int32_t st = curves(g, k++); st != 0) return st;
      }
    axis_labels();
    end_graph(false);
    return 0;
  }

  void headings() {
    const statement_variables& v = ctx->variables;
    // One label is enough to call for the headings; with none they are left out.
    if (v.group_label_given[0] || v.group_label_given[1]) draw_group_variable_headings(ctx);
  }

  int32_t group_panels() {
    // Stacked panels are looked at first, and columns count only when there is a single row. If
    // both are 1, each group is first and last on a page of its own.
    const int32_t r = rows(), c = columns();
    int32_t i = 0;
    for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g), ++i) {
      const bool more = next_mcf(g) != nullptr;
      bool first = true, last = true;
      if (r > 1) {
        const int32_t q = i % r;
        first = q == 0;
        // A page ends when it is full or the groups run out. With 3 rows and 7 groups the pages
        // hold 3, 3 and 1, and the seventh group is both first and last, so it still gets the time
        // axis.
        last = !more || (i + 1) % r == 0;
        l->last_row_title = l->last_row_axis = last;
        // The first group goes to the top: with 3 rows, q = 0 gives row 2 from the bottom.
        l->panel_row = r - q - 1;
        row(l->panel_row);
        first_row = first;
        not_first_row = !first;
        not_last_in_row = false;
      } else if (c > 1) {
        const int32_t q = i % c;
        first = q == 0;
        last = !more || (i + 1) % c == 0;
        column(q);
        l->first_column_title = l->first_column_axis = first;
        l->panel_column_number = q + 1;
        // Side by side, only the leftmost panel counts as first, so INBORDER draws the graph
        // border once for each page.
        first_row = first;
        not_first_row = false;
        not_last_in_row = !last;
      }
      m->page_first_panel = first;
      m->page_last_panel = last;
      if (int32_t st = fresh_pool(); st != 0) return st;
      // The entry opens with the first panel of a page and closes with the last, so the panels
      // between share it.
      if (first) begin_graph();
      draw_plot_frame(ctx);
      inset_front(&g->base);
      grid();
      // Each panel holds a single curve, so all use the first symbol set.
      if (int32_t st = curves(g, 0); st != 0) return st;
      frame_and_axes();
      references(&g->base);
      if (int32_t st = crossings(g); st != 0) return st;
      if (m->panels_side_by_side)
        draw_group_label_strip_top(ctx, g->base.formatted_value, g->base.label_length);
      else
        draw_group_label_strip_side(ctx, g->base.formatted_value, g->base.label_length);
      inset_back();
      annotate_data();
      if (last) {
        // Axis labels and headings belong to the whole page and wait for its last panel.
        axis_labels();
        if (ctx->variables.group_label_given[0]) draw_group_variable_headings(ctx);
        end_graph(true);
      }
    }
    return 0;
  }

  int32_t cell_pages() {
    const int32_t r = rows(), c = columns();
    const int32_t R = ctx->matrix_rows, K = ctx->matrix_columns;
    // Rounded up so that a partly filled page is still drawn: 5 row levels at 2 per page make 3
    // bands.
    const int32_t row_bands = (R + r - 1) / r, column_bands = (K + c - 1) / c;
    for (int32_t rb = 0; rb < row_bands; ++rb)
      for (int32_t cb = 0; cb < column_bands; ++cb) {
        begin_graph();
        // The loops cover every place of the page, including those beyond the last level on a
        // partly filled page. The tests against R and K below keep such places from reading level
        // names or cells.
        for (int32_t v = rb * r; v < (rb + 1) * r; ++v) {
          bool last_row = true;
          first_row = true;
          m->page_first_panel = m->page_last_panel = 1;
          if (r > 1) {
            first_row = v % r == 0;
            // The last existing level also counts as the bottom row, so the time axis appears
            // under it even when the page has room below.
            last_row = v + 1 == R || (v + 1) % r == 0;
            m->page_first_panel = first_row;
            m->page_last_panel = last_row;
            l->last_row_title = l->last_row_axis = last_row;
            // Levels run downward while row() counts upward: with 3 rows, level 4 is the middle
            // one and gets row 1.
            row(r - v % r - 1);
          }
          not_first_row = !first_row;
          for (int32_t w = cb * c; w < (cb + 1) * c; ++w) {
            not_last_in_row = false;
            if (c > 1) {
              m->page_last_panel = last_row && (w + 1) % c == 0;
              column(w % c);
              l->first_column_title = l->first_column_axis = w % c == 0;
              // A panel has a right neighbour only if the page has another column and a level is
              // left to fill it; otherwise its labels may use the space.
              not_last_in_row = (w + 1) % c != 0 && w + 1 < K;
            }
            // Column names appear once above the top row of the page, row names once beside its
            // first column, whether or not the cell there has data.
            if (v == rb * r && w < K)
              draw_group_label_strip_top(ctx, ctx->column_level_names[w], ctx->column_level_lengths[w]);
            if (w == cb * c && v < R)
              draw_group_label_strip_side(ctx, ctx->row_level_names[v], ctx->row_level_lengths[v]);
            if (v < R && w < K) {
              draw_plot_frame(ctx);
              // The first group stands in for the cell here, so an empty cell gets its reference
              // lines too.
              references(first_cell_group());
              if (mcf_group* g = cell(v, w); g != nullptr) {
                if (int32_t st = fresh_pool(); st != 0) return st;
                inset_front(&g->base);
                grid();
                if (int32_t st = curves(g, 0); st != 0) return st;
                frame_and_axes();
                if (int32_t st = crossings(g); st != 0) return st;
                inset_back();
              } else {
                // A level pair without data keeps its place: axes, no curve.
                frame_and_axes();
                grid();
              }
              annotate_data();
            }
            l->panel_column_number = w % c + 1;
            l->panel_row = r - v % r - 1;
          }
        }
        axis_labels();
        headings();
        end_graph(true);
      }
    return 0;
  }

  int32_t draw_destination() {

    // Page numbers start again for each destination.
    l->page_number = 1;
    l->horizontal_square_shift = l->vertical_square_shift = 0;
    // A stride is one panel with its offsets plus the gap to the next: offsets of 5 and 5, a gap
    // of 10 and a width of 200 give 220. It is taken before the square option can change the
    // layout.
    stride_x = l->horizontal_offset + l->right_offset + l->horizontal_panel_gap + l->plot_width;
    stride_y = l->vertical_offset + l->vertical_axis_offset + l->vertical_panel_gap + l->plot_height;
    left0 = l->first_panel_left;
    bottom0 = l->first_panel_bottom;
    // The shifts were cleared above because column() and row() add them to each position; one left
    // from the previous destination would move the panels.
    if (option_steps::flag(ctx->current_statement, kFlagSquare)) plot_square_area(l);
    l->panel_column_number = 1;
    l->panel_row = 0;
    l->graph_catalogue = ctx->plot.graph.catalog;
    first_row = true, not_last_in_row = not_first_row = false;
    m->page_first_panel = m->page_last_panel = 1;
    p->mark_jitter = ctx->plot.symbols.jitter;
    p->mark_size = l->symbol_height;
    // A difference has one curve whatever the grouping, so it is tested together with the layout
    // for all data.
    if (ctx->layout == LAYOUT_ALL_DATA || m->difference) return all_data();
    if (ctx->layout == LAYOUT_ONE_VARIABLE) return m->overlay ? overlay_groups() : group_panels();
    return m->overlay ? overlay_cells() : cell_pages();
  }

  int32_t finish(int32_t status) {
    // An open graph at this point means a page routine stopped on an error. It is ended before the
    // graphs as a whole are finished, and the status is handed on.
    if (open) end_graph(false);
    ctx->plot.inset = nullptr;
    return plot_finish_graphs(ctx, reg, status);
  }
};

}  // namespace

// Sets the difference flag and the title above the inset. The title is filled with blanks first,
// so nothing remains of an earlier one when no title is given.
void mcf_inset_heading(proc_context* ctx, const mcf_statement* m) {
  ctx->plot.mcf_difference = m->difference;
  // The difference's title heads its inset.
  std::memset(ctx->driver.combined_title, ' ', sizeof ctx->driver.combined_title);
  ctx->driver.combined_title_length = 0;
  if (m->difference && m->diff_title_given) {
    // The title field holds 80 characters and no terminator, so longer text is cut and the length
    // is kept beside it.
    const int32_t n = m->diff_title_length < 80 ? m->diff_title_length : 80;
    std::memcpy(ctx->driver.combined_title, m->diff_title, static_cast<size_t>(n));
    ctx->driver.combined_title_length = n;
  }
}

int32_t mcf_draw_device_pages(proc_context* ctx, mcf_statement* m, mcf_plot* p) {
  // Without a layout record there is nothing to draw into, and this is not an error.
  if (ctx->plot_layout_record == nullptr) return 0;
  // Declared before the graphs are opened and destroyed after finish() has run, so the shared
  // helpers see this statement's settings throughout.
  shared_settings settings(ctx, m);
  graph_registration reg;
  // If opening fails, finish() is not called, because no graphs were opened to finish.
  if (int32_t st = plot_open_graphs(ctx, &reg); st != 0) return st;
  pages d{ctx, m, p, ctx->plot_layout_record, &reg};
  if (ctx->analysis_pool == nullptr && fresh_analysis_pool(ctx) != 0) return d.finish(1016);
  const int32_t destinations = reg.destinations != nullptr ? reg.destinations->count : 0;
  bool annotate_tried = false;
  for (reg.destination_index = 0; reg.destination_index < destinations; ++reg.destination_index) {
    int32_t st = plot_open_device_graph(ctx);
    // A destination to be skipped is no failure: nothing is drawn and the loop goes on to the
    // next.
    if (st != kSkipDestination) {
      if (st != 0) return d.finish(st);
      if (plot_setup_group_symbols(ctx) != 0) return d.finish(1016);
      if (m->legend_on) {
        if ((st = plot_build_legends(ctx)) != 0) return d.finish(st);
        // Joined or stepped curves show their line type beside the marker.
        gfx_legend* L = ctx->plot.group_legend;
        if (L != nullptr && L->kind == 'S' && m->interpolation != 0) L->kind = 'B';
      }
      plot_adjust_fill_patterns(ctx);
      plot_setup_text_styles(ctx);
      // Legends, symbols and text styles are prepared before the layout, and draw_destination()
      // then takes its strides and first panel place from the result.
      if ((st = plot_compute_layout(ctx)) != 0) return d.finish(st);
      // One converted copy serves every destination.
      if (m->annotate_given && !annotate_tried) {
        annotate_tried = true;
        // A failed preparation only turns the annotation off; the graphs are still drawn, and no
        // later destination tries again.
        d.annotate = prepare_annotate_data(ctx) == 0;
      }
      if ((st = d.draw_destination()) != 0) return d.finish(st);
    }
    // Without registration one pass is enough, so further destinations are not visited.
    if (reg.no_registration) break;
    // The options are fetched again only when another destination follows.
    if (reg.destination_index + 1 < destinations) plot_refetch_graph_options(&reg);
  }
  return d.finish(0);
}
