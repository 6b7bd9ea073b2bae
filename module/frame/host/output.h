// Output objects as the module calls them: the root, methods by id through the
// class record, and the three direct slots.
#pragma once
#include <cstdint>

#include "abi/output.h"
#include "frame/host/call.h"

inline int32_t host_create_root_object(output_object** root, int32_t zero, void* host_state, void* parse_state) {
  return hostcall::routine<hostabi::fn_create_root_object>(hostabi::HV_OUTPUT_ROOT, hostabi::OUTPUT_CREATE_ROOT_OBJECT)(
      root, zero, host_state, parse_state);
}

// Calls method id on object, looked up from cls (the object's own class when
// null) through the parent classes; kStatusNoSuchMethod when none knows it.
int32_t host_method_call(output_object* object, const out_class_record* cls, int32_t method_id, int32_t count,
                         out_arg* args);

// Direct slots of the object's class record.
int32_t out_set_attributes(output_object* object, int32_t count, out_arg* args);
int32_t out_get_attribute(output_object* object, int32_t count, out_arg* args);
int32_t out_release(output_object* object);

// Methods by id. Tables, groups, notes and graphs go through output_call,
// which checks the argument list; out_add_column, out_begin_output and
// out_add_make_request serve the tests that drive those methods directly.
inline int32_t out_create_object(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_CREATE_OBJECT, n, a);
}
inline int32_t out_add_item(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_ADD_ITEM, n, a);
}
inline int32_t out_find_item(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_FIND_ITEM, n, a);
}
inline int32_t out_add_make_request(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_ADD_MAKE_REQUEST, n, a);
}
inline int32_t out_end_columns(output_object* o) {
  return host_method_call(o, nullptr, hostabi::OUT_END_COLUMNS, 0, nullptr);
}
inline int32_t out_end_rows(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_END_ROWS, n, a);
}
inline int32_t out_add_row(output_object* o) { return host_method_call(o, nullptr, hostabi::OUT_ADD_ROW, 0, nullptr); }
inline int32_t out_add_column(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_ADD_COLUMN, n, a);
}
inline int32_t out_begin_output(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_BEGIN_OUTPUT, n, a);
}
inline int32_t out_list_destinations(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_LIST_DESTINATIONS, n, a);
}
inline int32_t out_submit_graph_entries(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_SUBMIT_GRAPH_ENTRIES, n, a);
}
inline int32_t out_free_destinations(output_object* o, int32_t n, out_arg* a) {
  return host_method_call(o, nullptr, hostabi::OUT_FREE_DESTINATIONS, n, a);
}
