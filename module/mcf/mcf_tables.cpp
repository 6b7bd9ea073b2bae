// The MCF tables: summary and estimates per group (MCFSum, MCFEst), or of the
// difference of two groups (MCFDsum, MCFDest).
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/output_writer.h"
#include "mcf/mcf.h"
#include "numerics/normal.h"
#include "util/text.h"

namespace {

using namespace hostabi;

// Log limits divide by the estimate, so at or below this value, zero and negative estimates
// included, they are reported as missing.
constexpr double kSmallestMcf = 1.110223024625157e-16;
// From about this width on, exp(w) no longer fits in a double, and the limits become missing
// instead of infinite.
constexpr double kLargestLogWidth = 709.782712893384;

// A column is bound to a buffer's address, not to a value. The writers fill the buffer and then
// call output_add_row, so the buffer has to stay in place for as long as rows are added.
int32_t add_chars(output_object* table, const char* name, int32_t length, void* buffer) {
  output_column c{};
  c.type = OUT_COL_CHARS;
  c.name = name;
  c.length = length;
  c.buffer = buffer;
  return output_add_column(table, &c);
}

// Up to two dynamic name and value pairs can go with the column; a pair left out stays null.
int32_t add_number(output_object* table, int32_t type, const char* name, void* buffer, const char* dyn1 = nullptr,
                   const char* value1 = nullptr, const char* dyn2 = nullptr, const char* value2 = nullptr) {
  output_column c{};
  c.type = type;
  c.name = name;
  c.buffer = buffer;
  c.dynamic_names[0] = dyn1;
  c.dynamic_values[0] = value1 != nullptr ? host_text_from_chars(value1, -1) : nullptr;
  c.dynamic_names[1] = dyn2;
  c.dynamic_values[1] = value2 != nullptr ? host_text_from_chars(value2, -1) : nullptr;
  return output_add_column(table, &c);
}

// Adds nothing, and succeeds, when the statement asked for no limits. Otherwise the first negative
// status stops the remaining columns and is returned.
int32_t add_limit_columns(output_object* table, mcf_statement* m) {
  if (!m->limits) return 0;
  int32_t st = add_number(table, OUT_COL_DOUBLE, "Std", &m->col_std);
  if (st >= 0) st = add_number(table, OUT_COL_DOUBLE, "Lower", &m->col_lower, "spans", "Lower", "spane", "Upper");
  if (st >= 0) st = add_number(table, OUT_COL_DOUBLE, "Upper", &m->col_upper);
  return st;
}

int32_t add_label_column(proc_context* ctx, output_object* table, mcf_statement* m) {
  return ctx->statement_label_given ? add_chars(table, "Label", 8, m->label_text) : 0;
}

// pNote and the title line with the confidence level.
int32_t set_estimate_dynamics(output_object* table, mcf_statement* m) {
  // Response form 1 is per-unit data; every other form is treated as grouped, which sets pNote to
  // 1 and picks the other title message. An alpha of 0.05 puts (1 - 0.05) * 100 = 95 in the title.
  const bool grouped = m->response_form != 1;
  const char* names[2] = {"pNote", "title2"};
  host_text values[2] = {host_text_printf("%d", -1, grouped ? 1 : 0),
                         host_text_from_message_fmt(510, grouped ? 309 : 244, (1 - m->alpha) * 100)};
  return output_set_dynamics(table, 2, names, values);
}

int32_t create(proc_context* ctx, const char* name, uint32_t label, output_object** table) {
  return output_create_table(ctx->output_manager, name, host_text_from_message(0, label), table);
}

// One summary row: a message text and its value.
int32_t summary_row(output_object* table, mcf_statement* m, uint32_t message, const char* value, int32_t length) {
  std::memset(m->row_label, ' ', sizeof m->row_label);
  host_format_message(m->row_label, sizeof m->row_label, 510, message);
  // Blanked for each row because the copy below writes only the value's own bytes; without this a
  // short value would keep the tail of the previous row's longer one.
  std::memset(m->row_value, ' ', static_cast<size_t>(m->row_value_size));
  std::memcpy(m->row_value, value, static_cast<size_t>(utf8_cut_length(value, length, m->row_value_size)));
  return output_add_row(table);
}

// The memory comes from the statement's pool, so nothing here frees it. A failed allocation is
// reported at once and returned as null, which define_mcf_tables turns into -1.
char* statement_text(proc_context* ctx, int32_t size) {
  auto* p = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(size), 0x2004));
  if (p == nullptr) host_report_no_memory(static_cast<uint64_t>(size));
  return p;
}

// The field holds ten characters and a terminator. A count such as 42 is formatted to the right of
// the ten positions and then moved left, and only the length that align_in_field returns is passed
// on to summary_row.
int32_t summary_number(output_object* table, mcf_statement* m, uint32_t message, double value, bool integer) {
  char field[11] = {};
  if (integer) {
    // Integers come right-justified; the value column reads left-aligned.
    host_format_int(static_cast<int64_t>(value), 10, field);
    int32_t length = 0;
    align_in_field(field, 10, 'L', &length, nullptr);
    return summary_row(table, m, message, field, length);
  }
  host_format_double(value, -10, 99, field);
  return summary_row(table, m, message, field, static_cast<int32_t>(strnlen(field, sizeof field)));
}

// The record count is printed as an integer; the unit total and event weight go through the
// floating-point format, which also shows fractions.
int32_t group_summary_rows(output_object* table, mcf_statement* m, const mcf_group* g) {
  int32_t st = summary_number(table, m, 227, g->row_count, true);
  if (st >= 0) st = summary_number(table, m, 311, g->unit_total, false);
  if (st >= 0) st = summary_number(table, m, 312, g->event_weight, false);
  return st;
}

// Fills the bound estimate columns for one row. With estimate 0.5, standard error 0.5 and z =
// 1.96, the plain limits are -0.48 and 1.48. The log limits use w = 1.96 * 0.5 / 0.5 = 1.96 and
// give 0.5 / e^1.96 = 0.07 and 0.5 * e^1.96 = 3.55, so the lower one stays above zero.
void fill_limits(mcf_statement* m, double mcf, double se, double z, bool log_limits) {
  const double missing = host_missing_value();
  m->col_mcf = mcf;
  m->col_std = se;
  // A missing standard error still leaves the estimate itself in the row; only the two limits go
  // missing.
  if (is_missing_value(mcf) || is_missing_value(se)) {
    m->col_lower = m->col_upper = missing;
  } else if (!log_limits) {
    m->col_lower = mcf - z * se;
    m->col_upper = mcf + z * se;
  } else {
    const double w = mcf > kSmallestMcf ? z * se / mcf : missing;
    if (is_missing_value(w) || w >= kLargestLogWidth) {
      m->col_lower = m->col_upper = missing;
    } else {
      m->col_lower = mcf / std::exp(w);
      m->col_upper = mcf * std::exp(w);
    }
  }
}

// The ID column: the unit's whole id, or both ids of two events at one time.
void put_ids(mcf_statement* m, const mcf_unit* unit, const mcf_unit* other) {
  // This must be the same width rule as in define_mcf_tables, which allocates 2 * width + 1 bytes:
  // two ids and the comma between them. With width 4 that is 9 bytes.
  const int32_t width = m->unit_id_width > 0 ? m->unit_id_width : 1;
  std::memset(m->id_label, ' ', static_cast<size_t>(2 * width + 1));
  if (unit == nullptr) return;
  if (other == nullptr)
    std::memcpy(m->id_label, unit->unit_id, static_cast<size_t>(unit->id_length));
  else
    gather_into_field(m->id_label, 2 * width + 1, ',', 2, unit->unit_id, unit->id_length, other->unit_id,
                      other->id_length);
}

}  // namespace

// Has to run before any row is written: it fixes the widths, allocates the row buffers and binds
// the columns to them. The widest label, the data set name length and the unit id width must
// therefore be known by now.
int32_t define_mcf_tables(proc_context* ctx, mcf_statement* m) {
  const bool per_unit = m->response_form == 1;
  const bool grouped_vars = ctx->layout != LAYOUT_ALL_DATA;
  // Two variables need one more character for the blank between their values: a widest label of 12
  // gives 13, while one of 6 is raised to the minimum of 10. With all data in one group no Group
  // column exists and the width is left alone.
  if (ctx->layout == LAYOUT_ONE_VARIABLE)
    m->group_value_width = ctx->widest_group_label > 10 ? ctx->widest_group_label : 10;
  else if (ctx->layout == LAYOUT_TWO_VARIABLES)
    m->group_value_width = ctx->widest_group_label + 1 > 10 ? ctx->widest_group_label + 1 : 10;
  if (m->statement_label != nullptr)
    std::memcpy(m->label_text, m->statement_label, sizeof m->label_text);
  else
    std::memset(m->label_text, ' ', sizeof m->label_text);
  int32_t value_width = ctx->data_set_name_length > 8 ? ctx->data_set_name_length : 8;
  // In the difference summary the Value column also shows the two groups' labels, so it must be
  // wide enough for them as well as for the data set name.
  if (m->difference && ctx->widest_group_label > value_width) value_width = ctx->widest_group_label;
  m->row_value_size = value_width > 256 ? value_width : 256;
  m->group_label_size = m->group_value_width + 1 > 40 ? m->group_value_width + 1 : 40;
  const int32_t id_width = m->unit_id_width > 0 ? m->unit_id_width : 1;
  m->row_value = statement_text(ctx, m->row_value_size);
  m->group_label = statement_text(ctx, m->group_label_size);
  m->id_label = statement_text(ctx, 2 * id_width + 1);
  if (m->row_value == nullptr || m->group_label == nullptr || m->id_label == nullptr) return -1;
  std::memset(m->id_label, ' ', static_cast<size_t>(2 * id_width + 1));
  int32_t st = 0;

  // The difference tables have no Group column, since both groups are named in rows of the
  // summary.
  if (m->difference) {
    if ((st = create(ctx, "MCFDsum", 313, &m->sum_object)) < 0) return st;
    add_chars(m->sum_object, "Description", 24, m->row_label);
    add_chars(m->sum_object, "Value", value_width, m->row_value);
    add_label_column(ctx, m->sum_object, m);
    if ((st = output_end_columns(m->sum_object)) < 0) return st;

    if ((st = create(ctx, "MCFDest", 317, &m->est_object)) < 0) return st;
    if (!per_unit) add_number(m->est_object, OUT_COL_I32, "fNote", &m->footnote_flag);
    add_number(m->est_object, OUT_COL_DOUBLE, "Age", &m->col_age);
    add_number(m->est_object, OUT_COL_DOUBLE, "Mcfdiff", &m->col_mcf);
    add_limit_columns(m->est_object, m);
    // One row can name a unit from each group when both have an event at the same age, hence room
    // for two ids and a comma.
    if (per_unit) add_chars(m->est_object, "ID", 2 * id_width + 1, m->id_label);
    add_label_column(ctx, m->est_object, m);
    if ((st = set_estimate_dynamics(m->est_object, m)) < 0) return st;
    return output_end_columns(m->est_object) < 0 ? -1 : 0;
  }

  if ((st = create(ctx, "MCFSum", 300, &m->sum_object)) < 0) return st;
  add_chars(m->sum_object, "Description", 24, m->row_label);
  add_chars(m->sum_object, "Value", value_width, m->row_value);
  if (grouped_vars) add_chars(m->sum_object, "Group", m->group_value_width, m->group_label);
  add_label_column(ctx, m->sum_object, m);
  if ((st = output_end_columns(m->sum_object)) < 0) return st;

  if ((st = create(ctx, "MCFEst", 305, &m->est_object)) < 0) return st;
  if (per_unit) {
    add_number(m->est_object, OUT_COL_DOUBLE, "Age", &m->col_age);
  } else {
    add_number(m->est_object, OUT_COL_I32, "fNote", &m->footnote_flag);
    // Grouped estimates belong to an interval, so the row shows both its ends, and the dynamics on
    // Age1 name the two columns that form the span.
    add_number(m->est_object, OUT_COL_DOUBLE, "Age1", &m->col_age1, "span1", "Age1", "span2", "Age2");
    add_number(m->est_object, OUT_COL_DOUBLE, "Age2", &m->col_age2);
  }
  add_number(m->est_object, OUT_COL_DOUBLE, "Mcf", &m->col_mcf);
  add_limit_columns(m->est_object, m);
  // A row for a single group names one unit, so the column covers only the first id_width bytes of
  // the larger id buffer.
  if (per_unit) add_chars(m->est_object, "ID", id_width, m->id_label);
  if (grouped_vars) add_chars(m->est_object, "Group", m->group_value_width, m->group_label);
  add_label_column(ctx, m->est_object, m);
  if ((st = set_estimate_dynamics(m->est_object, m)) < 0) return st;
  return output_end_columns(m->est_object) < 0 ? -1 : 0;
}

// Call this before write_mcf_tables for the same group: it sets last_group and the Group text
// which that function's rows use. The output number advances on every call, even when no output
// group is opened.
int32_t mcf_open_group_output(proc_context* ctx, mcf_statement* m, mcf_group* g, int32_t row, int32_t column,
                              int32_t* output_number) {
  ++*output_number;
  std::memset(m->group_label, ' ', static_cast<size_t>(m->group_label_size));
  m->current_output_group = nullptr;
  m->last_group = 0;
  int32_t length = 0;
  switch (ctx->layout) {
    case LAYOUT_ALL_DATA:
      m->last_group = 1;
      return 0;
    case LAYOUT_ONE_VARIABLE:
      m->last_group = next_mcf(g) == nullptr;
      // Both groups of a difference share one pair of tables, so no output group is opened.
      if (m->difference) {
        m->last_group = 1;
        return 0;
      }
      length = g->base.label_length;
      std::memcpy(m->group_label, g->base.formatted_value, static_cast<size_t>(length));
      break;
    case LAYOUT_TWO_VARIABLES: {
      // The end of the chain counts only in the last row of the matrix: with 2 rows and 3 columns,
      // the final group of row 0 still has others after it.
      m->last_group = next_mcf(g) == nullptr && row == ctx->matrix_rows - 1;
      const int32_t a = ctx->row_level_lengths[row], b = ctx->column_level_lengths[column];
      gather_into_field(m->group_label, m->group_label_size, ' ', 2, ctx->row_level_names[row], a,
                        ctx->column_level_names[column], b);
      // The extra one is the separating blank: values of 1 and 5 characters make a label of 7.
      length = a + b + 1;
      break;
    }
    default:
      return 0;
  }
  return output_open_group(ctx->output_manager, *output_number, host_text_from_chars(m->group_label, length),
                           &m->current_output_group) < 0
             ? -1
             : 0;
}

int32_t write_mcf_tables(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  if (m->difference) return 0;
  // The limits are two-sided: alpha 0.05 asks for the 0.975 quantile, about 1.96.
  const double z = normal_quantile(1 - m->alpha / 2);
  const double missing = host_missing_value();
  // The same table objects serve every group; this flag tells output_end_rows whether more groups
  // will follow.
  const int32_t continued = m->last_group ? 0 : 1;

  if (output_begin_table(ctx->output_manager, m->sum_object, "jx.durvomatics.mcfsum", &m->sum_handle) < 0) return 1020;
  if (summary_row(m->sum_object, m, 257, ctx->data_set_name, ctx->data_set_name_length) < 0 ||
      group_summary_rows(m->sum_object, m, g) < 0 || output_end_rows(m->sum_object, continued) < 0 ||
      output_end_table(ctx->output_manager, m->sum_handle) < 0)
    return 1020;

  if (output_begin_table(ctx->output_manager, m->est_object, "jx.durvomatics.mcfest", &m->est_handle) < 0) return 1020;
  mcf_cursor cursor;
  int32_t st = mcf_cursor_open(&cursor, g);
  int32_t written = 0;
  for (mcf_estimate* r = st == 0 ? mcf_cursor_next(&cursor, &st) : nullptr; r != nullptr;
       r = mcf_cursor_next(&cursor, &st)) {
    ++written;
    // A per-unit record with a missing value has no estimate of its own. It is either skipped or
    // shown with only its age and id.
    const bool end_record = m->response_form == 1 && is_missing_value(r->value);
    if (end_record) {
      if (m->no_censored_rows) continue;
      m->col_mcf = m->col_std = m->col_lower = m->col_upper = missing;
    } else {
      fill_limits(m, r->mcf, r->se, z, m->log_limits);
    }
    // Sets the fields for both layouts; only those bound to columns are shown. In grouped data
    // value is the interval's start and time its end.
    m->col_age = m->col_age2 = r->time;
    m->col_age1 = r->value;
    m->footnote_flag = written == g->row_count ? 1 : 0;
    // Only per-unit records may be asked for their unit: in grouped ones the same bytes hold the
    // counts, and following them as a pointer would be invalid.
    if (m->response_form == 1) put_ids(m, r->unit, nullptr);
    if (output_add_row(m->est_object) < 0) return 1020;
  }
  // The loop also ends when a block cannot be read, so the status has to be checked before the
  // table is closed.
  if (st != 0) return st;
  if (output_end_rows(m->est_object, continued) < 0 || output_end_table(ctx->output_manager, m->est_handle) < 0)
    return 1020;
  return 0;
}

// Expects the group list to hold two groups, taken in list order; the difference itself is already
// in the records of m->root.
int32_t write_mcf_difference_tables(proc_context* ctx, mcf_statement* m) {
  mcf_group* g1 = as_mcf(ctx->group_list);
  mcf_group* g2 = next_mcf(g1);
  const double z = normal_quantile(1 - m->alpha / 2);
  output_object* table = m->sum_object;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.mcfdsum", &m->sum_handle) < 0) return 1020;
  int32_t st = summary_row(table, m, 257, ctx->data_set_name, ctx->data_set_name_length);
  const mcf_group* sides[2] = {g1, g2};
  for (int i = 0; i < 2 && st >= 0; ++i) {
    st = summary_row(table, m, i == 0 ? 315 : 316, sides[i]->base.formatted_value, sides[i]->base.label_length);
    if (st >= 0) st = group_summary_rows(table, m, sides[i]);
  }
  if (st < 0 || output_end_rows(table, 0) < 0 || output_end_table(ctx->output_manager, m->sum_handle) < 0) return 1020;

  table = m->est_object;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.mcfdest", &m->est_handle) < 0) return 1020;
  mcf_group* root = &m->root;
  mcf_cursor cursor;
  st = mcf_cursor_open(&cursor, root);
  // Footnote: a group with fewer than two of its own records left.
  int32_t left1 = g1->row_count, left2 = g2->row_count;
  for (mcf_estimate* r = st == 0 ? mcf_cursor_next(&cursor, &st) : nullptr; r != nullptr;
       r = mcf_cursor_next(&cursor, &st)) {
    // Plain limits whatever the statement's log option says, because a difference can be zero or
    // negative.
    fill_limits(m, r->mcf, r->se, z, false);
    m->col_age = r->time;
    if (m->response_form == 1) {
      put_ids(m, r->unit, r->other_unit);
    } else {
      // Tested before the counts go down: with 5 and 3 records the second count reads 3, 2, 1, so
      // the flag is set from the third row on.
      m->footnote_flag = left1 < 2 || left2 < 2 ? 1 : 0;
      --left1, --left2;
    }
    if (output_add_row(table) < 0) return 1020;
  }
  if (st != 0) return st;
  if (output_end_rows(table, 0) < 0 || output_end_table(ctx->output_manager, m->est_handle) < 0) return 1020;
  return 0;
}
