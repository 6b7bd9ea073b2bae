// No statement reads or writes date pictures yet: kept as the dates service of the helpers.
#include "util/date_picture.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/dates.h"
#include "frame/host/globals.h"

namespace {

constexpr double kFirstDate = -138061.0;
constexpr double kEndDate = 6589336.0;
// The datetime bounds are the date bounds times 86400 seconds, so both pairs must change together.
// The end bounds are exclusive.
constexpr double kFirstDatetime = -1.19284704e10;
constexpr double kEndDatetime = 5.693186304e11;
constexpr int kBufferSize = 512;

// A NaN fails both comparisons and so counts as invalid. format_time_picture depends on this when
// it passes NAN for the date.
bool valid_date(double d) { return d >= kFirstDate && d < kEndDate; }

void* host_name_table() { return g_module.host && g_module.host->state ? g_module.host->state->name_table : nullptr; }

unsigned char upcase(unsigned char c) {
  const uint8_t* table = g_module.host ? g_module.host->upcase_table : nullptr;
  // The host's table decides when there is one; without it only a to z change and other bytes stay
  // as they are.
  if (table) return table[c];
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// The picture text, from the caller or from a locale item.
bool resolve_picture(void* names, const char*& picture, int32_t& length) {
  // A null picture with a positive length means that the length is the number of a locale item,
  // whose text and length then replace both arguments. A null picture with length 0 or less passes
  // as an empty picture.
  if (picture != nullptr || length <= 0) return true;
  const char* text;
  int32_t n;
  if (host_locale_item(names, length, 0, &text, &n) != 0) return false;
  picture = text;
  length = n;
  return true;
}

// Holds at most kBufferSize bytes and has no terminating zero. Whatever would go past the end is
// dropped without a status, so length stays within the array.
struct text_buffer {
  char data[kBufferSize];
  int length = 0;
  void put(const char* s, int n) {
    for (int i = 0; i < n && length < kBufferSize; ++i) data[length++] = s[i];
  }
  void put(char c) { put(&c, 1); }
  // The width counts from start, not from the beginning of the buffer: a 6-byte name put at 4 with
  // width 9 is filled up to position 13.
  void pad_to(int start, int width) {
    while (length - start < width && length < kBufferSize) data[length++] = ' ';
  }
};

// Lazily fetched facts of the date being written.
struct date_facts {
  double date;
  // The have flags record that a fetch was tried, the ok flags that it worked, so a failed fetch
  // is not repeated for each directive.
  bool have_parts = false, have_yday = false, ok_parts = false, ok_yday = false;
  int32_t month = 0, day = 0, year = 0, yday = 0;
  bool valid() const { return valid_date(date); }
  // Must be called before month, day or year is read; until then they are 0.
  bool parts() {
    if (!have_parts) {
      have_parts = true;
      ok_parts = valid() && host_date_parts(date, &month, &day, &year) == 0;
    }
    return ok_parts;
  }
  bool year_day() {
    if (!have_yday) {
      have_yday = true;
      int32_t y;
      // The year from this call is dropped. yday counts from 0, which is why the J directive adds
      // 1.
      ok_yday = valid() && host_year_day(date, &y, &yday) == 0;
    }
    return ok_yday;
  }
};

// The index-th name of a locale list, or "**" when the list or the date is missing.
void put_name(text_buffer& out, void* names, int item, int index, bool ok, int pad_width = 0) {
  const char* text;
  int32_t n;
  int start = out.length;
  // The date is tested first, so the locale list is not asked for a name that belongs to no date.
  if (!ok || host_locale_item(names, item, index, &text, &n) != 0) {
    out.put("**", 2);
    return;
  }
  out.put(text, n);
  out.pad_to(start, pad_width);
}

// The longest name of a locale list of count entries.
int longest_name(void* names, int item, int count) {
  int best = 0;
  for (int i = 0; i < count; ++i) {
    const char* text;
    int32_t n;
    // Entries that cannot be read are passed over; the result is 0 when none can, and put_name
    // then adds no padding.
    if (host_locale_item(names, item, i, &text, &n) == 0 && n > best) best = n;
  }
  return best;
}

void put_number(text_buffer& out, int64_t value, int count, int pad, bool ok) {
  if (!ok) {
    out.put("**", 2);
    return;
  }
  // Large enough for both forms of digits_into: at most 20 digits unpadded, or the count asked
  // for, which is at most 4 in this code.
  char digits[24];
  int n = digits_into(value, digits, count, pad);
  out.put(digits, n);
}

// Copies text into a field of |width|; 1 when it had to be cut.
int into_field(const char* text, int length, char* field, int32_t* width) {
  // A negative width asks for right alignment in a field of its absolute value. On return *width
  // is the number of text bytes written: 6 bytes with *width -10 start at offset 4 and leave
  // *width 6.
  int w = *width < 0 ? -*width : *width;
  bool right = *width < 0;
  std::memset(field, ' ', static_cast<size_t>(w));
  if (length > w) {
    // A text that is too long keeps its leading bytes, whichever alignment was asked for.
    std::memcpy(field, text, static_cast<size_t>(w));
    *width = w;
    return 1;
  }
  std::memcpy(field + (right ? w - length : 0), text, static_cast<size_t>(length));
  *width = length;
  return 0;
}

int iso_weeks_in_year(int32_t year) {
  double jan1;
  if (host_mdy(1, 1, year, &jan1) != 0) return 52;
  int wd = host_weekday(jan1);  // 1 Sunday
  // An ISO year has 53 weeks when it begins on a Thursday (5 here), as 2015 did, or is a leap year
  // that begins on a Wednesday, as 2020 was.
  return wd == 5 || (is_leap_year(year) && wd == 4) ? 53 : 52;
}

}  // namespace

// Digits are produced lowest first into tmp and then reversed. Negative values are written as 0,
// no terminating zero is added, and the caller provides count bytes, or up to 20 when pad is 0.
int digits_into(int64_t value, char* field, int count, int pad) {
  char tmp[24];
  int n = 0;
  uint64_t v = value < 0 ? 0 : static_cast<uint64_t>(value);
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 20);
  // With pad 0 the count is ignored and the number takes as many digits as it has: 7 is one byte,
  // 2024 four.
  if (pad == 0) {
    for (int i = 0; i < n; ++i) field[i] = tmp[n - 1 - i];
    return n;
  }
  // the lowest count digits; leading zeros become the pad character
  for (int i = 0; i < count; ++i) {
    // k is the decimal place that belongs at position i. Higher places than count are lost, so
    // 2024 with count 2 gives 24, while 7 with count 3 gives 007 or, padded with blanks, two
    // blanks and 7.
    int k = count - 1 - i;
    field[i] = k < n ? tmp[k] : static_cast<char>(pad == '0' ? '0' : pad);
  }
  return count;
}

// Takes one or two digits and leaves *pos behind them: from 123 it returns 12 and stops at the 3.
// With no digit at *pos it returns -1 and does not move.
int two_digits(const char* text, int32_t length, int32_t* pos) {
  int value = 0, n = 0;
  while (n < 2 && *pos < length && host_is_digit(static_cast<unsigned char>(text[*pos]))) {
    value = value * 10 + (text[*pos] - '0');
    ++*pos;
    ++n;
  }
  return n == 0 ? -1 : value;
}

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month is not checked; a number outside 1 to 12 gives 31.
int days_in_month(int y, int m) {
  if (m == 2) return is_leap_year(y) ? 29 : 28;
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
  return 31;
}

int date_parts(double date, int32_t* month, int32_t* day, int32_t* year) {
  if (!valid_date(date)) return -3;
  return host_date_parts(date, month, day, year) == 0 ? 0 : -3;
}

// A serial number whose origin has no meaning; only differences are used. For January and February
// x is the year before, so a leap day counts from March on. The last term corrects for months
// shorter than 31 days: in March 31 * 3 - 31 - 3 is 59, the days of January and February in a
// common year.
int64_t day_number(int m, int d, int y) {
  int64_t x = m > 2 ? y : y - 1;
  return d + 31 * static_cast<int64_t>(m) + 365 * static_cast<int64_t>(y) + x / 4 + x / 400 - x / 100 - 31 -
         (m > 2 ? static_cast<int64_t>(0.4 * m + 2.3) : 0);
}

// Negative when the second date is the earlier one.
int64_t days_between(int m1, int d1, int y1, int m2, int d2, int y2) {
  return day_number(m2, d2, y2) - day_number(m1, d1, y1);
}

void day_count_actual(int m1, int d1, int y1, int m2, int d2, int y2, double* days, double* years) {
  int64_t n1 = day_number(m1, d1, y1), n2 = day_number(m2, d2, y2);
  double sign = 1.0;
  // The dates are put in ascending order and the sign is restored at the end. Months and days need
  // no swap, as only the serial numbers and the years are used from here on.
  if (n2 < n1) {
    std::swap(n1, n2);
    std::swap(y1, y2);
    sign = -1.0;
  }
  int64_t f = 0, g = 0;
  for (int y = y1; y <= y2; ++y) {
    // Each calendar year contributes its overlap with the interval, the end day not counted. From
    // 1 July 2023 to 1 July 2024 that is 184 common-year days and 182 leap-year days: 366 days,
    // and 184/365 + 182/366 or about 1.0014 years.
    int64_t start = std::max(n1, day_number(1, 1, y)), end = std::min(n2, day_number(1, 1, y + 1));
    if (end > start) (is_leap_year(y) ? g : f) += end - start;
  }
  *days = sign * static_cast<double>(f + g);
  *years = sign * (static_cast<double>(f) / 365.0 + static_cast<double>(g) / 366.0);
}

int64_t day_count_30_360(int m1, int d1, int y1, int m2, int d2, int y2) {
  // The last day of February counts as day 30 for the first date. For the second date it does so
  // only when both dates are such days.
  bool first_feb_end = m1 == 2 && d1 == days_in_month(y1, 2);
  bool second_feb_end = m2 == 2 && d2 == days_in_month(y2, 2);
  if (first_feb_end && second_feb_end) {
    d1 = 30;
    d2 = 30;
  } else if (first_feb_end) {
    d1 = 30;
  }
  if (d1 == 31) d1 = 30;
  // Must follow the change to d1, since the 31st becomes 30 only after a start on the 30th or
  // 31st. 31 January to 31 March is 60 days, but 15 January to 31 March keeps the 31 and is 76.
  if (d2 == 31 && (d1 == 30 || d1 == 31)) d2 = 30;
  return 360 * static_cast<int64_t>(y2 - y1) + 30 * static_cast<int64_t>(m2 - m1) + d2 - d1;
}

int week_numbers(double date, int convention, int32_t* year, int32_t* week, int32_t* weekday) {
  int32_t yday;
  if (!valid_date(date) || host_year_day(date, year, &yday) != 0) return -3;
  int wd = host_weekday(date);
  if (wd < 1 || wd > 7) return -3;
  // The host numbers Sunday 1; here Monday is 1 and Sunday 7.
  int monday_based = wd - 1 == 0 ? 7 : wd - 1;
  switch (convention) {
    // Weeks begin on Sunday, and the days before the first Sunday are week 0. With yday 0, a
    // Sunday gives (0 - 1 + 8) / 7 = 1 and a Monday (0 - 2 + 8) / 7 = 0.
    case 'U':
      *week = (yday - wd + 8) / 7;
      *weekday = wd;
      return 0;
    // The same with weeks that begin on Monday; (wd + 5) % 7 is the number of days since Monday.
    case 'W':
      *week = (yday - ((wd + 5) % 7) + 7) / 7;
      *weekday = monday_based;
      return 0;
    case 'V': {
      int w = (yday + 1 - monday_based + 10) / 7;
      // The first days of January can belong to the last week of the year before: Friday 1 January
      // 2021 gives (1 - 5 + 10) / 7 = 0 and becomes week 53 of 2020. *year is changed to match.
      if (w < 1) {
        *year -= 1;
        w = iso_weeks_in_year(*year);
      } else if (w > iso_weeks_in_year(*year)) {
        *year += 1;
        w = 1;
      }
      *week = w;
      *weekday = monday_based;
      return 0;
    }
    default:
      return -2;
  }
}

int week_number_of_date(int32_t* week, int convention, double date) {
  int32_t year, weekday;
  return week_numbers(date, convention, &year, week, &weekday);
}

int week_date_layout(char* field, int32_t* width, int convention, double date) {
  int w = *width;
  int32_t year, week, day;
  // The widest layout that fits is used. For day 5 of week 53 of 2020 these are 2020-W53-05,
  // 2020W5305, 20W5305, 20W53 and W53.
  int used = w >= 11 ? 11 : w >= 9 ? 9 : w >= 7 ? 7 : w >= 5 ? 5 : w >= 3 ? 3 : 0;
  // The width is judged before the date. On either failure the whole field is filled with stars,
  // and *width stays as it was.
  if (used == 0 || week_numbers(date, convention, &year, &week, &day) != 0) {
    if (w > 0) std::memset(field, '*', static_cast<size_t>(w));
    return used == 0 ? 1 : -3;
  }
  char out[12];
  int n = 0;
  if (used >= 9) {
    n += digits_into(year, out + n, 4, '0');
  } else if (used >= 5) {
    n += digits_into(year % 100, out + n, 2, '0');
  }
  if (used == 11) out[n++] = '-';
  out[n++] = 'W';
  n += digits_into(week, out + n, 2, '0');
  if (used == 11) out[n++] = '-';
  if (used >= 7) n += digits_into(day, out + n, 2, '0');
  std::memset(field, ' ', static_cast<size_t>(w));
  std::memcpy(field, out, static_cast<size_t>(n));
  *width = n;
  return 0;
}

int format_week_date(char* field, int32_t* width, int convention, double date) {
  // Testing the date first makes an invalid date return -3 even in a field under 3 bytes, where
  // week_date_layout would return 1.
  if (!valid_date(date)) {
    if (*width > 0) std::memset(field, '*', static_cast<size_t>(*width));
    return -3;
  }
  return week_date_layout(field, width, convention, date);
}

int read_week_date(const char* text, int32_t length, int convention, double* date) {
  int year = -1, year_digits = 0, week = -1, day = -1;
  int part = 0;  // 0 year, 1 week, 2 day
  int value = 0, digits = 0;
  bool seen_w = false;
  // Stores the digits gathered so far in the current part and starts afresh. Without digits it
  // does nothing, so repeated separators are harmless.
  auto close = [&]() {
    if (digits == 0) return;
    if (part == 0) {
      year = value;
      year_digits = digits;
    } else if (part == 1) {
      week = value;
    } else {
      day = value;
    }
    value = 0;
    digits = 0;
  };
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (host_is_digit(c)) {
      value = value * 10 + (c - '0');
      ++digits;
      // Limiting a part to six digits also keeps value from overflowing.
      if (digits > 6) return -1;
      // the week has two digits; the day follows without a separator
      if (part == 1 && digits == 2) {
        close();
        part = 2;
      }
    } else if (c == ' ' || c == '-') {
      close();
      // Needed for a week of one digit, which only a separator can end. In 2021-W5-3 the second
      // hyphen stores week 5 and makes the 3 the day.
      if (part == 1 && week >= 0) part = 2;
    } else if (upcase(c) == 'W' && !seen_w) {
      close();
      seen_w = true;
      part = 1;
    } else {
      return -1;
    }
  }
  close();
  // A text without W gets a result of its own, apart from -1 for a bad character and 1 for bad
  // values.
  if (!seen_w) return INT_MIN;
  if (week < 0) return 1;
  if (day < 0) day = 1;
  // Without a year the current one is used.
  if (year < 0) {
    double now = host_current_datetime();
    int32_t m, d;
    if (host_date_parts(std::floor(now / 86400.0), &m, &d, &year) != 0) return 1;
  } else if (year_digits <= 2) {
    if (year > 99) return 1;
    // *date is also an input: a value from 1 to 20000 is the first year of the hundred-year span
    // for two-digit years, otherwise 1900 is. The caller must therefore set it before the call.
    double b = *date;
    int base = b >= 1.0 && b <= 20000.0 ? static_cast<int>(b) : 1900;
    year += base - base % 100;
    // With base 1926, year 30 becomes 1930, while 25 first becomes 1925, lies before the span and
    // moves on to 2025.
    if (year % 100 < base % 100) year += 100;
  }
  if (!(year >= 1582 && year <= 20000) || week > 53 || day > 31) return 1;
  double jan1;
  if (host_mdy(1, 1, year, &jan1) != 0) return 1;
  int wd = host_weekday(jan1);  // 1 Sunday
  double start;
  switch (convention) {
    case 'U': {
      double first = jan1 - (wd - 1);  // the Sunday on or before 1 January
      // When 1 January is itself a Sunday, week 1 starts there; otherwise that first, partial week
      // is week 0 and week 1 starts seven days after its Sunday.
      start = first + 7.0 * (week - (wd == 1 ? 1 : 0));
      break;
    }
    case 'W': {
      int since_monday = (wd + 5) % 7;
      double first = jan1 - since_monday;
      start = first + 7.0 * (week - (since_monday == 0 ? 1 : 0));
      break;
    }
    case 'V': {
      // 4 January is in ISO week 1 of its year, so the Monday on or before it starts that week.
      // For 2020 this is 30 December 2019; 52 weeks later, day 5 of week 53 is 1 January 2021, the
      // reverse of week_numbers.
      double jan4 = jan1 + 3.0;
      int wd4 = host_weekday(jan4), mon4 = wd4 == 1 ? 7 : wd4 - 1;
      start = jan4 - (mon4 - 1) + 7.0 * (week - 1);
      break;
    }
    default:
      return 1;
  }
  *date = start + (day - 1);
  return 0;
}

// Returns -1 when a locale picture cannot be read and -2 for a bad directive. Otherwise it is the
// text length when field is null, so a caller can measure first, or the result of into_field.
int picture_engine(void* names, double date, double hour, double minute, double second, const char* picture,
                   int32_t length, char* field, int32_t* width) {
  if (!resolve_picture(names, picture, length)) return -1;
  text_buffer out;
  date_facts facts{date};
  for (int i = 0; i < length; ++i) {
    char c = picture[i];
    if (c != '%') {
      out.put(c);
      continue;
    }
    if (i + 1 < length && picture[i + 1] == '%') {
      out.put('%');
      ++i;
      continue;
    }
    int pad = '0';
    bool alt = false;
    ++i;
    // A # mark turns padding off; a 0 mark or no mark pads numbers with zeros.
    if (i < length && (picture[i] == '0' || picture[i] == '#')) pad = picture[i++] == '#' ? 0 : '0';
    if (i < length && picture[i] == '?') {
      alt = true;
      ++i;
    }
    if (i >= length) return -2;
    unsigned char raw = static_cast<unsigned char>(picture[i]);
    unsigned char letter = upcase(raw);
    // A lower-case letter means the same as a question mark before the letter: the short or
    // alternative form.
    if (letter != raw) alt = true;
    // M alone is the minute, so its alternative form is sent to the month number; %m and %?M both
    // end up at N.
    if (letter == 'M' && alt) letter = 'N';
    // E and O pad with blanks where D and N pad with zeros, unless # has turned padding off.
    int blank_pad = pad == 0 ? 0 : ' ';
    switch (letter) {
      case 'A':
        put_name(out, names, alt ? hostabi::kItemWeekdayAbbreviations : hostabi::kItemWeekdayNames,
                 facts.valid() ? host_weekday(date) - 1 : 0, facts.valid());
        break;
      // Like A, but filled to the longest weekday name of the locale, so that texts after it line
      // up.
      case 'F':
        put_name(out, names, hostabi::kItemWeekdayNames, facts.valid() ? host_weekday(date) - 1 : 0, facts.valid(),
                 longest_name(names, hostabi::kItemWeekdayNames, 7));
        break;
      case 'B':
        put_name(out, names, alt ? hostabi::kItemMonthAbbreviations : hostabi::kItemMonthNames,
                 facts.parts() ? facts.month - 1 : 0, facts.parts());
        break;
      case 'C':
        put_name(out, names, hostabi::kItemMonthNames, facts.parts() ? facts.month - 1 : 0, facts.parts(),
                 longest_name(names, hostabi::kItemMonthNames, 12));
        break;
      // Each value is read after the fetch that sets it: the arguments of a
      // call are evaluated in no fixed order (gcc and clang differ).
      case 'D': put_number(out, facts.parts() ? facts.day : 0, 2, pad, facts.parts()); break;
      case 'E': put_number(out, facts.parts() ? facts.day : 0, 2, blank_pad, facts.parts()); break;
      case 'N': put_number(out, facts.parts() ? facts.month : 0, 2, pad, facts.parts()); break;
      case 'O': put_number(out, facts.parts() ? facts.month : 0, 2, blank_pad, facts.parts()); break;
      case 'Y':
        put_number(out, facts.parts() ? (alt ? facts.year % 100 : facts.year) : 0, alt ? 2 : 4, pad, facts.parts());
        break;
      case 'J': put_number(out, facts.year_day() ? facts.yday + 1 : 0, 3, pad, facts.year_day()); break;
      // The year that the ISO week belongs to, which can differ from Y near the turn of the year:
      // 1 January 2021 gives 2020.
      case 'G': {
        int32_t y = 0, w, d;
        bool ok = week_numbers(date, 'V', &y, &w, &d) == 0;
        put_number(out, alt ? y % 100 : y, alt ? 2 : 4, pad, ok);
        break;
      }
      case 'U':
      case 'W':
      case 'V': {
        int32_t y, w = 0, d = 0;
        bool ok = week_numbers(date, letter, &y, &w, &d) == 0;
        if (!alt) {
          put_number(out, w, 2, pad, ok);
        } else if (letter == 'U') {
          put_number(out, ok ? (host_weekday(date) + 5) % 7 + 1 : 0, 1, pad, ok);  // Sunday counts as 7
        } else if (letter == 'W') {
          put_number(out, ok ? host_weekday(date) - 1 : 0, 1, pad, ok);  // Sunday 0
        }
        break;
      }
      case 'Q':
        put_name(out, names, alt ? hostabi::kItemQuarterAbbreviations : hostabi::kItemQuarterNames,
                 facts.parts() ? (facts.month - 1) / 3 : 0, facts.parts());
        break;
      case 'H':
        if (hour > 99) {
          // long durations: every digit, unpadded
          char tmp[kBufferSize];
          // The cast to int is made only for hours that fit in one; larger ones are printed from
          // the double.
          int n = hour < 2147483647.0 ? host_snprintf(tmp, sizeof tmp, "%i", static_cast<int>(hour))
                                      : host_snprintf(tmp, sizeof tmp, "%.0f", hour);
          out.put(tmp, n);
        } else {
          put_number(out, static_cast<int64_t>(hour), 2, pad, true);
        }
        break;
      case 'I': {
        int64_t h = static_cast<int64_t>(std::fmod(hour, 12.0));
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        put_number(out, h == 0 ? 12 : h, 2, pad, true);
        break;
      }
      case 'M': put_number(out, static_cast<int64_t>(minute), 2, pad, true); break;
      case 'S': put_number(out, static_cast<int64_t>(second), 2, pad, true); break;
      case 'P': {
        // Taken modulo 24 so that long durations work as well: 36 hours is noon of the second day
        // and gives PM.
        bool pm = std::fmod(hour, 24.0) >= 12.0;
        const char* text;
        int32_t n;
        if (host_locale_item(names, pm ? hostabi::kItemPm : hostabi::kItemAm, 0, &text, &n) == 0) {
          out.put(text, n);
        } else {
          out.put(pm ? 'P' : 'A');
          out.put('M');
        }
        break;
      }
      case 'Z':
        break;
      default:
        return -2;
    }
  }
  // The field is not touched before this point, so a bad directive leaves it unchanged.
  if (field == nullptr) return out.length;
  return into_field(out.data, out.length, field, width);
}

int format_date_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double date) {
  if (!valid_date(date)) return -3;
  void* names = host_name_table();
  return picture_engine(names, date, 0, 0, 0, picture, picture_length, field, width);
}

int format_datetime_picture_with(void* names, char* field, int32_t* width, const char* picture,
                                 int32_t picture_length, double dt) {
  // Written as a negated test so that a NaN is rejected too.
  if (!(dt >= kFirstDatetime && dt < kEndDatetime)) return -3;
  return picture_engine(names, host_datepart(dt), host_hour(dt), host_minute(dt), host_second(dt), picture,
                        picture_length, field, width);
}

int format_datetime_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double dt) {
  void* names = host_name_table();
  return format_datetime_picture_with(names, field, width, picture, picture_length, dt);
}

int format_time_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double t) {
  if (!(t >= 0.0) || std::isinf(t)) return -3;
  void* names = host_name_table();
  // With NAN as the date, the date directives write ** instead of failing. The hour is not reduced
  // to a day: 100000 seconds give hour 27.
  return picture_engine(names, NAN, std::floor(std::fabs(t) / 3600.0), host_minute(t), host_second(t), picture,
                        picture_length, field, width);
}

namespace {

// Matches one name of a locale list at text[*pos], without regard to case; the
// index, or −1. any_width: the text holds a name padded to the longest.
int match_name(void* names, int item, int count, const char* text, int32_t length, int32_t* pos, bool padded) {
  // Returns -1 when no name matches and -2 when the locale list cannot be read, which the reader
  // turns into different results.
  int best = -1, best_len = 0, longest = 0;
  for (int i = 0; i < count; ++i) {
    const char* name;
    int32_t n;
    if (host_locale_item(names, item, i, &name, &n) != 0) return -2;
    // Must come before the skip below, as the padded form needs the longest of all names,
    // including those not compared.
    if (n > longest) longest = n;
    // Only names longer than the best match are compared, so where one name begins another the
    // longer one wins, whatever their order.
    if (n <= best_len || *pos + n > length) continue;
    bool same = true;
    for (int k = 0; k < n && same; ++k)
      same = upcase(static_cast<unsigned char>(text[*pos + k])) == upcase(static_cast<unsigned char>(name[k]));
    if (same) {
      best = i;
      best_len = n;
    }
  }
  if (best < 0) return -1;
  *pos += padded ? std::min(longest, length - *pos) : best_len;
  return best;
}

}  // namespace

// Returns 0 when text and picture match to the end, 1 when the text does not fit, 2 for a bad
// picture and -1 when locale texts cannot be read. *date and *time are set only when the date and
// text checks pass, apart from *date, which may already be NAN.
int picture_reader(void* names, const char* text, int32_t length, const char* picture, int32_t plen, double* date,
                   double* time) {
  if (!resolve_picture(names, picture, plen)) return -1;
  int32_t pos = 0;
  int month = 0, day = 0, year = -1, h = 0, m = 0, s = 0;
  bool twelve = false, pm = false, am = false, wants_date = false;
  auto skip_blank = [&]() {
    if (pos < length && text[pos] == ' ') ++pos;
  };
  for (int i = 0; i < plen; ++i) {
    char c = picture[i];
    // A blank in the picture matches one blank or none, so it does not fail on a text without it.
    if (c == ' ') {
      if (pos < length && text[pos] == ' ') ++pos;
      continue;
    }
    if (c != '%' || (i + 1 < plen && picture[i + 1] == '%')) {
      if (c == '%') ++i;
      if (pos >= length || text[pos] != c) return 1;
      ++pos;
      continue;
    }
    ++i;
    // The padding mark is passed over, since numbers are read the same way with or without it.
    if (i < plen && (picture[i] == '0' || picture[i] == '#')) ++i;
    bool alt = false;
    if (i < plen && picture[i] == '?') {
      alt = true;
      ++i;
    }
    if (i >= plen) return 2;
    unsigned char raw = static_cast<unsigned char>(picture[i]);
    unsigned char letter = upcase(raw);
    if (letter != raw) alt = true;
    if (letter == 'M' && alt) letter = 'N';
    // Ends the picture here: what follows Z is not matched, and the text may then hold only
    // blanks.
    if (letter == 'Z') break;
    int v;
    switch (letter) {
      case 'A':
      case 'F': {
        int item = letter == 'A' && alt ? hostabi::kItemWeekdayAbbreviations : hostabi::kItemWeekdayNames;
        // The weekday must be a valid name but is not compared with the date that the other
        // directives give.
        v = match_name(names, item, 7, text, length, &pos, letter == 'F');
        if (v == -2) return -1;
        if (v < 0) return 1;
        break;
      }
      case 'B':
      case 'C': {
        int item = letter == 'B' && alt ? hostabi::kItemMonthAbbreviations : hostabi::kItemMonthNames;
        v = match_name(names, item, 12, text, length, &pos, letter == 'C');
        if (v == -2) return -1;
        if (v < 0) return 1;
        month = v + 1;
        wants_date = true;
        break;
      }
      case 'D':
      case 'E':
        // Steps over the blank that padding puts before a one-digit day.
        if (letter == 'E') skip_blank();
        if ((day = two_digits(text, length, &pos)) < 0) return 1;
        wants_date = true;
        break;
      case 'N':
      case 'O':
        if (letter == 'O') skip_blank();
        if ((month = two_digits(text, length, &pos)) < 0) return 1;
        wants_date = true;
        break;
      case 'H':
      case 'I':
        if ((h = two_digits(text, length, &pos)) < 0) return 1;
        twelve = twelve || letter == 'I';
        break;
      case 'M':
        if ((m = two_digits(text, length, &pos)) < 0) return 1;
        break;
      case 'S':
        if ((s = two_digits(text, length, &pos)) < 0) return 1;
        break;
      case 'P': {
        const char* am_text = "AM";
        const char* pm_text = "PM";
        int32_t an = 2, pn = 2;
        const char* t;
        int32_t n;
        if (host_locale_item(names, hostabi::kItemAm, 0, &t, &n) == 0) {
          am_text = t;
          an = n;
        }
        if (host_locale_item(names, hostabi::kItemPm, 0, &t, &n) == 0) {
          pm_text = t;
          pn = n;
        }
        auto at = [&](const char* word, int32_t n2) {
          if (pos + n2 > length) return false;
          for (int k = 0; k < n2; ++k)
            if (upcase(static_cast<unsigned char>(text[pos + k])) != upcase(static_cast<unsigned char>(word[k])))
              return false;
          return true;
        };
        // The locale's AM text is tried first, so it wins if the PM text begins with it.
        if (at(am_text, an)) {
          am = true;
          pos += an;
        } else if (at(pm_text, pn)) {
          pm = true;
          pos += pn;
        } else {
          return 1;
        }
        break;
      }
      case 'U':
      case 'V':
      case 'W':
        if (pos < length) ++pos;
        break;
      case 'Y': {
        int want = alt ? 2 : 4, value = 0, n = 0;
        while (n < want && pos < length && host_is_digit(static_cast<unsigned char>(text[pos]))) {
          value = value * 10 + (text[pos++] - '0');
          ++n;
        }
        // The exact number of digits is required, so a three-digit year does not match Y.
        if (n != want) return 1;
        year = value;
        wants_date = true;
        break;
      }
      default:
        return 2;
    }
  }
  while (pos < length && text[pos] == ' ') ++pos;
  if (pos != length) return 1;
  *date = NAN;
  // Date parts left out keep their starting values 0, 0 and -1, which fail the range test. A
  // picture with only some of them therefore returns 1, while one with none leaves *date NAN.
  if (wants_date) {
    // Two-digit years fall in the 1900s here, so 24 is 1924; there is no movable span as in
    // read_week_date.
    if (year >= 0 && year <= 99) year += 1900;
    if (month < 1 || month > 12 || day < 1 || day > 31 || !(year >= 1582 && year <= 20000)) return 1;
    double d;
    if (host_mdy(month, day, year, &d) != 0) return 1;
    *date = d;
  }
  double t = h * 3600.0 + m * 60.0 + s;
  if (twelve && pm && t < 43200.0) t += 43200.0;
  // The hour from 12:00 AM belongs to the start of the day: 12:30 AM goes from 45000 to 1800
  // seconds.
  if (twelve && am && t >= 43200.0 && t < 46800.0) t -= 43200.0;
  *time = t;
  return 0;
}

int read_date_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                      double* value) {
  void* names = host_name_table();
  double date, time;
  int s = picture_reader(names, text, text_length, picture, picture_length, &date, &time);
  if (s != 0) return s;
  // A picture that holds no date directive gives no date, which counts as text that does not fit.
  if (std::isnan(date)) return 1;
  if (!valid_date(date)) return -3;
  *value = date;
  return 0;
}

int read_datetime_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                          double* value) {
  void* names = host_name_table();
  double date, time;
  int s = picture_reader(names, text, text_length, picture, picture_length, &date, &time);
  if (s != 0) return s;
  if (std::isnan(date)) return 1;
  // The time must lie within one day, so 24:00 is refused here with -3 instead of running into the
  // next date.
  if (!valid_date(date) || !(time >= 0.0 && time < 86400.0)) return -3;
  *value = date * 86400.0 + time;
  return 0;
}

int read_time_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                      double* value) {
  void* names = host_name_table();
  double date, time;
  int s = picture_reader(names, text, text_length, picture, picture_length, &date, &time);
  if (s != 0) return s;
  // Unlike the datetime reader this sets no upper limit, so an hour of 99 is accepted as a
  // duration. A date in the text is read and dropped.
  if (!(time >= 0.0)) return -3;
  *value = time;
  return 0;
}
