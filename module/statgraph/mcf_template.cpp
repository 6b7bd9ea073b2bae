/*
 * Draws mean cumulative function plots by writing rows to a phantom data object and then issuing
 * render calls for a graph template. The entry function fills one block of column buffers, defines
 * the columns and picks one of three layouts. A layout writes each group's curve rows and then its
 * reference-line rows, ends that output, adds a second phantom for panel insets where wanted, and
 * renders. Columns are bound to the buffer fields, so a row is made by setting fields and calling
 * phantom_add_row, and fields that do not belong to it must first be reset to missing or blank.
 */
#include "statgraph/mcf_template.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/read_loop.h"
#include "frame/statement.h"
#include "numerics/normal.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/inset.h"
#include "util/text.h"

using namespace hostabi;

namespace {

constexpr double kTiny = 1.110223024625157e-16;
// Above about 709.78 std::exp overflows a double, so confidence limits with a larger exponent are
// left missing.
constexpr double kMaxExp = 709.782712893384;
// Inset lines past the twentieth get no column in the inset phantom.
constexpr int32_t kMaxInsetColumns = 20;
constexpr int32_t kSlotStepJoin = 127;

void blank(char* field, size_t n) { std::memset(field, ' ', n); }

void clear_curve(mcf_phantom_buffers* b) {
  const double miss = host_missing_value();
  b->x = b->y = b->upper = b->lower = b->censor = miss;
  b->x2 = b->y2 = b->upper2 = b->lower2 = miss;
}

// Unused reference fields must be missing or blank rather than zero, since zero would be a real
// position on the axis. The labels are fixed-width and padded with blanks, with no terminator.
void clear_refs(mcf_phantom_buffers* b) {
  b->xref = b->yref = host_missing_value();
  blank(b->xref_label, sizeof b->xref_label);
  blank(b->yref_label, sizeof b->yref_label);
}

// A crossing as its label: the axis tick format with two decimals, in the
// first 10 of the 16 characters.
void number_label(char* field, double v) {
  char text[10];
  int32_t decimals = 0, code = 2;
  const int32_t n = format_tick_number(text, v, &decimals, &code, 0);
  blank(field, 16);
  if (n > 0) std::memcpy(field, text, size_t(n < 10 ? n : 10));
}

// The phantom rows of one VREF value's crossings with a curve.
struct crossing_rows {
  proc_context* ctx;
  const mcf_statement* m;
  mcf_phantom_buffers* b;
  static int32_t add(void* arg, double time) {
    auto* r = static_cast<crossing_rows*>(arg);
    r->b->xref = time;
    if (r->m->vref_labels != nullptr) number_label(r->b->xref_label, time);
    const int32_t st = phantom_add_row(r->ctx);
    clear_refs(r->b);
    return st;
  }
};

// The inset of group g from the plots' own builder, which reads an INSET
// statement after the plot; null when it turned the inset off (a margin
// position on panels).
int32_t group_inset(proc_context* ctx, mcf_group* g, inset_contents** out) {
  *out = nullptr;
  const int32_t st = build_inset_contents(ctx, &g->base);
  if (st == 0 && ctx->plot.inset != nullptr && ctx->plot.inset->inset_on) *out = ctx->plot.inset;
  return st;
}

// What the inset builder reads of the plot besides the group: the device
// pages set the same before their insets.
void inset_settings(proc_context* ctx, const mcf_statement* m) {
  ctx->flags.no_confidence_curves = m->no_conf;
  ctx->flags.no_fit_line = 1;
  ctx->fit_method_code = FIT_NONE;
  mcf_inset_heading(ctx, m);
  // Dropping the earlier pointer means group_inset can only report an inset built for this plot.
  ctx->plot.inset = nullptr;
}

// Gives the time at which a step curve ends. A difference curve needs both groups, so it stops at
// the earlier of their two ends: with ends at 120 and 95 it stops at 95. With fewer than two
// groups the group's own end is used.
double end_time(proc_context* ctx, mcf_statement* m, const mcf_group* g) {
  if (!m->difference) return g->end_time_max;
  const mcf_group* g1 = as_mcf(ctx->group_list);
  const mcf_group* g2 = g1 != nullptr ? next_mcf(g1) : nullptr;
  if (g2 == nullptr) return g->end_time_max;
  return g1->end_time_max < g2->end_time_max ? g1->end_time_max : g2->end_time_max;
}

// Values that are the same for every page of the plot, worked out once and read by each render
// call.
struct graph_values {
  host_text axis_type, x_name, x_label, y_label, short_y_label, shrink, grid;
  int32_t no_conf, join;
  bool inset;
};

// Working state passed through the layouts. It starts zeroed, so until an inset is built the
// variable array is null and its count 0, and render can pass both on as they are.
struct builder {
  proc_context* ctx;
  mcf_statement* m;
  mcf_phantom_buffers* b;
  graph_values v;
  graph_data_sources sources;
  const char* template_name;
  // The inset: its variables (from the first group with data) and the value slots.
  out_arg* inset_array;
  int32_t inset_count;
  char* inset_row;
  int32_t inset_columns;
};

int32_t add_f64(builder& s, const char* name, const char* label, const char* role, double* buffer,
                const host_variable_info* descriptor = nullptr) {
  return phantom_add_column(s.ctx, OUT_COL_DOUBLE, name, host_text_from_chars(label, -1), 0, role, buffer, descriptor);
}

int32_t add_chars(builder& s, const char* name, host_text label, int32_t length, char* buffer) {
  return phantom_add_column(s.ctx, OUT_COL_CHARS, name, label, length, "Group", buffer, nullptr);
}

host_text variable_name(const host_variable_info& v) {
  return host_text_from_chars(v.name, trimmed_length(v.name, sizeof v.name));
}

// Which columns exist depends on the statement's options, and the row writers fill the buffers
// whether or not a column is bound to them. Each step runs only while st is 0, so the first
// failure is the one returned. The buffers, including the group texts, must have their final
// addresses before this runs.
int32_t define_columns(builder& s) {
  proc_context* ctx = s.ctx;
  mcf_statement* m = s.m;
  mcf_phantom_buffers* b = s.b;
  int32_t st = phantom_create(ctx, "Phantom", "Phantom Data for MCF Plot");
  if (st == 0) st = add_f64(s, "Xvalue", "XValue", "Xvalue", &b->x, &b->response);
  if (st == 0) st = add_f64(s, "Yvalue", "YValue", "Yvalue", &b->y);
  if (st == 0) st = add_f64(s, "Yupper", "Yupper", "Yvalue", &b->upper);
  if (st == 0) st = add_f64(s, "Ylower", "Ylower", "Yvalue", &b->lower);
  // Overlays keep their end-of-observation marks, as the device draws them.
  if (st == 0 && m->censor_marks && !m->difference) st = add_f64(s, "Censor", "Censor", "Xvalue", &b->censor);
  // Interpolation 1 is the step curve. It has its own set of columns because its opening and
  // closing rows are not estimates and must not show up as points in Xvalue and Yvalue.
  if (st == 0 && m->interpolation == 1) {
    st = add_f64(s, "Xvalue2", "Xvalue2", "Xvalue", &b->x2);
    if (st == 0) st = add_f64(s, "Yvalue2", "Yvalue2", "Yvalue", &b->y2);
    if (st == 0) st = add_f64(s, "Yupper2", "Yupper2", "Yvalue", &b->upper2);
    if (st == 0) st = add_f64(s, "Ylower2", "Ylower2", "Yvalue", &b->lower2);
  }
  if (st == 0 && (m->href_count > 0 || m->vref_count > 0)) {
    st = add_f64(s, "XRef", "XRef", "Xvalue", &b->xref);
    if (st == 0) st = add_chars(s, "XRefLabel", host_text_from_chars("XRefLabel", -1), 16, b->xref_label);
    if (st == 0) st = add_f64(s, "YRef", "YRef", "Yvalue", &b->yref);
    if (st == 0) st = add_chars(s, "YRefLabel", host_text_from_chars("YRefLabel", -1), 16, b->yref_label);
  }
  // The column may not be wider than the buffer behind it: a value width of 40 with a group_size
  // of 24 gives 24. Without a known value width it is 16.
  const int32_t width =
      m->group_value_width > 0 ? (m->group_value_width < b->group_size ? m->group_value_width : b->group_size) : 16;
  if (st == 0 && ctx->layout == LAYOUT_ONE_VARIABLE)
    st = add_chars(s, "Group", variable_name(m->group_var_info[0]), width, b->group);
  if (st == 0 && ctx->layout == LAYOUT_TWO_VARIABLES) {
    st = add_chars(s, "Group1", variable_name(m->group_var_info[0]), width, b->group1);
    if (st == 0) st = add_chars(s, "Group2", variable_name(m->group_var_info[1]), width, b->group2);
  }
  if (st == 0 && m->overlay)
    st = add_chars(s, "OverlayGroup", host_text_from_chars("OverlayGroup", -1), b->overlay_size, b->overlay_group);
  if (st == 0) st = output_end_columns(ctx->data_object) < 0 ? -1 : 0;
  return st;
}

// The inset phantom: one 24-character column per line of the first group's inset.
int32_t define_inset_phantom(builder& s, const inset_contents* first) {
  int32_t n = first->line_count < kMaxInsetColumns ? first->line_count : kMaxInsetColumns;
  s.inset_columns = n;
  // At least one slot is allocated, so an inset without lines still gets a valid buffer.
  const uint64_t bytes = uint64_t(n > 0 ? n : 1) * 24;
  s.inset_row = static_cast<char*>(pool_allocate(s.ctx->statement_pool, bytes, 0x3006));
  if (s.inset_row == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  blank(s.inset_row, bytes);
  int32_t st = phantom_create(s.ctx, "InsetPhantom", "Phantom Data for MCF Plot Inset");
  const inset_line* l = first->lines;
  for (int32_t i = 0; st == 0 && i < n && l != nullptr; ++i, l = l->next) {
    char name[16];
    std::snprintf(name, sizeof name, "Var%d", int(i));
    st = phantom_add_column(s.ctx, OUT_COL_CHARS, name, host_text_from_chars(l->label, l->label_length), 24,
                            "Group", s.inset_row + 24 * i, nullptr);
  }
  if (st == 0) st = output_end_columns(s.ctx->data_object) < 0 ? -1 : 0;
  if (st == 0) {
    // The inset data becomes the second source of the render call. The curve phantom must already
    // be ended, as ctx holds the one data object that is being written.
    phantom_begin_output(s.ctx, &s.sources.slots[1]);
    s.sources.count = 2;
  }
  return st;
}

// One inset row: each line's value in its slot; no lines (an empty cell) all blank.
int32_t add_inset_row(builder& s, const inset_contents* c) {
  // Blanking first keeps the previous group's values out of slots that this group does not fill,
  // and pads short values.
  blank(s.inset_row, size_t(s.inset_columns > 0 ? s.inset_columns : 1) * 24);
  const inset_line* l = c != nullptr ? c->lines : nullptr;
  for (int32_t i = 0; i < s.inset_columns && l != nullptr; ++i, l = l->next) {
    // Values longer than 24 characters are cut so that they cannot run into the next slot; a
    // negative length counts as empty.
    int32_t n = l->value_length < 0 ? 0 : (l->value_length > 24 ? 24 : l->value_length);
    std::memcpy(s.inset_row + 24 * i, l->value, size_t(n));
  }
  return phantom_add_row(s.ctx);
}

// Curve rows come first, and both kinds share the group texts already placed in the buffers by the
// caller.
int32_t group_rows(builder& s, mcf_group* g) {
  int32_t st = add_mcf_estimate_rows(s.ctx, s.m, s.b, g);
  if (st == 0) st = add_mcf_reference_line_rows(s.ctx, s.m, s.b, g);
  return st;
}

// A read failure: the phantom output is closed so nothing is left open, and no
// graph follows. The statement's caller does not look at its status, so the
// step is ended here: a graph that could not be drawn is not a success.
int32_t abandon(builder& s, int32_t st) {
  if (st > 0) phantom_end(s.ctx);
  if (st == 1020) host_end_step(1020, 0);
  return st;
}

// Issues one render call. single selects the variables for a lone curve, otherwise those for
// grouped plots are sent; overlay leaves out the page number and font shrinking, which matter only
// for panels. Negative output statuses are returned, and anything else counts as 0.
int32_t render(builder& s, const char* name, host_text label, host_text label2, bool single, bool overlay,
               bool with_inset, int32_t page) {
  proc_context* ctx = s.ctx;
  mcf_statement* m = s.m;
  out_args a;
  render_call_head(&a, name, label, label2, s.template_name, &s.sources, with_inset, s.inset_array, s.inset_count);
  const graph_values& v = s.v;
  if (single) {
    dynamic_i32(&a, "_IType", m->interpolation);
    dynamic_text(&a, "_XName", v.x_name);
    dynamic_text(&a, "_XLabel", v.x_label);
    dynamic_text(&a, "_YLabel", v.y_label);
    dynamic_text(&a, "_SXLabel", v.x_name);
    dynamic_text(&a, "_SYLabel", v.short_y_label);
    dynamic_i32(&a, "_NoConf", v.no_conf);
    dynamic_i32(&a, "_Join", v.join);
    dynamic_i32(&a, "_NRow", m->panel_rows);
    dynamic_i32(&a, "_NCol", m->panel_columns);
    dynamic_text(&a, "_Grid", v.grid);
    dynamic_i32(&a, "_MCFDiff", m->difference ? 1 : 0);
    // The axis type is given too: the template reads LOGLOG from it.
    dynamic_text(&a, "_YType", v.axis_type);
    dynamic_text(&a, "_XType", v.axis_type);
  } else {
    if (!overlay) dynamic_i32(&a, "_PanelN", page);
    dynamic_i32(&a, "_IType", m->interpolation);
    dynamic_text(&a, "_YType", v.axis_type);
    dynamic_text(&a, "_XType", v.axis_type);
    dynamic_text(&a, "_XName", v.x_name);
    dynamic_text(&a, "_XLabel", v.x_label);
    dynamic_text(&a, "_SXLabel", v.x_name);
    dynamic_text(&a, "_YLabel", v.y_label);
    dynamic_text(&a, "_SYLabel", v.short_y_label);
    dynamic_i32(&a, "_Join", v.join);
    dynamic_i32(&a, "_NoConf", v.no_conf);
    dynamic_i32(&a, "_NRow", m->panel_rows);
    dynamic_i32(&a, "_NCol", m->panel_columns);
    if (!overlay) dynamic_text(&a, "_ShrinkFonts", v.shrink);
    dynamic_text(&a, "_Grid", v.grid);
  }
  int32_t st = output_call(ctx->output_manager, OUT_RENDER_GRAPH, &a);
  return st < 0 ? st : 0;
}

// Writes one graph per page inside a common output group. The group is closed even after a failed
// render, and the render's status then takes precedence over that of the close.
int32_t render_pages(builder& s, int32_t cells) {
  proc_context* ctx = s.ctx;
  mcf_statement* m = s.m;
  int32_t st = open_page_group(ctx, "Mean Cumulative Function Plots", host_text_from_message(0, 590));
  if (st < 0) return st;
  const int32_t per_page = (m->panel_rows > 0 ? m->panel_rows : 1) * (m->panel_columns > 0 ? m->panel_columns : 1);
  // Rounds up so that a part-filled last page is still drawn: 5 cells on 2 by 2 panels give (5 +
  // 3) / 4 = 2 pages. No cells give no pages.
  const int32_t pages = (cells + per_page - 1) / per_page;
  for (int32_t p = 1; p <= pages && st == 0; ++p)
    st = render(s, "MCFPlotPanel", host_text_from_message(0, 590), host_text_from_message_fmt(510, 592, p), false,
                false, true, p);
  int32_t released = output_close_group(&ctx->output_group);
  return st != 0 ? st : (released < 0 ? released : 0);
}

int32_t layout_all_data(builder& s) {
  mcf_group* root = &s.m->root;
  inset_contents* inset = nullptr;
  int32_t st = 0;
  // The inset is fetched before the phantom output begins, so a failure here can return at once
  // with nothing to end.
  if (s.v.inset) st = group_inset(s.ctx, root, &inset);
  if (st != 0) return st;
  phantom_begin_output(s.ctx, &s.sources.slots[0]);
  s.sources.count = 1;
  if ((st = group_rows(s, root)) != 0) return abandon(s, st);
  if ((st = phantom_end(s.ctx)) != 0) return st;
  static const char* const kTemplates[] = {"JX.Durvomatics.Graphics.MCFNoClass0", "JX.Durvomatics.Graphics.MCFNoClass1",
                                           "JX.Durvomatics.Graphics.MCFNoClass2"};
  // An interpolation outside 0 to 2 falls back to the first template, which keeps the index within
  // the table.
  s.template_name = kTemplates[s.m->interpolation >= 0 && s.m->interpolation <= 2 ? s.m->interpolation : 0];
  // One curve needs no second phantom: the inset's values travel in the variables themselves.
  if (inset != nullptr) build_inset_graph_variables(s.ctx, inset, &s.inset_array, &s.inset_count);
  const uint32_t label = s.m->difference ? 593 : 589;
  return render(s, s.m->difference ? "MCFDiffPlot" : "MCFPlot", host_text_from_message(0, label),
                host_text_from_message(0, label), true, false, inset != nullptr, 0);
}

const char* grouped_template(const mcf_statement* m, bool two) {
  if (m->overlay) return "JX.Durvomatics.Graphics.MCFOverlay";
  static const char* const kOne[] = {"JX.Durvomatics.Graphics.MCFOneClassPanelNone",
                                     "JX.Durvomatics.Graphics.MCFOneClassPanelStep",
                                     "JX.Durvomatics.Graphics.MCFOneClassPanelJoin"};
  static const char* const kTwo[] = {"JX.Durvomatics.Graphics.MCFTwoClassPanelNone",
                                     "JX.Durvomatics.Graphics.MCFTwoClassPanelStep",
                                     "JX.Durvomatics.Graphics.MCFTwoClassPanelJoin"};
  const int32_t i = m->interpolation >= 0 && m->interpolation <= 2 ? m->interpolation : 0;
  return two ? kTwo[i] : kOne[i];
}

// An overlay puts all groups into one graph and so needs no page count or inset; otherwise cells
// decides how many pages are drawn.
int32_t render_grouped(builder& s, int32_t cells) {
  if (s.m->overlay)
    return render(s, "MCFPlot", host_text_from_message(0, 589), host_text_from_message(0, 589), false, true, false, 0);
  return render_pages(s, cells);
}

// Walks the group list twice: once for the curves, and again for the insets after the first output
// has ended. Both walks use the same order, so inset row k belongs to the k-th group.
int32_t layout_one_variable(builder& s) {
  proc_context* ctx = s.ctx;
  mcf_phantom_buffers* b = s.b;
  s.template_name = grouped_template(s.m, false);
  phantom_begin_output(ctx, &s.sources.slots[0]);
  s.sources.count = 1;
  int32_t groups = 0;
  for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g), ++groups) {
    put_level(b->group, b->group_size, g->base.formatted_value, g->base.label_length);
    put_level(b->overlay_group, b->overlay_size, g->base.formatted_value, g->base.label_length);
    int32_t st = group_rows(s, g);
    if (st != 0) return abandon(s, st);
  }
  int32_t st = phantom_end(ctx);
  if (st != 0) return st;
  inset_contents* c = nullptr;
  if (s.v.inset && ctx->group_list != nullptr && (st = group_inset(ctx, as_mcf(ctx->group_list), &c)) != 0) return st;
  // The labels and variables are taken from the first group's inset here, because the loop below
  // replaces c with each later group's inset. A group whose inset comes back null gets a blank
  // row.
  if (c != nullptr) {
    build_inset_graph_variables(ctx, c, &s.inset_array, &s.inset_count);
    if ((st = define_inset_phantom(s, c)) != 0) return st;
    for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr && st == 0; g = next_mcf(g)) {
      st = group_inset(ctx, g, &c);
      if (st == 0) st = add_inset_row(s, c);
    }
    if (st == 0) st = phantom_end(ctx);
    if (st != 0) return st;
  }
  return render_grouped(s, groups);
}

// Cells are visited row by row, with cell (r, c) at index r * cols + c. In a matrix with 3
// columns, row 1 and column 2 is index 5. Empty cells are null pointers.
int32_t layout_two_variables(builder& s) {
  proc_context* ctx = s.ctx;
  mcf_phantom_buffers* b = s.b;
  s.template_name = grouped_template(s.m, true);
  phantom_begin_output(ctx, &s.sources.slots[0]);
  s.sources.count = 1;
  const int32_t rows = ctx->matrix_rows, cols = ctx->matrix_columns;
  mcf_group* first_with_data = nullptr;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      put_cell_levels(ctx, b, r, c);
      mcf_group* cell = as_mcf(ctx->group_matrix[r * cols + c]);
      // An empty cell adds no curve rows, but it still takes up a panel: it gets a blank inset row
      // below and counts towards the pages.
      if (cell == nullptr) continue;
      if (first_with_data == nullptr) first_with_data = cell;
      int32_t st = group_rows(s, cell);
      if (st != 0) return abandon(s, st);
    }
  int32_t st = phantom_end(ctx);
  if (st != 0) return st;
  // The labels come from the first cell with data: an empty cell has no inset.
  inset_contents* c = nullptr;
  if (s.v.inset && first_with_data != nullptr && (st = group_inset(ctx, first_with_data, &c)) != 0) return st;
  if (c != nullptr) {
    build_inset_graph_variables(ctx, c, &s.inset_array, &s.inset_count);
    if ((st = define_inset_phantom(s, c)) != 0) return st;
    for (int32_t i = 0; i < rows * cols && st == 0; ++i) {
      mcf_group* cell = as_mcf(ctx->group_matrix[i]);
      // Starts as null for each cell, so an empty cell cannot repeat the inset of the one before
      // it.
      inset_contents* cc = nullptr;
      if (cell != nullptr) st = group_inset(ctx, cell, &cc);
      if (st == 0) st = add_inset_row(s, cc);
    }
    if (st == 0) st = phantom_end(ctx);
    if (st != 0) return st;
  }
  return render_grouped(s, rows * cols);
}

}  // namespace

int32_t add_mcf_estimate_rows(proc_context* ctx, mcf_statement* m, mcf_phantom_buffers* b, mcf_group* g) {
  const double miss = host_missing_value();
  // Two-sided limits: an alpha of 0.05 asks for the 0.975 quantile, about 1.96.
  const double z = normal_quantile(1 - m->alpha * 0.5);
  const double end = end_time(ctx, m, g);
  clear_refs(b);
  clear_curve(b);
  b->last_y2 = b->last_upper2 = b->last_lower2 = miss;
  const bool step = m->interpolation == 1;
  int32_t st = 0;
  // A step curve starts at the origin, which a log axis cannot show. The last_ values start at 0
  // as well, so a group without curve points still gets a flat line at zero up to its end. On a
  // log scale they stay missing.
  if (step && !m->log_scale) {
    b->x2 = b->y2 = b->upper2 = b->lower2 = 0;
    b->last_y2 = b->last_upper2 = b->last_lower2 = 0;
    if ((st = phantom_add_row(ctx)) != 0) return st;
  }
  mcf_cursor cur;
  if ((st = mcf_cursor_open(&cur, g)) != 0) return st;
  for (mcf_estimate* r = mcf_cursor_next(&cur, &st); r != nullptr; r = mcf_cursor_next(&cur, &st)) {
    clear_curve(b);
    // A missing value marks an end of observation rather than a curve point. Its row carries only
    // the censor time, or is skipped when marks are off. For a difference the value is not tested,
    // so every record gives a curve point.
    if (!m->difference && is_missing_value(r->value)) {
      if (!m->censor_marks) continue;
      b->censor = r->time;
    } else {
      double upper = miss, lower = miss;
      if (!m->no_conf) {
        // Log limits multiply and divide by exp(z * se / mcf), which keeps them positive. With mcf
        // 2, se 0.5 and z 1.96 the exponent is 0.49, giving about 3.26 and 1.23, while the plain
        // limits are 2.98 and 1.02. An mcf at or below kTiny gives missing limits, which avoids
        // dividing by zero.
        if (m->log_limits) {
          const double w = r->mcf > kTiny ? z * r->se / r->mcf : miss;
          if (!is_missing_value(w) && w < kMaxExp) {
            upper = r->mcf * std::exp(w);
            lower = r->mcf / std::exp(w);
          }
        } else {
          upper = r->mcf + z * r->se;
          lower = r->mcf - z * r->se;
        }
      }
      b->x = b->x2 = r->time;
      b->y = b->y2 = r->mcf;
      b->upper = b->upper2 = upper;
      b->lower = b->lower2 = lower;
      // Remembered outside the row fields because clear_curve wipes those before the next record.
      b->last_y2 = r->mcf;
      b->last_upper2 = upper;
      b->last_lower2 = lower;
    }
    if ((st = phantom_add_row(ctx)) != 0) return st;
  }
  // The cursor returns null both at the end of the records and on a failure; only st tells them
  // apart.
  if (st != 0) return st;
  if (step) {
    // The end row repeats the last curve point, also after end-of-observation rows.
    clear_curve(b);
    b->x2 = end;
    b->y2 = b->last_y2;
    b->upper = b->upper2 = b->last_upper2;
    b->lower = b->lower2 = b->last_lower2;
    if ((st = phantom_add_row(ctx)) != 0) return st;
  }
  return 0;
}

// HREF values are written first, then VREF values, with the curve columns missing throughout. A
// value outside the group's own range is logged and skipped for that group, so the same line may
// appear in one panel and not in another. Values equal to a range limit are kept.
int32_t add_mcf_reference_line_rows(proc_context* ctx, mcf_statement* m, mcf_phantom_buffers* b, mcf_group* g) {
  const double miss = host_missing_value();
  clear_curve(b);
  clear_refs(b);
  int32_t st = 0;
  for (int32_t k = 0; k < m->href_count; ++k) {
    const double h = m->href_values[k];
    b->xref = h;
    b->yref = miss;
    if (h < g->event_time_min || h > g->event_time_max) {
      b->xref = miss;
      host_log_message(510, 578);
      continue;
    }
    blank(b->xref_label, 16);
    blank(b->yref_label, 16);
    // Labels are stored 17 bytes apart, of which 16 are copied, so the third one starts at byte
    // 34.
    if (m->href_labels != nullptr) std::memcpy(b->xref_label, m->href_labels + 17 * k, 16);
    if (m->href_intersect) {
      bool found = false;
      double at = 0;
      // With an intersection the same row also carries the curve's value at h, so one row gives
      // both coordinates. When none is found yref stays missing and the row is a plain vertical
      // reference.
      if ((st = mcf_value_at_time(m, g, h, &found, &at)) != 0) return st;
      if (found) {
        b->yref = at;
        if (m->href_labels != nullptr) number_label(b->yref_label, b->yref);
      }
    }
    if ((st = phantom_add_row(ctx)) != 0) return st;
  }
  // The VREF loop blanks only the Y label itself, so the last HREF label has to be removed here or
  // it would show up in the next rows.
  clear_refs(b);
  for (int32_t k = 0; k < m->vref_count; ++k) {
    const double l = m->vref_values[k];
    b->xref = miss;
    b->yref = l;
    if (l < g->mcf_min || l > g->mcf_max) {
      b->yref = miss;
      host_log_message(510, 578);
      continue;
    }
    blank(b->yref_label, 16);
    if (m->vref_labels != nullptr) std::memcpy(b->yref_label, m->vref_labels + 17 * k, 16);
    if (!m->vref_intersect) {
      // Without INTERSECT the value is a plain reference line, as HREF values are.
      if ((st = phantom_add_row(ctx)) != 0) return st;
      clear_refs(b);
      continue;
    }
    // A row for every crossing; a later crossing's row carries its XRef and
    // XRefLabel only.
    crossing_rows rows{ctx, m, b};
    // The rows are written by the callback as crossings are found, so a level without any crossing
    // reported adds no row.
    if ((st = mcf_times_at_level(m, g, l, crossing_rows::add, &rows)) != 0) return st;
    clear_refs(b);
  }
  clear_refs(b);
  return 0;
}

int32_t build_mcf_template_graphs(proc_context* ctx, mcf_statement* m) {
  auto* b = static_cast<mcf_phantom_buffers*>(pool_allocate(ctx->statement_pool, sizeof(mcf_phantom_buffers), 0x3006));
  if (b == nullptr) {
    host_report_no_memory(sizeof(mcf_phantom_buffers));
    return 1;
  }
  std::memset(b, 0, sizeof *b);
  clear_curve(b);
  clear_refs(b);
  // Must follow the memset, which would wipe the text pointers, and precede define_columns, which
  // binds the columns to them.
  if (make_group_texts(ctx, b) != 0)
    return 1;

  builder s{};
  s.ctx = ctx;
  s.m = m;
  s.b = b;
  std::memset(&b->response, ' ', sizeof b->response.name);
  b->response.label_length = 0;
  // The time axis is named for the variable its estimates sit at: with
  // grouped data the interval end, not its start.
  const int32_t time_variable = mcf_time_axis_variable(ctx, m);
  // A negative index means there is no such variable, and the blank name and zero label length set
  // above then stay in effect.
  if (time_variable >= 0) host_get_variable_info(ctx->input_data_set, time_variable, &b->response);
  const host_variable_info& x = b->response;
  const int32_t name_length = trimmed_length(x.name, sizeof x.name);
  const int32_t label_length = x.label_length > 0 ? trimmed_length(x.label, x.label_length < 256 ? x.label_length : 256) : 0;
  s.v.axis_type = host_text_from_chars(m->log_scale ? "log" : "linear", -1);
  s.v.x_name = host_text_from_chars(x.name, name_length);
  // A variable without a label shows its name on the axis instead.
  s.v.x_label = label_length > 0 ? host_text_from_chars(x.label, label_length) : s.v.x_name;
  s.v.y_label = host_text_from_message(0, m->difference ? 319 : 305);
  s.v.short_y_label = host_text_from_message(0, m->difference ? 490 : 489);
  s.v.shrink = host_text_from_chars(m->panel_rows == 1 ? "FALSE" : "TRUE", -1);
  s.v.grid = host_text_from_chars(m->grid ? "AUTO_ON" : "OFF", -1);
  s.v.no_conf = m->no_conf ? 1 : 0;
  s.v.join = get_option_value(ctx->current_statement, kSlotStepJoin, 0) == 2 ? 1 : 0;
  // An overlay of several groups has no inset. A difference plot keeps its inset even when overlay
  // is set, because it is laid out as a single curve.
  s.v.inset = m->inset_on && (!m->overlay || m->difference);
  m->last_group = 0;
  if (s.v.inset) inset_settings(ctx, m);
  note_annotate_not_drawn(m->annotate_given);
  note_options_not_followed(ctx, TEMPLATE_MCFPLOT, m->cenbin, m->ccenbin);
  // Lives until the function returns, and so spans both define_columns and the curve rows, which
  // have to agree on whether m->censor_marks is set.
  const censor_marks_for_bins marks(m->censor_marks, m->cenbin && !m->difference);

  int32_t st = define_columns(s);
  if (st != 0) return st < 0 ? 1 : st;
  // Comes before the layouts because the inset variables are allocated from the analysis pool,
  // whereas the column buffers are in the statement pool.
  if ((st = fresh_analysis_pool(ctx)) != 0) return st;
  // A difference of two groups is one curve, so it takes the single-curve layout whatever the
  // grouping.
  switch (m->difference ? LAYOUT_ALL_DATA : ctx->layout) {
    case LAYOUT_ONE_VARIABLE:
      st = layout_one_variable(s);
      break;
    case LAYOUT_TWO_VARIABLES:
      st = layout_two_variables(s);
      break;
    default:
      st = layout_all_data(s);
      break;
  }
  // Negative output statuses become 1, while positive ones such as 1020 pass through unchanged.
  return st < 0 ? 1 : st;
}
