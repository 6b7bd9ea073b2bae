// Date service and locale items: entry numbers of vector HV_DATES and the routine
// types both sides agree on. A date is a day count from 1 January 1960, a
// date-time seconds from its start.
#pragma once
#include <cstdint>

#include "abi/interface.h"

namespace hostabi {

enum dates_entry : uint32_t {
  DATES_WEEKDAY = 0,
  DATES_YEAR_DAY = 1,
  DATES_DATE_PARTS = 2,
  DATES_MDY = 3,
  DATES_HOUR = 4,
  DATES_MINUTE = 5,
  DATES_SECOND = 6,
  DATES_DATEPART = 7,
  DATES_CURRENT_DATETIME = 8,
  DATES_LOCALE_ITEM = 9,
  DATES_IS_DIGIT = 10,
};
// (date) -> 1 to 7, 1 the first day of the week; 0 for a missing date
typedef int32_t (*fn_weekday)(double date);
// (date, &year, &day of the year from 0) -> 0, or kStatusInvalidArgument
typedef int32_t (*fn_year_day)(double date, int32_t* year, int32_t* year_day);
// (date, &month, &day, &year) -> 0, or kStatusInvalidArgument
typedef int32_t (*fn_date_parts)(double date, int32_t* month, int32_t* day, int32_t* year);
// (month, day, year, &date) -> 0, or kStatusInvalidArgument for no such day
typedef int32_t (*fn_mdy)(int32_t month, int32_t day, int32_t year, double* date);
// (date-time or time) -> the hour (of the day for a date-time), minute, second
typedef double (*fn_time_part)(double seconds);
// (date-time) -> its date
typedef double (*fn_datepart)(double datetime);
typedef double (*fn_current_datetime)();
// (name table, item, index, &text, &length) -> 0, or kStatusNameAbsent. Name lists
// (weekdays, months, quarters) are read by index from 0; other items with index 0.
typedef int32_t (*fn_locale_item)(void* name_table, int32_t item, int32_t index, const char** text, int32_t* length);
// (byte) -> 1 for a digit of the locale's character classes, else 0
typedef int32_t (*fn_is_digit)(int32_t c);

// Locale items the date pictures use.
inline constexpr int32_t kItemDatePicture = 35;
inline constexpr int32_t kItemDatetimePicture = 36;
inline constexpr int32_t kItemMonthAbbreviations = 50;
inline constexpr int32_t kItemMonthNames = 62;
inline constexpr int32_t kItemWeekdayAbbreviations = 74;
inline constexpr int32_t kItemWeekdayNames = 81;
inline constexpr int32_t kItemAm = 88;
inline constexpr int32_t kItemPm = 89;
inline constexpr int32_t kItemQuarterAbbreviations = 90;
inline constexpr int32_t kItemQuarterNames = 94;

}  // namespace hostabi
