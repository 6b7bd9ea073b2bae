// The tables of the count-data analysis: the summary, the prediction, the
// tolerance sample size, and with a group variable the estimates and the
// predictions of every group with an overall row.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "lifedist/count_data.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "util/text.h"

namespace {

using namespace hostabi;

// Widths handed to the message formatter as buffer sizes, not the column widths shown: those are
// 30 for the summary and prediction tables and 25 for the tolerance table.
constexpr int32_t kDescriptionWidth = 40;
constexpr int32_t kToleranceDescriptionWidth = 60;

bool missing(double v) { return is_missing_value(v) != 0; }
// Replaces a value that tests as missing with host_missing_value(), so the cells show one uniform
// missing value.
double or_missing(double v) { return missing(v) ? host_missing_value() : v; }

// What the summary tables report: the counts given as options, the data
// without a group variable, or the totals of the BY group.
struct summary_source {
  // Events or count, and the exposure (Poisson) or trials (binomial) they are taken over.
  double x, n;
  // Borrowed from the context and possibly null; write_poisson_binomial_tables tests both before a
  // table is opened.
  const curve_point* estimate;
  const curve_point* prediction;
  // True for totals over groups: it picks other row texts and adds the chi-square rows and the
  // per-group tables.
  bool grouped;
};

summary_source source_of(const proc_context* ctx) {
  // Counts given as options take precedence over the layout, so this test has to come first.
  if (ctx->counts_from_options)
    return {ctx->counts.count, ctx->dist_code == kDistPoisson ? ctx->counts.exposure : ctx->counts.trials,
            ctx->pooled_estimate, ctx->pooled_prediction, false};
  if (ctx->layout == LAYOUT_ALL_DATA)
    return {ctx->all_data.count_events, ctx->all_data.count_exposure, ctx->all_data.count_estimate,
            ctx->all_data.count_prediction, false};
  return {ctx->sum_events, ctx->sum_trials, ctx->pooled_estimate, ctx->pooled_prediction, true};
}

// One open table: its object, output handle and the buffers its columns read.
struct table_writer {
  proc_context* ctx;
  output_object* table = nullptr;
  output_object* handle = nullptr;
  int32_t status = 0;
  // Stays false until create has stored a table, so after a failed creation the later helpers do
  // nothing and their callers need not test the steps in between.
  bool ok() const { return status >= 0 && table != nullptr; }
  // Keeps the first negative status; later failures do not replace it, and positive codes count as
  // success.
  void check(int32_t st) {
    if (status >= 0 && st < 0) status = st;
  }
};

void create(table_writer& w, const char* name, uint32_t label) {
  w.check(output_create_table(w.ctx->output_manager, name, host_text_from_message(0, label), &w.table));
}

// The column receives the address of the buffer, not a value: callers set the variable and then
// call add_row, so the buffer must outlive the table.
void add_column(table_writer& w, int32_t type, const char* name, int32_t length, void* buffer, bool spans = false) {
  if (!w.ok()) return;
  output_column c{};
  c.type = type;
  c.name = name;
  c.length = length;
  c.buffer = buffer;
  // Requested for the Lower column alone; its dynamics name both limit columns, so a column called
  // Upper has to be added as well.
  if (spans) {
    c.dynamic_names[0] = "spans";
    c.dynamic_values[0] = host_text_from_chars("Lower", -1);
    c.dynamic_names[1] = "spane";
    c.dynamic_values[1] = host_text_from_chars("Upper", -1);
  }
  w.check(output_add_column(w.table, &c));
}

// Ends the column definitions, so columns must be added before this call. The first n_dynamics
// names and values are passed on, and a failure at one step skips the steps after it.
void begin(table_writer& w, int32_t n_dynamics, const char* const* names, const host_text* values,
           const char* template_name) {
  if (!w.ok()) return;
  w.check(output_set_dynamics(w.table, n_dynamics, names, values));
  if (w.ok()) w.check(output_end_columns(w.table));
  if (w.ok()) w.check(output_begin_table(w.ctx->output_manager, w.table, template_name, &w.handle));
}

void add_row(table_writer& w) {
  if (w.ok()) w.check(output_add_row(w.table));
}

void finish(table_writer& w) {
  if (!w.ok()) return;
  w.check(output_end_rows(w.table, 0));
  if (w.ok()) w.check(output_end_table(w.ctx->output_manager, w.handle));
  // Reached only when the table was still good on entry; a table that failed earlier leaves the
  // context's previous handle in place.
  w.ctx->output_handle = w.handle;
}

// A two-column table of message descriptions and values.
struct description_table {
  // The columns hold the addresses of description and value inside this object, so it must stay
  // where it was constructed until done() has run.
  table_writer w;
  char description[kToleranceDescriptionWidth];
  double value = 0;
  int32_t width;

  description_table(proc_context* ctx, const char* name, uint32_t label, int32_t shown, int32_t buffer_width,
                    host_text title, const char* template_name)
      : w{ctx}, width(buffer_width) {
    create(w, name, label);
    add_column(w, OUT_COL_CHARS, "Description", shown, description);
    add_column(w, OUT_COL_DOUBLE, "Value", 0, &value);
    const char* names[1] = {"title1"};
    begin(w, 1, names, &title, template_name);
  }
  void row(uint32_t message, double v) {
    if (!w.ok()) return;
    // Text and value go into the registered buffers before add_row, which takes no values of its
    // own.
    host_format_message(description, width, 510, message);
    value = or_missing(v);
    add_row(w);
  }
  void done() { finish(w); }
};

// The sample size for a half-width d: g·e for a rate, g·e·(1 − e) for a proportion.
double tolerance_size(const proc_context* ctx, double g, double e) {
  // A missing factor, as for a half-width of 0, or a missing estimate gives a missing size.
  if (missing(e) || missing(g)) return host_missing_value();
  // With g = 384, a rate of 0.5 needs an exposure of 192 and a proportion of 0.5 needs 96 trials.
  return ctx->dist_code == kDistPoisson ? g * e : g * e * (1 - e);
}

void write_summary(proc_context* ctx, const summary_source& s) {
  const bool poisson = ctx->dist_code == kDistPoisson;
  // The title takes the distribution name with this explicit length, so trailing padding stays out
  // of it.
  const int32_t label_length = trimmed_length(ctx->distribution_name, kParameterLabelWidth);
  description_table t(ctx, "Pbsum", 335, 30, kDescriptionWidth,
                      host_text_from_message_fmt(510, 337, label_length, ctx->distribution_name),
                      "jx.durvomatics.pbsum");
  t.row(s.grouped ? (poisson ? 359 : 361) : (poisson ? 321 : 332), s.x);
  t.row(s.grouped ? (poisson ? 360 : 362) : (poisson ? 322 : 333), s.n);
  t.row(poisson ? 338 : 354, s.estimate->value);
  t.row(poisson ? 355 : 365, s.estimate->lower);
  t.row(poisson ? 356 : 366, s.estimate->upper);
  // The comparison needs groups, so it is left out for a single set of counts. Its degrees of
  // freedom are one less than child_count: 4 gives 3.
  if (s.grouped) {
    const double statistic = ctx->count_total;
    t.row(339, statistic);
    t.row(327, chisq_upper_prob(statistic, ctx->all_data.child_count - 1));
  }
  t.done();
}

void write_prediction(proc_context* ctx, const summary_source& s) {
  description_table t(ctx, "Pbpred", 374, 30, kDescriptionWidth, host_text_from_message(510, 374),
                      "jx.durvomatics.pbpred");
  t.row(ctx->dist_code == kDistPoisson ? 340 : 341, ctx->counts.predict);
  t.row(342, s.prediction->value);
  t.row(357, s.prediction->lower);
  t.row(358, s.prediction->upper);
  t.done();
}

// g is the squared ratio of normal quantile to half-width, computed by
// write_poisson_binomial_tables, which skips this table for a half-width of 0.
void write_tolerance(proc_context* ctx, const summary_source& s, double g) {
  const bool poisson = ctx->dist_code == kDistPoisson;
  description_table t(ctx, "Pbtol", 320, 25, kToleranceDescriptionWidth,
                      host_text_from_message(510, poisson ? 372 : 373), "jx.durvomatics.pbtol");
  t.row(343, ctx->counts.tolerance);
  t.row(poisson ? 344 : 345, tolerance_size(ctx, g, s.estimate->value));
  t.done();
}

// The group column of the per-group tables, as wide as the widest group
// label; its buffer (statement pool) holds the overall row's text too.
struct group_column {
  // Fallback storage when the pool has no room. text then points into this object, so the object
  // must not be copied.
  char none[kGroupValueWidth];
  char* text = none;
  int32_t width, size;
  explicit group_column(proc_context* ctx) : width(ctx->widest_group_label > 6 ? ctx->widest_group_label : 6) {
    // The column may be as narrow as 6, but the buffer has at least kGroupValueWidth characters
    // because set_overall formats its text at that width.
    size = width > kGroupValueWidth ? width : kGroupValueWidth;
    auto* t = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(size), 0x2004));
    if (t == nullptr) {
      host_report_no_memory(static_cast<uint64_t>(size));
      // Wider labels are cut from here on, since set limits its copy to size.
      width = size = kGroupValueWidth;
    } else {
      text = t;
    }
    std::memset(text, ' ', static_cast<size_t>(size));
  }
  void set(const group_record* g) {
    // Blank the buffer first, or a short label would keep the tail of the one before it: after
    // "Plant 12", "A" would read "Alant 12".
    std::memset(text, ' ', static_cast<size_t>(size));
    std::memcpy(text, g->formatted_value,
                static_cast<size_t>(utf8_cut_length(g->formatted_value, g->label_length, size)));
  }
  void set_overall() { host_format_message(text, kGroupValueWidth, 510, 329); }
};

void write_group_estimates(proc_context* ctx) {
  const bool poisson = ctx->dist_code == kDistPoisson;
  table_writer w{ctx};
  group_column group(ctx);
  // These are the column buffers: registered once below, then refilled before add_row is called.
  double x = 0, n = 0, e = 0, lower = 0, upper = 0, share = 0;
  create(w, "Pbest", 328);
  add_column(w, OUT_COL_CHARS, "Group", group.width, group.text);
  add_column(w, OUT_COL_DOUBLE, poisson ? "Count" : "Events", 0, &x);
  add_column(w, OUT_COL_DOUBLE, poisson ? "Exposure" : "Trials", 0, &n);
  add_column(w, OUT_COL_DOUBLE, poisson ? "Rate" : "Prop", 0, &e);
  add_column(w, OUT_COL_DOUBLE, "Lower", 0, &lower, true);
  add_column(w, OUT_COL_DOUBLE, "Upper", 0, &upper);
  add_column(w, OUT_COL_DOUBLE, "X2", 0, &share);
  const char* names[2] = {"title1", "title2"};
  // The second title carries the confidence level in percent: alpha 0.05 gives 95.
  const host_text values[2] = {host_text_from_message(0, 328),
                               host_text_from_message_fmt(510, 244, (1 - ctx->alpha) * 100)};
  begin(w, 2, names, values, "jx.durvomatics.pbest");
  for (group_record* g = ctx->group_list; g != nullptr && w.ok(); g = next_group(g)) {
    // A group without an estimate gets no row of its own; the overall row is built from the
    // context's sums and not from the rows written here.
    if (g->count_estimate == nullptr) continue;
    group.set(g);
    x = g->count_events;
    n = g->count_exposure;
    e = or_missing(g->count_estimate->value);
    lower = or_missing(g->count_estimate->lower);
    upper = or_missing(g->count_estimate->upper);
    // For count estimates std_err carries the group's chi-square share, so it must not be read as
    // a standard error here.
    share = or_missing(g->count_estimate->std_err);
    add_row(w);
  }
  group.set_overall();
  x = ctx->sum_events;
  n = ctx->sum_trials;
  // The overall estimate is computed afresh from the totals: 12 events over 400 give 0.03. Without
  // exposure or trials it is missing rather than a division by zero.
  e = n > 0 ? x / n : host_missing_value();
  count_confidence_limits(ctx->dist_code, x, n, ctx->alpha, &lower, &upper);
  // In the overall row the share column holds the whole statistic.
  share = or_missing(ctx->count_total);
  add_row(w);
  finish(w);
}

void write_group_predictions(proc_context* ctx, double g_factor) {
  const bool poisson = ctx->dist_code == kDistPoisson;
  const bool predict = ctx->counts.predict_given != 0;
  const bool tolerance = ctx->counts.tolerance_given != 0;
  const double mf = ctx->counts.predict;
  table_writer w{ctx};
  group_column group(ctx);
  double count = 0, lower = 0, upper = 0, size = 0;
  create(w, "Pbpredtol", 330);
  add_column(w, OUT_COL_CHARS, "Group", group.width, group.text);
  if (predict) {
    add_column(w, OUT_COL_DOUBLE, "Pcount", 0, &count);
    add_column(w, OUT_COL_DOUBLE, "Lower", 0, &lower, true);
    add_column(w, OUT_COL_DOUBLE, "Upper", 0, &upper);
  }
  if (tolerance) add_column(w, OUT_COL_DOUBLE, poisson ? "Texpo" : "Tsamp", 0, &size);
  const char* names[2] = {"title1", "title2"};
  const host_text values[2] = {host_text_from_message(0, 330),
                               predict ? host_text_from_message_fmt(510, 367, (1 - ctx->alpha) * 100) : nullptr};
  // values[1] is null when no prediction was asked for; passing a count of 1 then keeps it out of
  // the titles.
  begin(w, predict ? 2 : 1, names, values, "jx.durvomatics.pbpredtol");
  // Captures by reference because the columns read these very variables; a copy would leave the
  // rows unchanged.
  auto fill = [&](double e, const curve_point* p) {
    // The predicted count is the estimate times the future exposure or trials: 0.03 times 200 is
    // 6. A future size that is missing, zero or negative gives missing.
    count = !missing(mf) && mf > 0 && !missing(e) ? e * mf : host_missing_value();
    lower = or_missing(p->lower);
    upper = or_missing(p->upper);
    size = tolerance_size(ctx, g_factor, e);
    add_row(w);
  };
  for (group_record* g = ctx->group_list; g != nullptr && w.ok(); g = next_group(g)) {
    if (g->count_estimate == nullptr) continue;
    group.set(g);
    fill(g->count_estimate->value, g->count_prediction);
  }
  group.set_overall();
  // In the grouped case source_of returned these same two pointers, so the null test in
  // write_poisson_binomial_tables covers them.
  fill(ctx->pooled_estimate->value, ctx->pooled_prediction);
  finish(w);
}

}  // namespace

void write_poisson_binomial_tables(proc_context* ctx) {
  if (ctx->output_manager == nullptr) return;
  const summary_source s = source_of(ctx);
  // Nothing is written unless both are present, even when no prediction was requested.
  if (s.estimate == nullptr || s.prediction == nullptr) return;
  const count_options& c = ctx->counts;
  // A half-width of 0 needs an unbounded sample: its sizes are missing, never a division by zero.
  double g = 0;
  if (c.tolerance_given) {
    // About 1.96 for alpha 0.05; with a half-width of 0.1 the factor g becomes 19.6 squared, about
    // 384.
    const double z = normal_quantile(1 - ctx->alpha / 2);
    g = c.tolerance != 0 && !missing(c.tolerance) ? (z / c.tolerance) * (z / c.tolerance) : host_missing_value();
  }
  write_summary(ctx, s);
  if (c.predict_given) write_prediction(ctx, s);
  // A half-width of 0 drops this table, while the per-group table below keeps its size column with
  // missing values.
  if (c.tolerance_given && c.tolerance != 0) write_tolerance(ctx, s, g);
  if (s.grouped) {
    write_group_estimates(ctx);
    if (c.predict_given || c.tolerance_given) write_group_predictions(ctx, g);
  }
}
