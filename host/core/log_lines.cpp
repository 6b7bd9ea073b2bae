// Plain log lines the module builds piece by piece (dumps and traces).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "abi/core.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

// No log line grows past this: a runaway count or length is refused, not allocated.
constexpr size_t kMaxLineLength = size_t{1} << 20;

// Subtracts from the limit rather than adding to the size, so a huge length cannot wrap around.
// This holds while the open line is itself within the limit, which is why each append here asks
// first. With 1048570 bytes on the line, 6 more fit and 7 are refused.
bool fits(size_t added) { return added <= kMaxLineLength - session::current().open_log_line().size(); }

int32_t put_text(void*, const char* text, int32_t length) {
  // The sign is tested before the cast, since a negative length would turn into a huge size_t.
  if (length < 0 || (text == nullptr && length > 0) || !fits(static_cast<size_t>(length)))
    return kStatusInvalidArgument;
  session::current().open_log_line().append(text, static_cast<size_t>(length));
  return 0;
}

int32_t put_int(void*, int64_t value, int32_t width) {
  // The bound keeps the padded number inside digits: at most 64 characters of padding, or 20 for
  // the longest int64. It also makes -width below safe to compute. A negative width pads on the
  // right, so 42 with width -5 gives "42" and three spaces.
  if (width < -64 || width > 64) return kStatusInvalidArgument;
  char digits[96];
  const int n = width < 0 ? std::snprintf(digits, sizeof digits, "%-*lld", -width, static_cast<long long>(value))
                          : std::snprintf(digits, sizeof digits, "%*lld", width, static_cast<long long>(value));
  if (n < 0 || !fits(static_cast<size_t>(n))) return kStatusInvalidArgument;
  session::current().open_log_line().append(digits, static_cast<size_t>(n));
  return 0;
}

int32_t put_repeat(void*, const char* text, int32_t length, int32_t count, int32_t) {
  if (length < 0 || count < 0 || (text == nullptr && length > 0 && count > 0)) return kStatusInvalidArgument;
  const size_t total = static_cast<size_t>(length) * static_cast<size_t>(count);
  // The whole repeat is checked before the first append, so a refused call leaves the line as it
  // was. A length of 3 and a count of 4 ask for 12 bytes.
  if (!fits(total)) return kStatusInvalidArgument;
  std::string& line = session::current().open_log_line();
  for (int32_t i = 0; i < count; ++i) line.append(text, static_cast<size_t>(length));
  return 0;
}

int32_t end_line(void*) {
  session::current().end_log_line();
  return 0;
}

int32_t log_printf(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // va_start and va_end stay in the variadic function itself, around the guarded call; the lambda
  // only borrows args by reference.
  const int32_t rc = guarded_call<int32_t>(HV_CORE, CORE_LOG_PRINTF, [&]() -> int32_t {
    if (format == nullptr) return kStatusInvalidArgument;
    va_list copy;
    va_copy(copy, args);
    // The measuring pass uses up the copy, which leaves args unread for the pass that writes.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0 || !fits(static_cast<size_t>(n))) return kStatusInvalidArgument;
    // One byte more than the text, for the terminator vsnprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    // The text joins whatever pieces are already on the open line, and the line is then ended.
    session::current().open_log_line() += text;
    session::current().end_log_line();
    return 0;
  });
  va_end(args);
  return rc;
}

HOST_ROUTINE(HV_CORE, CORE_LOG_PUT_TEXT, fn_log_put_text, put_text);
HOST_ROUTINE(HV_CORE, CORE_LOG_PUT_INT, fn_log_put_int, put_int);
HOST_ROUTINE(HV_CORE, CORE_LOG_PUT_REPEAT, fn_log_put_repeat, put_repeat);
HOST_ROUTINE(HV_CORE, CORE_LOG_END_LINE, fn_log_end_line, end_line);
HOST_ROUTINE(HV_CORE, CORE_LOG_PRINTF, fn_log_printf, log_printf);

}  // namespace
}  // namespace host
