// The host's date service and locale items as the module calls them.
#pragma once
#include <cstdint>

#include "abi/dates.h"
#include "frame/host/call.h"

// Passes date, time and locale questions to the host's date vector and returns its answers
// unchanged. Dates, times and datetimes are all plain doubles here, so the compiler can't catch
// one given for another. Calls with several answers return a status and write through pointers;
// those with one answer mostly return it directly.
inline int32_t host_weekday(double date) {
  return hostcall::routine<hostabi::fn_weekday>(hostabi::HV_DATES, hostabi::DATES_WEEKDAY)(date);
}
inline int32_t host_year_day(double date, int32_t* year, int32_t* year_day) {
  return hostcall::routine<hostabi::fn_year_day>(hostabi::HV_DATES, hostabi::DATES_YEAR_DAY)(date, year, year_day);
}
// The order is month, day, year, the same as host_mdy takes, so the three results can be handed
// straight back to it. host_year_day puts the year first.
inline int32_t host_date_parts(double date, int32_t* month, int32_t* day, int32_t* year) {
  return hostcall::routine<hostabi::fn_date_parts>(hostabi::HV_DATES, hostabi::DATES_DATE_PARTS)(date, month, day,
                                                                                                year);
}
inline int32_t host_mdy(int32_t month, int32_t day, int32_t year, double* date) {
  return hostcall::routine<hostabi::fn_mdy>(hostabi::HV_DATES, hostabi::DATES_MDY)(month, day, year, date);
}
// Hour, minute and second share one function type and differ only in the entry number, so a wrong
// entry would compile and return another part of the time.
inline double host_hour(double seconds) {
  return hostcall::routine<hostabi::fn_time_part>(hostabi::HV_DATES, hostabi::DATES_HOUR)(seconds);
}
inline double host_minute(double seconds) {
  return hostcall::routine<hostabi::fn_time_part>(hostabi::HV_DATES, hostabi::DATES_MINUTE)(seconds);
}
inline double host_second(double seconds) {
  return hostcall::routine<hostabi::fn_time_part>(hostabi::HV_DATES, hostabi::DATES_SECOND)(seconds);
}
// Takes a datetime and returns a double, which is the type that host_date_parts and host_weekday
// accept.
inline double host_datepart(double datetime) {
  return hostcall::routine<hostabi::fn_datepart>(hostabi::HV_DATES, hostabi::DATES_DATEPART)(datetime);
}
inline double host_current_datetime() {
  return hostcall::routine<hostabi::fn_current_datetime>(hostabi::HV_DATES, hostabi::DATES_CURRENT_DATETIME)();
}
// The text comes back as a pointer with a separate length, so use the length instead of counting
// on a terminator.
inline int32_t host_locale_item(void* name_table, int32_t item, int32_t index, const char** text, int32_t* length) {
  return hostcall::routine<hostabi::fn_locale_item>(hostabi::HV_DATES, hostabi::DATES_LOCALE_ITEM)(
      name_table, item, index, text, length);
}
// Takes an int32_t, so a plain char is sign-extended where char is signed: the byte 0xE9 arrives
// as -23, not 233. Convert through unsigned char first if the byte value is meant.
inline int32_t host_is_digit(int32_t c) {
  return hostcall::routine<hostabi::fn_is_digit>(hostabi::HV_DATES, hostabi::DATES_IS_DIGIT)(c);
}
