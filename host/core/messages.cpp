/*
 * Keeps the message texts in one map, filled by registrars and read by the lookup, formatting and
 * severity functions. Formatting finds the definition by group and number, then runs its text
 * through vformat with the caller's arguments. The map holds pointers, not copies, so the
 * registered arrays must live as long as the process uses messages.
 */
#include "host/core/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace host {
namespace {

// Built on first use, so registrars in different files can run in whatever order static
// initialisation takes them.
std::map<std::pair<uint32_t, uint32_t>, const message_def*>& store() {
  static std::map<std::pair<uint32_t, uint32_t>, const message_def*> s;
  return s;
}

// Looks past flags, width, precision and length modifiers to the conversion letter, so "%5n" and
// "%ln" are both caught. A "%%" is stepped over as a pair: in "%%n" the n is plain text.
bool has_write_back_conversion(const char* text) {
  for (const char* p = std::strchr(text, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
    const char* q = p + 1;
    if (*q == '%') {
      p = q;
      continue;
    }
    while (*q != '\0' && std::strchr("-+ #0123456789.*hlLqjzt", *q) != nullptr) ++q;
    if (*q == 'n') return true;
  }
  return false;
}

}  // namespace

message_group_registrar::message_group_registrar(uint32_t group, const message_def* defs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // emplace leaves an existing entry alone and reports false, which is how a duplicate pair is
    // noticed.
    if (has_write_back_conversion(defs[i].text) ||
        !store().emplace(std::make_pair(group, defs[i].number), &defs[i]).second) {
      std::fprintf(stderr, "host: message %u/%u is defined twice or has a %%n conversion\n", group, defs[i].number);
      std::abort();
    }
  }
}

const message_def* find_message(uint32_t group, uint32_t number) {
  auto it = store().find({group, number});
  return it == store().end() ? nullptr : it->second;
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // vsnprintf returns the full length without the terminator, so 511 characters fit the buffer and
  // 512 need the second pass. That pass can still read args because the first one used a copy.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string format_message_v(uint32_t group, uint32_t number, va_list args) {
  const message_def* def = find_message(group, number);
  if (def == nullptr) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Message %u of group %u is not in the message store.", number, group);
    return buf;
  }
  // The arguments must match the stored text's conversions in type and order; nothing here checks
  // them.
  return vformat(def->text, args);
}

std::string format_message(uint32_t group, uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  std::string s = format_message_v(group, number, args);
  va_end(args);
  return s;
}

severity message_severity(uint32_t group, uint32_t number) {
  const message_def* def = find_message(group, number);
  // An unknown message counts as an error, so a missing definition is not played down.
  return def == nullptr ? severity::error : def->level;
}

// The cast wraps negative statuses into the key's range: -2 is looked up as 4294967294. The text
// is returned unformatted, so it cannot take arguments.
std::string status_text(int32_t status) {
  // In words only: the number stays with the log entry (and the JSON document),
  // not in the line the user reads.
  if (const message_def* def = find_message(kStatusGroup, static_cast<uint32_t>(status))) return def->text;
  return status < 0 ? "A host service failed." : "The procedure stopped after an error.";
}

}  // namespace host
