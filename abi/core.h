// Core, settings, text and national-language vectors: entry numbers and the
// routine types both sides agree on.
#pragma once
#include <cstdint>

#include "abi/interface.h"

extern "C" {
struct host_text_object;
typedef host_text_object* host_text;
}

namespace hostabi {

// Vector HV_CORE.
enum core_entry : uint32_t {
  CORE_LOG_MESSAGE = 0,
  CORE_LOG_STATUS = 1,
  CORE_END_STEP = 2,
  CORE_REPORT_NO_MEMORY = 3,
  CORE_POOL_CREATE = 4,
  CORE_POOL_FREE = 5,
  CORE_FORMAT_MESSAGE = 6,
  CORE_GET_MESSAGE_TEXT = 7,
  CORE_SNPRINTF = 8,
  CORE_FORMAT_INT = 9,
  CORE_FORMAT_DOUBLE = 10,
  CORE_INTERNAL_ERROR = 11,
  CORE_GET_MEMORY_SIZE = 12,
  CORE_LOG_PUT_TEXT = 13,
  CORE_LOG_PUT_INT = 14,
  CORE_LOG_PUT_REPEAT = 15,
  CORE_LOG_END_LINE = 16,
  CORE_LOG_PRINTF = 17,
};
// (group, number, printf arguments of the message's text...) -> 0
typedef int32_t (*fn_log_message)(uint32_t group, uint32_t number, ...);
// (null, status) -> status: writes the status's text to the log
typedef int32_t (*fn_log_status)(void* unused, int32_t status);
// (status, 0) -> the step's recorded status; the first failure is kept
typedef int32_t (*fn_end_step)(int32_t status, int32_t zero);
typedef void (*fn_report_no_memory)(uint64_t bytes);
typedef host_pool* (*fn_pool_create)(uint64_t first_size, uint64_t growth_size, uint32_t flags);
typedef void (*fn_pool_free)(host_pool* pool);
// (buffer, size, group, number, arguments...) -> text length; size convention
// of blank-padded fields: >= 0 blank-filled field, < 0 NUL-ended buffer of -size
typedef int32_t (*fn_format_message)(char* buffer, int32_t size, uint32_t group, uint32_t number, ...);
// (group, number, &text) -> text length, negative when there is no such message
typedef int32_t (*fn_get_message_text)(uint32_t group, uint32_t number, const char** text);
// (buffer, capacity, format, arguments...) -> length written (bounded by capacity - 1)
typedef int32_t (*fn_snprintf)(char* buffer, int32_t capacity, const char* format, ...);
// (value, width, field) -> status; the number right-justified in a blank-filled field
typedef int32_t (*fn_format_int)(int64_t value, int32_t width, char* field);
// (value, width, decimal code, field) -> status; width < 0: left-aligned in -width
typedef int32_t (*fn_format_double)(double value, int32_t width, int32_t code, char* field);
// (text) -> 0: an internal-error note in the log
typedef int32_t (*fn_internal_error)(const char* text);
// () -> the memory amount the host lets a step's buffers grow to, in KiB
typedef uint64_t (*fn_get_memory_size)();

// Plain log lines built piece by piece: the pieces gather in the log's open
// line until it is ended; a line still open at the end of the step is ended
// then. Each answers 0, or kStatusInvalidArgument (nothing added).
// (null, text, length) -> status: the text added to the open line
typedef int32_t (*fn_log_put_text)(void* unused, const char* text, int32_t length);
// (null, value, width) -> status: the number added, right-justified in width
// (> 0), left-aligned in -width (< 0), or as wide as it is (0); never cut
typedef int32_t (*fn_log_put_int)(void* unused, int64_t value, int32_t width);
// (null, text, length, count, 0) -> status: the text added count times
typedef int32_t (*fn_log_put_repeat)(void* unused, const char* text, int32_t length, int32_t count, int32_t zero);
// (null) -> 0: the open line written to the log, empty or not
typedef int32_t (*fn_log_end_line)(void* unused);
// (null, format, arguments...) -> status: the formatted text ends the open line
typedef int32_t (*fn_log_printf)(void* unused, const char* format, ...);

// Vector HV_SETTINGS: host options by name.
enum settings_entry : uint32_t {
  SET_GET_OPTION_TEXT = 0,
  SET_GET_SYSTEM_OPTION_NUM = 1,
  SET_GET_SYSTEM_OPTION_TEXT = 2,
  SET_QUERY_OPTION = 3,
  SET_GET_SETTINGS_HANDLE = 4,
  SET_GET_NAMED_SETTING = 5,
};
// (name, name length, &text, &length) -> 0, or kStatusNameAbsent
typedef int32_t (*fn_get_option_text)(const char* name, int32_t name_length, const char** text, int32_t* length);
// (name, name length, &value) -> 0, or kStatusNameAbsent / kStatusInvalidArgument
typedef int32_t (*fn_get_system_option_num)(const char* name, int32_t name_length, double* value);
// (name, name length, buffer, capacity, &length) -> 0, or kStatusNameAbsent; blank-padded to capacity
typedef int32_t (*fn_get_system_option_text)(const char* name, int32_t name_length, char* buffer, int32_t capacity,
                                             int32_t* length);
// (name, name length) -> 1 when the option is set and not off, else 0
typedef int32_t (*fn_query_option)(const char* name, int32_t name_length);
// () -> the handle of the session's settings, or null
typedef void* (*fn_get_settings_handle)();
// (handle, name, name length, type 'N', &value) -> 0, or kStatusNameAbsent
// when the setting is not set; kStatusInvalidArgument when it is no number
typedef int32_t (*fn_get_named_setting)(void* handle, const char* name, int32_t name_length, int32_t type,
                                        double* value);

// Vector HV_TEXT: step-lifetime text objects.
enum text_entry : uint32_t {
  TEXT_FROM_CHARS = 0,
  TEXT_PRINTF = 1,
  TEXT_FROM_MESSAGE = 2,
  TEXT_FROM_MESSAGE_FMT = 3,
  TEXT_CHARS = 4,
};
typedef host_text (*fn_text_from_chars)(const char* chars, int32_t length);
typedef host_text (*fn_text_printf)(const char* format, int64_t format_length, ...);
typedef host_text (*fn_text_from_message)(uint32_t group, uint32_t number);
typedef host_text (*fn_text_from_message_fmt)(uint32_t group, uint32_t number, ...);
// (text, &characters) -> length; -1 for a null text
typedef int32_t (*fn_text_chars)(host_text text, const char** chars);

// Vector HV_NLS.
enum nls_entry : uint32_t {
  NLS_UPCASE_TEXT = 0,
  NLS_COMPARE_TEXT = 1,
  NLS_GET_ITEM = 2,
  NLS_READ_NUMBER = 3,
  NLS_QUERY = 4,
  NLS_CURSOR_INIT = 5,
  NLS_TRANSCODE = 6,
};
typedef void (*fn_upcase_text)(char* text, int32_t length);
typedef int32_t (*fn_nls_compare_text)(const char* text1, int32_t length1, const char* text2, int32_t length2,
                                       void* passed);
// (item) -> the locale item record (i32 length at +8, text from +12), or null
typedef const void* (*fn_nls_get_item)(int32_t item);
// (number-reading record) -> 0, or a status when the text is no number
typedef int32_t (*fn_read_number)(void* record);
// (query, item, argument) -> value: 1 the length of the item's text, 2 the
// byte at `argument` of it; -1 when there is none
typedef int32_t (*fn_nls_query)(int32_t query, int32_t item, int32_t argument);

// A transcoder's position in a text of the session encoding.
struct nls_cursor {
  const char* text;  // +0
  int32_t length;    // +8
  int32_t position;  // +12 bytes consumed
  uint8_t reserved[16];
};
static_assert(sizeof(nls_cursor) == 32);
// (cursor, text, length) -> 0, or a status for a null cursor or bad length
typedef int32_t (*fn_nls_cursor_init)(nls_cursor* cursor, const char* text, int32_t length);
// (cursor, out, capacity) -> bytes written: whole characters only; bytes that
// form no character arrive as '?'
typedef int32_t (*fn_nls_transcode)(nls_cursor* cursor, char* out, int32_t capacity);

}  // namespace hostabi
