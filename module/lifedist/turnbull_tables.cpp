// The EM history and convergence-status tables of the Turnbull estimate.
#include "lifedist/turnbull_tables.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "lifedist/turnbull.h"
#include "util/text.h"

namespace {

// The estimate's 80-byte work record: the open history table.
struct turnbull_work_record {
  // Null unless a history table is open. The row and end functions test this one pointer, so it is
  // set only once the table has begun.
  output_object* history;
  output_object* history_handle;
  char* group_label;  // statement pool, as wide as the label shown
  char statement_label[8];
  int32_t rows_added;
  int32_t reserved[3];
};
// The record is laid over the memory at ctx->turnbull_work and cleared with its own sizeof, so
// growing it past 80 bytes would write beyond that area.
static_assert(sizeof(turnbull_work_record) <= 80);

turnbull_work_record* work_of(proc_context* ctx) { return static_cast<turnbull_work_record*>(ctx->turnbull_work); }

bool has_groups(const proc_context* ctx) { return ctx->layout != LAYOUT_ALL_DATA; }

// The group's label as the driver set it for the estimate: a cell of two
// group variables reads as both its values, as in the tables of its fit.
int32_t group_label(const proc_context* ctx, const char** text) {
  const dist_analysis_state& a = ctx->analysis;
  *text = a.group_label != nullptr ? a.group_label : "";
  return a.group_label != nullptr && a.group_label_length > 0 ? a.group_label_length : 0;
}

// Turns an interval end from the scale of the fit back to the data's scale by undoing the log
// first and adding the threshold second. With log_base10 set and a threshold of 5, an end of 2
// becomes 100 and then 105; the reverse order would give 10 to the 7th.
double shown_end(const proc_context* ctx, double v, double missing) {
  // Open ends are caught before any transformation, because exp(-DBL_MAX) is 0 and would show as
  // an ordinary finite bound.
  if (v == -DBL_MAX || v == DBL_MAX) return missing;
  if (ctx->log_natural) v = std::exp(v);
  else if (ctx->log_base10) v = std::pow(10.0, v);
  if (ctx->threshold_in_force) v += ctx->threshold;
  return v;
}

// "Label": the statement label, blank-padded to 8 characters, when one is given.
void add_label_column(const proc_context* ctx, output_object* table, char* buffer) {
  if (ctx->statement_label == nullptr) return;
  std::memset(buffer, ' ', 8);
  // The count stops at 8, so a longer label is cut and a shorter one keeps the blanks set above:
  // "ABC" is followed by five. The buffer has no terminating null, and the column relies on its
  // length of 8.
  const size_t n = strnlen(ctx->statement_label, 8);
  std::memcpy(buffer, ctx->statement_label, n);
  output_column c{};
  c.type = hostabi::OUT_COL_CHARS;
  c.name = "Label";
  c.length = 8;
  // The column is tied to the caller's buffer, which must therefore outlive the table's last row.
  c.buffer = buffer;
  output_add_column(table, &c);
}

}  // namespace

void define_em_history_table(proc_context* ctx, group_record* g) {
  turnbull_work_record* w = work_of(ctx);
  if (w == nullptr || ctx->output_manager == nullptr) return;
  // Clearing comes before every later exit, so if the table can't be created the history pointer
  // is null and the row and end calls do nothing.
  std::memset(w, 0, sizeof *w);
  char name[32];
  if (has_groups(ctx))
    std::snprintf(name, sizeof name, "IterEM%d", ctx->group_counter);
  else
    std::snprintf(name, sizeof name, "IterEM");
  output_object* table = nullptr;
  const int32_t attributes[2][2] = {{hostabi::OUT_A_ATTR_336, 0}, {hostabi::OUT_A_ATTR_332, 1}};
  if (output_create_table_attributes(ctx->output_manager, name, host_text_from_message(0, 555), attributes, 2,
                                     &table) < 0 ||
      table == nullptr)
    return;
  output_column iter{};
  iter.type = hostabi::OUT_COL_I32;
  iter.name = "Iter";
  // Columns are bound to addresses, and adding a row passes no values. The EM loop must therefore
  // update the iteration, the log likelihood and the history array before it asks for a row.
  iter.buffer = &ctx->em_iteration;
  output_add_column(table, &iter);
  output_column like{};
  like.type = hostabi::OUT_COL_DOUBLE;
  like.name = "Loglike";
  like.buffer = &ctx->em_log_likelihood;
  output_add_column(table, &like);
  if (ctx->flags.printprobs) {
    const double missing = host_missing_value();
    const double* l = turnbull_array_of(g, TB_LEFT);
    const double* r = turnbull_array_of(g, TB_RIGHT);
    // During the EM this array carries the values to print, one per interval. The block must stay
    // in place while the table is open, since each column below points at its own element.
    double* hist = turnbull_array_of(g, TB_STDERR);
    for (int32_t j = 0; j < g->interval_count; ++j) {
      // An open end prints as missing values print: ".".
      char ends[2][32];
      const double end[2] = {shown_end(ctx, l[j], missing), shown_end(ctx, r[j], missing)};
      for (int k = 0; k < 2; ++k) {
        if (is_missing_value(end[k]))
          std::snprintf(ends[k], sizeof ends[k], ".");
        else
          std::snprintf(ends[k], sizeof ends[k], "%g", end[k]);
      }
      // Two ends of at most 31 characters, five of punctuation and the terminator need 68 bytes,
      // so 72 always holds the label.
      char label[72];
      std::snprintf(label, sizeof label, "/(%s, %s)", ends[0], ends[1]);
      output_column c{};
      c.type = hostabi::OUT_COL_DOUBLE;
      c.name = label;
      c.column_template = "value";
      c.buffer = hist + j;
      output_add_column(table, &c);
    }
  }
  if (has_groups(ctx)) {
    // The group's label, kept in the work record for every history row.
    const int32_t width = (ctx->widest_group_label > 10 ? ctx->widest_group_label : 10) +
                          (ctx->layout == LAYOUT_TWO_VARIABLES ? 1 : 0);
    const char* label = nullptr;
    const int32_t length = group_label(ctx, &label);
    // The width is at least 10, plus 1 for two group variables, and never less than the label, so
    // the copy below fits. A widest label of 6 with two variables gives 11; a current label of 14
    // would raise that to 14.
    const int32_t shown = width > length ? width : length;
    w->group_label = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(shown), 0x2004));
    if (w->group_label == nullptr) {
      host_report_no_memory(static_cast<uint64_t>(shown));
      // The history pointer is still null here, so the estimate can go on without history rows.
      return;
    }
    std::memset(w->group_label, ' ', static_cast<size_t>(shown));
    if (length > 0) std::memcpy(w->group_label, label, static_cast<size_t>(length));
    output_column c{};
    c.type = hostabi::OUT_COL_CHARS;
    c.name = "Group";
    c.length = shown;
    c.buffer = w->group_label;
    output_add_column(table, &c);
  }
  add_label_column(ctx, table, w->statement_label);
  const char* dyn_name = "Title";
  host_text dyn_value = host_text_from_message(0, 545);
  output_set_dynamics(table, 1, &dyn_name, &dyn_value);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "Jx.Durvomatics.Ithist", &handle) < 0) return;
  w->history = table;
  w->history_handle = handle;
}

void add_em_history_row(proc_context* ctx) {
  turnbull_work_record* w = work_of(ctx);
  if (w == nullptr || w->history == nullptr) return;
  output_add_row(w->history);
  ++w->rows_added;
}

void end_em_history_table(proc_context* ctx) {
  turnbull_work_record* w = work_of(ctx);
  if (w == nullptr || w->history == nullptr) return;
  output_end_rows(w->history, 0);
  output_end_table(ctx->output_manager, w->history_handle);
  // With the pointers cleared, a second call, or a late row, has no effect.
  w->history = w->history_handle = nullptr;
}

// Picks one outcome by priority: a negative multiplier outranks convergence, so it is reported
// even when converged is true. The outcome goes to the log first, and the one-row table follows
// only if there is an output manager.
void write_turnbull_status(proc_context* ctx, const group_record*, bool negative_multiplier, bool converged) {
  const bool groups = has_groups(ctx);
  const int32_t number = ctx->group_counter;
  const char* label = nullptr;
  const int32_t label_length = group_label(ctx, &label);
  host_text reason = nullptr;
  if (negative_multiplier) {
    host_log_message(510, 544);
    // The label travels with its length, which is 0 when the group has none.
    reason = groups ? host_text_from_message_fmt(510, 5440, number, label_length, label)
                    : host_text_from_message(510, 544);
  } else if (!converged && ctx->em_iteration < 1) {
    // This case has to precede the next one, which reports the counter less one: a counter of 0
    // would be shown there as -1 iterations.
    host_log_message(510, 822);
    reason = groups ? host_text_from_message_fmt(510, 8220, number, label_length, label)
                    : host_text_from_message(0, 822);
  } else if (!converged) {
    // The counter stands one above the number reported, so 51 is given as 50.
    host_log_message(510, 542, ctx->em_iteration - 1);
    reason = groups ? host_text_from_message_fmt(510, 821, ctx->em_iteration - 1, number, label_length, label)
                    : host_text_from_message_fmt(510, 820, ctx->em_iteration - 1);
  } else {
    host_log_message(510, 720);
    reason = groups ? host_text_from_message_fmt(510, 7100, number, label_length, label)
                    : host_text_from_message(0, 710);
  }
  if (ctx->output_manager == nullptr) return;
  char name[40];
  if (groups)
    std::snprintf(name, sizeof name, "TConvergenceStatus%d", number);
  else
    std::snprintf(name, sizeof name, "TConvergenceStatus");
  output_object* table = nullptr;
  const int32_t attributes[1][2] = {{hostabi::OUT_A_ATTR_333, 1}};
  if (output_create_table_attributes(ctx->output_manager, name, host_text_from_message(0, 750), attributes, 1,
                                     &table) < 0 ||
      table == nullptr)
    return;
  host_text reason_value = reason;
  // Status is read from the context and not derived from the two flags, so the caller must set
  // convergence_status before this call.
  int32_t status_value = ctx->convergence_status;
  output_column c1{};
  c1.type = hostabi::OUT_COL_TEXT;
  c1.name = "Reason";
  c1.buffer = &reason_value;
  output_add_column(table, &c1);
  output_column c2{};
  c2.type = hostabi::OUT_COL_I32;
  c2.name = "Status";
  c2.buffer = &status_value;
  output_add_column(table, &c2);
  // A local buffer is enough here, unlike in the history table, because the only row is written
  // and the table ended before the function returns.
  char label_buffer[8];
  add_label_column(ctx, table, label_buffer);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "JX.Durvomatics.ConvergenceStatus", &handle) < 0) return;
  output_add_row(table);
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

void put_turnbull_note(proc_context* ctx, uint32_t number) {
  if (ctx->output_manager == nullptr) return;
  output_put_note(ctx->output_manager, host_text_from_message(510, number));
}
