// Data-set services as the module calls them.
#pragma once
#include <cstdint>

#include "abi/data.h"
#include "frame/host/call.h"

// Reaches data sets through one host vector, covering variable lookup, views for reading,
// requests, by-groups, and the creation and writing of new data sets. The macro pairs an entry
// number with a function type and adds the hostabi prefix to both; the pair is joined by a cast,
// so the compiler can't tell when an entry and a type don't belong together. Handles link the
// calls: a data set gives a view, the view is bound, finished, fetched or put, and then freed or
// closed. Statuses go back to the caller untested.
#define ZEB_DS_CALL(entry, type) hostcall::routine<hostabi::type>(hostabi::HV_DATA, hostabi::entry)

inline int32_t host_get_variable_info(host_data_set* ds, int32_t number, host_variable_info* info) {
  return ZEB_DS_CALL(DS_GET_VARIABLE_INFO, fn_get_variable_info)(ds, number, info);
}
// The variable number comes back through number. The other wrappers here that take a number, such
// as host_ds_get_num and host_view_bind_var, take it by value.
inline int32_t host_ds_find_var(host_data_set* ds, const char* name, int32_t name_length, int32_t* number,
                                int32_t flags) {
  return ZEB_DS_CALL(DS_FIND_VAR, fn_ds_find_var)(ds, name, name_length, number, flags);
}
inline int32_t host_check_variables(host_data_set* ds, int32_t code, const int32_t* numbers, int32_t count) {
  return ZEB_DS_CALL(DS_CHECK_VARIABLES, fn_check_variables)(ds, code, numbers, count);
}
// Returns the view directly rather than through a status, so failure can only show in the pointer.
// host_ds_new_write_view does it the other way round, with a status and an output pointer.
inline host_view* host_ds_new_view(host_data_set* ds, int32_t count) {
  return ZEB_DS_CALL(DS_NEW_VIEW, fn_ds_new_view)(ds, count);
}
// The view is given the address of buffer here, while host_view_fetch takes no buffer at all. The
// buffer therefore has to stay in place for as long as fetches are made through the view.
inline int32_t host_view_bind_var(host_view* view, int32_t number, void* buffer, int32_t length, int32_t mode) {
  return ZEB_DS_CALL(DS_VIEW_BIND_VAR, fn_view_bind_var)(view, number, buffer, length, mode);
}
inline int32_t host_view_finish(host_view* view) { return ZEB_DS_CALL(DS_VIEW_FINISH, fn_view_finish)(view); }
inline int32_t host_view_fetch(host_view* view, int32_t flags) {
  return ZEB_DS_CALL(DS_VIEW_FETCH, fn_view_fetch)(view, flags);
}
inline void host_view_free(host_view* view) { ZEB_DS_CALL(DS_VIEW_FREE, fn_view_free)(view); }
inline int32_t host_ds_prepare(host_data_set* ds) { return ZEB_DS_CALL(DS_PREPARE, fn_ds_prepare)(ds); }
inline int32_t host_ds_get_attr(host_data_set* ds, int32_t code, host_ds_attr_value* value) {
  return ZEB_DS_CALL(DS_GET_ATTR, fn_ds_get_attr)(ds, code, value);
}
inline int32_t host_ds_next_by_group(host_data_set* ds) {
  return ZEB_DS_CALL(DS_NEXT_BY_GROUP, fn_ds_next_by_group)(ds);
}
inline int32_t host_ds_rewind_group(host_data_set* ds, int32_t code) {
  return ZEB_DS_CALL(DS_REWIND_GROUP, fn_ds_rewind_group)(ds, code);
}
inline int32_t host_ds_read_next(host_ds_request* request) {
  return ZEB_DS_CALL(DS_READ_NEXT, fn_ds_read_next)(request);
}
// Takes a status as input and returns another, so the result is what the caller should go on with,
// not the value it passed in.
inline int32_t host_ds_io_status(host_ds_request* request, int32_t status, int32_t context) {
  return ZEB_DS_CALL(DS_IO_STATUS, fn_ds_io_status)(request, status, context);
}
// Hands back a pointer to const host_text, the same type that the catalogue-entry and title
// wrappers take as by_lines.
inline int32_t host_ds_get_by_lines(host_data_set* ds, const host_text** list) {
  return ZEB_DS_CALL(DS_GET_BY_LINES, fn_ds_get_by_lines)(ds, list);
}
inline int32_t host_ds_get_num(host_data_set* ds, int32_t number, double* value) {
  return ZEB_DS_CALL(DS_GET_NUM, fn_ds_get_num)(ds, number, value);
}
// The length goes before the buffer, and it is the only bound the routine is given; the buffer
// must hold at least that many characters.
inline int32_t host_ds_get_char(host_data_set* ds, int32_t number, int32_t length, char* buffer) {
  return ZEB_DS_CALL(DS_GET_CHAR, fn_ds_get_char)(ds, number, length, buffer);
}
inline int32_t host_ds_get_formatted(host_data_set* ds, int32_t number, int32_t width, char* buffer) {
  return ZEB_DS_CALL(DS_GET_FORMATTED, fn_ds_get_formatted)(ds, number, width, buffer);
}
// Shares its function type with host_ds_request_read, so the entry number alone separates the two.
// Exchanging the entries would still compile.
inline int32_t host_ds_request_restart(host_ds_request* request) {
  return ZEB_DS_CALL(DS_REQUEST_RESTART, fn_ds_request)(request);
}
inline int32_t host_ds_request_read(host_ds_request* request) {
  return ZEB_DS_CALL(DS_REQUEST_READ, fn_ds_request)(request);
}
// The attributes are an untyped pointer, so the compiler accepts any object's address here; the
// layout has to be right at the call.
inline int32_t host_ds_create(const void* attributes, host_data_set** ds) {
  return ZEB_DS_CALL(DS_CREATE, fn_ds_create)(attributes, ds);
}
inline int32_t host_ds_new_write_view(host_data_set* ds, int32_t count, int32_t name_width, host_view** view) {
  return ZEB_DS_CALL(DS_NEW_WRITE_VIEW, fn_ds_new_write_view)(ds, count, name_width, view);
}
inline int32_t host_write_view_copy_vars(host_view* view, host_data_set* source, const int32_t* numbers,
                                         int32_t count, int32_t flags) {
  return ZEB_DS_CALL(DS_WRITE_VIEW_COPY_VARS, fn_write_view_copy_vars)(view, source, numbers, count, flags);
}
// Like the reading bind, this takes an address that host_write_view_put doesn't repeat, so the
// buffer has to outlive the puts. The buffer is const here because values flow from it to the data
// set.
inline int32_t host_write_view_bind_var(host_view* view, const host_variable_info* info, int32_t flags,
                                        const void* buffer, int32_t length, int32_t flags2, int32_t flags3) {
  return ZEB_DS_CALL(DS_WRITE_VIEW_BIND_VAR, fn_write_view_bind_var)(view, info, flags, buffer, length, flags2,
                                                                      flags3);
}
inline int32_t host_write_view_finish(host_view* view) {
  return ZEB_DS_CALL(DS_WRITE_VIEW_FINISH, fn_write_view_finish)(view);
}
inline int32_t host_write_view_put(host_view* view, int32_t flags) {
  return ZEB_DS_CALL(DS_WRITE_VIEW_PUT, fn_write_view_put)(view, flags);
}
inline int32_t host_write_view_close(host_view* view) {
  return ZEB_DS_CALL(DS_WRITE_VIEW_CLOSE, fn_write_view_close)(view);
}
// Takes the data set, not the write view; the view has its own close in host_write_view_close.
inline int32_t host_ds_close_new(host_data_set* ds, int32_t code) {
  return ZEB_DS_CALL(DS_CLOSE_NEW, fn_ds_close_new)(ds, code);
}
inline int32_t host_ds_delete(host_data_set* ds, int32_t code) {
  return ZEB_DS_CALL(DS_DELETE, fn_ds_delete)(ds, code);
}

// The macro is removed after this wrapper, so code that includes the header can't build further
// calls with it.
inline int32_t host_ds_character_reason(host_data_set* ds, int32_t number, host_character_reason* reason) {
  return ZEB_DS_CALL(DS_CHARACTER_REASON, fn_ds_character_reason)(ds, number, reason);
}

#undef ZEB_DS_CALL
