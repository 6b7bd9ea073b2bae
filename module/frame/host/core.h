// Core, settings, text and national-language services as the module calls them.
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "frame/host/call.h"

// Forwards calls to routines in the host's core, settings, text and national-language vectors,
// adding no checks of its own: a status or pointer comes back as the routine returned it. The path
// runs through hostcall::routine, which reads g_module.host, so pwl_main has to fill g_module
// before the first call. Arguments keep their order, including those named unused or zero, because
// the routine takes them by position. Two helpers at the end go round that path: one calls through
// a pool's own function pointer, the other reads the host's constants table.
template <class... A>
inline int32_t host_log_message(uint32_t group, uint32_t number, A... args) {
  return hostcall::routine<hostabi::fn_log_message>(hostabi::HV_CORE, hostabi::CORE_LOG_MESSAGE)(group, number, args...);
}
// The argument named unused is still passed on. Dropping it would move status into the first
// position of the host's signature.
inline int32_t host_log_status(void* unused, int32_t status) {
  return hostcall::routine<hostabi::fn_log_status>(hostabi::HV_CORE, hostabi::CORE_LOG_STATUS)(unused, status);
}
inline int32_t host_end_step(int32_t status, int32_t zero) {
  return hostcall::routine<hostabi::fn_end_step>(hostabi::HV_CORE, hostabi::CORE_END_STEP)(status, zero);
}
// Returns nothing, so the caller still has to take its own failure path after reporting.
inline void host_report_no_memory(uint64_t bytes) {
  hostcall::routine<hostabi::fn_report_no_memory>(hostabi::HV_CORE, hostabi::CORE_REPORT_NO_MEMORY)(bytes);
}
// The result is passed on untested, so a caller checks it before pool_allocate, which reads
// through the pool pointer at once.
inline host_pool* host_pool_create(uint64_t first_size, uint64_t growth_size, uint32_t flags) {
  return hostcall::routine<hostabi::fn_pool_create>(hostabi::HV_CORE, hostabi::CORE_POOL_CREATE)(first_size, growth_size,
                                                                                                flags);
}
inline void host_pool_free(host_pool* pool) {
  hostcall::routine<hostabi::fn_pool_free>(hostabi::HV_CORE, hostabi::CORE_POOL_FREE)(pool);
}
// The trailing arguments are taken by value and their types are deduced, so a char array goes on
// as a pointer to its first character. They have to match what the message's text expects, which
// nothing here checks.
template <class... A>
inline int32_t host_format_message(char* buffer, int32_t size, uint32_t group, uint32_t number, A... args) {
  return hostcall::routine<hostabi::fn_format_message>(hostabi::HV_CORE, hostabi::CORE_FORMAT_MESSAGE)(
      buffer, size, group, number, args...);
}
// The text comes back as a pointer stored in *text and the length as the return value;
// message_text_length treats a negative return as no text.
inline int32_t host_get_message_text(uint32_t group, uint32_t number, const char** text) {
  return hostcall::routine<hostabi::fn_get_message_text>(hostabi::HV_CORE, hostabi::CORE_GET_MESSAGE_TEXT)(group, number,
                                                                                                          text);
}

// The length of a message's text, 0 when it has none.
inline int32_t message_text_length(uint32_t group, uint32_t number) {
  // Needed only because the host call wants somewhere to put the pointer; it is dropped on return.
  const char* text = nullptr;
  int32_t n = host_get_message_text(group, number, &text);
  // A negative return is turned into 0, so the result can be added to a buffer size as it stands:
  // 12 stays 12, while -1 gives 0. A caller can't tell a failed lookup from an empty text.
  return n < 0 ? 0 : n;
}
// Here capacity comes before format, as in the C library's snprintf, but both it and the result
// are 32-bit signed, so a size_t capacity is narrowed on the way in.
template <class... A>
inline int32_t host_snprintf(char* buffer, int32_t capacity, const char* format, A... args) {
  return hostcall::routine<hostabi::fn_snprintf>(hostabi::HV_CORE, hostabi::CORE_SNPRINTF)(buffer, capacity, format,
                                                                                          args...);
}
// The value is 64-bit, so narrower integers are widened before the call. The output field comes
// last, after its width, where host_snprintf has its buffer first.
inline int32_t host_format_int(int64_t value, int32_t width, char* field) {
  return hostcall::routine<hostabi::fn_format_int>(hostabi::HV_CORE, hostabi::CORE_FORMAT_INT)(value, width, field);
}
inline int32_t host_format_double(double value, int32_t width, int32_t code, char* field) {
  return hostcall::routine<hostabi::fn_format_double>(hostabi::HV_CORE, hostabi::CORE_FORMAT_DOUBLE)(value, width, code,
                                                                                                    field);
}
inline int32_t host_internal_error(const char* text) {
  return hostcall::routine<hostabi::fn_internal_error>(hostabi::HV_CORE, hostabi::CORE_INTERNAL_ERROR)(text);
}

inline int32_t host_log_put_text(void* unused, const char* text, int32_t length) {
  return hostcall::routine<hostabi::fn_log_put_text>(hostabi::HV_CORE, hostabi::CORE_LOG_PUT_TEXT)(unused, text, length);
}
inline int32_t host_log_put_int(void* unused, int64_t value, int32_t width) {
  return hostcall::routine<hostabi::fn_log_put_int>(hostabi::HV_CORE, hostabi::CORE_LOG_PUT_INT)(unused, value, width);
}
// Two counts stand side by side: length belongs to text, count is separate. Both are int32_t, so
// the compiler accepts them swapped.
inline int32_t host_log_put_repeat(void* unused, const char* text, int32_t length, int32_t count, int32_t zero) {
  return hostcall::routine<hostabi::fn_log_put_repeat>(hostabi::HV_CORE, hostabi::CORE_LOG_PUT_REPEAT)(
      unused, text, length, count, zero);
}
inline int32_t host_log_end_line(void* unused) {
  return hostcall::routine<hostabi::fn_log_end_line>(hostabi::HV_CORE, hostabi::CORE_LOG_END_LINE)(unused);
}
template <class... A>
inline int32_t host_log_printf(void* unused, const char* format, A... args) {
  return hostcall::routine<hostabi::fn_log_printf>(hostabi::HV_CORE, hostabi::CORE_LOG_PRINTF)(unused, format, args...);
}

// Hands back a pointer through text and a length through length, with no caller buffer involved.
// host_get_system_option_text differs: it takes a buffer and its capacity.
inline int32_t host_get_option_text(const char* name, int32_t name_length, const char** text, int32_t* length) {
  return hostcall::routine<hostabi::fn_get_option_text>(hostabi::HV_SETTINGS, hostabi::SET_GET_OPTION_TEXT)(
      name, name_length, text, length);
}
inline int32_t host_get_system_option_num(const char* name, int32_t name_length, double* value) {
  return hostcall::routine<hostabi::fn_get_system_option_num>(hostabi::HV_SETTINGS, hostabi::SET_GET_SYSTEM_OPTION_NUM)(
      name, name_length, value);
}
inline int32_t host_get_system_option_text(const char* name, int32_t name_length, char* buffer, int32_t capacity,
                                           int32_t* length) {
  return hostcall::routine<hostabi::fn_get_system_option_text>(hostabi::HV_SETTINGS,
                                                               hostabi::SET_GET_SYSTEM_OPTION_TEXT)(
      name, name_length, buffer, capacity, length);
}
inline int32_t host_query_option(const char* name, int32_t name_length) {
  return hostcall::routine<hostabi::fn_query_option>(hostabi::HV_SETTINGS, hostabi::SET_QUERY_OPTION)(name,
                                                                                                     name_length);
}

inline void* host_get_settings_handle() {
  return hostcall::routine<hostabi::fn_get_settings_handle>(hostabi::HV_SETTINGS, hostabi::SET_GET_SETTINGS_HANDLE)();
}
// The handle is the untyped pointer that host_get_settings_handle returns. The value comes back as
// a double whatever type is asked for.
inline int32_t host_get_named_setting(void* handle, const char* name, int32_t name_length, int32_t type,
                                      double* value) {
  return hostcall::routine<hostabi::fn_get_named_setting>(hostabi::HV_SETTINGS, hostabi::SET_GET_NAMED_SETTING)(
      handle, name, name_length, type, value);
}
// Goes through the core vector although it stands among the settings wrappers, so it is the core
// vector that gets marked used.
inline uint64_t host_get_memory_size() {
  return hostcall::routine<hostabi::fn_get_memory_size>(hostabi::HV_CORE, hostabi::CORE_GET_MEMORY_SIZE)();
}

inline host_text host_text_from_chars(const char* chars, int32_t length) {
  return hostcall::routine<hostabi::fn_text_from_chars>(hostabi::HV_TEXT, hostabi::TEXT_FROM_CHARS)(chars, length);
}
// The format's length is a 64-bit argument here, while host_text_from_chars takes a 32-bit one.
// Keep the width when changing either, since the casted function type has to agree with the
// routine.
template <class... A>
inline host_text host_text_printf(const char* format, int64_t format_length, A... args) {
  return hostcall::routine<hostabi::fn_text_printf>(hostabi::HV_TEXT, hostabi::TEXT_PRINTF)(format, format_length,
                                                                                           args...);
}
inline host_text host_text_from_message(uint32_t group, uint32_t number) {
  return hostcall::routine<hostabi::fn_text_from_message>(hostabi::HV_TEXT, hostabi::TEXT_FROM_MESSAGE)(group, number);
}
template <class... A>
inline host_text host_text_from_message_fmt(uint32_t group, uint32_t number, A... args) {
  return hostcall::routine<hostabi::fn_text_from_message_fmt>(hostabi::HV_TEXT, hostabi::TEXT_FROM_MESSAGE_FMT)(
      group, number, args...);
}
inline int32_t host_text_chars(host_text text, const char** chars) {
  return hostcall::routine<hostabi::fn_text_chars>(hostabi::HV_TEXT, hostabi::TEXT_CHARS)(text, chars);
}

// The text is passed writable with no separate output and no status, so a caller that needs the
// original spelling copies it first.
inline void host_upcase_text(char* text, int32_t length) {
  hostcall::routine<hostabi::fn_upcase_text>(hostabi::HV_NLS, hostabi::NLS_UPCASE_TEXT)(text, length);
}
inline int32_t host_nls_compare_text(const char* text1, int32_t length1, const char* text2, int32_t length2,
                                     void* passed) {
  return hostcall::routine<hostabi::fn_nls_compare_text>(hostabi::HV_NLS, hostabi::NLS_COMPARE_TEXT)(
      text1, length1, text2, length2, passed);
}

// Pool allocation through the pool's own first word.
inline void* pool_allocate(host_pool* pool, uint64_t bytes, uint32_t flags) {
  return pool->allocate(pool, bytes, flags);
}
// Reads the constant afresh on each call. It can't be used in a static initializer that runs
// before pwl_main, because g_module.host is still null then.
inline double host_missing_value() { return g_module.host->constants[hostabi::kConstMissing]; }
