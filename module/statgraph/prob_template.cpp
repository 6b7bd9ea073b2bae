/*
 * Draws the probability plot through graph templates. The entry point prepares one set of column
 * buffers, makes the texts, chooses the template and defines the phantom's columns. A layout
 * function then writes the rows of its groups through group_rows, fixes the axis range and ticks,
 * and closes the phantom. Only after that are the insets built and the graph rendered, as one
 * graph or as pages of panels. A builder carries the shared state through these steps, and a
 * nonzero status at any step that reports one stops the build.
 */
#include "statgraph/prob_template.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/host/core.h"
#include "frame/read_loop.h"
#include "frame/statement.h"
#include "lifedist/analysis_driver.h"
#include "statgraph/inset_variables.h"
#include "statgraph/prob_inset_copy.h"
#include "util/text.h"

using namespace hostabi;

namespace {

constexpr int32_t kSlotPaxisLabel = 51;
// Room for one row of kProbInsetLines values of 24 bytes: 20 * 24 = 480. It must grow with either
// number, because column i starts at byte 24 * i.
constexpr int32_t kInsetRowBytes = 480;

void blank(char* field, size_t n) { std::memset(field, ' ', n); }
bool combined(const proc_context* ctx) { return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE; }

// Filled in two stages: make_texts sets what follows from the statement before any row is written.
// finish_values adds ticks, tick_labels, vmin and vmax once the rows are known.
struct graph_texts {
  host_text y_type, x_type, grid, ml_grid, shrink, x_name, x_label, short_x_label, y_label, short_y_label, class_name;
  host_text ticks, tick_labels, dist_name;
  double trans_conf, trans_fit, vmin, vmax;
};

// State of one build. It is created zeroed, so without an inset inset_array stays null and
// inset_count 0 when they reach the render call.
struct builder {
  proc_context* ctx;
  prob_phantom_buffers* b;
  graph_texts v;
  graph_data_sources sources;
  // Points into template_buffer of this same object, so a copied builder would still refer to the
  // text of the one it was copied from.
  const char* template_name;
  char template_buffer[96];
  // Range of the probability-scale values written so far, widened by group_rows and read by
  // finish_values.
  double vmin, vmax;
  bool refused;  // the reference lines were refused once
  out_arg* inset_array;
  int32_t inset_count;
  // The inset phantom's columns are bound to addresses inside this row, so it is refilled in place
  // and not replaced.
  char* inset_row;
  // The inset columns: every line label of any group's inset, once.
  int32_t inset_columns;
  char column_labels[kProbInsetLines][24];
  // Runs parallel to column_labels. The labels are blank-padded and not terminated, so each one is
  // compared and shown by this length.
  int32_t column_label_lengths[kProbInsetLines];
  int32_t dist_length;
};

// The group's own fit decides its line and what its inset shows, as on the
// device: the analysis leaves the last group's method and flag in the context.
void take_group(proc_context* ctx, const group_record* g) {
  // Null comes from a two-variable matrix without data, where no first group exists. The context
  // then keeps the fit it has.
  if (g == nullptr) return;
  ctx->fit_method_code = g->fit_method;
  ctx->flags.no_fit_line = g->no_fit_line;
}

// Calls f for every group of layouts 1 and 2 (cells with data, row-major).
template <class F>
void for_each_plotted_group(proc_context* ctx, F f) {
  // Follows the linked list here, while the matrix loop below skips empty cells. A caller that
  // needs the empty cells too, such as the inset rows, has to walk the matrix itself.
  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g)) f(g);
    return;
  }
  if (ctx->layout != LAYOUT_TWO_VARIABLES || ctx->group_matrix == nullptr) return;
  for (int32_t i = 0; i < ctx->matrix_rows * ctx->matrix_columns; ++i)
    if (ctx->group_matrix[i] != nullptr) f(ctx->group_matrix[i]);
}

// NOFITLINE as the statement gave it: only a group whose fit failed has no
// line of its own.
bool statement_no_fit_line(proc_context* ctx) {
  if (ctx->layout == LAYOUT_ALL_DATA) return ctx->flags.no_fit_line != 0;
  // The flag counts as the statement's only when every plotted group carries it. With flags 1, 0,
  // 1 the result is false and the lines stay visible; with 1, 1, 1 it is true.
  bool any = false, all = true;
  for_each_plotted_group(ctx, [&](group_record* g) {
    any = true;
    all = all && g->no_fit_line != 0;
  });
  return any ? all : ctx->flags.no_fit_line != 0;
}

int32_t f64_column(builder& s, const char* name, const char* label, const char* role, double* buffer,
                   const host_variable_info* descriptor = nullptr) {
  return phantom_add_column(s.ctx, OUT_COL_DOUBLE, name, label != nullptr ? host_text_from_chars(label, -1) : nullptr,
                            0, role, buffer, descriptor);
}

int32_t chars_column(builder& s, const char* name, host_text label, int32_t length, char* buffer) {
  return phantom_add_column(s.ctx, OUT_COL_CHARS, name, label, length, "Group", buffer, nullptr);
}

host_text group_name(const proc_context* ctx, int i) {
  const host_variable_info& v = ctx->variables.group_info[i];
  int32_t n = ctx->variables.group_name_length[i];
  // A stored length outside 1..sizeof v.name is not used; the length is then taken from the
  // blank-padded name itself.
  if (n <= 0 || n > int32_t(sizeof v.name)) n = trimmed_length(v.name, sizeof v.name);
  return host_text_from_chars(v.name, n);
}

// The group variable's label, or its name when it has none.
void group_title(const proc_context* ctx, int i, const char** text, int32_t* length) {
  const statement_variables& sv = ctx->variables;
  if (sv.group_label_given[i] && sv.group_label[i] != nullptr && sv.group_label_length[i] > 0) {
    *text = sv.group_label[i];
    *length = sv.group_label_length[i];
    return;
  }
  *text = sv.group_info[i].name;
  *length = trimmed_length(sv.group_info[i].name, sizeof sv.group_info[i].name);
}

bool any_references(const proc_context* ctx) {
  const reference_lines& r = ctx->references;
  return r.vertical.count > 0 || r.horizontal.count > 0 || r.probability.count > 0 || r.lifetime.count > 0;
}

bool censor_marks(const proc_context* ctx) {
  return ctx->flags.censored_marks_plotted && ctx->response_form == RESPONSE_CENSORED;
}

int32_t define_columns(builder& s) {
  proc_context* ctx = s.ctx;
  prob_phantom_buffers* b = s.b;
  // Labels get at least 10 bytes, and one more with two variables: a widest label of 7 gives 10 or
  // 11. The cap keeps a column from reading past the group buffers.
  int32_t width = ctx->widest_group_label > 10 ? ctx->widest_group_label : 10;
  if (ctx->layout == LAYOUT_TWO_VARIABLES) ++width;
  if (width > b->group_size) width = b->group_size;
  // Every later step runs only while st is 0, so the first failure skips the rest and is the
  // status returned.
  int32_t st = phantom_create(ctx, "Phantom", "Phantom Data for Probability Plot");
  // This column alone is given the response variable's descriptor. The buffer addresses are bound
  // here once, so b must stay in place while rows are written.
  if (st == 0) st = f64_column(s, "XPPlot", "XPPlot", "Xvalue", &b->xpplot, &b->response);
  if (st == 0) st = f64_column(s, "YPPlot", "YPPLot", "Yvalue", &b->ypplot);
  if (st == 0) st = f64_column(s, "Plabel", nullptr, "Yvalue", &b->plabel);
  if (st == 0) st = f64_column(s, "PYval", nullptr, "Yvalue", &b->pyval);
  if (st == 0) st = f64_column(s, "Pupper", nullptr, "Yvalue", &b->pupper);
  if (st == 0) st = f64_column(s, "Plower", nullptr, "Yvalue", &b->plower);
  if (st == 0 && ctx->freq_count > 0) st = f64_column(s, "Freq", nullptr, "Xvalue", &b->freq);
  if (st == 0) st = f64_column(s, "Yupper", "Yupper", "Yvalue", &b->yupper);
  if (st == 0) st = f64_column(s, "Ylower", "Ylower", "Yvalue", &b->ylower);
  if (st == 0) st = f64_column(s, "Xvalue2", "Xvalue2", "Xvalue", &b->xvalue2);
  if (st == 0) st = f64_column(s, "Yvalue2", "Yvalue2", "Yvalue", &b->yvalue2);
  if (st == 0) st = f64_column(s, "Yupper2", "Yupper2", "Yvalue", &b->yupper2);
  if (st == 0) st = f64_column(s, "Ylower2", "Ylower2", "Yvalue", &b->ylower2);
  if (st == 0) st = f64_column(s, "Xupper2", "Xupper2", "Xvalue", &b->xupper2);
  if (st == 0) st = f64_column(s, "Xlower2", "Xlower2", "Xvalue", &b->xlower2);
  // Overlays keep their censored marks too: a group of censored lifetimes
  // alone would otherwise be in the legend and nowhere on the plot.
  if (st == 0 && censor_marks(ctx)) st = f64_column(s, "Censor", "Censor", "Xvalue", &b->censor);
  if (st == 0)
    st = phantom_add_column(ctx, OUT_COL_I32, "Index", host_text_from_chars("Index", -1), 0, "GroupIndx", &b->index,
                            nullptr);
  // The reference columns exist only when some list has entries. The test covers all four lists,
  // since any of them can need these columns.
  if (st == 0 && any_references(ctx)) {
    st = f64_column(s, "XRef", "XRef", "Xvalue", &b->xref);
    if (st == 0) st = f64_column(s, "YRef", "YRef", "Yvalue", &b->yref);
    if (st == 0) st = chars_column(s, "XRefLabel", host_text_from_chars("XRefLabel", -1), 16, b->xref_label);
    if (st == 0) st = chars_column(s, "YRefLabel", host_text_from_chars("YRefLabel", -1), 16, b->yref_label);
  }
  const host_text overlay_label = host_text_from_chars("OverlayGroup", -1);
  if (st == 0 && ctx->layout == LAYOUT_ALL_DATA && combined(ctx)) {
    // At least 8 bytes, the length of the text "Combined" that group_rows puts there, and never
    // more than the buffer holds.
    int32_t w = ctx->fmode.widest_length > 8 ? ctx->fmode.widest_length : 8;
    st = chars_column(s, "OverlayGroup", overlay_label, w < b->overlay_size ? w : b->overlay_size, b->overlay_group);
  }
  if (st == 0 && ctx->layout == LAYOUT_ONE_VARIABLE) {
    st = chars_column(s, "Group", group_name(ctx, 0), width, b->group);
    if (st == 0 && ctx->flags.overlay)
      st = chars_column(s, "OverlayGroup", overlay_label, b->overlay_size, b->overlay_group);
  }
  if (st == 0 && ctx->layout == LAYOUT_TWO_VARIABLES) {
    st = chars_column(s, "Group1", group_name(ctx, 0), width, b->group1);
    if (st == 0) st = chars_column(s, "Group2", group_name(ctx, 1), width, b->group2);
    if (st == 0 && ctx->flags.overlay)
      st = chars_column(s, "OverlayGroup", overlay_label, b->overlay_size, b->overlay_group);
  }
  // A negative host status becomes -1 and anything else 0, so a positive return is not taken for a
  // failure.
  if (st == 0) st = output_end_columns(ctx->data_object) < 0 ? -1 : 0;
  return st;
}

void begin_phantom(builder& s) {
  // Slot 0 is the data phantom; define_inset_phantom adds slot 1 after it and raises the count to
  // 2.
  phantom_begin_output(s.ctx, &s.sources.slots[0]);
  s.sources.count = 1;
  s.b->index = 1;
  // The ranges start inverted, so that the first value written replaces both ends. Ends still at
  // these limits tell finish_values that nothing was plotted.
  s.b->plotted_min = DBL_MAX;
  s.b->plotted_max = -DBL_MAX;
  s.vmin = DBL_MAX;
  s.vmax = -DBL_MAX;
}

// One group's rows. A read failure (1020, after its message) is passed on:
// a graph drawn from part of a group's points would look complete. A group
// of layouts 1 and 2 (grouped) draws with its own fit, and a refusal of the
// reference lines holds for the groups after it.
int32_t group_rows(builder& s, group_record* g, bool grouped) {
  prob_phantom_buffers* b = s.b;
  if (grouped) take_group(s.ctx, g);
  // The buffers are shared by all groups, so whatever the group before left in them would
  // otherwise be written again with this group's rows.
  const double m = host_missing_value();
  b->ypplot = b->xpplot = b->ylower = b->yupper = b->plower = b->pupper = b->plabel = m;
  b->xupper2 = b->xlower2 = b->ylower2 = b->yupper2 = b->yvalue2 = b->xvalue2 = m;
  if (combined(s.ctx)) {
    // The data points belong with the combined curve they estimate.
    blank(b->overlay_group, size_t(b->overlay_size));
    // Copies 8 bytes without a terminator over the blanks, so overlay_size must be at least 8.
    // This replaces the level a layout function may have put there.
    std::memcpy(b->overlay_group, "Combined", 8);
  }
  int32_t st = add_probability_point_rows(s.ctx, b, g, &s.vmin, &s.vmax);
  if (st == 0) st = add_fitted_curve_rows(s.ctx, b, g, &s.vmin, &s.vmax);
  if (st == 0 && !s.refused) {
    st = add_reference_line_rows(s.ctx, b, g);
    // Status 1 is a refusal and not a failure. It is turned into 0 because the layout functions
    // abandon the graph on any nonzero status.
    if (st == 1) {
      if (grouped) s.refused = true;
      st = 0;
    }
  }
  // Counts groups with data only: two filled cells with an empty one between them get the numbers
  // 1 and 2.
  ++b->index;
  return st;
}

// Must run after the last group's rows, since the range ends come from the values those rows
// widened.
void finish_values(builder& s) {
  proc_context* ctx = s.ctx;
  char* ticks = nullptr;
  char* labels = nullptr;
  uint32_t tl = 0, ll = 0;
  make_probability_axis_ticks(ctx, &ticks, &tl, &labels, &ll);
  s.v.ticks = host_text_from_chars(ticks != nullptr ? ticks : "", int32_t(tl));
  s.v.tick_labels = host_text_from_chars(labels != nullptr ? labels : "", int32_t(ll));
  const axis_settings& a = ctx->axes;
  const double miss = host_missing_value();
  // An end that was never widened is sent as a missing value, not as the huge starting number.
  auto range_end = [&](double v) { return v == DBL_MAX || v == -DBL_MAX ? miss : v; };
  // A limit given in percent overrides the data's range and is moved to the probability scale: 5
  // becomes std_quantile(0.05). The scale is the distribution's own, so the same percent gives
  // different ends for different distributions.
  s.v.vmin = a.percent_lower_given ? ctx->distribution.std_quantile(a.percent_lower / 100) : range_end(s.vmin);
  s.v.vmax = a.percent_upper_given ? ctx->distribution.std_quantile(a.percent_upper / 100) : range_end(s.vmax);
}

// Selects which dynamic variables render passes. Only page sends the panel number and grid size,
// and only the two overlay kinds send the class name and the overlay flag.
enum class render_kind { single, overlay_one, overlay_two, page };

int32_t render(builder& s, render_kind kind, const char* name, host_text label, host_text label2, int32_t page) {
  proc_context* ctx = s.ctx;
  const graph_texts& v = s.v;
  out_args a;
  // The overlays carry their inset values in the inset phantom only.
  render_call_head(&a, name, label, label2, s.template_name, &s.sources,
                   kind == render_kind::single || kind == render_kind::page, s.inset_array, s.inset_count);
  dynamic_text(&a, "_DName", v.dist_name);
  dynamic_text(&a, "_Ticks", v.ticks);
  dynamic_text(&a, "_TickLabels", v.tick_labels);
  if (kind == render_kind::page) dynamic_i32(&a, "_PanelN", page);
  dynamic_f64(&a, "_VMin", v.vmin);
  dynamic_f64(&a, "_VMax", v.vmax);
  dynamic_text(&a, "_Grid", v.grid);
  dynamic_text(&a, "_MLGrid", v.ml_grid);
  if (kind == render_kind::page) {
    dynamic_i32(&a, "_NRow", ctx->panels.rows);
    dynamic_i32(&a, "_NCol", ctx->panels.columns);
    dynamic_text(&a, "_ShrinkFonts", v.shrink);
  }
  dynamic_text(&a, "_YType", v.y_type);
  dynamic_text(&a, "_XType", v.x_type);
  dynamic_text(&a, "_XName", v.x_name);
  dynamic_text(&a, "_XLabel", v.x_label);
  dynamic_text(&a, "_SXLabel", v.short_x_label);
  dynamic_text(&a, "_YLabel", v.y_label);
  // The two-variable overlay uses the full axis label in the short label's place too, so a label
  // given in the statement shows in both.
  dynamic_text(&a, "_SYLabel", kind == render_kind::overlay_two ? v.y_label : v.short_y_label);
  if (kind == render_kind::overlay_one || kind == render_kind::overlay_two) dynamic_text(&a, "_ClsNam", v.class_name);
  if (kind == render_kind::overlay_two) dynamic_i32(&a, "_OverLay", ctx->flags.overlay);
  dynamic_i32(&a, "_NPInterval", ctx->criteria.npintervals);
  dynamic_f64(&a, "_TransConf", v.trans_conf);
  dynamic_f64(&a, "_TransFit", v.trans_fit);
  if (kind == render_kind::overlay_one) dynamic_i32(&a, "_OverLay", ctx->flags.overlay);
  int32_t st = output_call(ctx->output_manager, OUT_RENDER_GRAPH, &a);
  // Only a negative status is a failure: it is logged, ends the step and goes back to the caller.
  // Positive values are returned as 0.
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
  }
  return st < 0 ? st : 0;
}

host_text dist_message(builder& s, uint32_t number) {
  // Needs dist_length, which make_texts sets; the name is passed with its length and not as a
  // terminated string.
  return host_text_from_message_fmt(510, number, s.dist_length, s.ctx->distribution_name);
}

int32_t render_pages(builder& s, int32_t groups) {
  proc_context* ctx = s.ctx;
  int32_t st = open_page_group(ctx, "Probability Plots", dist_message(s, 492));
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
    return st;
  }
  // An unset panel dimension counts as 1, which also keeps the division below from dividing by
  // zero.
  const int32_t per_page = (ctx->panels.rows > 0 ? ctx->panels.rows : 1) * (ctx->panels.columns > 0 ? ctx->panels.columns : 1);
  // Rounds up: 7 groups on 2 by 2 panels give (7 + 3) / 4 = 2 pages. With no groups the result is
  // 0 and nothing is rendered.
  const int32_t pages = (groups + per_page - 1) / per_page;
  for (int32_t p = 1; p <= pages && st == 0; ++p)
    st = render(s, render_kind::page, "ProbabilityPlotPanel", dist_message(s, 492),
                host_text_from_message_fmt(510, 592, p), p);
  // The group is closed even after a failed page. The status of the page then wins over that of
  // the close.
  int32_t released = output_close_group(&ctx->output_group);
  return st != 0 ? st : (released < 0 ? released : 0);
}

// The inset of a group as the graph's inset variables.
void inset_variables(builder& s, group_record* g) {
  prob_inset_copy c;
  // A failed inset is not passed on: the graph is still drawn, with the inset variables unset. A
  // null group succeeds with zero lines and goes on.
  if (copy_probability_inset(s.ctx, g, &c) != 0) return;
  auto* in = static_cast<inset_contents*>(pool_allocate(s.ctx->analysis_pool, sizeof(inset_contents), 0x3006));
  // All lines share one allocation and are chained inside it below. At least one element is
  // requested, so an empty inset does not ask for zero bytes and look like a failed allocation.
  auto* lines = static_cast<inset_line*>(
      pool_allocate(s.ctx->analysis_pool, sizeof(inset_line) * (c.line_count > 0 ? c.line_count : 1), 0x3006));
  if (in == nullptr || lines == nullptr) {
    host_report_no_memory(sizeof(inset_contents));
    return;
  }
  std::memset(in, 0, sizeof *in);
  in->header_length = c.header_length;
  std::memcpy(in->header, c.header, sizeof in->header);
  in->no_frame = c.no_frame;
  in->position_kind = c.position_kind;
  std::memcpy(in->position, c.position, sizeof in->position);
  in->line_count = c.line_count;
  for (int32_t i = 0; i < c.line_count; ++i) {
    inset_line& l = lines[i];
    std::memset(&l, 0, sizeof l);
    l.value_length = c.lines[i].value_length;
    l.label_length = c.lines[i].label_length;
    std::memcpy(l.value, c.lines[i].value, sizeof l.value);
    // The copy below brings only 24 bytes; blanks fill whatever the field holds beyond them.
    std::memset(l.label, ' ', sizeof l.label);
    std::memcpy(l.label, c.lines[i].label, sizeof c.lines[i].label);
    l.next = i + 1 < c.line_count ? &lines[i + 1] : nullptr;
  }
  in->lines = c.line_count > 0 ? lines : nullptr;
  build_inset_graph_variables(s.ctx, in, &s.inset_array, &s.inset_count);
}

// The inset of a group of layouts 1 and 2, with the group's own fit.
int32_t group_inset(builder& s, group_record* g, prob_inset_copy* c) {
  take_group(s.ctx, g);
  return copy_probability_inset(s.ctx, g, c);
}

// How many lines before line i of the inset carry the same label: the
// column of a line is the one of its label and that count.
int32_t label_occurrence(const prob_inset_copy& c, int32_t i) {
  int32_t k = 0;
  for (int32_t j = 0; j < i; ++j)
    k += c.lines[j].label_length == c.lines[i].label_length &&
         std::memcmp(c.lines[j].label, c.lines[i].label, size_t(c.lines[i].label_length)) == 0;
  return k;
}

int32_t column_of(const builder& s, const prob_inset_copy& c, int32_t i) {
  const prob_inset_copy::line& l = c.lines[i];
  // k is lowered only at a column whose label matches, because the tests before it stop the
  // expression first. With k = 1 the first match fails and the second is returned; too few matches
  // give -1.
  for (int32_t col = 0, k = label_occurrence(c, i); col < s.inset_columns; ++col)
    if (s.column_label_lengths[col] == l.label_length &&
        std::memcmp(s.column_labels[col], l.label, size_t(l.label_length)) == 0 && k-- == 0)
      return col;
  return -1;
}

// Adds the lines of a group's inset that no column holds yet, each before the
// next line of the group already held: groups whose fits failed show fewer
// lines, and every group keeps its lines in its own order.
void merge_inset_columns(builder& s, const prob_inset_copy& c) {
  // Walks the group's lines backwards, with at as the place to insert. Take columns N, Mean, Std
  // and a group with N, Fit, Std: Std is found and sets at to 2, Fit is inserted there, and N is
  // found at 0. The result is N, Mean, Fit, Std.
  int32_t at = s.inset_columns;
  for (int32_t i = c.line_count - 1; i >= 0; --i) {
    const int32_t col = column_of(s, c, i);
    if (col >= 0) {
      at = col;
      continue;
    }
    // Once all 20 columns are in use a new label gets none, and add_inset_row leaves its value
    // out.
    if (s.inset_columns >= kProbInsetLines) continue;
    // Shifts from the far end down, so that no label is overwritten before it has been moved.
    for (int32_t k = s.inset_columns; k > at; --k) {
      std::memcpy(s.column_labels[k], s.column_labels[k - 1], 24);
      s.column_label_lengths[k] = s.column_label_lengths[k - 1];
    }
    std::memcpy(s.column_labels[at], c.lines[i].label, 24);
    s.column_label_lengths[at] = c.lines[i].label_length;
    ++s.inset_columns;
  }
}

// The inset phantom: one 24-character column per line label of any group's
// inset (those of the first group first), so that each row holds its own
// group's values under their own labels.
int32_t define_inset_phantom(builder& s) {
  s.inset_columns = 0;
  int32_t st = 0;
  // A pass over all groups comes first, because the set of columns must be complete before the
  // phantom's columns are ended.
  for_each_plotted_group(s.ctx, [&](group_record* g) {
    prob_inset_copy c;
    // The walk cannot be stopped from in here, so after a failure the test on st makes the
    // remaining groups do nothing.
    if (st == 0 && (st = group_inset(s, g, &c)) == 0) merge_inset_columns(s, c);
  });
  if (st != 0) return st;
  s.inset_row = static_cast<char*>(pool_allocate(s.ctx->statement_pool, kInsetRowBytes, 0x3006));
  if (s.inset_row == nullptr) {
    host_report_no_memory(kInsetRowBytes);
    return 1016;
  }
  blank(s.inset_row, kInsetRowBytes);
  st = phantom_create(s.ctx, "InsetPhantom", "Phantom Data for MCF Plot Inset");
  for (int32_t i = 0; st == 0 && i < s.inset_columns; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Var%d", int(i));
    // Column i is bound to bytes 24 * i to 24 * i + 23 of the row, so Var2 starts at byte 48.
    st = phantom_add_column(s.ctx, OUT_COL_CHARS, name,
                            host_text_from_chars(s.column_labels[i], s.column_label_lengths[i]), 24, "Group",
                            s.inset_row + 24 * i, nullptr);
  }
  if (st == 0) st = output_end_columns(s.ctx->data_object) < 0 ? -1 : 0;
  if (st == 0) {
    phantom_begin_output(s.ctx, &s.sources.slots[1]);
    s.sources.count = 2;
  }
  return st;
}

int32_t add_inset_row(builder& s, group_record* g) {
  // Clears the previous group's values, so a column whose label this group lacks shows blanks.
  blank(s.inset_row, kInsetRowBytes);
  prob_inset_copy c;
  // An empty cell, or a group whose inset cannot be built, still writes its row of blanks below,
  // which keeps the rows in step with the cells.
  if (g != nullptr && group_inset(s, g, &c) == 0)
    for (int32_t i = 0; i < c.line_count; ++i)
      if (const int32_t col = column_of(s, c, i); col >= 0)
        std::memcpy(s.inset_row + 24 * col, c.lines[i].value, size_t(c.lines[i].value_length));
  const int32_t st = phantom_add_row(s.ctx);
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
  }
  return st < 0 ? st : 0;
}

void choose_template(builder& s) {
  const proc_context* ctx = s.ctx;
  const bool per_lim = ctx->criteria.pintervals == 3 || ctx->criteria.pintervals == 5;
  const char* part = "";
  bool lim = per_lim;
  // The combined failure-mode plot has its own template part and never takes the "PerLim" one,
  // whatever the interval setting.
  if (ctx->layout == LAYOUT_ALL_DATA && combined(ctx)) {
    part = "FM";
    lim = false;
  } else if (ctx->layout != LAYOUT_ALL_DATA && !ctx->flags.overlay) {
    part = ctx->layout == LAYOUT_ONE_VARIABLE ? "OneClass" : "TwoClass";
  }
  // One variable without overlay, with pintervals 3 and rotation, ends in
  // "ProbabilityPlotOneClassPerLimRotate". An overlay has no class part, as its groups share one
  // plot. The longest name is 59 characters, within the 96 of the buffer.
  std::snprintf(s.template_buffer, sizeof s.template_buffer, "JX.Durvomatics.Graphics.ProbabilityPlot%s%s%s", part,
                lim ? "PerLim" : "", ctx->flags.rotate ? "Rotate" : "");
  s.template_name = s.template_buffer;
}

void make_texts(builder& s) {
  proc_context* ctx = s.ctx;
  graph_texts& v = s.v;
  const plot_flags& f = ctx->flags;
  // The values on this axis are already on the probability scale, so the axis itself stays linear;
  // only the lifetime axis can be logarithmic.
  v.y_type = host_text_from_chars("linear", -1);
  v.x_type = host_text_from_chars(ctx->log_natural || ctx->log_base10 ? "log" : "linear", -1);
  v.grid = host_text_from_chars(f.grid ? "AUTO_ON" : "OFF", -1);
  v.ml_grid = host_text_from_chars(f.minor_log_grid ? "ON" : "OFF", -1);
  v.shrink = host_text_from_chars(ctx->panels.rows == 1 ? "FALSE" : "TRUE", -1);
  const host_variable_info& x = s.b->response;
  const int32_t name_length = trimmed_length(x.name, sizeof x.name);
  const int32_t label_length =
      x.label_length > 0 ? trimmed_length(x.label, x.label_length < int32_t(sizeof x.label) ? x.label_length : int32_t(sizeof x.label)) : 0;
  v.x_name = host_text_from_chars(x.name, name_length);
  // Interval data: both ends' variables name the lifetime; with a threshold
  // the axis holds the lifetimes less it. Both as on the device.
  char names[2 * sizeof x.name + 4];
  // The buffer holds two full names, the comma, the blank and the terminator, so nothing is cut
  // and n is the true length of the text.
  int n = std::snprintf(names, sizeof names, "%.*s", int(name_length), x.name);
  if (ctx->interval_form) {
    const host_variable_info& r = ctx->response_info[1];
    n = std::snprintf(names, sizeof names, "%.*s, %.*s", int(name_length), x.name,
                      int(trimmed_length(r.name, sizeof r.name)), r.name);
  }
  v.short_x_label = ctx->threshold_in_force ? host_text_from_message_fmt(510, 917, n, names)
                                            : host_text_from_chars(names, n);
  // The variable's label wins when it has one. The short label stays built from the names and the
  // threshold.
  v.x_label = label_length > 0 ? host_text_from_chars(x.label, label_length) : v.short_x_label;
  v.short_y_label = host_text_from_message(0, 40);
  v.y_label = v.short_y_label;
  // A label given in the statement replaces the long axis label only and is read up to 256 bytes.
  // The short one keeps the message text.
  const option_slot* p = statement_slot(ctx->current_statement, kSlotPaxisLabel);
  if (p != nullptr && p->given && p->list != nullptr) {
    const char* text = static_cast<const char*>(p->list);
    v.y_label = host_text_from_chars(text, static_cast<int32_t>(strnlen(text, 256)));
  }
  s.dist_length = trimmed_length(ctx->distribution_name, bounded_strlen(ctx->distribution_name, 16));
  v.dist_name = host_text_from_chars(ctx->distribution_name, s.dist_length);
  const bool no_line = statement_no_fit_line(ctx);
  // Without a fitted line the confidence curves get 1.0 as well. One value serves the whole graph,
  // so a single failed group must not decide it.
  v.trans_conf = f.no_confidence_curves || no_line ? 1.0 : 0.8;
  v.trans_fit = no_line ? 1.0 : 0.0;
  // The class texts with their own lengths: a blank-padded label is never
  // read past what it holds.
  const char* t1 = "";
  const char* t2 = "";
  int32_t l1 = 0, l2 = 0;
  if (ctx->layout != LAYOUT_ALL_DATA) group_title(ctx, 0, &t1, &l1);
  if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    group_title(ctx, 1, &t2, &l2);
    // Joins both titles with a blank, each limited by its own length.
    v.class_name = host_text_printf("%.*s %.*s", -1, int(l1), t1, int(l2), t2);
  } else {
    v.class_name = host_text_from_chars(t1, l1);
  }
}

// A failed group: the phantom output is closed and no graph is drawn.
int32_t abandon(builder& s, int32_t st) {
  phantom_end(s.ctx);
  // Only the read failure ends the step here; a failed row in layout_two_variables has already
  // done so before it calls this.
  if (st == 1020) host_end_step(1020, 0);
  return st;
}

int32_t end_phantom(builder& s) {
  const int32_t st = phantom_end(s.ctx);
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
  }
  return st;
}

int32_t layout_all_data(builder& s) {
  proc_context* ctx = s.ctx;
  begin_phantom(s);
  int32_t st = group_rows(s, &ctx->all_data, false);
  if (st != 0) return abandon(s, st);
  finish_values(s);
  // The phantom is closed before the inset is built and the graph rendered. Any nonzero status
  // from the close prevents the render.
  if ((st = end_phantom(s)) != 0) return st;
  if (ctx->flags.inset) inset_variables(s, &ctx->all_data);
  const bool fm = combined(ctx);
  const host_text label = dist_message(s, fm ? 591 : 491);
  return render(s, render_kind::single, fm ? "ProbabilityPlotFM" : "ProbabilityPlot", label, label, 0);
}

int32_t grouped_output(builder& s, group_record* first, int32_t groups, render_kind overlay_kind) {
  proc_context* ctx = s.ctx;
  int32_t st = 0;
  if (ctx->flags.inset) {
    // inset_variables does not set the group's fit itself, and the context still holds that of the
    // last group plotted.
    take_group(ctx, first);
    inset_variables(s, first);
    if ((st = define_inset_phantom(s)) != 0) return st;
    if (ctx->layout == LAYOUT_ONE_VARIABLE) {
      for (group_record* g = ctx->group_list; g != nullptr && st == 0; g = next_group(g)) st = add_inset_row(s, g);
    } else {
      // Walks every cell, empty ones included, to match the rows layout_two_variables writes for
      // them in the data phantom.
      for (int32_t i = 0; i < ctx->matrix_rows * ctx->matrix_columns && st == 0; ++i)
        st = add_inset_row(s, ctx->group_matrix[i]);
    }
    // Closes the inset phantom even after a failed row; the row's status is the one kept.
    const int32_t e = end_phantom(s);
    if (st == 0) st = e;
    if (st != 0) return st;
  }
  if (ctx->flags.overlay) {
    const host_text label = dist_message(s, 491);
    return render(s, overlay_kind, "ProbabilityPlot", label, label, 0);
  }
  return render_pages(s, groups);
}

int32_t layout_one_variable(builder& s) {
  proc_context* ctx = s.ctx;
  prob_phantom_buffers* b = s.b;
  begin_phantom(s);
  int32_t st = 0, groups = 0;
  for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g), ++groups) {
    // The level texts must be in the buffers before group_rows writes any row. Both are set for
    // each group, as a combined plot overwrites the overlay text.
    put_level(b->group, b->group_size, g->formatted_value, g->label_length);
    put_level(b->overlay_group, b->overlay_size, g->formatted_value, g->label_length);
    if ((st = group_rows(s, g, true)) != 0) return abandon(s, st);
  }
  finish_values(s);
  if ((st = end_phantom(s)) != 0) return st;
  return grouped_output(s, ctx->group_list, groups, render_kind::overlay_one);
}

int32_t layout_two_variables(builder& s) {
  proc_context* ctx = s.ctx;
  prob_phantom_buffers* b = s.b;
  begin_phantom(s);
  int32_t st = 0;
  group_record* first = nullptr;
  for (int32_t r = 0; r < ctx->matrix_rows; ++r)
    for (int32_t c = 0; c < ctx->matrix_columns; ++c) {
      // Set before the cell is tested, so that the row of an empty cell also carries its two
      // levels.
      put_cell_levels(ctx, b, r, c);
      group_record* g = ctx->group_matrix[r * ctx->matrix_columns + c];
      if (g != nullptr) {
        if (first == nullptr) first = g;
        if ((st = group_rows(s, g, true)) != 0) return abandon(s, st);
        continue;
      }
      // An empty cell still has its panel.
      clear_probability_curve_buffers(b);
      // The empty cell writes one row whose plotted values are all missing, and does not advance
      // the group index.
      b->plabel = b->pupper = b->plower = b->censor = host_missing_value();
      b->xref = b->yref = host_missing_value();
      if ((st = phantom_add_row(ctx)) < 0) {
        host_log_status(nullptr, st);
        host_end_step(st, 0);
        return abandon(s, st);
      }
    }
  finish_values(s);
  if ((st = end_phantom(s)) != 0) return st;
  // The inset labels come from the first cell with data.
  return grouped_output(s, first, ctx->matrix_rows * ctx->matrix_columns, render_kind::overlay_two);
}

}  // namespace

int32_t define_probability_phantom_columns(proc_context* ctx, prob_phantom_buffers* b) {
  builder s{};
  // A builder with only these two members set is enough, since define_columns and its helpers use
  // nothing else of it.
  s.ctx = ctx;
  s.b = b;
  return define_columns(s);
}

int32_t build_probability_template_graphs(proc_context* ctx) {
  auto* b = static_cast<prob_phantom_buffers*>(pool_allocate(ctx->statement_pool, sizeof(prob_phantom_buffers), 0x3006));
  if (b == nullptr) {
    host_report_no_memory(sizeof(prob_phantom_buffers));
    return 1016;
  }
  std::memset(b, 0, sizeof *b);
  // Zero is a value that would be plotted, so after the clearing above the plotted columns are set
  // to missing and the texts to blanks.
  clear_probability_curve_buffers(b);
  const double m = host_missing_value();
  b->plabel = b->pyval = b->pupper = b->plower = b->freq = b->censor = m;
  b->xref = b->yref = m;
  blank(b->xref_label, sizeof b->xref_label);
  blank(b->yref_label, sizeof b->yref_label);
  // Must come before the columns are defined: they are bound to the group buffers set up here and
  // limited by their sizes.
  if (make_group_texts(ctx, b) != 0)
    return 1016;
  // make_texts takes the axis names from this copy and define_columns passes it on as a
  // descriptor, so it is filled before both.
  b->response = ctx->response_info[0];

  builder s{};
  s.ctx = ctx;
  s.b = b;
  ctx->driver.last_group = 0;
  make_texts(s);
  choose_template(s);
  note_annotate_not_drawn(ctx->annotate_given);
  note_options_not_followed(ctx, TEMPLATE_PROBPLOT, ctx->flags.cenbin, ctx->flags.ccenbin);
  const censor_marks_for_bins marks(ctx->flags.censored_marks_plotted, ctx->flags.cenbin);
  // The inset variables are allocated from this pool, so one is made when the context has none.
  if (ctx->analysis_pool == nullptr && fresh_analysis_pool(ctx) != 0) return 1016;
  int32_t st = define_probability_phantom_columns(ctx, b);
  // Negative host statuses leave as 1 and positive codes such as 1020 unchanged, so callers never
  // see a negative value.
  if (st != 0) return st < 0 ? 1 : st;
  switch (ctx->layout) {
    case LAYOUT_ONE_VARIABLE: st = layout_one_variable(s); break;
    case LAYOUT_TWO_VARIABLES: st = layout_two_variables(s); break;
    default: st = layout_all_data(s); break;
  }
  return st < 0 ? 1 : st;
}
