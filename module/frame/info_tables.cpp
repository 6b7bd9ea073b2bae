// The two tables of every observation pass: what was analysed, and how many
// observations were read and used.
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/info_tables.h"
#include "frame/output_writer.h"
#include "frame/statement.h"
#include "util/text.h"

namespace {

// Writes two output tables for the current statement: a list of facts about the data set,
// variables, distribution and fit, and a table of observation counts. Optional facts are left out
// when the context or the statement does not supply them. The count table binds its columns to
// local buffers and refills two of them before each row. The counters and option fields on the
// context must be final before either writer runs, and both return without a table when the output
// object cannot be created.
constexpr int32_t kSlotResponse1 = 1;
constexpr int32_t kSlotResponse2 = 2;
constexpr int32_t kSlotGroups = 5;
constexpr int32_t kSlotLabel = 25;

// The pointers borrow the text of a host_variable_info, so that record must outlive this one. Use
// the lengths, which leave out trailing blanks, and do not rely on a terminator.
struct named_variable {
  bool present;
  const char* name;
  int32_t name_length;
  const char* label;
  int32_t label_length;
};

// An absent variable comes back with null pointers and zero lengths, and its info is not read.
named_variable describe(const host_variable_info& info, bool present) {
  named_variable v{};
  v.present = present;
  if (!present) return v;
  v.name = info.name;
  v.name_length = trimmed_length(info.name, sizeof info.name);
  // Keeps the label length within 0 to 256 before the text is scanned: -1 becomes 0 and 300
  // becomes 256.
  int32_t label_room = info.label_length < 0 ? 0 : (info.label_length > 256 ? 256 : info.label_length);
  v.label = info.label;
  v.label_length = trimmed_length(info.label, label_room);
  return v;
}

// Looks up only the first variable of the slot. False means either that the slot has no variables
// or that the host lookup returned a nonzero status.
bool slot_variable_info(const proc_context* ctx, const statement_node* node, int32_t id, host_variable_info* info) {
  const int32_t* vars = slot_variable_numbers(node, id);
  return vars != nullptr && host_get_variable_info(ctx->input_data_set, vars[0], info) == 0;
}

host_text message_text(uint32_t number) { return host_text_from_message(510, number); }

// When labels are on, a variable without one still gets a second line holding a single blank, so
// the rows keep the same shape.
void add_named(output_object* factoid, bool labels, uint32_t message, const named_variable& v) {
  output_add_factoid_text(factoid, message_text(message), host_text_from_chars(v.name, v.name_length));
  if (labels)
    output_add_factoid_second_line(factoid, v.label_length > 0 ? host_text_from_chars(v.label, v.label_length)
                                                               : host_text_from_chars(" ", 1),
                                   nullptr);
}

}  // namespace

void write_procedure_info_table(proc_context* ctx) {
  const statement_node* node = ctx->current_statement;
  host_variable_info r1{}, r2{};
  bool has1 = slot_variable_info(ctx, node, kSlotResponse1, &r1);
  bool binomial = ctx->dist_code == 10, poisson = ctx->dist_code == 9;
  // Slot 2 is looked up only for these cases. A censored response with censor_forced set skips it,
  // so no second response row appears even if the statement has one.
  bool listed2 = ctx->response_form == RESPONSE_INTERVAL || binomial ||
                 (ctx->response_form == RESPONSE_CENSORED && !ctx->censor_forced);
  bool has2 = listed2 && slot_variable_info(ctx, node, kSlotResponse2, &r2);
  named_variable resp1 = describe(r1, has1), resp2 = describe(r2, has2);
  named_variable freq = describe(ctx->freq_info, ctx->freq_count > 0);
  named_variable nenter = describe(ctx->nenter_info, ctx->nenter_count > 0);
  named_variable fmode = describe(ctx->fmode.variable, ctx->fmode.variable_count > 0);

  int32_t data_label_length = trimmed_length(ctx->data_set_label, ctx->data_set_label_length);
  // One decision serves the whole table: a single nonblank label, on the data set or any listed
  // variable, selects the label template and gives all of these rows a second line.
  bool labels = data_label_length > 0;
  for (const named_variable* v : {&resp1, &resp2, &freq, &nenter, &fmode})
    if (v->present && v->label_length > 0) labels = true;

  output_object* factoid = nullptr;
  if (output_create_factoid(ctx->output_manager, labels ? "jx.durvomatics.infolabel" : "jx.durvomatics.info",
                            &factoid) < 0)
    return;
  const option_slot* groups = statement_slot(node, kSlotGroups);
  bool grouped = groups != nullptr && groups->given && groups->value.count > 0;
  output_set_factoid_title(factoid, "durinfo", message_text(grouped ? 235 : 215));

  output_add_factoid_text(factoid, message_text(257), host_text_from_chars(ctx->data_set_name, ctx->data_set_name_length));
  if (labels)
    output_add_factoid_second_line(factoid,
                                   data_label_length > 0 ? host_text_from_chars(ctx->data_set_label, data_label_length)
                                                         : host_text_from_chars(" ", 1),
                                   nullptr);
  const option_slot* label = statement_slot(node, kSlotLabel);
  // The label is a fixed field of 8 characters, and one that is all blanks adds no row.
  if (label != nullptr && label->given && !all_bytes_equal(' ', label->value.name, 8))
    output_add_factoid_text(factoid, message_text(564), host_text_from_chars(label->value.name, 8));
  if (resp1.present) add_named(factoid, labels, binomial ? 535 : (poisson ? 537 : 218), resp1);
  // Binomial is tested first, so it wins over the interval form. Both ends of an interval
  // otherwise share message 218, and a censoring variable gets 219.
  if (resp2.present) add_named(factoid, labels, binomial ? 536 : (ctx->response_form == RESPONSE_INTERVAL ? 218 : 219), resp2);
  if (freq.present) add_named(factoid, labels, 220, freq);
  if (nenter.present) add_named(factoid, labels, 221, nenter);
  if (fmode.present) add_named(factoid, labels, 259, fmode);

  // Fields an option reader has not filled hold NULs, not blanks.
  int32_t dist_length = trimmed_length(ctx->distribution_name,
                                       static_cast<int32_t>(strnlen(ctx->distribution_name, sizeof ctx->distribution_name)));
  // Codes 1 and 11 set the name inside a message of their own; the others show it as it is. The
  // length goes along because a name that fills its field has no terminator.
  host_text dist = ctx->dist_code == 1    ? host_text_from_message_fmt(510, 213, dist_length, ctx->distribution_name)
                   : ctx->dist_code == 11 ? host_text_from_message_fmt(510, 214, dist_length, ctx->distribution_name)
                                          : host_text_from_chars(ctx->distribution_name, dist_length);
  output_add_factoid_text(factoid, message_text(216), dist);
  if (ctx->threshold_in_force) output_add_factoid_double(factoid, message_text(284), ctx->threshold);
  // Code 5 gets no method row, yet it is among the codes that get the confidence row below.
  if (ctx->fit_method_code != 5)
    output_add_factoid_text(factoid, message_text(217),
                            host_text_from_chars(ctx->fit_method_name,
                                                 trimmed_length(ctx->fit_method_name,
                                                                static_cast<int32_t>(strnlen(
                                                                    ctx->fit_method_name, sizeof ctx->fit_method_name)))));
  int32_t fit = ctx->fit_method_code;
  if (fit == 1 || fit == 5 || fit == 6) {
    // Code 6 holds its confidence directly, so 0.9 gives 90; the others derive it from alpha, so
    // 0.05 gives 95.
    double percent = fit == 6 ? ctx->weibayes_confidence * 100 : (1 - ctx->alpha) * 100;
    output_add_factoid_text(factoid, message_text(288), host_text_from_message_fmt(510, 212, percent));
  }
  output_add_factoid_i32(factoid, message_text(227), static_cast<int32_t>(ctx->observations_used));
  if (ctx->observations_skipped != 0)
    output_add_factoid_i32(factoid, message_text(229), static_cast<int32_t>(ctx->observations_skipped));
  output_end_factoid(factoid);
}

void write_nobs_rows(proc_context* ctx, const nobs_table& t) {
  // This flag decides both which texts are measured and how many rows are written, so the two must
  // stay in step.
  const bool freq = ctx->freq_count > 0;
  int32_t width = 0;
  for (uint32_t m : {611u, 612u, 613u, 614u}) {
    // Texts 613 and 614 belong to the frequency rows; without a FREQ variable they must not widen
    // the label column.
    if (m > 612 && !freq) break;
    int32_t n = message_text_length(510, m);
    if (n > width) width = n;
  }
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, t.name, message_text(615), &table) < 0) return;
  // Only the caller's remember flag lets this table replace the one kept on the context.
  if (t.remember) ctx->data_object = table;

  // The columns below hold the addresses of these locals, so they must stay in scope until the
  // rows are ended.
  host_text label_value = nullptr;
  double n = 0, missing = host_missing_value();
  double values[4];
  // These four values are the same on every row; only the label and N change.
  for (int i = 0; i < 4; ++i) values[i] = t.columns != nullptr ? t.columns[i] : missing;
  char statement_label[8];
  if (t.statement_label != nullptr) std::memcpy(statement_label, t.statement_label, 8);

  output_column label_column{};
  label_column.type = hostabi::OUT_COL_TEXT;
  label_column.name = "Label";
  label_column.dynamic_names[0] = "LabelWidth";
  // The width is passed as text: a longest label of 27 gives "27".
  label_column.dynamic_values[0] = host_text_printf("%d", -1, width);
  label_column.buffer = &label_value;
  output_add_column(table, &label_column);
  struct {
    const char* name;
    double* buffer;
  } numbers[] = {{"N", &n}, {"NObsRead", &values[0]}, {"NObsUsed", &values[1]}, {"SumFreqsRead", &values[2]},
                 {"SumFreqsUsed", &values[3]}};
  for (const auto& c : numbers) {
    output_column col{};
    col.type = hostabi::OUT_COL_DOUBLE;
    col.name = c.name;
    col.buffer = c.buffer;
    output_add_column(table, &col);
  }
  // The column exists only when a label pointer was passed, and exactly 8 bytes were copied from
  // it.
  if (t.statement_label != nullptr) {
    output_column col{};
    col.type = hostabi::OUT_COL_CHARS;
    col.name = "StmtLabel";
    col.length = 8;
    col.buffer = statement_label;
    output_add_column(table, &col);
  }
  // The columns must be complete here, before the table is begun and rows are added.
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "JX.Durvomatics.NObs", &handle) < 0) return;
  if (t.remember) ctx->output_handle = handle;

  // Row i pairs message 611 + i with counts[i]: i = 2 gives message 613 and the frequencies read.
  for (int i = 0; i < (freq ? 4 : 2); ++i) {
    label_value = message_text(611 + static_cast<uint32_t>(i));
    n = t.counts[i];
    output_add_row(table);
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

void write_nobs_table(proc_context* ctx) {
  char statement_label[8];
  // Filling with blanks first lets a statement without a label show an empty value instead of
  // stray bytes.
  std::memset(statement_label, ' ', sizeof statement_label);
  const option_slot* label = statement_slot(ctx->current_statement, kSlotLabel);
  if (label != nullptr && label->given) std::memcpy(statement_label, label->value.name, 8);
  const double counts[4] = {ctx->observations_read, ctx->observations_used, ctx->frequency_read, ctx->frequency_used};
  // The same four counts serve as row values and as the constant columns. The label column depends
  // on the context's flag, not on whether this statement has a label.
  nobs_table t{"NObs", {counts[0], counts[1], counts[2], counts[3]}, counts,
               ctx->statement_label_given ? statement_label : nullptr, true};
  write_nobs_rows(ctx, t);
}
