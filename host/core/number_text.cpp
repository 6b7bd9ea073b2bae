#include "host/core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi/interface.h"
#include "host/core/interface.h"

namespace host {
namespace {

// Exact decimal texts of doubles in the ranges listings use, by integer
// arithmetic: a double is m * 2^-s, so value * 10^d is the integer m * 10^d
// shifted right by s, rounded half to even on its exact remainder as printf
// rounds. Faster than the general conversion by a wide margin, which counts
// with one to fifteen conversions per cell.
constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// |value| * 10^decimals rounded to an integer, ties to even, and (when asked)
// cut to one; false where it would not fit 64 bits, or value is at least 2^53
// (rare: left to the plain path).
bool scaled_integer(double value, int decimals, uint64_t& q, uint64_t* cut = nullptr) {
  if (decimals < 0 || decimals > 19) return false;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int shift;  // value = m * 2^-shift
  if (biased == 0) {
    shift = 1074;
  } else {
    m |= uint64_t{1} << 52;
    shift = 1075 - biased;
  }
  if (shift < 0) return false;
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * kPow10[decimals];
  if (shift >= 120) {  // n < 2^117: below one half
    q = 0;
    if (cut) *cut = 0;
    return true;
  }
  const unsigned __int128 whole = n >> shift;
  if (whole >> 64) return false;
  q = static_cast<uint64_t>(whole);
  if (cut) *cut = q;
  if (shift > 0) {
    const unsigned __int128 rest = n - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) {
      if (q == ~uint64_t{0}) return false;
      ++q;
    }
  }
  return true;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Appends the digits of q with a point before the last `decimals` of them.
char* put_fixed_digits(char* p, uint64_t q, int decimals) {
  char digits[24];
  char* e = digits + sizeof digits;
  char* s = e;
  while (q >= 100) {  // two at a time: the divisions are the cost here
    const uint64_t pair = q % 100;
    q /= 100;
    s -= 2;
    std::memcpy(s, kDigitPairs + 2 * pair, 2);
  }
  if (q >= 10) {
    s -= 2;
    std::memcpy(s, kDigitPairs + 2 * q, 2);
  } else {
    *--s = static_cast<char>('0' + q);
  }
  while (e - s < decimals + 1) *--s = '0';
  const long whole = (e - s) - decimals;
  std::memcpy(p, s, static_cast<size_t>(whole));
  p += whole;
  if (decimals > 0) {
    *p++ = '.';
    std::memcpy(p, s + whole, static_cast<size_t>(decimals));
    p += decimals;
  }
  return p;
}

// The decimal exponent of |value| once rounded to `digits` significant digits,
// with those digits; false where the plain path is to answer.
bool significant(double a, int digits, int& exponent, uint64_t& q) {
  if (!(a > 0) || digits < 1 || digits > 17) return false;
  // The estimate from the binary exponent is at most one low.
  int binary;
  std::frexp(a, &binary);
  int x = static_cast<int>(std::floor((binary - 1) * 0.30102999566398120));
  if (x >= -1 && x < 19 && a >= static_cast<double>(kPow10[x + 1])) ++x;
  for (int tries = 0; tries < 3; ++tries) {
    uint64_t cut;
    if (!scaled_integer(a, digits - 1 - x, q, &cut)) return false;
    if (cut < kPow10[digits - 1]) {
      --x;  // a < 10^x
    } else if (cut >= kPow10[digits]) {
      ++x;
    } else {
      if (q == kPow10[digits]) {  // rounded up to the next power of ten
        q = kPow10[digits - 1];
        ++x;
      }
      exponent = x;
      return true;
    }
  }
  return false;
}

// "%.*f", "%.*g" or "%.*e" of a finite value into buf; the end, or nullptr
// when the plain path is to write it.
char* fast_printf_form(char* buf, double value, std::chars_format form, int precision) {
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  const double a = std::fabs(value);
  uint64_t q;
  int x;
  switch (form) {
    case std::chars_format::fixed:
      if (!scaled_integer(a, precision, q)) return nullptr;
      return put_fixed_digits(p, q, precision);
    case std::chars_format::general: {
      const int digits = precision == 0 ? 1 : precision;
      if (a == 0 || !significant(a, digits, x, q) || x < -4 || x >= digits) return nullptr;
      // Fixed form with the digits asked for, less the trailing zeros.
      const int decimals = digits - 1 - x;
      char* e = put_fixed_digits(p, q, decimals);
      if (decimals > 0) {
        while (e[-1] == '0') --e;
        if (e[-1] == '.') --e;
      }
      return e;
    }
    case std::chars_format::scientific: {
      if (a == 0 || !significant(a, precision + 1, x, q)) return nullptr;
      p = put_fixed_digits(p, q, precision);
      // The point goes after the first digit: put_fixed_digits wrote it after
      // all but `precision` of them, and q has precision + 1 digits.
      *p++ = 'e';
      *p++ = x < 0 ? '-' : '+';
      const int ax = x < 0 ? -x : x;
      if (ax >= 100) *p++ = static_cast<char>('0' + ax / 100);
      *p++ = static_cast<char>('0' + ax / 10 % 10);
      *p++ = static_cast<char>('0' + ax % 10);
      return p;
    }
    default: return nullptr;
  }
}

// The text printf gives for "%.*g", "%.*f" or "%.*e" of value: std::to_chars
// promises the same digits for finite values and is many times faster, which
// counts where every cell of a long listing goes through here.
std::string printf_form(double value, std::chars_format form, int precision, const char* printf_format) {
  char buf[400];
  if (std::isfinite(value)) {
    if (char* end = fast_printf_form(buf, value, form, precision)) return std::string(buf, end);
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
