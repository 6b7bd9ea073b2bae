// The message store: one printf-style text per (group, number). Texts are ours
// and live in host/messages/; arguments (user names, labels, values) are only
// ever arguments, never formats.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

enum class severity : uint8_t {
  note,
  warning,
  error,
  text,  // titles, labels and other texts that are not log lines
};

struct message_def {
  uint32_t number;
  severity level;
  const char* text;
};

// Group of the host's own status texts; the number is the status as u32.
inline constexpr uint32_t kStatusGroup = 1;

// Registers a group's texts at start-up; a duplicate number or a text with %n
// is a defect of the host and stops it there.
struct message_group_registrar {
  message_group_registrar(uint32_t group, const message_def* defs, std::size_t count);
};

const message_def* find_message(uint32_t group, uint32_t number);
// The message's text formatted with the caller's arguments; an unknown message
// gives a text that names it.
std::string format_message_v(uint32_t group, uint32_t number, va_list args);
std::string format_message(uint32_t group, uint32_t number, ...);
severity message_severity(uint32_t group, uint32_t number);
// The text of a host or module status.
std::string status_text(int32_t status);
// printf into a string, bounded only by memory.
std::string vformat(const char* format, va_list args);

}  // namespace host

#define HOST_MESSAGES(group, array)                                                          \
  static const ::host::message_group_registrar HOST_MSG_CONCAT(host_messages_reg_, __LINE__)( \
      (group), (array), sizeof(array) / sizeof((array)[0]))
#define HOST_MSG_CONCAT_INNER(a, b) a##b
#define HOST_MSG_CONCAT(a, b) HOST_MSG_CONCAT_INNER(a, b)
