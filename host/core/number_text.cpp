#include "host/core/number_text.h"

#include <algorithm>
#include <bit>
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
// cut to one and whether the cut dropped anything; false where it would not fit
// 64 bits, or value is at least 2^53 (rare: left to the plain path).
bool scaled_integer(double value, int decimals, uint64_t& q, uint64_t* cut = nullptr, bool* inexact = nullptr) {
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
    if (inexact) *inexact = n != 0;
    return true;
  }
  const unsigned __int128 whole = n >> shift;
  if (whole >> 64) return false;
  q = static_cast<uint64_t>(whole);
  if (cut) *cut = q;
  if (inexact) *inexact = false;
  if (shift > 0) {
    const unsigned __int128 rest = n - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (inexact) *inexact = rest != 0;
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

// Appends the digits of q with a point before the last `decimals` (at most
// 19) of them. Writes up to 45 bytes at p whatever the text's length: copies
// of a fixed size, where a library copy of a few bytes cost as much as the
// digits.
char* put_fixed_digits(char* p, uint64_t q, int decimals) {
  constexpr size_t kCopy = 24;  // more than the 20 digits of any q
  char digits[2 * kCopy];
  char* const e = digits + kCopy;  // the digits end here, a copy's length short of the end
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
  std::memcpy(p, s, kCopy);
  p += whole;
  if (decimals > 0) {
    *p++ = '.';
    std::memcpy(p, s + whole, kCopy);
    p += decimals;
  }
  return p;
}

// The leading `digits` digits of a > 0, cut: a = (cut + f) * 10^(exponent + 1 - digits)
// with 10^(digits-1) <= cut < 10^digits and 0 <= f < 1; q is cut + f rounded half
// to even, inexact says f > 0. False where the plain path is to answer.
bool leading_digits(double a, int digits, int& exponent, uint64_t& q, uint64_t& cut, bool& inexact) {
  if (!(a > 0) || digits < 1 || digits > 17) return false;
  const int biased = static_cast<int>(std::bit_cast<uint64_t>(a) >> 52 & 0x7FF);
  if (biased == 0) return false;  // subnormal: far below what 64 bits scale to
  // floor(log10(2^(biased-1023))), by the integer form of log10(2) that is
  // exact over every binary exponent; at most one low.
  int x = ((biased - 1023) * 78913) >> 18;
  if (x >= -1 && x < 19 && a >= static_cast<double>(kPow10[x + 1])) ++x;
  // One low may ask for more decimals than 64 bits scale to where the exponent
  // itself is in reach; the checks below step down again where it is not.
  if (digits - 1 - x > 19) x = digits - 20;
  for (int tries = 0; tries < 3; ++tries) {
    if (!scaled_integer(a, digits - 1 - x, q, &cut, &inexact)) return false;
    if (cut < kPow10[digits - 1]) {
      --x;  // a < 10^x
    } else if (cut >= kPow10[digits]) {
      ++x;
    } else {
      exponent = x;
      return true;
    }
  }
  return false;
}

// The decimal exponent of |value| once rounded to `digits` significant digits,
// with those digits; false where the plain path is to answer.
bool significant(double a, int digits, int& exponent, uint64_t& q) {
  uint64_t cut;
  bool inexact;
  if (!leading_digits(a, digits, exponent, q, cut, inexact)) return false;
  if (q == kPow10[digits]) {  // rounded up to the next power of ten
    q = kPow10[digits - 1];
    ++exponent;
  }
  return true;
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

// The text printf gives for "%.*g", "%.*f" or "%.*e" of value into buf
// (kNumberTextRoom bytes); the end. std::to_chars promises the same digits for
// finite values and is many times faster, which counts where every cell of a
// long listing goes through here.
char* put_printf_form(char* buf, double value, std::chars_format form, int precision, const char* printf_format) {
  if (std::isfinite(value)) {
    if (char* end = fast_printf_form(buf, value, form, precision)) return end;
    auto r = std::to_chars(buf, buf + kNumberTextRoom, value, form, precision);
    if (r.ec == std::errc()) return r.ptr;
  }
  const int n = std::snprintf(buf, kNumberTextRoom, printf_format, precision, value);
  return buf + std::clamp(n, 0, static_cast<int>(kNumberTextRoom) - 1);
}

char* put_char(char* buf, char c) {
  *buf = c;
  return buf + 1;
}

// A value rounded for %g: q, of `kept` significant digits with no trailing
// zero, times a power of ten; e is the decimal exponent of the rounded value.
struct rounded {
  uint64_t q;
  int kept, e;
};

// a = (cut + f) * 10^(x - 15), cut of 16 digits, f > 0 where inexact, rounded
// half to even to p < 16 significant digits as printf rounds it.
rounded round_to(uint64_t cut, bool inexact, int x, int p) {
  const uint64_t unit = kPow10[16 - p], rest = cut % unit, half = unit / 2;
  uint64_t q = cut / unit;
  if (rest > half || (rest == half && (inexact || (q & 1)))) ++q;
  if (q == kPow10[p]) return {1, 1, x + 1};  // 99..9 rounds to the next power of ten
  rounded r{q, p, x};
  while (r.q % 10 == 0) {
    r.q /= 10;
    --r.kept;
  }
  return r;
}

// The most significant digits whose %g text of exponent e, fixed (-4 <= e <
// precision) or d.dddE+xx, is at most room characters long; 0 where none is.
int most_kept(int e, bool fixed, int room) {
  if (!fixed) return room >= 7 ? room - 5 : room >= 5 ? 1 : 0;  // |e| < 100 here
  if (e < 0) return std::max(0, room - 1 + e);                   // 0.000ddd
  return e + 1 > room ? 0 : std::max(e + 1, room - 1);           // ddd000 or ddd.ddd
}

char* put_g(char* p, const rounded& r, bool fixed) {
  if (fixed) {
    if (r.kept > r.e + 1) return put_fixed_digits(p, r.q, r.kept - r.e - 1);
    return put_fixed_digits(p, r.q * kPow10[r.e + 1 - r.kept], 0);
  }
  p = put_fixed_digits(p, r.q, r.kept - 1);
  const int ax = r.e < 0 ? -r.e : r.e;
  *p++ = 'E';
  *p++ = r.e < 0 ? '-' : '+';
  *p++ = static_cast<char>('0' + ax / 10);
  *p++ = static_cast<char>('0' + ax % 10);
  return p;
}

// The best form where the leading 16 digits of |value| are in 64-bit reach
// (exponents -4 to 15): the text the plain path's search from precision 15 down
// stops at, by one rounding or a few rather than fifteen conversions.
// The precisions fall in at most four runs, in each of which the %g text keeps
// its exponent and its form (fixed or exponent), and its length grows with the
// digits it keeps. A precision whose rounding keeps k digits or fewer gives the
// same number as precision k, and so does every precision below it down to k.
// So rounding once to the most digits that fit, held within the run, says
// whether any precision of the run fits and gives the text of the first.
// False where the plain path is to answer; true with end null where no
// precision fits.
bool fast_best(char* buf, double value, int width, char*& end) {
  int x;
  uint64_t q, cut;
  bool inexact;
  if (!leading_digits(std::fabs(value), 16, x, q, cut, inexact)) return false;
  // Precisions 1 to carried round |value| up to 10^(x+1), the others keep x.
  int carried = 0;
  while (carried < 15 && cut >= kPow10[16] - 5 * kPow10[14 - carried]) ++carried;
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  const int room = width - static_cast<int>(p - buf);
  struct run {
    int lo, hi, e;
    bool fixed;
  };
  const run runs[] = {{std::max(carried, x) + 1, 15, x, true},
                      {carried + 1, x, x, false},
                      {x + 2, carried, x + 1, true},
                      {1, std::min(carried, x + 1), x + 1, false}};
  for (const run& g : runs) {
    const int lo = std::max(g.lo, 1);
    if (lo > g.hi) continue;
    const int most = most_kept(g.e, g.fixed, room);
    if (most < 1) continue;
    const rounded r = round_to(cut, inexact, x, std::max(lo, std::min(most, g.hi)));
    if (r.kept > most) continue;
    end = put_g(p, r, g.fixed);
    return true;
  }
  end = nullptr;
  return true;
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

char* put_exponent(char* buf, double value, int width, int wanted_decimals) {
  if (is_missing(value)) return put_char(buf, '.');
  // d.dddE+xx: the mantissa gets what the width leaves, or the decimals asked
  // for when they fit.
  int decimals = width - 7 - (value < 0 ? 1 : 0);
  if (decimals < 0) decimals = 0;
  if (wanted_decimals >= 0 && wanted_decimals < decimals) decimals = wanted_decimals;
  char* end = put_printf_form(buf, value, std::chars_format::scientific, decimals, "%.*E");
  for (char* c = buf; c < end; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  return end;
}

char* put_best(char* buf, double value, int width) {
  if (is_missing(value)) return put_char(buf, '.');
  if (width <= 0) width = 12;
  if (width > 32) width = 32;
  if (value == 0) return put_char(buf, '0');
  char* end = nullptr;
  if (!fast_best(buf, value, width, end)) {
    // Fewest decimals that keep the most significant digits in the width.
    for (int prec = 15; prec >= 1 && end == nullptr; --prec) {
      char* e = put_printf_form(buf, value, std::chars_format::general, prec, "%.*g");
      if (e - buf > width) continue;
      // %g switches to exponent form by itself; upper-case it as the host writes it
      for (char* c = buf; c < e; ++c)
        if (*c == 'e') *c = 'E';
      end = e;
    }
  }
  if (end != nullptr) return end;
  end = put_exponent(buf, value, width);
  if (end - buf <= width) return end;
  std::memset(buf, '*', static_cast<size_t>(width));
  return buf + width;
}

char* put_fixed(char* buf, double value, int width, int decimals) {
  if (is_missing(value)) return put_char(buf, '.');
  char* end = put_printf_form(buf, value, std::chars_format::fixed, decimals, "%.*f");
  if (width > 0 && end - buf > width) return put_best(buf, value, width);
  return end;
}

std::string format_exponent(double value, int width, int wanted_decimals) {
  char buf[kNumberTextRoom];
  return std::string(buf, put_exponent(buf, value, width, wanted_decimals));
}

std::string format_best(double value, int width) {
  char buf[kNumberTextRoom];
  return std::string(buf, put_best(buf, value, width));
}

std::string format_fixed(double value, int width, int decimals) {
  char buf[kNumberTextRoom];
  return std::string(buf, put_fixed(buf, value, width, decimals));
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
