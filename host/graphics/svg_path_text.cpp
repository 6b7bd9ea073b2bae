#include "host/graphics/svg_path_text.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace host::graphics::svg_text {

int32_t to_fixed(double d) {
  // cairo adds 1.5 * 2^44 and keeps the low word: the value times 256,
  // rounded to the nearest (ties to even) by the addition itself.
  const double t = d + static_cast<double>(1LL << 44) * 1.5;
  uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  return static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

void append_number(std::string& out, double d) {
  if (d == 0.0) d = 0.0;  // no sign on a negative zero
  char buf[400];
  const char* point = std::localeconv()->decimal_point;
  const size_t point_len = std::strlen(point);
  if (std::fabs(d) >= 0.1) {
    std::snprintf(buf, sizeof buf, "%f", d);
  } else {
    // Below 0.1 "%f" would keep too few digits: six after the leading zeros.
    std::snprintf(buf, sizeof buf, "%.18f", d);
    const char* p = buf;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (std::strncmp(p, point, point_len) == 0) p += point_len;
    int zeros = 0;
    while (*p++ == '0') ++zeros;
    const int digits = zeros + 6;
    if (digits < 18) std::snprintf(buf, sizeof buf, "%.*f", digits, d);
  }
  char* p = buf;
  if (*p == '+' || *p == '-') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  size_t len;
  if (std::strncmp(p, point, point_len) == 0) {
    *p = '.';
    const size_t decimals = std::strlen(p + point_len);
    std::memmove(p + 1, p + point_len, decimals);
    p[1 + decimals] = 0;
    char* q = p + decimals;
    while (*q == '0') *q-- = 0;
    if (*q == '.') *q = 0;
  }
  len = std::strlen(buf);
  out.append(buf, len);
}

namespace {

// The text after the whole number of each 256th: the same for every value,
// so made once. Eight decimals hold a 256th exactly; "%f" rounds them to six,
// a tie to even (none rounds up to a whole: 255/256 is 0.996094).
struct fraction_text {
  char text[8];
  uint8_t length;
};

constexpr std::array<fraction_text, 256> kFractions = [] {
  std::array<fraction_text, 256> table{};
  for (int64_t f = 0; f < 256; ++f) {
    const int64_t eighths = f * 390625;
    int64_t six = eighths / 100;
    const int64_t rest = eighths % 100;
    if (rest > 50 || (rest == 50 && (six & 1))) ++six;
    fraction_text& t = table[static_cast<size_t>(f)];
    if (six == 0) continue;
    int digits = 6;
    while (six % 10 == 0) {
      six /= 10;
      --digits;
    }
    t.text[0] = '.';
    for (int i = digits; i >= 1; --i) {
      t.text[i] = static_cast<char>('0' + six % 10);
      six /= 10;
    }
    t.length = static_cast<uint8_t>(digits + 1);
  }
  return table;
}();

}  // namespace

void append_fixed(std::string& out, int32_t f) {
  int64_t a = f;
  const bool negative = a < 0;
  if (negative) a = -a;
  // Below 0.1 (26/256) the digits depend on the leading zeros: rare enough
  // to print as the surface does.
  if (a < 26) {
    append_number(out, f / 256.0);
    return;
  }
  int64_t whole = a >> 8;
  const fraction_text& fraction = kFractions[static_cast<size_t>(a & 255)];
  // The fraction is copied whole (a fixed size), into room past the text's end.
  char buf[32 + sizeof fraction.text];
  char* e = buf + 32;
  char* p = e - fraction.length;
  std::memcpy(p, fraction.text, sizeof fraction.text);
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';
  out.append(p, static_cast<size_t>(e - p));
}

void fixed_path::move_to(double x, double y) { ops_.push_back({kind::move, to_fixed(x), to_fixed(y)}); }

void fixed_path::line_to(double x, double y) { ops_.push_back({kind::line, to_fixed(x), to_fixed(y)}); }

void fixed_path::rectangle(double x, double y, double w, double h) {
  const int32_t x0 = to_fixed(x), y0 = to_fixed(y), dx = to_fixed(w), dy = to_fixed(h), back = to_fixed(-w);
  ops_.push_back({kind::move, x0, y0});
  ops_.push_back({kind::line, x0 + dx, y0});
  ops_.push_back({kind::line, x0 + dx, y0 + dy});
  ops_.push_back({kind::line, x0 + dx + back, y0 + dy});
  close_path();
}

void fixed_path::close_path() { ops_.push_back({kind::close, 0, 0}); }

bool fixed_path::plain() const {
  if (ops_.empty()) return false;
  int32_t sx = 0, sy = 0;      // start of the subpath
  int32_t cx = 0, cy = 0;      // current point
  int64_t px = 0, py = 0;      // direction of the last line, when there is one
  bool after_line = false, open = false, drawn = false;
  for (size_t i = 0; i < ops_.size(); ++i) {
    const op& o = ops_[i];
    auto segment = [&](int32_t x, int32_t y) {
      if (x == cx && y == cy) return false;
      const int64_t dx = int64_t{x} - cx, dy = int64_t{y} - cy;
      if (after_line && dx * py == dy * px) return false;
      px = dx;
      py = dy;
      cx = x;
      cy = y;
      after_line = true;
      drawn = true;
      return true;
    };
    switch (o.k) {
      case kind::move:
        if (open && !drawn) return false;  // cairo keeps only the last of two moves
        sx = cx = o.x;
        sy = cy = o.y;
        after_line = drawn = false;
        open = true;
        break;
      case kind::line:
        if (!open || !segment(o.x, o.y)) return false;
        break;
      case kind::close:
        // The closing side is a line to the start: it must be one cairo keeps.
        if (!open || !drawn || !segment(sx, sy)) return false;
        if (i + 1 < ops_.size() && ops_[i + 1].k != kind::move) return false;
        open = false;
        break;
    }
  }
  return !open || drawn;
}

bool fixed_path::bounds(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
  bool any = false;
  int32_t cx = 0, cy = 0, sx = 0, sy = 0;
  auto add = [&](int32_t x, int32_t y) {
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
      return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  // A move counts once a line leaves it.
  for (const op& o : ops_) {
    switch (o.k) {
      case kind::move:
        sx = cx = o.x;
        sy = cy = o.y;
        break;
      case kind::line:
        add(cx, cy);
        add(o.x, o.y);
        cx = o.x;
        cy = o.y;
        break;
      case kind::close:
        cx = sx;
        cy = sy;
        break;
    }
  }
  return any;
}

void fixed_path::append_data(std::string& out) const {
  int32_t sx = 0, sy = 0;
  for (const op& o : ops_) {
    switch (o.k) {
      case kind::move:
        sx = o.x;
        sy = o.y;
        out += "M ";
        break;
      case kind::line: out += "L "; break;
      case kind::close: out += "Z "; continue;
    }
    append_fixed(out, o.x);
    out += ' ';
    append_fixed(out, o.y);
    out += ' ';
  }
  // A closed path ends where it started: cairo says so with a last move.
  if (!ops_.empty() && ops_.back().k == kind::close) {
    out += "M ";
    append_fixed(out, sx);
    out += ' ';
    append_fixed(out, sy);
    out += ' ';
  }
}

}  // namespace host::graphics::svg_text
