/*
 * Builds tagged argument lists on the stack and sends them to the host's output objects as method
 * calls, for tables, factoids, groups, notes and matrices. Each writer resets a list, appends
 * typed arguments through next_arg and hands it to output_call, which refuses an overflowed list
 * and passes the host's status through output_check. Calls that create something append an object
 * argument holding null, remember its index and read the object back from that slot once the call
 * succeeds. The objects obtained this way link the steps: a created table is needed to begin
 * output, and the handle from that is needed to end it.
 */
#include "frame/output_writer.h"

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx.h"

namespace {

using namespace hostabi;

// Claims the next free slot. With 96 items in the list, a 97th request leaves the count alone,
// raises overflow and returns null, so the appenders must test the pointer before storing a value.
out_arg* next_arg(out_args* a, uint16_t id, uint16_t type) {
  if (a->count >= kOutArgsCapacity) {
    a->overflow++;
    return nullptr;
  }
  // out_args_reset does not clear the items, so each slot is zeroed as it is claimed; otherwise
  // fields this type does not set would hold stack garbage.
  out_arg* g = &a->items[a->count++];
  *g = out_arg{};
  g->id = id;
  g->type = type;
  return g;
}

int32_t index_of(const out_args* a, const out_arg* g) { return g == nullptr ? -1 : static_cast<int32_t>(g - a->items); }

}  // namespace

// Must run before the first append: an out_args declared on the stack starts with an indeterminate
// count.
void out_args_reset(out_args* a) {
  a->count = 0;
  a->overflow = 0;
}

int32_t out_args_text(out_args* a, uint16_t id, host_text text) {
  out_arg* g = next_arg(a, id, OUT_T_TEXT);
  if (g != nullptr) g->text = text;
  return index_of(a, g);
}

// The host text is made before the capacity check, so it is created even when the list is full.
int32_t out_args_cstr(out_args* a, uint16_t id, const char* text) {
  return out_args_text(a, id, host_text_from_chars(text, -1));
}

// Only the pointer and the length are stored, so the characters must stay valid until the call
// that uses the list has returned.
int32_t out_args_chars(out_args* a, uint16_t id, const char* chars, uint16_t length) {
  out_arg* g = next_arg(a, id, OUT_T_CHARS);
  if (g != nullptr) {
    g->counted.count = length;
    g->list = chars;
  }
  return index_of(a, g);
}

int32_t out_args_i32(out_args* a, uint16_t id, int32_t value) {
  out_arg* g = next_arg(a, id, OUT_T_I32);
  if (g != nullptr) g->i32 = value;
  return index_of(a, g);
}

// Stored in the same field as out_args_i32 and told apart by the type tag alone; the integer
// entries of a factoid use this one.
int32_t out_args_value_i32(out_args* a, uint16_t id, int32_t value) {
  out_arg* g = next_arg(a, id, OUT_T_I32_VALUE);
  if (g != nullptr) g->i32 = value;
  return index_of(a, g);
}

int32_t out_args_flag(out_args* a, uint16_t id, int32_t value) {
  out_arg* g = next_arg(a, id, OUT_T_FLAG);
  if (g != nullptr) g->flag.value = value;
  return index_of(a, g);
}

int32_t out_args_double(out_args* a, uint16_t id, double value) {
  out_arg* g = next_arg(a, id, OUT_T_DOUBLE);
  if (g != nullptr) g->f64 = value;
  return index_of(a, g);
}

int32_t out_args_character(out_args* a, uint16_t id, char value) {
  out_arg* g = next_arg(a, id, OUT_T_CHAR);
  if (g != nullptr) g->character = value;
  return index_of(a, g);
}

// The caller picks the type tag, which must suit what the pointer refers to. The pointee is not
// copied here and has to outlive the call.
int32_t out_args_pointer(out_args* a, uint16_t id, uint16_t type, void* pointer) {
  out_arg* g = next_arg(a, id, type);
  if (g != nullptr) g->pointer = pointer;
  return index_of(a, g);
}

int32_t out_args_object(out_args* a, uint16_t id, output_object* object) {
  out_arg* g = next_arg(a, id, OUT_T_OBJECT);
  if (g != nullptr) g->object = object;
  return index_of(a, g);
}

// Zero and positive statuses pass through untouched. A negative one is logged before the step is
// ended, and is still returned so that callers can stop.
int32_t output_check(int32_t status) {
  if (status < 0) {
    host_log_status(nullptr, status);
    host_end_step(status, 0);
  }
  return status;
}

// Overflow is tested before the host is reached, so a list with dropped arguments is never sent.
int32_t output_call(output_object* object, int32_t method_id, out_args* a) {
  if (a->overflow != 0) return output_check(kStatusInvalidArgument);
  return output_check(host_method_call(object, nullptr, method_id, a->count, a->items));
}

int32_t output_create_table(output_object* manager, const char* name, host_text label, output_object** table) {
  return output_create_table_attributes(manager, name, label, nullptr, 0, table);
}

// Six arguments are fixed, which leaves room for 90 attribute pairs; one more overflows the list
// and the creation fails with a null table.
int32_t output_create_table_attributes(output_object* manager, const char* name, host_text label,
                                       const int32_t (*attributes)[2], int32_t count, output_object** table) {
  out_args a;
  out_args_reset(&a);
  out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
  out_args_chars(&a, OUT_A_CLASS, "data", 4);
  // Result slot, filled by the host. Later appends do not move it, so the index stays good for the
  // read after the call.
  int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
  out_args_i32(&a, OUT_A_KIND_148, -1);
  out_args_cstr(&a, OUT_A_NAME, name);
  out_args_text(&a, OUT_A_LABEL, label);
  for (int32_t i = 0; i < count; ++i)
    out_args_i32(&a, static_cast<uint16_t>(attributes[i][0]), attributes[i][1]);
  int32_t status = output_call(manager, OUT_CREATE_OBJECT, &a);
  *table = status < 0 ? nullptr : a.items[out].object;
  return status;
}

int32_t output_add_column(output_object* table, const output_column* column) {
  out_args a;
  out_args_reset(&a);
  out_args_i32(&a, OUT_A_TYPE, column->type);
  out_args_cstr(&a, OUT_A_NAME, column->name);
  // Optional properties are left out of the list when absent, rather than sent as null.
  if (column->label != nullptr) out_args_text(&a, OUT_A_LABEL, column->label);
  // A length is sent for character columns only; the field is ignored for other types.
  if (column->type == OUT_COL_CHARS) out_args_i32(&a, OUT_A_LENGTH, column->length);
  if (column->column_template != nullptr) out_args_cstr(&a, OUT_A_TEMPLATE, column->column_template);
  // Each dynamic is a name followed directly by its value. An unused entry skips both, so the
  // pairing holds.
  for (int i = 0; i < 2; ++i) {
    if (column->dynamic_names[i] == nullptr) continue;
    out_args_cstr(&a, OUT_A_DYNAMIC_NAME, column->dynamic_names[i]);
    out_args_text(&a, OUT_A_VALUE, column->dynamic_values[i]);
  }
  // The address is bound, not the present contents: the buffer must stay in place while rows are
  // added, and be refilled before each output_add_row.
  out_args_pointer(&a, OUT_A_BUFFER, OUT_T_ADDRESS, column->buffer);
  return output_call(table, OUT_ADD_COLUMN, &a);
}

// Every pair takes two arguments, so 48 pairs fill the list and a 49th makes the call fail.
int32_t output_set_dynamics(output_object* table, int32_t n, const char* const* names, const host_text* values) {
  out_args a;
  out_args_reset(&a);
  for (int32_t i = 0; i < n; ++i) {
    out_args_cstr(&a, OUT_A_DYNAMIC_NAME, names[i]);
    out_args_text(&a, OUT_A_VALUE, values[i]);
  }
  return output_call(table, OUT_SET_DYNAMICS, &a);
}

int32_t output_end_columns(output_object* table) { return output_check(out_end_columns(table)); }

int32_t output_begin_table(output_object* manager, output_object* table, const char* template_name,
                           output_object** handle) {
  out_args a;
  out_args_reset(&a);
  // The result slot and the table share one id, so their order matters: the result comes first.
  int32_t out = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  out_args_object(&a, OUT_A_POSITIONAL, table);
  out_args_cstr(&a, OUT_A_TEMPLATE, template_name);
  int32_t status = output_call(manager, OUT_BEGIN_OUTPUT, &a);
  *handle = status < 0 ? nullptr : a.items[out].object;
  return status;
}

int32_t output_add_row(output_object* table) { return output_check(out_add_row(table)); }

int32_t output_end_rows(output_object* table, int32_t continued) {
  out_args a;
  out_args_reset(&a);
  // Any nonzero value is sent as 1; for zero the argument is omitted.
  if (continued != 0) out_args_i32(&a, OUT_A_CONTINUED, 1);
  return output_call(table, OUT_END_ROWS, &a);
}

int32_t output_end_table(output_object* manager, output_object* handle) {
  out_args a;
  out_args_reset(&a);
  out_args_object(&a, OUT_A_POSITIONAL, handle);
  return output_call(manager, OUT_END_OUTPUT, &a);
}

int32_t output_create_factoid(output_object* manager, const char* template_name, output_object** factoid) {
  out_args a;
  out_args_reset(&a);
  out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
  out_args_chars(&a, OUT_A_CLASS, "factoid", 7);
  int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
  out_args_cstr(&a, OUT_A_TEMPLATE, template_name);
  int32_t status = output_call(manager, OUT_CREATE_OBJECT, &a);
  *factoid = status < 0 ? nullptr : a.items[out].object;
  return status;
}

int32_t output_set_factoid_title(output_object* factoid, const char* name, host_text title) {
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, name);
  out_args_text(&a, OUT_A_TITLE, title);
  // This request does not go through output_call, so the overflow test is repeated here.
  if (a.overflow != 0) return output_check(kStatusInvalidArgument);
  return output_check(out_set_attributes(factoid, a.count, a.items));
}

int32_t output_add_factoid_text(output_object* factoid, host_text label, host_text value) {
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_LABEL, label);
  out_args_text(&a, OUT_A_VALUE, value);
  return output_call(factoid, OUT_ADD_ITEM, &a);
}

int32_t output_add_factoid_i32(output_object* factoid, host_text label, int32_t value) {
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_LABEL, label);
  out_args_value_i32(&a, OUT_A_VALUE, value);
  return output_call(factoid, OUT_ADD_ITEM, &a);
}

int32_t output_add_factoid_double(output_object* factoid, host_text label, double value) {
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_LABEL, label);
  out_args_double(&a, OUT_A_VALUE, value);
  return output_call(factoid, OUT_ADD_ITEM, &a);
}

// A null label or value is omitted, so the line can carry either one alone.
int32_t output_add_factoid_second_line(output_object* factoid, host_text label, host_text value) {
  out_args a;
  out_args_reset(&a);
  out_args_i32(&a, OUT_A_LINE, 2);
  if (label != nullptr) out_args_text(&a, OUT_A_LABEL, label);
  if (value != nullptr) out_args_text(&a, OUT_A_VALUE, value);
  return output_call(factoid, OUT_ADD_ITEM, &a);
}

// The factoid is released even when ending its rows failed, so the pointer is dead afterwards in
// either case. The earlier failure is the one returned.
int32_t output_end_factoid(output_object* factoid) {
  int32_t status = output_check(out_end_rows(factoid, 0, nullptr));
  int32_t released = output_check(out_release(factoid));
  return status < 0 ? status : released;
}

int32_t output_open_group(output_object* manager, int32_t number, host_text label, output_object** group) {
  out_args a;
  out_args_reset(&a);
  int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
  // Number 3 gives the name "Group3".
  out_args_text(&a, OUT_A_NAME, host_text_printf("Group%d", -1, number));
  out_args_text(&a, OUT_A_LABEL, label);
  int32_t status = output_call(manager, OUT_OPEN_GROUP, &a);
  *group = status < 0 ? nullptr : a.items[out].object;
  return status;
}

// Clears the caller's pointer even if the release fails, so a second close does nothing and
// returns 0.
int32_t output_close_group(output_object** group) {
  if (*group == nullptr) return 0;
  int32_t status = output_check(out_release(*group));
  *group = nullptr;
  return status;
}

int32_t output_put_note(output_object* manager, host_text text) {
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_NOTE_TEXT, text);
  out_args_character(&a, OUT_A_NOTE_CODE, 'l');
  return output_call(manager, OUT_PUT_NOTE, &a);
}

// The order n serves for both rows and columns, and one labels array for both sides, so it needs n
// entries. The packed triangle holds n(n+1)/2 values: 6 for n = 3.
int32_t output_write_packed_matrix(output_object* manager, const char* template_name, const char* name, double* values,
                                   int32_t n, host_text* labels, int32_t decimals, host_text title, host_text label) {
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, hostabi::OUT_A_TEMPLATE, template_name);
  out_args_cstr(&a, hostabi::OUT_A_NAME, name);
  out_args_pointer(&a, hostabi::OUT_A_ARRAY, hostabi::OUT_T_POINTER, values);
  out_args_i32(&a, hostabi::OUT_A_ROWS, n);
  out_args_i32(&a, hostabi::OUT_A_COLUMNS, n);
  out_args_cstr(&a, hostabi::OUT_A_STORAGE, "s");
  // The decimals go by address, so this copy must live until output_call returns.
  int32_t digits = decimals;
  out_args_pointer(&a, hostabi::OUT_A_DECIMALS, hostabi::OUT_T_POINTER, &digits);
  out_args_pointer(&a, hostabi::OUT_A_ROW_LABELS, hostabi::OUT_T_POINTER, labels);
  out_args_pointer(&a, hostabi::OUT_A_COLUMN_LABELS, hostabi::OUT_T_POINTER, labels);
  out_args_character(&a, hostabi::OUT_A_SEPARATOR, ';');
  out_args_i32(&a, hostabi::OUT_A_FLAG_280, 1);
  out_args_i32(&a, hostabi::OUT_A_FLAG_366, 1);
  out_args_text(&a, hostabi::OUT_A_TITLE, title);
  out_args_text(&a, hostabi::OUT_A_LABEL, label);
  return output_call(manager, hostabi::OUT_WRITE_MATRIX, &a);
}

int32_t close_procedure_output(proc_context* ctx) {
  if (ctx->device_graphics_open) {
    // Cleared before terminating, so a repeated call does not terminate the graphics twice. A
    // problem there is only logged and does not change the returned status.
    ctx->device_graphics_open = 0;
    if (host_gfx_terminate() != 0) host_log_message(510, 10);
  }
  const int32_t status = ctx->output_manager != nullptr ? out_release(ctx->output_manager) : 0;
  // Dropped before the status is examined, so the context no longer points at the released manager
  // when the step is ended. A second call then finds null and returns 0.
  ctx->output_manager = nullptr;
  if (status < 0) {
    host_log_status(nullptr, status);
    host_end_step(status, 0);
  }
  return status;
}
