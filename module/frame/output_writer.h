// Small writers for the output protocols: argument lists, tables, key/value
// tables and output groups. Every call that fails with a negative status has
// already been logged and has ended the step when these return it.
#pragma once
#include <cstdint>

#include "frame/host/output.h"

struct proc_context;

inline constexpr int32_t kOutArgsCapacity = 96;

// An argument list on the caller's stack. Adding past the capacity is counted
// and makes the call that would use the list fail instead of truncating it.
struct out_args {
  out_arg items[kOutArgsCapacity];
  int32_t count;
  int32_t overflow;
};

void out_args_reset(out_args* a);
// Each returns the index of the new argument, or -1 when the list is full.
int32_t out_args_text(out_args* a, uint16_t id, host_text text);
int32_t out_args_cstr(out_args* a, uint16_t id, const char* text);  // made into a host text
int32_t out_args_chars(out_args* a, uint16_t id, const char* chars, uint16_t length);
int32_t out_args_i32(out_args* a, uint16_t id, int32_t value);        // type 3
int32_t out_args_value_i32(out_args* a, uint16_t id, int32_t value);  // type 4
int32_t out_args_flag(out_args* a, uint16_t id, int32_t value);       // type 13
int32_t out_args_double(out_args* a, uint16_t id, double value);
int32_t out_args_character(out_args* a, uint16_t id, char value);
int32_t out_args_pointer(out_args* a, uint16_t id, uint16_t type, void* pointer);
int32_t out_args_object(out_args* a, uint16_t id, output_object* object);  // also an out object, read back after

// A negative status: the status text goes to the log and the step ends with it.
int32_t output_check(int32_t status);
// Method call on an argument list (a list that overflowed is refused).
int32_t output_call(output_object* object, int32_t method_id, out_args* a);

// One column of a table. Characters columns pass their length; the others 0.
struct output_column {
  int32_t type;  // hostabi::OUT_COL_*
  const char* name;
  host_text label;  // may be null
  int32_t length;
  const char* column_template;   // may be null
  const char* dynamic_names[2];  // column dynamics ("spans", "spane"), null when unused
  host_text dynamic_values[2];
  void* buffer;  // bound: its contents at each out_add_row are the row
};

// Table-writer protocol.
int32_t output_create_table(output_object* manager, const char* name, host_text label, output_object** table);
// The same with (attribute id, value) pairs given at creation.
int32_t output_create_table_attributes(output_object* manager, const char* name, host_text label,
                                       const int32_t (*attributes)[2], int32_t count, output_object** table);
int32_t output_add_column(output_object* table, const output_column* column);
// n pairs of dynamic variable names and text values.
int32_t output_set_dynamics(output_object* table, int32_t n, const char* const* names, const host_text* values);
int32_t output_end_columns(output_object* table);
int32_t output_begin_table(output_object* manager, output_object* table, const char* template_name,
                           output_object** handle);
int32_t output_add_row(output_object* table);
// continued: 1 when the table goes on in the next group's output group.
int32_t output_end_rows(output_object* table, int32_t continued);
int32_t output_end_table(output_object* manager, output_object* handle);

// Key/value tables.
int32_t output_create_factoid(output_object* manager, const char* template_name, output_object** factoid);
int32_t output_set_factoid_title(output_object* factoid, const char* name, host_text title);
int32_t output_add_factoid_text(output_object* factoid, host_text label, host_text value);
int32_t output_add_factoid_i32(output_object* factoid, host_text label, int32_t value);
int32_t output_add_factoid_double(output_object* factoid, host_text label, double value);
// The second line of the entry before: label text in the label field, value as given (may be null).
int32_t output_add_factoid_second_line(output_object* factoid, host_text label, host_text value);
// Ends the rows and releases the factoid.
int32_t output_end_factoid(output_object* factoid);

// Output groups: "Group<number>" with the group's label; closed by release.
int32_t output_open_group(output_object* manager, int32_t number, host_text label, output_object** group);
int32_t output_close_group(output_object** group);

int32_t output_put_note(output_object* manager, host_text text);

// A symmetric matrix (packed lower triangle by rows) with the same labels on
// rows and columns, under a template, a title and a label.
int32_t output_write_packed_matrix(output_object* manager, const char* template_name, const char* name, double* values,
                                   int32_t n, host_text* labels, int32_t decimals, host_text title, host_text label);

// The end of the step's output: device graphics terminated (510/10 when the
// host reports a problem), the output manager released; a negative release
// status is logged and ends the step. Returns that status.
int32_t close_procedure_output(proc_context* ctx);
