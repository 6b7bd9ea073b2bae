#include "host/core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi/interface.h"
#include "host/core/interface.h"

namespace host {
namespace {

// The text printf gives for "%.*g", "%.*f" or "%.*e" of value: std::to_chars
// promises the same digits for finite values and is many times faster, which
// counts where every cell of a long listing goes through here.
std::string printf_form(double value, std::chars_format form, int precision, const char* printf_format) {
  char buf[400];
  if (std::isfinite(value)) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, form, precision);
    if (r.ec == std::errc()) return std::string(buf, r.ptr);
  }
  std::snprintf(buf, sizeof buf, printf_format, precision, value);
  return buf;
}

}  // namespace

int32_t put_in_field(std::string_view text, char* field, int32_t size) {
  if (field == nullptr) return 0;
  if (size >= 0) {
    size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', static_cast<size_t>(size) - n);
    return static_cast<int32_t>(n);
  }
  size_t room = static_cast<size_t>(-static_cast<int64_t>(size)) - 1;
  size_t n = text.size() < room ? text.size() : room;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t format_int_field(int64_t value, int32_t width, char* field) {
  if (field == nullptr || width <= 0) return hostabi::kStatusInvalidArgument;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  if (n > width) {
    std::memset(field, '*', static_cast<size_t>(width));
    return hostabi::kStatusIntegerOverflow;
  }
  std::memset(field, ' ', static_cast<size_t>(width - n));
  std::memcpy(field + (width - n), buf, static_cast<size_t>(n));
  return 0;
}

std::string format_round_trip(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string format_exponent(double value, int width, int wanted_decimals) {
  if (is_missing(value)) return ".";
  // d.dddE+xx: the mantissa gets what the width leaves, or the decimals asked
  // for when they fit.
  int decimals = width - 7 - (value < 0 ? 1 : 0);
  if (decimals < 0) decimals = 0;
  if (wanted_decimals >= 0 && wanted_decimals < decimals) decimals = wanted_decimals;
  std::string s = printf_form(value, std::chars_format::scientific, decimals, "%.*E");
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string format_best(double value, int width) {
  if (is_missing(value)) return ".";
  if (width <= 0) width = 12;
  if (width > 32) width = 32;
  if (value == 0) return "0";
  // Fewest decimals that keep the most significant digits in the width.
  for (int prec = 15; prec >= 1; --prec) {
    std::string s = printf_form(value, std::chars_format::general, prec, "%.*g");
    // %g switches to exponent form by itself; upper-case it as the host writes it
    for (char& c : s)
      if (c == 'e') c = 'E';
    if (static_cast<int>(s.size()) <= width) return s;
  }
  std::string e = format_exponent(value, width);
  if (static_cast<int>(e.size()) <= width) return e;
  return std::string(static_cast<size_t>(width), '*');
}

std::string format_fixed(double value, int width, int decimals) {
  if (is_missing(value)) return ".";
  std::string s = printf_form(value, std::chars_format::fixed, decimals, "%.*f");
  if (width > 0 && static_cast<int>(s.size()) > width) return format_best(value, width);
  return s;
}

int32_t format_double_field(double value, int32_t width, int32_t code, char* field) {
  if (field == nullptr || width == 0) return hostabi::kStatusInvalidArgument;
  int w = width < 0 ? -width - 1 : width;
  if (w <= 0) {
    field[0] = '\0';
    return 0;
  }
  std::string text;
  if (code == 99)
    text = format_best(value, w);
  else if (code < 0)
    text = format_exponent(value, w, -code);
  else
    text = format_fixed(value, w, code % 10);
  if (static_cast<int>(text.size()) > w) text.assign(static_cast<size_t>(w), '*');
  if (width < 0) {
    put_in_field(text, field, width);
    return 0;
  }
  std::memset(field, ' ', static_cast<size_t>(w - static_cast<int>(text.size())));
  std::memcpy(field + (w - text.size()), text.data(), text.size());
  return 0;
}

}  // namespace host
