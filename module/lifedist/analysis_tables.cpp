/*
 * Defines the output tables of one distribution analysis, choosing tables, columns and titles from
 * the fit method, the response form and the option flags. Every table passes through a
 * table_builder in the same order: create it, add columns, set the title texts, end the columns.
 * Columns are bound to addresses in the context, so code that writes rows later fills those
 * buffers and then adds a row. The group label buffer must therefore exist before the first table
 * is built. The table objects are kept in the slots of the analysis state, which
 * retitle_for_wald_limits uses to change titles afterwards.
 */
#include "lifedist/analysis_tables.h"

#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "util/text.h"

namespace {

using hostabi::OUT_COL_CHARS;
using hostabi::OUT_COL_DOUBLE;
using hostabi::OUT_COL_I32;
using hostabi::OUT_COL_TEXT;

// The mode setting counts only together with failure-mode variables; without them no Mode column
// is bound to the mode buffer.
bool fmode_combine(const proc_context* ctx) {
  return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE;
}

// Works on blank-padded fields that may fill their whole width without a terminator: strnlen
// bounds the scan, then trailing blanks are dropped. "AB  " in width 4 gives 2, an all-blank field
// gives 0.
int32_t trimmed(const char* chars, int32_t width) {
  int32_t n = static_cast<int32_t>(strnlen(chars, static_cast<size_t>(width)));
  while (n > 0 && chars[n - 1] == ' ') --n;
  return n;
}

host_text distribution_text(const proc_context* ctx, uint32_t number) {
  return host_text_from_message_fmt(510, number, trimmed(ctx->distribution_name, kParameterLabelWidth),
                                    ctx->distribution_name);
}

// An alpha of 0.05 gives 95.
double confidence_percent(const proc_context* ctx) { return 100 * (1 - ctx->alpha); }

// A table without limit columns claims none in its title. A Weibayes fit's
// scale is the lower confidence bound of the Weibull scale at the WEIBAYES
// confidence, and its percentiles and survival probabilities follow from it:
// the title says so (510/9500 to 510/9502).
int32_t limit_titles(const proc_context* ctx, bool intervals, bool lr, uint32_t weibayes_message,
                     const char** names, host_text* values, int32_t n) {
  // Appends from index n and returns the new count. Limits add two entries and a Weibayes fit one,
  // so the caller's arrays need two free places beyond n.
  if (intervals) {
    names[n] = "title2";
    values[n++] = host_text_from_message(0, lr ? 245 : 246);
    names[n] = "title3";
    values[n++] = host_text_from_message_fmt(510, 244, confidence_percent(ctx));
  } else if (ctx->fit_method_code == FIT_WEIBAYES) {
    names[n] = "title2";
    // weibayes_confidence is already a confidence, unlike alpha, so 0.9 is passed as 90 without
    // taking a complement.
    values[n++] = host_text_from_message_fmt(510, weibayes_message, 100 * ctx->weibayes_confidence);
  }
  return n;
}

// One table under construction; after a failing call the rest is skipped
// (the step has ended).
struct table_builder {
  proc_context* ctx;
  output_object* table = nullptr;
  // Once set it stays set: later calls on this builder do nothing and end() returns false.
  bool failed = false;

  table_builder(proc_context* c, analysis_table slot, const char* name, host_text label) : ctx(c) {
    // Creation counts as successful only with a non-negative status and a non-null object. The
    // slot receives the object here, before any column is added.
    failed = output_create_table(ctx->output_manager, name, label, &table) < 0 || table == nullptr;
    ctx->analysis.tables[slot].object = failed ? nullptr : table;
    ctx->analysis.tables[slot].handle = nullptr;
  }
  // The address is handed over, not a value, so the buffer has to outlive the writing of rows.
  // That is why callers pass fields of the context and never locals.
  void column(int32_t type, const char* name, void* buffer, int32_t length = 0, const char* column_template = nullptr) {
    if (failed) return;
    output_column c{};
    c.type = type;
    c.name = name;
    c.length = length;
    c.column_template = column_template;
    c.buffer = buffer;
    failed = output_add_column(table, &c) < 0;
  }
  void f64(const char* name, double* buffer) { column(OUT_COL_DOUBLE, name, buffer); }
  void chars(const char* name, char* buffer, int32_t length) { column(OUT_COL_CHARS, name, buffer, length); }
  // A lower limit column that spans the Lower..Upper heading.
  void spanning(const char* name, double* buffer, const char* first, const char* last) {
    if (failed) return;
    output_column c{};
    c.type = OUT_COL_DOUBLE;
    c.name = name;
    c.buffer = buffer;
    // The two entries name the first and last columns under the shared heading. The caller still
    // has to add the last one itself, as Upper after Lower.
    c.dynamic_names[0] = "spans";
    c.dynamic_values[0] = host_text_from_chars(first, -1);
    c.dynamic_names[1] = "spane";
    c.dynamic_values[1] = host_text_from_chars(last, -1);
    failed = output_add_column(table, &c) < 0;
  }
  // Binds the pointer that group_label holds at this moment, so analysis_group_label must have run
  // before. The column width fits the buffer, which has at least two characters more than the
  // widest label.
  void group_and_label() {
    const int32_t width = analysis_group_width(ctx);
    if (width > 0) chars("Group", ctx->analysis.group_label, width);
    label();
  }
  void label() {
    if (ctx->statement_label_given) chars("Label", ctx->analysis.label, 8);
  }
  void mode() {
    if (fmode_combine(ctx)) chars("Mode", ctx->fmode.buffer, ctx->fmode.widest_length);
  }
  // An empty list is skipped without counting as a failure.
  void dynamics(int32_t n, const char* const* names, const host_text* values) {
    if (!failed && n > 0) failed = output_set_dynamics(table, n, names, values) < 0;
  }
  void history_attributes() {
    if (failed) return;
    out_args a;
    out_args_reset(&a);
    out_args_i32(&a, hostabi::OUT_A_ATTR_336, 0);
    out_args_i32(&a, hostabi::OUT_A_ATTR_333, 1);
    // output_check brings the result of this lower-level call to the same convention as the
    // others, negative for failure.
    failed = output_check(out_set_attributes(table, a.count, a.items)) < 0;
  }
  // Must come after all columns and titles. Since failures are remembered, this single result
  // covers the whole table, and callers need no check after each column.
  bool end() {
    if (!failed) failed = output_end_columns(table) < 0;
    return !failed;
  }
};

// The parameter columns of an iteration history, one per parameter, named by
// its label (at most 16 characters).
void parameter_columns(table_builder& t, const char* column_template) {
  proc_context* ctx = t.ctx;
  // Without a parameter count from the fit, two columns are made.
  const int32_t npar = ctx->fit.count > 0 ? ctx->fit.count : 2;
  for (int32_t k = 0; k < npar && k < kMaxFitParameters; ++k) {
    char name[kParameterLabelWidth + 1] = {};
    if (k < 2) std::memcpy(name, ctx->distribution.parameter_label[k], kParameterLabelWidth);
    // The array has one byte more than the label field, so this index is valid even for a label
    // that fills all its characters.
    name[trimmed(name, kParameterLabelWidth)] = '\0';
    // iteration_row holds the iteration number, the ridge value and the log likelihood in entries
    // 0 to 2. Parameters start at entry 3, so the second one is entry 4.
    t.column(OUT_COL_DOUBLE, name, &ctx->analysis.iteration_row[3 + k], 0, column_template);
  }
}

// Shares iteration_row with the IterParms table but leaves out the ridge entry. The Parameter
// column, read from row_label, tells apart the rows of different iterations' targets. title_group
// selects the message group from which title 207 is taken.
bool define_lr_history(proc_context* ctx, analysis_table slot, const char* name, uint32_t title_group) {
  dist_analysis_state& a = ctx->analysis;
  table_builder t(ctx, slot, name, host_text_from_message(0, 210));
  t.chars("Parameter", ctx->row_label, 17);
  t.f64("Iter", &a.iteration_row[0]);
  t.f64("Loglike", &a.iteration_row[2]);
  parameter_columns(t, "value");
  const char* names[] = {"Title"};
  const host_text values[] = {host_text_from_message(title_group, 207)};
  t.dynamics(1, names, values);
  t.group_and_label();
  t.history_attributes();
  return t.end();
}

}  // namespace

int32_t analysis_group_width(const proc_context* ctx) {
  const int32_t w = ctx->widest_group_label;
  // Ten is the least width, and two variables take one character more than the widest label. A
  // widest label of 12 gives 12 or 13; one of 9 gives 10 in both layouts.
  if (ctx->layout == LAYOUT_ONE_VARIABLE) return w > 10 ? w : 10;
  if (ctx->layout == LAYOUT_TWO_VARIABLES) return w + 1 > 10 ? w + 1 : 10;
  return 0;
}

char* analysis_group_label(proc_context* ctx) {
  dist_analysis_state& a = ctx->analysis;
  // An existing buffer is returned with its old size and text, so widest_group_label has to be
  // final before the first call of the statement.
  if (a.group_label != nullptr) return a.group_label;
  // At least 40 characters: a widest label of 45 gives 47, one of 12 gives 40.
  const int32_t size = ctx->widest_group_label + 2 > 40 ? ctx->widest_group_label + 2 : 40;
  a.group_label = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(size), 0x2004));
  if (a.group_label == nullptr) {
    host_report_no_memory(static_cast<uint64_t>(size));
    return nullptr;
  }
  a.group_label_size = size;
  // The field is padded with blanks and carries no terminator; readers must use its size.
  std::memset(a.group_label, ' ', static_cast<size_t>(size));
  return a.group_label;
}

void set_mode_label(proc_context* ctx, int32_t i) {
  fmode_settings& f = ctx->fmode;
  if (f.buffer == nullptr) return;
  // Blanking first keeps the end of a longer previous label from showing behind a shorter one. It
  // also yields the blank text for an index outside the modes. Each label length must not exceed
  // widest_length.
  std::memset(f.buffer, ' ', static_cast<size_t>(f.widest_length));
  if (i >= 0 && i < f.mode_count) std::memcpy(f.buffer, f.mode_texts[i], static_cast<size_t>(f.label_lengths[i]));
}

bool analysis_shows_intervals(const proc_context* ctx) {
  return ctx->fit_method_code == FIT_MLE || ctx->fit_method_code == FIT_MODEL;
}

// Call after define_analysis_tables, whose slots it reads. Only title2 is replaced, because the
// confidence percentage in title3 is the same for both kinds of limits. Tables that were not
// requested with likelihood-ratio limits already carry the Wald title.
void retitle_for_wald_limits(proc_context* ctx) {
  const char* names[] = {"title2"};
  const host_text wald[] = {host_text_from_message(0, 246)};
  const analysis_table_slot& parm = ctx->analysis.tables[TABLE_PARM_EST];
  const analysis_table_slot& pct = ctx->analysis.tables[TABLE_PCT_EST];
  if (ctx->flags.lrcl && parm.object != nullptr) output_set_dynamics(parm.object, 1, names, wald);
  if (ctx->flags.lrclper && pct.object != nullptr) output_set_dynamics(pct.object, 1, names, wald);
}

void define_analysis_tables(proc_context* ctx) {
  dist_analysis_state& a = ctx->analysis;
  // Clears what an earlier analysis left, so a table not defined this time has a null object and
  // is skipped when rows are written.
  for (analysis_table_slot& s : a.tables) s = analysis_table_slot{};
  if (ctx->output_manager == nullptr) return;
  const bool intervals = analysis_shows_intervals(ctx);
  const bool combine = fmode_combine(ctx);
  a.intervals_shown = intervals;
  a.fmode_combine = combine;
  a.has_groups = ctx->layout != LAYOUT_ALL_DATA;
  a.label_column = ctx->statement_label_given;
  std::memset(a.label, ' ', sizeof a.label);
  // The label is a blank-padded field: longer text is cut at the field's size and no terminator is
  // stored.
  if (ctx->statement_label != nullptr)
    std::memcpy(a.label, ctx->statement_label, strnlen(ctx->statement_label, sizeof a.label));
  // Has to precede every builder, since Group columns bind this pointer. Without the buffer all
  // slots stay null.
  if (analysis_group_label(ctx) == nullptr) return;
  // Needed although a new buffer is already blank: a reused one still holds the last group's text.
  std::memset(a.group_label, ' ', static_cast<size_t>(a.group_label_size));

  {
    table_builder t(ctx, TABLE_DATSUM, "Datsum", host_text_from_message(0, 225));
    // Wide enough for every description the summary can write, so that no
    // destination shows one cut short.
    // (The FMODE width already holds the failure-mode row's text.)
    int32_t width = ctx->fmode.variable_count > 0 ? 39 : 24;
    // Message 505 widens the column only for the two least-squares methods.
    const bool line = ctx->fit_method_code == FIT_LSYX || ctx->fit_method_code == FIT_LSXY;
    static const uint32_t kDescriptions[] = {227, 230, 231, 232, 233, 236, 505};
    for (uint32_t m : kDescriptions)
      if ((m != 505 || line) && message_text_length(510, m) > width) width = message_text_length(510, m);
    // Caps the column at 40: a longest text of 33 gives 33, one of 45 gives 40.
    t.chars("Description", ctx->row_label, width < 40 ? width : 40);
    t.f64("Value", &a.buf_argument);
    t.group_and_label();
    const char* names[] = {"title"};
    const host_text values[] = {host_text_from_message(0, 225)};
    t.dynamics(1, names, values);
    // A failure ends the definitions here. The slots of the tables further down remain null from
    // the reset at the top.
    if (!t.end()) return;
  }
  {
    table_builder t(ctx, TABLE_PARM_EST, "ParmEst", host_text_from_message(0, 237));
    const int32_t widest = ctx->distribution.widest_label;
    t.chars("Parameter", ctx->row_label, widest > 10 ? widest : 10);
    t.f64("Estimate", &a.buf_estimate);
    if (intervals) {
      t.f64("Stderr", &a.buf_stderr);
      t.spanning("Lower", &a.buf_lower, "Lower", "Upper");
      t.f64("Upper", &a.buf_upper);
    }
    t.mode();
    t.group_and_label();
    // Four places are the most this table can use: title0 for combined failure modes, title1, and
    // the two that limit_titles adds.
    const char* names[4];
    host_text values[4];
    int32_t n = 0;
    if (combine) {
      names[n] = "title0";
      values[n++] = host_text_from_message_fmt(510, 569);
    }
    names[n] = "title1";
    values[n++] = distribution_text(ctx, 290);
    n = limit_titles(ctx, intervals, ctx->flags.lrcl, 9500, names, values, n);
    t.dynamics(n, names, values);
    if (!t.end()) return;
  }
  {
    table_builder t(ctx, TABLE_PARM_OTHER, "ParmOther", host_text_from_message(0, 533));
    t.chars("Parameter", ctx->row_label, 20);
    // Shares row_label and buf_estimate with ParmEst, so a row must be added before the buffers
    // are filled for the other table.
    t.f64("Value", &a.buf_estimate);
    t.group_and_label();
    const char* names[] = {"title1"};
    const host_text values[] = {distribution_text(ctx, 527)};
    t.dynamics(1, names, values);
    if (!t.end()) return;
  }
  if (ctx->flags.fixed_under_mle) {
    table_builder t(ctx, TABLE_LAGRANGE, "Lagrange", host_text_from_message(0, 296));
    t.chars("Parameter", ctx->row_label, 11);
    t.f64("Chisq", &a.buf_estimate);
    // The p-value travels in the standard-error buffer, as this table has no standard error of its
    // own.
    t.f64("Pval", &a.buf_stderr);
    t.group_and_label();
    if (!t.end()) return;
  }
  if (ctx->flags.percentile_output) {
    table_builder t(ctx, TABLE_PCT_EST, "PctEst", host_text_from_message(0, 251));
    t.f64("Pct", &a.buf_argument);
    t.f64("Estimate", &a.buf_estimate);
    if (intervals) {
      t.f64("Stderr", &a.buf_stderr);
      t.spanning("Lower", &a.buf_lower, "Lower", "Upper");
      t.f64("Upper", &a.buf_upper);
    }
    t.group_and_label();
    const char* names[3] = {"title1"};
    host_text values[3] = {distribution_text(ctx, 512)};
    // title1 is already in place, so limit_titles appends from index 1. Its call is an argument,
    // so both arrays are complete before dynamics starts.
    t.dynamics(limit_titles(ctx, intervals, ctx->flags.lrclper, 9501, names, values, 1), names, values);
    if (!t.end()) return;
  }
  if (ctx->axes.survival_time_count > 0) {
    table_builder t(ctx, TABLE_SURV_EST, "SurvEst", host_text_from_message(0, 550));
    t.f64("Life", &a.buf_argument);
    t.f64("CDF", &a.buf_estimate);
    if (intervals) {
      t.f64("Clower", &a.buf_lower);
      t.f64("Cupper", &a.buf_upper);
    }
    t.f64("Durvom", &a.buf_survival);
    // A row shows limits for both the CDF and the survival probability, hence separate buffers for
    // the two pairs.
    if (intervals) {
      t.f64("Rlower", &a.buf_surv_lower);
      t.f64("Rupper", &a.buf_surv_upper);
    }
    t.group_and_label();
    const char* names[3];
    host_text values[3];
    int32_t n = 0;
    if (combine) {
      names[n] = "title0";
      values[n++] = host_text_from_message_fmt(510, 568);
    }
    names[n] = "title1";
    values[n++] = distribution_text(ctx, 518);
    // One title is enough here, as it does not distinguish likelihood-ratio from Wald limits;
    // limit_titles would add two.
    if (intervals) {
      names[n] = "title2";
      values[n++] = host_text_from_message_fmt(510, 517, confidence_percent(ctx));
    } else if (ctx->fit_method_code == FIT_WEIBAYES) {
      names[n] = "title2";
      values[n++] = host_text_from_message_fmt(510, 9502, 100 * ctx->weibayes_confidence);
    }
    t.dynamics(n, names, values);
    if (!t.end()) return;
  }
  if (ctx->flags.itprint) {
    table_builder t(ctx, TABLE_ITER_PARMS, "IterParms", host_text_from_message(0, 200));
    t.f64("Iter", &a.iteration_row[0]);
    t.f64("Ridge", &a.iteration_row[1]);
    t.f64("Loglike", &a.iteration_row[2]);
    parameter_columns(t, "Value");
    t.group_and_label();
    t.mode();
    const char* names[] = {"Title"};
    const host_text values[] = {host_text_from_message(0, 200)};
    t.dynamics(1, names, values);
    t.history_attributes();
    if (!t.end()) return;
    // The likelihood-ratio histories need the iteration option as well as their own flag, so they
    // are nested here.
    if (ctx->flags.lrcl && !define_lr_history(ctx, TABLE_ITER_LR_PARM, "IterLRparm", 0)) return;
    if (ctx->flags.lrclper && !define_lr_history(ctx, TABLE_ITER_LR_PER, "IterLRper", 510)) return;
  }
  if (ctx->flags.ppout) {
    const bool intervals_response = ctx->response_form == RESPONSE_INTERVAL || ctx->response_form == RESPONSE_READOUT;
    const bool single = ctx->response_form == RESPONSE_SINGLE || ctx->response_form == RESPONSE_CENSORED;
    const bool nelson_aalen =  // PPOS=NELSONAALEN
        ctx->plotting_position_code == 5;
    table_builder t(ctx, TABLE_PROBABILITY_ESTIMATES, "ProbabilityEstimates", host_text_from_message(0, 554));
    if (intervals_response) {
      t.f64("Lifelower", &a.buf_life_lower);
      t.f64("Lifeupper", &a.buf_life_upper);
    } else {
      // A single lifetime uses the buffer of the upper end, so the row writer must put it there
      // and not in buf_life_lower.
      t.f64("Lifetime", &a.buf_life_upper);
    }
    t.f64("Prob", &a.buf_estimate);
    // The same standard-error buffer appears under a name that depends on the plotting-position
    // method. Interval and readout data show it after the limits instead.
    if (single && nelson_aalen) {
      t.f64("stderr", &a.buf_stderr);
      t.f64("cumhaz", &a.buf_cumhaz);
      t.f64("cumhazsd", &a.buf_cumhaz_sd);
    } else if (single) {
      t.f64("KM", &a.buf_km);
      t.f64("SeKM", &a.buf_stderr);
    }
    t.spanning("Lower", &a.buf_lower, "Lower", "Upper");
    t.f64("Upper", &a.buf_upper);
    if (intervals_response) t.f64("Stderr", &a.buf_stderr);
    t.group_and_label();
    const char* names[] = {"title1", "title2", "title3"};
    const host_text values[] = {host_text_from_message(0, 402),
                                host_text_from_message_fmt(510, 560, confidence_percent(ctx)),
                                host_text_from_message_fmt(510, 559, confidence_percent(ctx))};
    t.dynamics(3, names, values);
    if (!t.end()) return;
  }
  if (ctx->response_form == RESPONSE_INTERVAL && ctx->flags.itprintem) {
    table_builder t(ctx, TABLE_TURNBULL_GRAD, "TurnbullGrad", host_text_from_message(0, 556));
    // The five columns read entries 0 to 4 of one array, in the order they are added.
    t.spanning("Left", &a.turnbull_grad_row[0], "Left", "Right");
    t.f64("Right", &a.turnbull_grad_row[1]);
    t.f64("Prob", &a.turnbull_grad_row[2]);
    t.f64("Grad", &a.turnbull_grad_row[3]);
    t.f64("Mult", &a.turnbull_grad_row[4]);
    t.group_and_label();
    const char* names[] = {"title1", "title2"};
    const host_text values[] = {host_text_from_message(0, 540), host_text_from_message(0, 539)};
    t.dynamics(2, names, values);
    if (!t.end()) return;
  }
  // Narrower than the test for limits: a MODEL fit shows limits but gets no convergence table.
  if (ctx->fit_method_code == FIT_MLE) {
    table_builder t(ctx, TABLE_CONVERGENCE_STATUS, "ConvergenceStatus", host_text_from_message(0, 700));
    t.column(OUT_COL_TEXT, "Reason", &a.buf_reason);
    // Bound to the context's own status, so a row shows the value current when it is written.
    t.column(OUT_COL_I32, "Status", &ctx->convergence_status);
    t.label();
    // Nothing follows that a failure would have to stop, so the result is not tested.
    t.end();
  }
}
