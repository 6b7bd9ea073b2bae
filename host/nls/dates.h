// Dates and times as the host counts them: a date is the number of days since
// 1 January 1960 (day 0), a time the seconds since midnight, a datetime the
// seconds since the start of 1 January 1960. The calendar is the proleptic
// Gregorian one.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::nls {

// The three-letter month names, upper case.
extern const char* const kMonthNames[12];

struct civil_date {
  int64_t year;
  unsigned month;  // 1-12
  unsigned day;    // 1-31
};

civil_date civil_from_days(int64_t days_since_1960);
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The value of a date, time or datetime literal's text: 'ddMONyyyy' (or a
// two-digit year), 'hh:mm[:ss[.fff]]' and 'ddMONyyyy:hh:mm[:ss[.fff]]'.
// Nothing when the text is not one.
std::optional<double> parse_date_text(std::string_view text);
std::optional<double> parse_time_text(std::string_view text);
std::optional<double> parse_datetime_text(std::string_view text);

// Named intervals of BY steps: DAY WEEK MONTH QTR SEMIYEAR YEAR for dates,
// DTDAY DTWEEK DTMONTH DTQTR DTSEMIYEAR DTYEAR HOUR MINUTE SECOND for
// datetimes and times.
bool is_interval_name(std::string_view upper_name);
// The start of the n-th interval after the one that holds value (n >= 1);
// nothing for an unknown name.
std::optional<double> next_interval_start(std::string_view upper_name, double value, int64_t n);

}  // namespace host::nls
