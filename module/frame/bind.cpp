// Binding the statements' variables to the context's value buffers.
#include <cstring>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/statement.h"

namespace {

// Statement slot numbers that the lookups below pass to the slot helpers. The fourth response sits
// at 123, outside the run of the other three, so response slots have to be listed one by one and
// can't be stepped through by adding 1.
constexpr int32_t kSlotResponse1 = 1;
constexpr int32_t kSlotResponse2 = 2;
constexpr int32_t kSlotResponse3 = 3;
constexpr int32_t kSlotMcfForm = 4;
constexpr int32_t kSlotGroups = 5;
constexpr int32_t kSlotFreq = 6;
constexpr int32_t kSlotNenter = 7;
constexpr int32_t kSlotUnitid = 10;
constexpr int32_t kSlotFmodeVariable = 11;
constexpr int32_t kSlotResponse4 = 123;
// Equals the length of the context's group_formatted, group_raw_char and group_raw_numeric arrays;
// raising it means widening those arrays too.
constexpr int32_t kMaxGroupVariables = 2;

int32_t count_of(const statement_node* node, int32_t id) { return slot_list_count(node, id); }

// Gives 0 when the slot has no variable list, so callers test count_of first and never bind that
// 0. Later variables of the list are ignored.
int32_t first_of(const statement_node* node, int32_t id) {
  const int32_t* vars = slot_variable_numbers(node, id);
  return vars != nullptr ? vars[0] : 0;
}

// A failed lookup counts as not numeric. The value then goes to the character buffer, for which
// bound_value_width falls back to kGroupValueWidth on the same failure.
bool is_numeric(proc_context* ctx, int32_t variable) {
  host_variable_info info{};
  return host_get_variable_info(ctx->input_data_set, variable, &info) == 0 && info.type == hostabi::kVarNumeric;
}

// A refused binding or finish would leave a buffer that no fetch fills: its
// status is logged and the statement fails.
int32_t checked(int32_t status) {
  if (status != 0) {
    host_log_status(nullptr, status);
    host_end_step(status, 0);
  }
  return status;
}

int32_t bind_var(host_view* view, int32_t variable, void* buffer, int32_t length, int32_t mode) {
  return checked(host_view_bind_var(view, variable, buffer, length, mode));
}

// Comes after the last binding of a view. Callers store the view in the context only once this
// succeeds, so a half-built view is never kept there.
int32_t finish_view(host_view* view) { return checked(host_view_finish(view)); }

// A formatted and a raw binding of one variable: a double when numeric, else
// its characters. Group values, unit ids and failure modes are bound whole,
// each at its own widths, into buffers wide enough for every statement's.
int32_t bind_formatted_and_raw(proc_context* ctx, host_view* view, int32_t variable, char* formatted, char* raw_char,
                               double* raw_numeric) {
  // Takes two columns of the view for one variable, which is why callers count such variables
  // twice when they create it.
  if (bind_var(view, variable, formatted, bound_value_width(ctx, variable, true), hostabi::kViewFormatted) != 0)
    return 1;
  // Just one of the two raw buffers is bound; the other is left untouched by fetches, so readers
  // must choose by the variable's type.
  if (is_numeric(ctx, variable)) return bind_var(view, variable, raw_numeric, 8, hostabi::kViewStored) != 0;
  return bind_var(view, variable, raw_char, bound_value_width(ctx, variable, false), hostabi::kViewStored) != 0;
}

// Reports the shortage itself; callers only pass the failure on.
void* step_allocate(int32_t bytes) {
  void* p = pool_allocate(g_module.host->pool, static_cast<uint64_t>(bytes), 0x3006);
  if (p == nullptr) host_report_no_memory(static_cast<uint64_t>(bytes));
  return p;
}

// The formatted and raw bindings of one variable into buffers of its own
// bound widths (step pool).
int32_t bind_with_buffers(proc_context* ctx, host_view* view, int32_t variable, char** formatted, char** raw_char,
                          double* raw_numeric, int32_t* width, int32_t* raw_width) {
  *width = bound_value_width(ctx, variable, true);
  *raw_width = bound_value_width(ctx, variable, false);
  *formatted = static_cast<char*>(step_allocate(*width));
  *raw_char = static_cast<char*>(step_allocate(*raw_width));
  // Both buffers are made even for a numeric variable, whose raw value goes to raw_numeric
  // instead.
  if (*formatted == nullptr || *raw_char == nullptr) return 1;
  return bind_formatted_and_raw(ctx, view, variable, *formatted, *raw_char, raw_numeric);
}

bool is_mcf_statement(const statement_node* node) {
  return keyword_begins(node, "MPLO") || keyword_begins(node, "MCF");
}

// The statements that read the data through views of their own.
bool is_analysis_statement(const statement_node* node) {
  // Decides which statements take a position in analysis_views and group_views. The width scan and
  // the binding loop both use it, so every statement that gets bound has had its group widths
  // measured.
  return keyword_begins(node, "PP") || keyword_begins(node, "PROB") || keyword_begins(node, "RPLO") ||
         keyword_begins(node, "RELATION") || keyword_begins(node, "ANALYZE") || is_mcf_statement(node);
}

// The group-value buffers, as wide as the widest value any analysis statement binds.
int32_t allocate_group_buffers(proc_context* ctx) {
  // Starting from the minimum width gives usable buffers even when no statement names a group
  // variable. All statements share them: if one binds its first group variable at 20 bytes and
  // another at 32, the buffer is 32.
  int32_t widths[2] = {kGroupValueWidth, kGroupValueWidth}, raw_widths[2] = {kGroupValueWidth, kGroupValueWidth};
  for (statement_node* node = ctx->proc_statement->next; node != nullptr; node = node->next) {
    if (!is_analysis_statement(node)) continue;
    const int32_t* vars = slot_variable_numbers(node, kSlotGroups);
    const int32_t count = vars != nullptr ? count_of(node, kSlotGroups) : 0;
    // Stops at two because the width arrays hold two. A statement with more is refused later, in
    // bind_statement_group_variables.
    for (int32_t i = 0; i < count && i < kMaxGroupVariables; ++i) {
      const int32_t w = bound_value_width(ctx, vars[i], true), r = bound_value_width(ctx, vars[i], false);
      if (w > widths[i]) widths[i] = w;
      if (r > raw_widths[i]) raw_widths[i] = r;
    }
  }
  for (int32_t i = 0; i < kMaxGroupVariables; ++i) {
    ctx->group_formatted[i] = static_cast<char*>(step_allocate(widths[i]));
    ctx->group_raw_char[i] = static_cast<char*>(step_allocate(raw_widths[i]));
    if (ctx->group_formatted[i] == nullptr || ctx->group_raw_char[i] == nullptr) return 1;
  }
  return 0;
}

}  // namespace

// Serves both as buffer size and as binding length, so the two can't drift apart. A character
// variable of length 40 with a format of width 10 gives 16 formatted (10 raised to the minimum)
// and 40 raw; a numeric one without a format width gives 0, raised to 16.
int32_t bound_value_width(proc_context* ctx, int32_t variable, bool formatted) {
  host_variable_info info{};
  if (host_get_variable_info(ctx->input_data_set, variable, &info) != 0) return kGroupValueWidth;
  const bool numeric = info.type == hostabi::kVarNumeric;
  int32_t width = numeric ? 8 : info.length;
  if (formatted) width = info.format_width > 0 ? info.format_width : numeric ? 0 : info.length;
  return width > kGroupValueWidth ? width : kGroupValueWidth;
}

void set_group_value_widths(proc_context* ctx) {
  for (int32_t i = 0; i < 2; ++i) {
    // The layout codes 0, 1 and 2 equal the number of group variables, so layout serves as the
    // count here. It and group_variables must be set before this call.
    const bool bound = i < ctx->layout && ctx->input_data_set != nullptr;
    ctx->group_value_width[i] = bound ? bound_value_width(ctx, ctx->group_variables[i], true) : kGroupValueWidth;
    ctx->group_raw_width[i] = bound ? bound_value_width(ctx, ctx->group_variables[i], false) : kGroupValueWidth;
  }
}

// A null view counts as a successful fetch, so statements without group variables need no test by
// the caller.
int32_t fetch_view(host_view* view) {
  if (view == nullptr) return 0;
  host_data_set* ds = view->data_set;
  // When the data set already holds a current record, the view is pointed at it and its fetcher
  // run directly, instead of going through host_view_fetch.
  if ((view->flags & 1u) != 0 && ds != nullptr && ds->current_record != nullptr) {
    view->record_2 = nullptr;
    view->record = ds->current_record;
    return view->fetcher.routine(&view->fetcher);
  }
  return host_view_fetch(view, 0);
}

int32_t bind_statement_group_variables(proc_context* ctx, statement_node* node, int32_t index) {
  int32_t count = count_of(node, kSlotGroups);
  // Cleared first and set only after the view is finished, so a statement without groups, or one
  // that failed, leaves null.
  ctx->group_views[index] = nullptr;
  if (count == 0) return 0;
  // The buffers hold two group variables; a third would be written past them.
  if (count > kMaxGroupVariables) {
    host_log_message(510, 506);
    return 1;
  }
  const int32_t* vars = static_cast<const int32_t*>(statement_slot(node, kSlotGroups)->list);
  host_view* view = host_ds_new_view(ctx->input_data_set, 2 * count);
  if (view == nullptr) return 1;
  if (host_check_variables(ctx->input_data_set, hostabi::kDsCheckFormats, vars, count) != 0) {
    host_log_message(510, 16);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (bind_formatted_and_raw(ctx, view, vars[i], ctx->group_formatted[i], ctx->group_raw_char[i],
                               &ctx->group_raw_numeric[i]) != 0)
      return 1;
  if (finish_view(view) != 0) return 1;
  ctx->group_views[index] = view;
  return 0;
}

// Returns 0 when done or when there is nothing to bind, 1 at the first failure. The analysis_views
// and group_views arrays must already exist with analysis_statement_count entries.
int32_t bind_statement_variables(proc_context* ctx) {
  statement_node* proc = ctx->proc_statement;
  if (proc == nullptr || ctx->input_data_set == nullptr) return 0;

  // 1. The procedure statement's FREQ, NENTER and UNITID.
  int32_t n = count_of(proc, kSlotFreq) + count_of(proc, kSlotNenter) + 2 * count_of(proc, kSlotUnitid);
  // UNITID counts twice for its formatted and stored bindings: one variable each of FREQ, NENTER
  // and UNITID makes 1 + 1 + 2 = 4 columns. With none, no view is made.
  if (n > 0) {
    host_view* view = host_ds_new_view(ctx->input_data_set, n);
    if (view == nullptr) return 1;
    if (count_of(proc, kSlotFreq) > 0)
      if (bind_var(view, first_of(proc, kSlotFreq), &ctx->freq_value, 8, hostabi::kViewStored) != 0) return 1;
    if (count_of(proc, kSlotNenter) > 0)
      if (bind_var(view, first_of(proc, kSlotNenter), &ctx->nenter_value, 8, hostabi::kViewStored) != 0) return 1;
    if (count_of(proc, kSlotUnitid) > 0) {
      int32_t unit = first_of(proc, kSlotUnitid);
      if (host_check_variables(ctx->input_data_set, hostabi::kDsCheckFormats, &unit, 1) != 0) {
        host_log_message(510, 168);
        return 1;
      }
      if (bind_with_buffers(ctx, view, unit, &ctx->unitid_formatted, &ctx->unitid_raw_char, &ctx->unitid_raw_numeric,
                            &ctx->unitid_width, &ctx->unitid_raw_width) != 0)
        return 1;
    }
    if (finish_view(view) != 0) return 1;
    ctx->proc_view = view;
  }

  // 2. The FMODE variable.
  statement_node* fmode = nullptr;
  if (find_statement("FMODE", &fmode) > 0 && count_of(fmode, kSlotFmodeVariable) > 0) {
    int32_t var = first_of(fmode, kSlotFmodeVariable);
    host_view* view = host_ds_new_view(ctx->input_data_set, 2);
    if (view == nullptr) return 1;
    if (host_check_variables(ctx->input_data_set, hostabi::kDsCheckFormats, &var, 1) != 0) {
      host_log_message(510, 169);
      return 1;
    }
    if (bind_with_buffers(ctx, view, var, &ctx->fmode_formatted, &ctx->fmode_raw_char, &ctx->fmode_raw_numeric,
                          &ctx->fmode_width, &ctx->fmode_raw_width) != 0)
      return 1;
    if (finish_view(view) != 0) return 1;
    ctx->fmode_view = view;
  }

  // 3. Every analysis statement, in order: its responses, then its groups.
  if (allocate_group_buffers(ctx) != 0) return 1;
  // Counts analysis statements only, so it is a position among them and not in the whole statement
  // list.
  int32_t index = 0;
  for (statement_node* node = proc->next; node != nullptr; node = node->next) {
    if (!is_analysis_statement(node)) continue;
    const bool mcf = is_mcf_statement(node);
    // Keeps the writes below inside the two view arrays.
    if (index >= ctx->analysis_statement_count) break;
    host_view* view = nullptr;
    // In this form each response slot keeps its own place: with slots 1, 2 and 4 given, values
    // land in response_value[0], [1] and [3], and no fetch of this view touches [2].
    if (mcf && get_option_value(node, kSlotMcfForm, 0) == 2) {
      view = host_ds_new_view(ctx->input_data_set, 4);
      if (view == nullptr) return 1;
      const int32_t slots[4] = {kSlotResponse1, kSlotResponse2, kSlotResponse3, kSlotResponse4};
      for (int k = 0; k < 4; ++k)
        if (count_of(node, slots[k]) > 0)
          if (bind_var(view, first_of(node, slots[k]), &ctx->response_value[k], 8, hostabi::kViewStored) != 0) return 1;
    } else {
      // Every statement's view writes to the same response_value entries, so a row's values must
      // be used before another statement's view is fetched.
      view = host_ds_new_view(ctx->input_data_set, count_of(node, kSlotResponse1) + count_of(node, kSlotResponse2));
      if (view == nullptr) return 1;
      if (count_of(node, kSlotResponse1) > 0)
        if (bind_var(view, first_of(node, kSlotResponse1), &ctx->response_value[0], 8, hostabi::kViewStored) != 0)
          return 1;
      if (count_of(node, kSlotResponse2) > 0)
        if (bind_var(view, first_of(node, kSlotResponse2), &ctx->response_value[1], 8, hostabi::kViewStored) != 0)
          return 1;
    }
    if (finish_view(view) != 0) return 1;
    // Responses and groups of a statement share one index; it advances only after both are bound.
    ctx->analysis_views[index] = view;
    if (bind_statement_group_variables(ctx, node, index) != 0) return 1;
    ++index;
  }
  return 0;
}
