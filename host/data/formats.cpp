/*
 * Turns format texts such as 8.2 into display_format values and renders numbers, dates and
 * character values with them. One constant table holds the width limits: parse_format checks a
 * text against it, and format_number uses it to choose the renderer and the default width.
 * format_number_in_width narrows a format and then goes through format_number. Missing values
 * carry their kind in one byte of a NaN, so missing_of_kind and its two decoders must change
 * together. compare_doubles builds on that byte and also orders the numeric keys of the keyed
 * trees.
 */
#include "host/data/formats.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/nls/dates.h"

namespace host::data {
namespace {

struct format_info {
  const char* name;
  int min_width, max_width, default_width;
  bool decimals;
};

// The 0 default of $ is never used as a width: format_number swaps $ for BEST, and format_chars
// falls back to the variable's length.
constexpr format_info kFormats[] = {
    {"BEST", 1, 32, 12, false}, {"F", 1, 32, 12, true},     {"E", 7, 32, 12, false},
    {"$", 1, 32767, 0, false},  {"DATE", 5, 11, 7, false},  {"YYMMDD", 6, 10, 8, false},
    {"MMDDYY", 6, 10, 8, false}, {"DDMMYY", 6, 10, 8, false},
};

// The match is exact, so the name must already be upper case; an unknown name gives null.
const format_info* find_info(const std::string& name) {
  for (const auto& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

std::string format_date(double value, const std::string& name, int w) {
  // Rounding down keeps a time before day 0 on its own day: -0.5 becomes day -1, 31 December 1959,
  // where a plain cast would give day 0.
  double days = std::floor(value);
  // Bounds the value before the cast to int64_t, which is undefined for a double out of range;
  // infinities end here too.
  if (std::fabs(days) > 1e8) return std::string(static_cast<size_t>(w), '*');
  const nls::civil_date c = nls::civil_from_days(static_cast<int64_t>(days));
  const int64_t y = c.year;
  const unsigned m = c.month, d = c.day;
  const char* const* kMonths = nls::kMonthNames;
  if (y < 0 || y > 9999) return std::string(static_cast<size_t>(w), '*');
  char buf[32];
  int yy = static_cast<int>(y % 100);
  if (name == "DATE") {
    if (w < 7)
      std::snprintf(buf, sizeof buf, "%02u%s", d, kMonths[m - 1]);
    else if (w < 9)
      std::snprintf(buf, sizeof buf, "%02u%s%02d", d, kMonths[m - 1], yy);
    else if (w < 11)
      std::snprintf(buf, sizeof buf, "%02u%s%04d", d, kMonths[m - 1], static_cast<int>(y));
    else
      std::snprintf(buf, sizeof buf, "%02u-%s-%04d", d, kMonths[m - 1], static_cast<int>(y));
    return buf;
  }
  // Day, month and year fields in the format's order; 6 no separator, 8 two-digit years, 10 four.
  int yv = w >= 10 ? static_cast<int>(y) : yy;
  // The year's digit count goes to %0*d as an argument, so 1960 prints as 60 at width 8 and as
  // 1960 at width 10.
  int yw = w >= 10 ? 4 : 2;
  const char* sep = w >= 8 ? (name == "YYMMDD" ? "-" : "/") : "";
  if (name == "YYMMDD")
    std::snprintf(buf, sizeof buf, "%0*d%s%02u%s%02u", yw, yv, sep, m, sep, d);
  else if (name == "MMDDYY")
    std::snprintf(buf, sizeof buf, "%02u%s%02u%s%0*d", m, sep, d, sep, yw, yv);
  else
    std::snprintf(buf, sizeof buf, "%02u%s%02u%s%0*d", d, sep, m, sep, yw, yv);
  return buf;
}

std::string right_align(std::string s, int w) {
  if (static_cast<int>(s.size()) >= w) return s;
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

}  // namespace

std::string display_format::text() const {
  if (name.empty()) return "";
  // F is written without its name, so width 8 with 2 decimals gives "8.2", which parse_format
  // reads back as F.
  std::string s = name == "F" ? "" : name;
  if (width > 0) s += std::to_string(width);
  s += '.';
  if (decimals > 0) s += std::to_string(decimals);
  return s;
}

std::optional<display_format> parse_format(std::string_view text, std::string& error) {
  std::string t;
  for (char c : text)
    if (c != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (t.empty()) return display_format{};
  if (t.back() != '.' && t.find('.') == std::string::npos) {
    error = "the format " + t + " has no period";
    return std::nullopt;
  }
  // The name ends at the first character that is neither a letter nor $. For "8.2" that is at
  // once, and the empty name becomes F.
  size_t i = 0;
  while (i < t.size() && (std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '$')) ++i;
  display_format f;
  f.name = t.substr(0, i);
  if (f.name.empty()) f.name.assign(1, 'F');  // assign(): g++ 12 warns wrongly on = "F"
  const format_info* info = find_info(f.name);
  if (info == nullptr) {
    error = "the format " + t + " is not known";
    return std::nullopt;
  }
  // The check above ensures a period exists, and the name cannot contain one, so dot is never npos
  // here.
  size_t dot = t.find('.', i);
  std::string_view wtext(t.data() + i, dot - i);
  std::string_view dtext(t.data() + dot + 1, t.size() - dot - 1);
  if (!wtext.empty()) {
    auto r = std::from_chars(wtext.data(), wtext.data() + wtext.size(), f.width);
    // from_chars stops quietly at the first non-digit, so the end pointer must be compared as
    // well: "8X." would otherwise pass as width 8.
    if (r.ec != std::errc() || r.ptr != wtext.data() + wtext.size()) {
      error = "the width of the format " + t + " is not a number";
      return std::nullopt;
    }
  }
  if (!dtext.empty()) {
    auto r = std::from_chars(dtext.data(), dtext.data() + dtext.size(), f.decimals);
    // For formats without decimals, any text after the period is refused, even a zero as in
    // "BEST12.0".
    if (!info->decimals || r.ec != std::errc() || r.ptr != dtext.data() + dtext.size()) {
      error = "the format " + t + " cannot have decimals";
      return std::nullopt;
    }
  }
  if (f.name == "F" && wtext.empty()) {
    error = "the format " + t + " needs a width";
    return std::nullopt;
  }
  if (f.width != 0 && (f.width < info->min_width || f.width > info->max_width)) {
    error = "the width of the format " + t + " is out of range";
    return std::nullopt;
  }
  // Decimals must stay below a given width: 8.7 passes, 8.8 does not.
  if (f.decimals < 0 || (f.width > 0 && f.decimals >= f.width)) {
    error = "the decimals of the format " + t + " do not fit its width";
    return std::nullopt;
  }
  return f;
}

double missing_of_kind(char kind) {
  unsigned char c = kind == '_' ? 0x2D : static_cast<unsigned char>(kind);
  // The kind's complement sits in bits 40 to 47 under a NaN pattern: 'A' is 0x41, its complement
  // 0xBE, giving 0xFFFFBE0000000000.
  uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(static_cast<unsigned char>(~c)) << 40);
  return std::bit_cast<double>(bits);
}

char missing_letter(double value) {
  unsigned c = static_cast<unsigned char>(~(std::bit_cast<uint64_t>(value) >> 40));
  if (c == 0x2D) return '_';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  return '.';
}

int missing_rank(double value) {
  unsigned c = static_cast<unsigned char>(~(std::bit_cast<uint64_t>(value) >> 40));
  if (c == 0x2D) return 1;
  if (c == 0x2E) return 2;
  // 'A' (65) gives 3 and 'Z' (90) gives 28, directly after the ranks 1 and 2 above.
  return static_cast<int>(c) - 62;
}

int compare_doubles(double a, double b) {
  // Missing values are NaNs, for which < and > are both false; without this branch they would
  // compare equal to every number.
  bool ma = is_missing(a), mb = is_missing(b);
  if (ma || mb) {
    if (ma && mb) {
      int ka = missing_rank(a), kb = missing_rank(b);
      return ka < kb ? -1 : ka > kb ? 1 : 0;
    }
    return ma ? -1 : 1;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string format_number(double value, const display_format& f) {
  const format_info* info = find_info(f.name.empty() ? "BEST" : f.name);
  if (info == nullptr || f.character()) info = find_info("BEST");
  int w = f.width > 0 ? f.width : info->default_width;
  std::string s;
  if (is_missing(value)) {
    s = std::string(1, missing_letter(value));
  } else if (std::string(info->name) == "BEST") {
    s = format_best(value, w);
  } else if (std::string(info->name) == "F") {
    s = format_fixed(value, w, f.decimals);
  } else if (std::string(info->name) == "E") {
    s = format_exponent(value, w);
  } else {
    s = format_date(value, info->name, w);
  }
  // A text too long for the width becomes stars rather than being cut, since a cut number would
  // read as a different one.
  if (static_cast<int>(s.size()) > w) s = std::string(static_cast<size_t>(w), '*');
  return right_align(std::move(s), w);
}

std::string format_number_in_width(double value, const display_format& f, int width) {
  const format_info* info = find_info(f.name.empty() || f.character() ? "BEST" : f.name);
  if (info == nullptr) info = find_info("BEST");
  const int natural = f.width > 0 ? f.width : info->default_width;
  if (width <= 0 || width >= natural) return format_number(value, f);
  display_format narrow = f;
  narrow.width = std::max(width, info->min_width);
  // Leaves two places for a digit and the point: 8.2 in a field of 3 becomes 3.1.
  narrow.decimals = std::min(narrow.decimals, std::max(narrow.width - 2, 0));
  std::string s = format_number(value, narrow);
  // A format that cannot be as narrow as the field gives its text from the left.
  const size_t first = s.find_first_not_of(' ');
  // Happens when the format's minimum exceeds the field: a missing value under DATE9. in a field
  // of 3 is built 5 wide, and its "." moves to the front. Other texts can still be longer than the
  // field.
  if (static_cast<int>(s.size()) > width && first != std::string::npos) s.erase(0, first);
  return s;
}

std::string_view shown_chars(std::string_view value, const display_format& f, int length) {
  // The result points into the caller's value and is shorter than the width when the value is.
  return value.substr(0, static_cast<size_t>(f.width > 0 ? f.width : length));
}

std::string format_chars(std::string_view value, const display_format& f, int length) {
  std::string s(shown_chars(value, f, length));
  // Only pads, because shown_chars has already cut to this same count.
  s.resize(static_cast<size_t>(f.width > 0 ? f.width : length), ' ');
  return s;
}

}  // namespace host::data
