/*
 * Converts between day counts from 1 January 1960 and calendar dates, reads date, time and
 * datetime literals, and finds where named intervals start. The literal parsers trim blanks and
 * then pass one position through small readers, and a text counts only if it is used up to its
 * end. Interval steps split a datetime into days where needed, move by days or by whole months,
 * and convert back. No state is kept between calls, and interval names must already be in upper
 * case.
 */
#include "host/nls/dates.h"

#include "host/core/options.h"

#include <cctype>
#include <cmath>
#include <string>

namespace host::nls {
namespace {

constexpr int64_t kDays1960To1970 = 3653;
constexpr double kSecondsPerDay = 86400;

bool valid_civil(int64_t y, unsigned m, unsigned d) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked first because it indexes kDays below.
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1u : 0u);
}

// Digits from text[i]; false when there are none or more than max.
bool read_digits(std::string_view text, size_t& i, size_t max, int64_t& value) {
  size_t start = i;
  value = 0;
  // Stopping at max leaves further digits for the caller to refuse, and keeps value far from
  // overflow.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < max)
    value = value * 10 + (text[i++] - '0');
  return i > start;
}

// hh:mm[:ss[.fff]] from text[i] to its end.
std::optional<double> read_clock(std::string_view text, size_t i) {
  int64_t h = 0, m = 0;
  // Hours are limited by their two digits, not by 23, so 30:15 is read as 108900 seconds.
  if (!read_digits(text, i, 2, h) || i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  if (!read_digits(text, i, 2, m) || m > 59) return std::nullopt;
  double s = 0;
  if (i < text.size()) {
    if (text[i] != ':') return std::nullopt;
    ++i;
    int64_t whole = 0;
    if (!read_digits(text, i, 2, whole) || whole > 59) return std::nullopt;
    s = static_cast<double>(whole);
    if (i < text.size() && text[i] == '.') {
      double scale = 0.1;
      ++i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        s += (text[i++] - '0') * scale;
        scale /= 10;
      }
    }
    // Anything left over, such as a trailing PM, makes the whole text invalid.
    if (i != text.size()) return std::nullopt;
  }
  return static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + s;
}

// ddMONyy[yy]; i is left after the year.
std::optional<int64_t> read_date(std::string_view text, size_t& i) {
  int64_t d = 0, y = 0;
  if (!read_digits(text, i, 2, d) || i + 3 > text.size()) return std::nullopt;
  std::string mon = upper(text.substr(i, 3));
  unsigned m = 0;
  for (unsigned k = 0; k < 12; ++k)
    if (mon == kMonthNames[k]) m = k + 1;
  if (m == 0) return std::nullopt;
  i += 3;
  size_t year_start = i;
  if (!read_digits(text, i, 4, y)) return std::nullopt;
  // The digits are counted because the value alone cannot tell 60, meaning 1960, from 0060, the
  // year 60.
  size_t year_digits = i - year_start;
  if (year_digits == 2)
    y += y < 20 ? 2000 : 1900;  // two-digit years: 1920 to 2019
  else if (year_digits != 4)
    return std::nullopt;
  // This must come before the conversion, which would turn 30FEB into a day in March.
  if (!valid_civil(y, m, static_cast<unsigned>(d))) return std::nullopt;
  return days_from_civil(y, m, static_cast<unsigned>(d));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Months of one step of a month-based interval, 0 when it is not one.
int months_of(std::string_view n) {
  if (n == "MONTH") return 1;
  if (n == "QTR") return 3;
  if (n == "SEMIYEAR") return 6;
  if (n == "YEAR") return 12;
  return 0;
}

// Integer division truncates towards zero, so a negative quotient with a remainder is lowered by
// one: -13 by 12 gives -2, not -1. Months before year 0 need this.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The start of the n-th date interval after the one that holds day.
std::optional<int64_t> next_date_interval(std::string_view n, int64_t day, int64_t k) {
  if (n == "DAY") return day + k;
  if (n == "WEEK") {
    // Weeks begin on Sunday; 1 January 1960 was a Friday.
    int64_t sunday = day - ((day + 5) % 7 + 7) % 7;
    return sunday + 7 * k;
  }
  int months = months_of(n);
  if (months == 0) return std::nullopt;
  civil_date c = civil_from_days(day);
  // Months are counted in one number from year 0, so steps can cross years. For QTR and k = 1, 15
  // May 1960 is 23524; it is lowered to 23523, the quarter's April, and 3 more give 23526, 1 July
  // 1960.
  int64_t index = c.year * 12 + (c.month - 1);
  index = floor_div(index, months) * months + months * k;
  return days_from_civil(floor_div(index, 12), static_cast<unsigned>(index - floor_div(index, 12) * 12) + 1, 1);
}

}  // namespace

const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

civil_date civil_from_days(int64_t days_since_1960) {
  // Days from 1 March of year 0 (the era-based conversion).
  int64_t z = days_since_1960 - kDays1960To1970 + 719468;
  // Subtracting 146096 makes the division round down for days before 1 March of year 0, so doe
  // stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counting from March puts the leap day last and lets 153 days per five months place every
  // month. Day 0 has doy 306, so mp is 10 and d is 1: 1 January.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the March-based year, so the calendar year is one higher.
  if (m <= 2) ++y;
  return {y, m, d};
}

// The inverse of civil_from_days for real dates. Its arguments are not checked; mdy in
// date_routines.cpp relies on an excess day running into the next month.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // The -3 wraps in unsigned arithmetic, and adding the month wraps it back, so March gives 0 and
  // January 10.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + kDays1960To1970;
}

std::optional<double> parse_date_text(std::string_view text) {
  text = trim(text);
  size_t i = 0;
  std::optional<int64_t> d = read_date(text, i);
  if (!d || i != text.size()) return std::nullopt;
  return static_cast<double>(*d);
}

std::optional<double> parse_time_text(std::string_view text) { return read_clock(trim(text), 0); }

std::optional<double> parse_datetime_text(std::string_view text) {
  text = trim(text);
  size_t i = 0;
  std::optional<int64_t> d = read_date(text, i);
  if (!d || i >= text.size() || text[i] != ':') return std::nullopt;
  // The clock starts after the colon that ends the date: 02JAN1960:01:00 is 86400 + 3600 = 90000.
  std::optional<double> clock = read_clock(text, i + 1);
  if (!clock) return std::nullopt;
  return static_cast<double>(*d) * kSecondsPerDay + *clock;
}

bool is_interval_name(std::string_view n) {
  if (n == "HOUR" || n == "MINUTE" || n == "SECOND") return true;
  // The prefix is valid for date intervals only, so DTHOUR is refused: what remains is not
  // compared with HOUR again.
  if (n.size() > 2 && n.substr(0, 2) == "DT") n.remove_prefix(2);
  return n == "DAY" || n == "WEEK" || months_of(n) != 0;
}

std::optional<double> next_interval_start(std::string_view n, double value, int64_t k) {
  if (!std::isfinite(value) || k < 1) return std::nullopt;
  if (n == "HOUR" || n == "MINUTE" || n == "SECOND") {
    double unit = n == "HOUR" ? 3600 : (n == "MINUTE" ? 60 : 1);
    // A value already on a boundary moves on to the next: for HOUR and k = 1, both 3600 and 5400
    // give 7200.
    return (std::floor(value / unit) + static_cast<double>(k)) * unit;
  }
  if (n.size() > 2 && n.substr(0, 2) == "DT") {
    // The date logic works in days, so the time of day is dropped first: DTMONTH from 90000 goes
    // through day 1 to day 31, which is 2678400 seconds.
    double day = std::floor(value / kSecondsPerDay);
    std::optional<int64_t> d = next_date_interval(n.substr(2), static_cast<int64_t>(day), k);
    if (!d) return std::nullopt;
    return static_cast<double>(*d) * kSecondsPerDay;
  }
  std::optional<int64_t> d = next_date_interval(n, static_cast<int64_t>(std::floor(value)), k);
  if (!d) return std::nullopt;
  return static_cast<double>(*d);
}

}  // namespace host::nls
