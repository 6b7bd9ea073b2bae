// The tables of a MODEL fit: the fit summary, the estimates of the location
// and scale models with their limits, the score statistics of fixed
// parameters and the covariance and correlation of the free ones.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "design/levels.h"
#include "frame/host/core.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "numerics/probability.h"
#include "numerics/packed_matrix.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

int32_t label_length(const char* label, int32_t limit) { return trimmed_length(label, limit); }

// The title text takes the label in slot 3 as an argument. Its length is passed ahead of it
// because the label is measured to at most 20 characters, not read to a terminator.
host_text distribution_title(const model_state* s, uint32_t message) {
  const int32_t n = label_length(s->parm_labels[3], 20);
  return host_text_from_message_fmt(510, message, n, s->parm_labels[3]);
}

// The two columns are bound to the locals description and value, so a row is written by filling
// both and then calling output_add_row. Both must stay in scope until the table ends. If the table
// cannot be created or begun, only this summary is left out.
void write_fit_summary(proc_context* ctx, const model_state* s) {
  char description[41];
  double value = 0;
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, "Modfitsum", host_text_from_message(0, 225), &table) < 0) return;
  // As wide as the longest description, so that none is cut.
  int32_t width = ctx->fmode.variable_count != 0 ? 39 : 24;
  // Lengths are capped at 40, the text room of description. A 33-character message widens a
  // starting width of 24 to 33; one of 45 gives 40.
  for (uint32_t msg : {227u, 230u, 231u, 233u, 232u, 229u, 110u, 236u}) {
    const int32_t len = message_text_length(510, msg);
    width = len > width ? (len > 40 ? 40 : len) : width;
  }
  output_column d{hostabi::OUT_COL_CHARS, "Description", nullptr, width, nullptr, {}, {}, description};
  output_column v{hostabi::OUT_COL_DOUBLE, "Value", nullptr, 0, nullptr, {}, {}, &value};
  output_add_column(table, &d);
  output_add_column(table, &v);
  const char* dyn[1] = {"title"};
  host_text title[1] = {host_text_from_message(0, 225)};
  output_set_dynamics(table, 1, dyn, title);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.datsum", &handle) < 0) return;
  const struct {
    uint32_t message;
    double value;
    bool written;
  } rows[] = {
      {227, static_cast<double>(s->obs_used), true},
      {230, s->failure_weight, true},
      {231, s->right_count, s->right_count != 0},
      {510, s->mode_censored_count, s->mode_censored_count != 0},
      {233, s->left_count, s->left_count != 0},
      {232, s->interval_count, s->interval_count != 0},
      {229, static_cast<double>(s->obs_skipped), s->obs_skipped != 0},
      {110, s->threshold, s->threshold_on != 0},
      {236, s->final_log_likelihood, true},
  };
  // Used observations, failure weight and log likelihood appear in every summary. The other counts
  // appear only when nonzero, and the threshold only when its switch is on.
  for (const auto& r : rows) {
    if (!r.written) continue;
    std::memset(description, ' ', 40);
    const int32_t n = host_format_message(description, 40, 510, r.message);
    // The column is blank padded, so the position just after the message is set back to a blank in
    // case formatting left a terminator there. Only the 41st byte ends the string.
    if (n >= 0 && n < 40) description[n] = ' ';
    description[40] = '\0';
    value = r.value;
    output_add_row(table);
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

// One estimate table over the effects of one model; extra rows after them.
struct estimate_row {
  // The name is borrowed and need not be terminated: name_length says how much of it counts. It
  // must stay valid until write_estimate_table returns.
  const char* name;
  int32_t name_length;
  // In column order: estimate, standard error, lower limit, upper limit.
  double values[4];
};

// The part of a level's formatted text that a table shows: without its
// leading and trailing blanks; an all-blank text shows nothing.
struct level_span {
  // Points into the level's own text, so it is not terminated at the end of the span; use it only
  // with length.
  const char* text;
  int32_t length;
};

// With a formatted width of 6, the text "  12  " gives start 2 and end 4, so two characters are
// shown. For an all-blank text start runs to the full width, end is not beyond it, and the length
// is 0.
level_span shown_level(const lev_class_var& cv, int32_t level) {
  const char* text = cv.level_texts[level];
  int32_t start = 0;
  while (start < cv.formatted_width && text[start] == ' ') ++start;
  const int32_t end = trimmed_length(text, cv.formatted_width);
  return {text + start, end > start ? end - start : 0};
}

// Works in two passes, because column widths must be declared before any row is written: the first
// measures names and level texts, the second fills the bound buffers row by row. `offset` is the
// position of this model's first parameter in the estimate arrays, 0 for the location model and
// the model column count for LOGSCALE.
void write_estimate_table(proc_context* ctx, model_state* s, const lev_model* m, int32_t offset, const char* name,
                          host_text label, host_text title1, const estimate_row* extra, int32_t extra_count) {
  const int32_t n = s->param_count;
  // Widths: the longest effect name (or extra row name), and per Level column
  // the longest level text shown at that member position.
  int32_t parm_length = 1, levels = 0;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    const int32_t len = static_cast<int32_t>(std::strlen(e.name));
    parm_length = len > parm_length ? len : parm_length;
    // The effect with the most CLASS members decides how many Level columns there are. Effects
    // without CLASS members add none, so a purely continuous model has no Level columns.
    levels = e.class_count > levels ? e.class_count : levels;
  }
  for (int32_t i = 0; i < extra_count; ++i) parm_length = extra[i].name_length > parm_length ? extra[i].name_length : parm_length;
  auto* widths = static_cast<int32_t*>(lev_allocate(ctx->statement_pool, sizeof(int32_t) * (levels + 1)));
  if (widths == nullptr) return;
  int32_t level_area = 0;
  for (int32_t t = 0; t < levels; ++t) {
    widths[t] = 1;
    for (int32_t k = 0; k < m->effect_count; ++k) {
      const lev_effect& e = m->effects[k];
      if (t >= e.class_count) continue;
      const lev_class_var& cv = m->class_vars[e.class_members[t]];
      for (int32_t r = 0; r < e.combination_count; ++r) {
        // Combinations are stored row by row, class_count entries to a row. With two members, row
        // 3 and position 1 read entry 3 * 2 + 1 = 7.
        const level_span span = shown_level(cv, e.combinations[r * e.class_count + t]);
        widths[t] = span.length > widths[t] ? span.length : widths[t];
      }
    }
    level_area += widths[t];
  }
  // One buffer holds the name field, a spare byte, then the Level fields side by side. With a name
  // width of 9 and level widths 3 and 5, the Level fields start at 10 and 13 and the buffer has 19
  // bytes.
  auto* parm = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(parm_length + level_area + 2)));
  // Each Level column needs a heading of its own, so each gets a separate 16-byte slot. That is
  // enough for "Level", ten digits and the terminator.
  auto* names = static_cast<char*>(lev_allocate(ctx->statement_pool, 16 * static_cast<uint64_t>(levels + 1)));
  if (parm == nullptr || names == nullptr) return;
  char* level_fields = parm + parm_length + 1;
  double values[4] = {0, 0, 0, 0};

  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, name, label, &table) < 0) return;
  output_column p{hostabi::OUT_COL_CHARS, "Parm", host_text_from_message(510, 279), parm_length, nullptr, {}, {}, parm};
  output_add_column(table, &p);
  // The offset moves on by the width of the current column before t advances; the other order
  // would add the next column's width and misplace the fields.
  for (int32_t t = 0, at = 0; t < levels; at += widths[t], ++t) {
    char* nm = names + 16 * t;
    std::snprintf(nm, 16, "Level%d", t + 1);
    output_column c{hostabi::OUT_COL_CHARS, nm, nullptr, widths[t], "Level", {}, {}, level_fields + at};
    output_add_column(table, &c);
  }
  const char* value_names[4] = {"Estimate", "Stderr", "Lower", "Upper"};
  for (int32_t i = 0; i < 4; ++i) {
    output_column c{hostabi::OUT_COL_DOUBLE, value_names[i], nullptr, 0, nullptr, {}, {}, &values[i]};
    if (i == 2) {
      c.dynamic_names[0] = "spans";
      c.dynamic_values[0] = host_text_from_chars("Lower", 5);
      c.dynamic_names[1] = "spane";
      c.dynamic_values[1] = host_text_from_chars("Upper", 5);
    }
    output_add_column(table, &c);
  }
  const char* dyn[3] = {"title1", "title2", "title3"};
  // The second title depends on whether the limits are likelihood ratio limits. The third shows
  // the confidence level in percent: an alpha of 0.05 gives 95.
  host_text titles[3] = {title1, host_text_from_message(0, s->lr_limits ? 245 : 246),
                         host_text_from_message_fmt(510, 244, (1 - s->alpha) * 100)};
  output_set_dynamics(table, 3, dyn, titles);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.modest", &handle) < 0) return;
  // x runs on through the parameters across effects and is not reset for each one. This relies on
  // the effects' columns lying one after another in effect order, the layout that first_column
  // describes elsewhere.
  int32_t x = offset;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    // An effect without CLASS members has a single parameter, hence one row.
    const int32_t rows = e.class_count > 0 ? e.combination_count : 1;
    for (int32_t r = 0; r < rows && x < n; ++r, ++x) {
      copy_blank_padded(e.name, static_cast<int32_t>(std::strlen(e.name)), parm, parm_length);
      // Cleared for each row, so that a shorter text or an effect with fewer members does not show
      // remains of the row before.
      std::memset(level_fields, ' ', static_cast<size_t>(level_area));
      for (int32_t t = 0, at = 0; t < e.class_count; at += widths[t], ++t) {
        const level_span span = shown_level(m->class_vars[e.class_members[t]], e.combinations[r * e.class_count + t]);
        std::memcpy(level_fields + at, span.text, static_cast<size_t>(span.length < widths[t] ? span.length : widths[t]));
      }
      values[0] = s->estimates[x];
      values[1] = s->std_errors[x];
      // Limits are stored in pairs: parameter 3 has its lower limit at 6 and its upper at 7.
      values[2] = s->limits[2 * x];
      values[3] = s->limits[2 * x + 1];
      output_add_row(table);
    }
  }
  std::memset(level_fields, ' ', static_cast<size_t>(level_area));
  for (int32_t i = 0; i < extra_count; ++i) {
    copy_blank_padded(extra[i].name, extra[i].name_length, parm, parm_length);
    std::memcpy(values, extra[i].values, sizeof values);
    output_add_row(table);
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

// Writes a row for each parameter held fixed, using the score statistic already in the fit state.
// The wider label column is used only when the LOGSCALE intercept is fixed, as its text is the
// longest allowed here.
void write_score_table(proc_context* ctx, const model_state* s) {
  char label[21];
  double chisq = 0, pval = 0;
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, "modlagr", host_text_from_message(0, 296), &table) < 0) return;
  const bool long_label = s->has_logscale && s->logscale_intercept_fixed;
  output_column c0{hostabi::OUT_COL_CHARS, "Parameter", nullptr, long_label ? 20 : 10, nullptr, {}, {}, label};
  output_column c1{hostabi::OUT_COL_DOUBLE, "Chisq", nullptr, 0, nullptr, {}, {}, &chisq};
  output_column c2{hostabi::OUT_COL_DOUBLE, "Pval", nullptr, 0, nullptr, {}, {}, &pval};
  output_add_column(table, &c0);
  output_add_column(table, &c1);
  output_add_column(table, &c2);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.lagr", &handle) < 0) return;
  const int32_t P = s->model_columns;
  // The shape follows the scale part. With 4 model columns it is at 5 after a single scale, or at
  // 7 when LOGSCALE has 3 columns in place of that scale.
  const int32_t shape_at = s->has_logscale ? P + s->logscale_columns : P + 1;
  const struct {
    bool written;
    uint32_t message;
    int32_t width;
    double statistic;
  } rows[] = {
      {s->intercept_fixed != 0, 297, 9, s->intercept_score},
      {!s->has_logscale && s->scale_fixed && s->model_extra_parms > 0,
       static_cast<uint32_t>(ctx->dist_code == 2 || ctx->dist_code == 4 ? 299 : 298), 9, s->scale_score},
      {s->shape_fixed && s->model_extra_parms > 1 && shape_at < s->param_count, 299, 9, s->shape_score},
      {long_label, 563, 19, s->logscale_intercept_score},
  };
  for (const auto& r : rows) {
    if (!r.written) continue;
    std::memset(label, ' ', 20);
    const int32_t n = host_format_message(label, r.width + 1, 510, r.message);
    if (n >= 0 && n <= 20) label[n] = ' ';
    label[20] = '\0';
    if (is_missing_value(r.statistic)) {
      chisq = pval = host_missing_value();
    } else {
      // The statistic is stored unsquared; its square is tested on one degree of freedom. A value
      // of 1.96 gives a chi-square of about 3.84 and a p-value of about 0.05.
      chisq = r.statistic * r.statistic;
      pval = chisq_upper_prob(chisq, 1);
    }
    output_add_row(table);
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

void write_matrix(proc_context* ctx, const model_state* s, const char* template_name, const char* name, double* values,
                  int32_t n, host_text* labels, int32_t decimals, uint32_t title, uint32_t label) {
  output_write_packed_matrix(ctx->output_manager, template_name, name, values, n, labels, decimals,
                             distribution_title(s, title), host_text_from_message(0, label));
}

}  // namespace

// The reported estimates are copied back before any table is written. The summary, estimate and
// score tables come next, and the matrices last because the function returns early when neither is
// requested.
void write_model_fit_tables(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t n = s->param_count, P = s->model_columns;
  // With one free parameter there is no matrix worth showing. The requests are cleared in the fit
  // state itself, so later readers of these flags see them off too.
  if (s->free_param_count == 1) s->covb = s->corrb = 0;
  // The profile searches moved the parameters: the statements after this one
  // read the reported estimates.
  std::memcpy(s->parameters, s->estimates, sizeof(double) * static_cast<size_t>(n));

  write_fit_summary(ctx, s);

  const double missing = host_missing_value();
  // Room for the most rows that can be added: the scale, its reciprocal for distribution code 2,
  // and the shape.
  estimate_row extra[3];
  int32_t extra_count = 0;
  const int32_t shape_at = s->has_logscale ? P + s->logscale_columns : P + 1;
  // A distribution parameter's row: its label's first 8 characters and its values.
  auto parameter_row = [&](const char* label, int32_t at) {
    estimate_row& r = extra[extra_count++];
    r.name = label;
    r.name_length = label_length(label, 8);
    const double v[4] = {s->estimates[at], s->std_errors[at], s->limits[2 * at], s->limits[2 * at + 1]};
    std::memcpy(r.values, v, sizeof v);
  };
  // With LOGSCALE there is no single scale at P, where that model's first column lies instead, so
  // its parameters go to a table of their own.
  if (!s->has_logscale && s->model_extra_parms > 0) parameter_row(s->parm_labels[1], P);
  char shape_label[17];
  if (ctx->dist_code == 2 && !s->has_logscale) {
    const double sigma = s->estimates[P], se = s->std_errors[P];
    const double lo = s->limits[2 * P], hi = s->limits[2 * P + 1];
    estimate_row& r = extra[extra_count++];
    // The row keeps a pointer to this text, so the buffer is declared at function level to outlive
    // the block.
    std::memset(shape_label, ' ', 16);
    const int32_t len = host_format_message(shape_label, 17, 510, 810);
    r.name = shape_label;
    r.name_length = len > 0 ? (len > 16 ? 16 : len) : 0;
    r.values[0] = sigma > 1.491668147e-154 ? 1 / sigma : missing;
    // The standard error of 1 / sigma is se / sigma squared, by the delta method: sigma 0.5 with
    // se 0.1 gives 2 and 0.4. The bounds on sigma keep its square from underflowing or
    // overflowing.
    r.values[1] = !is_missing_value(sigma) && !is_missing_value(se) && sigma > 1.491668147e-154 &&
                          sigma < 1.1579208923731618e77
                      ? se / (sigma * sigma)
                      : missing;
    // Taking reciprocals reverses the order, so the upper limit of sigma gives the lower limit
    // here: limits 0.4 and 0.8 become 1.25 and 2.5.
    r.values[2] = !is_missing_value(hi) && hi > 1.110223024625157e-16 ? 1 / hi : missing;
    r.values[3] = !is_missing_value(lo) && lo > 0 ? 1 / lo : missing;
  }
  if (s->model_extra_parms > 1 && shape_at < n) parameter_row(s->parm_labels[2], shape_at);
  write_estimate_table(ctx, s, s->model_context->model, 0, "Modprmest", host_text_from_message(0, 237),
                       distribution_title(s, 290), extra, extra_count);
  if (s->has_logscale)
    write_estimate_table(ctx, s, s->logscale_context->model, P, "Modscaleprmest", host_text_from_message(0, 561),
                         host_text_from_message(510, 561), nullptr, 0);
  if (s->score_table) write_score_table(ctx, s);

  if (!s->covb && !s->corrb) return;
  const int32_t f = s->free_param_count;
  auto* labels = static_cast<host_text*>(lev_allocate(ctx->by_group_pool, sizeof(host_text) * (f + 1)));
  // The lower triangle of f free parameters takes f * (f + 1) / 2 values, 6 for f = 3. The count
  // must equal the number of '1' marks in param_status, since the loops below fill both arrays by
  // those marks.
  auto* packed = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (f * (f + 1) / 2 + 1)));
  if (labels == nullptr || packed == nullptr) return;
  for (int32_t i = 0, k = 0; i < n; ++i)
    if (s->param_status[i] == '1') labels[k++] = host_text_printf("Prm%d", -1, i + 1);
  // Packs the rows and columns of the free parameters without gaps, in lower triangle order. With
  // parameter 2 of 3 fixed, the pairs (1,1), (3,1) and (3,3) go to positions 0, 1 and 2, under the
  // labels Prm1 and Prm3.
  auto fill = [&](bool correlation) {
    int32_t at = 0;
    for (int32_t l = 0; l < n; ++l) {
      if (s->param_status[l] != '1') continue;
      for (int32_t m = 0; m <= l; ++m) {
        if (s->param_status[m] != '1') continue;
        double v = s->covariance[packed_index(l, m)];
        const double d = s->std_errors[l] * s->std_errors[m];
        if (correlation && d > 0) v /= d;
        packed[at++] = v;
      }
    }
  };
  if (s->covb) {
    fill(false);
    write_matrix(ctx, s, "JX.Durvomatics.Covb", "Modcovmat", packed, f, labels, 5, 247, 552);
  }
  if (s->corrb) {
    // Reuses the covariance buffer, so the covariance table has to be written before this point.
    fill(true);
    write_matrix(ctx, s, "JX.Durvomatics.Corrb", "Modcormat", packed, f, labels, 4, 249, 553);
  }
}
