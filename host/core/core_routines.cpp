// The core, settings and national-language vectors.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "abi/core.h"
#include "host/core/host_messages.h"
#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

// Formats the message and logs it at the severity its definition gives. The arguments are read
// inside the guarded call, and va_end follows once it has returned.
int32_t log_message(uint32_t group, uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t rc = guarded_call<int32_t>(HV_CORE, CORE_LOG_MESSAGE, [&] {
    std::string text = format_message_v(group, number, args);
    severity level = message_severity(group, number);
    // A message of severity text is logged as a note; other severities pass unchanged.
    session::current().log(group, number, level == severity::text ? severity::note : level, std::move(text));
    return 0;
  });
  va_end(args);
  return rc;
}

// Returns the status it was given, so a caller can log it and return it in one expression.
int32_t log_status(void*, int32_t status) {
  session::current().log_status(status);
  return status;
}

int32_t end_step(int32_t status, int32_t) { return session::current().end_step(status); }

// Tells apart two reasons for a failed request: the MEMMAXREQUEST limit and a real lack of memory.
// With a limit of 100000, a report of 240000 bytes blames the option; one of 50000 does so only if
// a pool had recorded a refused request.
void report_no_memory(uint64_t bytes) {
  session& s = session::current();
  const uint64_t refused = take_request_over_limit();
  const std::optional<double> limit = s.opts().number("MEMMAXREQUEST");
  if (limit && *limit > 0 && (refused != 0 || static_cast<double>(bytes) > *limit)) {
    // Not the machine's memory: the option's limit refused the request.
    s.log(kHostGroup, kMsgRequestOverLimit, severity::error,
          format_message(kHostGroup, kMsgRequestOverLimit,
                         static_cast<unsigned long long>(std::max(refused, bytes)), *limit));
    return;
  }
  // Logged under the status group's no-memory number, while the text comes from the host group's
  // message.
  s.log(kStatusGroup, static_cast<uint32_t>(kStatusNoMemory), severity::error,
        format_message(kHostGroup, kMsgNoMemory, static_cast<unsigned long long>(bytes)));
}

host_pool* pool_create(uint64_t first_size, uint64_t growth_size, uint32_t flags) {
  host_pool* p = session::current().pools().create(first_size, growth_size, flags);
  // The limit is read once, at creation, so changing the option later affects new pools and not
  // this one. A missing, zero or negative value sets no limit.
  if (auto limit = session::current().opts().number("MEMMAXREQUEST"); p != nullptr && limit && *limit > 0)
    pool::from_abi(p)->set_request_limit(static_cast<uint64_t>(*limit));
  return p;
}

// Null is ignored. A pointer the session's pools do not accept is logged as an error and otherwise
// left alone.
void pool_free(host_pool* p) {
  if (p != nullptr && !session::current().pools().release(p))
    session::current().log(kHostGroup, kMsgBadPool, severity::error, format_message(kHostGroup, kMsgBadPool));
}

int32_t format_message_into(char* buffer, int32_t size, uint32_t group, uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t rc = guarded_call<int32_t>(HV_CORE, CORE_FORMAT_MESSAGE,
                                     [&] { return put_in_field(format_message_v(group, number, args), buffer, size); });
  va_end(args);
  return rc;
}

// Returns the text's length, or -1 with an empty string for an unknown message. `text` may be null
// when just the length is wanted; otherwise it receives the definition's own pointer, not a copy.
int32_t get_message_text(uint32_t group, uint32_t number, const char** text) {
  const message_def* def = find_message(group, number);
  if (def == nullptr) {
    if (text != nullptr) *text = "";
    return -1;
  }
  if (text != nullptr) *text = def->text;
  return static_cast<int32_t>(std::strlen(def->text));
}

// Returns the characters actually stored, without the null, unlike vsnprintf, which returns the
// length the full text would need. Twelve characters into a capacity of 8 store 7 and return 7.
int32_t host_snprintf_impl(char* buffer, int32_t capacity, const char* format, ...) {
  if (buffer == nullptr || capacity <= 0 || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, args);
  va_end(args);
  // After a formatting error the buffer is made an empty string, so the caller does not read a
  // partial result.
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return n < capacity ? n : capacity - 1;
}

int32_t format_int(int64_t value, int32_t width, char* field) { return format_int_field(value, width, field); }

int32_t format_double(double value, int32_t width, int32_t code, char* field) {
  return format_double_field(value, width, code, field);
}

// Logged as a note and answered with 0, so the call itself does not stop the step. A null text is
// shown as empty.
int32_t internal_error(const char* text) {
  session::current().log(kHostGroup, kMsgInternalError, severity::note,
                         format_message(kHostGroup, kMsgInternalError, text == nullptr ? "" : text));
  return 0;
}

// Settings.
int32_t get_option_text(const char* name, int32_t name_length, const char** text, int32_t* length) {
  if (name == nullptr) return kStatusInvalidArgument;
  // A negative length means the name is null-terminated, here and in the other option routines.
  std::string key(name, name_length < 0 ? std::strlen(name) : static_cast<size_t>(name_length));
  // Holds the text the caller's pointer refers to. It is kept per thread and lasts until the next
  // successful call on that thread, so a caller who needs it longer must copy it.
  static thread_local std::string held;
  auto value = session::current().opts().text(key);
  if (!value) return kStatusNameAbsent;
  held = *value;
  if (text != nullptr) *text = held.c_str();
  if (length != nullptr) *length = static_cast<int32_t>(held.size());
  return 0;
}

int32_t get_system_option_num(const char* name, int32_t name_length, double* value) {
  if (name == nullptr || value == nullptr) return kStatusInvalidArgument;
  std::string key(name, name_length < 0 ? std::strlen(name) : static_cast<size_t>(name_length));
  // Looked up first to tell two failures apart: an unknown name gives kStatusNameAbsent, a known
  // option without a numeric value gives kStatusInvalidArgument. In both cases *value is
  // untouched.
  if (!options::find(key)) return kStatusNameAbsent;
  auto d = session::current().opts().number(key);
  if (!d) return kStatusInvalidArgument;
  *value = *d;
  return 0;
}

int32_t get_system_option_text(const char* name, int32_t name_length, char* buffer, int32_t capacity, int32_t* length) {
  if (name == nullptr || buffer == nullptr) return kStatusInvalidArgument;
  std::string key(name, name_length < 0 ? std::strlen(name) : static_cast<size_t>(name_length));
  auto value = session::current().opts().text(key);
  if (!value) return kStatusNameAbsent;
  // Unlike get_option_text, this fills the caller's own buffer, so the result does not depend on
  // later calls. The length reported is the one put_in_field returns.
  int32_t n = put_in_field(*value, buffer, capacity);
  if (length != nullptr) *length = n;
  return 0;
}

// Answers 1 or 0 and has no error status, so a null name reads as an option that is off.
int32_t query_option(const char* name, int32_t name_length) {
  if (name == nullptr) return 0;
  std::string key(name, name_length < 0 ? std::strlen(name) : static_cast<size_t>(name_length));
  return session::current().opts().is_on(key) ? 1 : 0;
}

// National language: ASCII upper-casing; compares under the blank-padded convention.
void upcase_text(char* text, int32_t length) {
  if (text == nullptr) return;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

// Compares without regard to ASCII case, the shorter text padded with blanks. The result is 0 or
// the position of the first difference, counted from 1 and negative when the first text is lower:
// "ab" and "AB  " give 0, "abc" and "abd" give -3, "abc" and "ab" give 3.
int32_t nls_compare_text(const char* t1, int32_t l1, const char* t2, int32_t l2, void*) {
  auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  // A null text counts as empty, so it equals a text of blanks whatever length was passed with it.
  if (t1 == nullptr) l1 = 0;
  if (t2 == nullptr) l2 = 0;
  int32_t n = l1 > l2 ? l1 : l2;
  for (int32_t i = 0; i < n; ++i) {
    // Bytes are taken as unsigned, so those above 127 sort after the ASCII letters on any
    // platform.
    int a = i < l1 ? up(static_cast<unsigned char>(t1[i])) : ' ';
    int b = i < l2 ? up(static_cast<unsigned char>(t2[i])) : ' ';
    if (a != b) return a < b ? -(i + 1) : i + 1;
  }
  return 0;
}

// Each entry names the vector, the slot, the function type and the routine for it. The vector and
// slot that log_message and format_message_into pass to guarded_call repeat the ones here, so they
// must be changed together.
HOST_ROUTINE(HV_CORE, CORE_LOG_MESSAGE, fn_log_message, log_message);
HOST_ROUTINE(HV_CORE, CORE_LOG_STATUS, fn_log_status, log_status);
HOST_ROUTINE(HV_CORE, CORE_END_STEP, fn_end_step, end_step);
HOST_ROUTINE(HV_CORE, CORE_REPORT_NO_MEMORY, fn_report_no_memory, report_no_memory);
HOST_ROUTINE(HV_CORE, CORE_POOL_CREATE, fn_pool_create, pool_create);
HOST_ROUTINE(HV_CORE, CORE_POOL_FREE, fn_pool_free, pool_free);
HOST_ROUTINE(HV_CORE, CORE_FORMAT_MESSAGE, fn_format_message, format_message_into);
HOST_ROUTINE(HV_CORE, CORE_GET_MESSAGE_TEXT, fn_get_message_text, get_message_text);
HOST_ROUTINE(HV_CORE, CORE_SNPRINTF, fn_snprintf, host_snprintf_impl);
HOST_ROUTINE(HV_CORE, CORE_FORMAT_INT, fn_format_int, format_int);
HOST_ROUTINE(HV_CORE, CORE_FORMAT_DOUBLE, fn_format_double, format_double);
HOST_ROUTINE(HV_CORE, CORE_INTERNAL_ERROR, fn_internal_error, internal_error);
HOST_ROUTINE(HV_SETTINGS, SET_GET_OPTION_TEXT, fn_get_option_text, get_option_text);
HOST_ROUTINE(HV_SETTINGS, SET_GET_SYSTEM_OPTION_NUM, fn_get_system_option_num, get_system_option_num);
HOST_ROUTINE(HV_SETTINGS, SET_GET_SYSTEM_OPTION_TEXT, fn_get_system_option_text, get_system_option_text);
HOST_ROUTINE(HV_SETTINGS, SET_QUERY_OPTION, fn_query_option, query_option);
HOST_ROUTINE(HV_NLS, NLS_UPCASE_TEXT, fn_upcase_text, upcase_text);
HOST_ROUTINE(HV_NLS, NLS_COMPARE_TEXT, fn_nls_compare_text, nls_compare_text);

}  // namespace
}  // namespace host
