// The date service and the locale items of vector HV_DATES, on the one calendar of
// dates.h. The locale is English; weeks start on Sunday.
#include <chrono>
#include <cmath>
#include <cstring>

#include "abi/dates.h"
#include "host/core/vectors.h"
#include "host/nls/dates.h"

namespace host::nls {
namespace {

using namespace hostabi;

// The calendar's range: 1 January 1582 to the end of the year 19999.
constexpr double kFirstDay = -138061.0;
constexpr double kEndDay = 6589336.0;

// A NaN fails both comparisons and is refused like a date out of range. Callers test this before
// they cast to an integer, where a NaN or a huge value would be undefined.
bool valid_day(double date) { return date >= kFirstDay && date < kEndDay; }

// Gives 1 for Sunday to 7 for Saturday, and 0 when there is no usable day. It does not ask
// valid_day, so days outside the calendar's range get a weekday too.
int32_t weekday(double date) {
  // The bound keeps the cast to int64_t below within range.
  if (!std::isfinite(date) || std::fabs(date) > 1e12) return 0;
  // 1 January 1960 was a Friday, weekday 6 with Sunday 1
  int64_t d = static_cast<int64_t>(std::floor(date));
  // The second +7 and %7 bring a negative remainder back to 0 to 6: day -6 gives -1, then 6, then
  // weekday 7, a Saturday.
  return static_cast<int32_t>(((d + 5) % 7 + 7) % 7) + 1;
}

// On failure the outputs are left as they were. The floor drops a time of day towards the past, so
// -0.5 is day -1, 31 December 1959.
int32_t date_parts(double date, int32_t* month, int32_t* day, int32_t* year) {
  if (!valid_day(date)) return kStatusInvalidArgument;
  civil_date c = civil_from_days(static_cast<int64_t>(std::floor(date)));
  *month = static_cast<int32_t>(c.month);
  *day = static_cast<int32_t>(c.day);
  *year = static_cast<int32_t>(c.year);
  return 0;
}

// The day is counted as the distance from 1 January of the same year, so day 31, 1 February 1960,
// gives 31. The range check is the one in date_parts.
int32_t year_day(double date, int32_t* year, int32_t* yday) {
  int32_t m, d;
  if (date_parts(date, &m, &d, year) != 0) return kStatusInvalidArgument;
  *yday = static_cast<int32_t>(static_cast<int64_t>(std::floor(date)) - days_from_civil(*year, 1, 1));
  return 0;
}

int32_t mdy(int32_t month, int32_t day, int32_t year, double* date) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return kStatusInvalidArgument;
  int64_t d = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // days_from_civil does not refuse a day past the month's end but runs on into the next month: 31
  // April 1960 becomes 1 May. Converting back and comparing catches this without a table of month
  // lengths.
  civil_date back = civil_from_days(d);
  if (back.day != static_cast<unsigned>(day) || back.month != static_cast<unsigned>(month)) return kStatusInvalidArgument;
  *date = static_cast<double>(d);
  return 0;
}

double hour(double s) {
  if (std::isnan(s)) return s;
  // The inner fmod keeps the sign of s, so a day is added and the remainder taken again: -1
  // becomes 86399 and gives hour 23. A datetime works as well as a time, since whole days drop
  // out.
  return std::floor(std::fmod(std::fmod(s, 86400.0) + 86400.0, 86400.0) / 3600.0);
}
double minute(double s) {
  if (std::isnan(s)) return s;
  return std::floor(std::fmod(std::fmod(s, 3600.0) + 3600.0, 3600.0) / 60.0);
}
double second(double s) {
  if (std::isnan(s)) return s;
  // There is no floor here, so fractions of a second are kept: 3725.5 gives 5.5.
  return std::fmod(std::fmod(s, 60.0) + 60.0, 60.0);
}
// The floor matters before 1960: -1 second belongs to day -1, where truncation would give day 0.
double datepart(double dt) { return std::isnan(dt) ? dt : std::floor(dt / 86400.0); }

double current_datetime() {
  using namespace std::chrono;
  double unix_seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  // Moves the count from the Unix epoch to 1 January 1960, ten years with three leap days earlier.
  // No time zone is applied, so the result is in UTC.
  return unix_seconds + 3653.0 * 86400.0;
}

const char* const kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kWeekdayAbbr[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kQuarters[4] = {"1st quarter", "2nd quarter", "3rd quarter", "4th quarter"};
const char* const kQuarterAbbr[4] = {"Q1", "Q2", "Q3", "Q4"};

// The returned text points at static storage and must not be freed; its length leaves out the
// terminator. Indexes start at 0, so January is index 0 although date_parts calls it month 1.
int32_t locale_item(void*, int32_t item, int32_t index, const char** text, int32_t* length) {
  const char* const* list = nullptr;
  int32_t count = 1;
  const char* single = nullptr;
  switch (item) {
    case kItemDatePicture: single = "%0m/%0d/%Y"; break;
    case kItemDatetimePicture: single = "%0m/%0d/%Y %0H:%0M:%0S"; break;
    case kItemMonthAbbreviations: list = kMonthAbbr; count = 12; break;
    case kItemMonthNames: list = kMonths; count = 12; break;
    case kItemWeekdayAbbreviations: list = kWeekdayAbbr; count = 7; break;
    case kItemWeekdayNames: list = kWeekdays; count = 7; break;
    case kItemAm: single = "AM"; break;
    case kItemPm: single = "PM"; break;
    case kItemQuarterAbbreviations: list = kQuarterAbbr; count = 4; break;
    case kItemQuarterNames: list = kQuarters; count = 4; break;
    default: return kStatusNameAbsent;
  }
  // count stays 1 for the single texts, so they accept index 0 only.
  if (index < 0 || index >= count || text == nullptr || length == nullptr) return kStatusNameAbsent;
  *text = list ? list[index] : single;
  *length = static_cast<int32_t>(std::strlen(*text));
  return 0;
}

int32_t is_digit(int32_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

HOST_ROUTINE(HV_DATES, DATES_WEEKDAY, fn_weekday, weekday);
HOST_ROUTINE(HV_DATES, DATES_YEAR_DAY, fn_year_day, year_day);
HOST_ROUTINE(HV_DATES, DATES_DATE_PARTS, fn_date_parts, date_parts);
HOST_ROUTINE(HV_DATES, DATES_MDY, fn_mdy, mdy);
// The hour, minute and second routines share one function type, so their signatures must stay
// alike.
HOST_ROUTINE(HV_DATES, DATES_HOUR, fn_time_part, hour);
HOST_ROUTINE(HV_DATES, DATES_MINUTE, fn_time_part, minute);
HOST_ROUTINE(HV_DATES, DATES_SECOND, fn_time_part, second);
HOST_ROUTINE(HV_DATES, DATES_DATEPART, fn_datepart, datepart);
HOST_ROUTINE(HV_DATES, DATES_CURRENT_DATETIME, fn_current_datetime, current_datetime);
HOST_ROUTINE(HV_DATES, DATES_LOCALE_ITEM, fn_locale_item, locale_item);
HOST_ROUTINE(HV_DATES, DATES_IS_DIGIT, fn_is_digit, is_digit);

}  // namespace
}  // namespace host::nls
