// Host texts: step-lifetime text objects made from characters, formats or
// numbered messages.
#include <cstdarg>
#include <cstring>
#include <string>

#include "abi/core.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

// A null pointer gives an empty text whatever the length. A negative length means the characters
// end at a NUL; a counted run is copied whole, including any NUL bytes inside it.
host_text from_chars(const char* chars, int32_t length) {
  if (chars == nullptr) return session::current().make_text(std::string());
  size_t n = length < 0 ? std::strlen(chars) : static_cast<size_t>(length);
  return session::current().make_text(std::string(chars, n));
}

host_text text_printf(const char* format, int64_t format_length, ...) {
  va_list args;
  va_start(args, format_length);
  // The lambda captures args by reference, so the list is consumed inside the guard but ended
  // after it, in the function that started it.
  host_text t = guarded_call<host_text>(HV_TEXT, TEXT_PRINTF, [&] {
    if (format == nullptr) return session::current().make_text(std::string());
    // The format is the module's own; a counted one is made NUL-ended first.
    std::string fmt = format_length < 0 ? std::string(format) : std::string(format, static_cast<size_t>(format_length));
    // Only a pointer is passed on, so a NUL inside a counted format ends it there.
    return session::current().make_text(vformat(fmt.c_str(), args));
  });
  va_end(args);
  return t;
}

host_text from_message(uint32_t group, uint32_t number) {
  return session::current().make_text(format_message(group, number));
}

host_text from_message_fmt(uint32_t group, uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  host_text t = guarded_call<host_text>(HV_TEXT, TEXT_FROM_MESSAGE_FMT, [&] {
    return session::current().make_text(format_message_v(group, number, args));
  });
  va_end(args);
  return t;
}

// Hands out a pointer into the text object's own string, good only while that object lives
// unchanged. A null text gives -1, which tells it apart from an empty text's 0, and chars is still
// set to a readable empty string. Pass null chars to get just the length.
int32_t text_chars(host_text text, const char** chars) {
  if (text == nullptr) {
    if (chars != nullptr) *chars = "";
    return -1;
  }
  if (chars != nullptr) *chars = text->text.c_str();
  return static_cast<int32_t>(text->text.size());
}

HOST_ROUTINE(HV_TEXT, TEXT_FROM_CHARS, fn_text_from_chars, from_chars);
HOST_ROUTINE(HV_TEXT, TEXT_PRINTF, fn_text_printf, text_printf);
HOST_ROUTINE(HV_TEXT, TEXT_FROM_MESSAGE, fn_text_from_message, from_message);
HOST_ROUTINE(HV_TEXT, TEXT_FROM_MESSAGE_FMT, fn_text_from_message_fmt, from_message_fmt);
HOST_ROUTINE(HV_TEXT, TEXT_CHARS, fn_text_chars, text_chars);

}  // namespace
}  // namespace host
