/*
 * Checks the formatting and reading of dates, times and datetimes by percent pictures, the
 * week-date layouts, and the day-count arithmetic, with day 0 on 1 January 1960. Most cases sit in
 * small tables that a loop runs through, while the calendar test and the week round trip take
 * theirs from the included reference table. The picture and week tests first build a module_host,
 * which sets up the module's globals before a routine is called. Width arguments go in as the room
 * available and come back as the length written, so they are set again between calls that use
 * them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <string>

#include "support/module_host.h"
#include "util/date_picture.h"
#include "util/dates/date_picture_reference.inc"

namespace {

// Formats through a field of the given width; the text written, or the status.
std::string format_date(const char* picture, double date, int width = 200, int* status = nullptr) {
  // The '#' fill makes bytes the formatter left untouched show up in a comparison. A negative
  // width asks for right alignment, so the buffer takes its absolute value.
  std::string field(static_cast<size_t>(std::abs(width)), '#');
  int32_t w = width;
  int s = format_date_picture(field.data(), &w, picture, static_cast<int32_t>(std::strlen(picture)), date);
  if (status) *status = s;
  // Status 1 still leaves usable text, cut to the field. Other nonzero statuses are returned as
  // text, so that one comparison can check either the result or the failure.
  if (s != 0 && s != 1) return "status " + std::to_string(s);
  // A right-aligned result is returned whole, because its leading blanks are part of what is
  // tested.
  return width < 0 ? field : field.substr(0, static_cast<size_t>(w));
}

TEST(DatePicture, EveryDirectiveAgreesWithReferenceCalendar) {
  testing_support::module_host host;
  for (const auto& c : kDateCases) {
    EXPECT_EQ(format_date(kDatePicture, c.date), c.date_text) << c.date;
    std::string field(64, ' ');
    int32_t w = 64;
    // A datetime counts seconds from the same origin as the date, 86400 to the day.
    double dt = c.date * 86400.0 + c.seconds;
    // The picture length is a literal here, so a change to kClockPicture has to change it too.
    ASSERT_EQ(format_datetime_picture(field.data(), &w, kClockPicture, 14, dt), 0);
    EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), c.clock_text) << c.date;
    int32_t year, week, day;
    ASSERT_EQ(week_numbers(c.date, 'V', &year, &week, &day), 0);
    EXPECT_EQ(year, c.iso_year) << c.date;
    EXPECT_EQ(week, c.iso_week) << c.date;
    EXPECT_EQ(day, c.iso_day) << c.date;
  }
}

TEST(DatePicture, FlagsPaddingAlignmentAndLiterals) {
  testing_support::module_host host;
  const double d = 14613.0;  // 4 January 2000, a Tuesday
  // The bars and brackets make padding visible: %F and %C fill names to nine characters, so
  // "Tuesday" gets two blanks. %D pads with a zero, %E with a blank, and # drops either.
  struct { const char* picture; const char* want; } rows[] = {
      {"%D.%N.%Y", "04.01.2000"}, {"%#D.%#N", "4.1"},     {"[%E][%O]", "[ 4][ 1]"},   {"%#E", "4"},
      {"100%% %y", "100% 00"},    {"%?A %?B", "Tue Jan"}, {"%F|", "Tuesday  |"},      {"%C|", "January  |"},
      {"%Q %q %?Q", "1st quarter Q1 Q1"}, {"%Z%J", "004"},      {"d\xc3\xa9j\xc3\xa0 %D", "d\xc3\xa9j\xc3\xa0 04"},
      {"%m/%D", "01/04"}};
  for (const auto& r : rows) EXPECT_EQ(format_date(r.picture, d), r.want) << r.picture;
  // right-aligned in 12, and cut when longer than the field
  EXPECT_EQ(format_date("%D %?B %Y", d, -12), " 04 Jan 2000");
  int s;
  EXPECT_EQ(format_date("%A %B", d, 6, &s), "Tuesda");
  EXPECT_EQ(s, 1);
  // the expanded length without a field; a locale item as the picture
  int32_t w = 0;
  // Without a field the return value is the expanded length, here 7 for "Tuesday", and not a
  // status.
  EXPECT_EQ(format_date_picture(nullptr, &w, "%A", 2, d), 7);
  std::string field(20, ' ');
  w = 20;
  // With a null picture the length argument carries the number of the locale item instead.
  ASSERT_EQ(format_date_picture(field.data(), &w, nullptr, 35, d), 0);
  EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), "01/04/2000");
}

TEST(DatePicture, HoursTimesAndStatuses) {
  testing_support::module_host host;
  std::string field(40, ' ');
  int32_t w = 40;
  // Hours of a time value do not wrap at 24: 130 hours and 61 seconds gives 130:01:01.
  ASSERT_EQ(format_time_picture(field.data(), &w, "%H:%M:%S", 8, 130.0 * 3600 + 61), 0);
  EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), "130:01:01");
  w = 40;
  // 3.6e15 seconds are 10^12 hours, and 13 more make 1000000000013. That leaves 5 after division
  // by 24, hence 05 AM.
  ASSERT_EQ(format_time_picture(field.data(), &w, "%H %I %P", 8, 3.6e15 + 13 * 3600), 0);
  EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), "1000000000013 05 AM");
  w = 40;
  ASSERT_EQ(format_time_picture(field.data(), &w, "%A %H", 5, 3600.0), 0);  // no date: names are "**"
  EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), "** 01");
  EXPECT_EQ(format_date("%K", 0.0), "status -2");
  EXPECT_EQ(format_date("%", 0.0), "status -2");
  // The accepted days start at -138061, so the day before it fails while that day itself formats
  // as 01.
  EXPECT_EQ(format_date("%D", -138062.0), "status -3");
  EXPECT_EQ(format_date("%D", 6589336.0), "status -3");
  EXPECT_EQ(format_date("%D", NAN), "status -3");
  EXPECT_EQ(format_date("%D", -138061.0), "01");
  w = 40;
  EXPECT_EQ(format_time_picture(field.data(), &w, "%H", 2, -1.0), -3);
  // 5.7e11 seconds are about 6597222 days, past the date 6589336 already refused above.
  EXPECT_EQ(format_datetime_picture(field.data(), &w, "%H", 2, 5.7e11), -3);
  EXPECT_EQ(format_date_picture(field.data(), &w, nullptr, 999, 0.0), -1);
}

TEST(DatePicture, ReaderRoundTripsAndRejects) {
  testing_support::module_host host;
  double v;
  struct { const char* text; const char* picture; double want; } dates[] = {
      {"04.01.2000", "%D.%N.%Y", 14613.0},   {"Tuesday, 4 January 2000", "%A, %D %B %Y", 14613.0},
      {"4 jan 00", "%D %?B %?Y", -21911.0},  // two-digit years are 19yy,   {"Tuesday  04", "%F %D %N %Y", NAN},
      {"01/04/2000", nullptr, 14613.0},      {" 4/ 1/2000", "%E/%O/%Y", 14613.0}};
  for (const auto& r : dates) {
    int32_t plen = r.picture ? static_cast<int32_t>(std::strlen(r.picture)) : 35;
    int s = read_date_picture(r.text, static_cast<int32_t>(std::strlen(r.text)), r.picture, plen, &v);
    if (std::isnan(r.want)) {
      EXPECT_NE(s, 0) << r.text;
    } else {
      ASSERT_EQ(s, 0) << r.text;
      EXPECT_EQ(v, r.want) << r.text;
    }
  }
  // Twelve AM is hour 0, so only the 30 minutes and 15 seconds count.
  ASSERT_EQ(read_time_picture("12:30:15 AM", 11, "%I:%M:%S %P", 11, &v), 0);
  EXPECT_EQ(v, 30 * 60 + 15);
  ASSERT_EQ(read_time_picture("1:05 pm", 7, "%I:%M %P", 8, &v), 0);
  EXPECT_EQ(v, 13 * 3600 + 5 * 60);
  ASSERT_EQ(read_datetime_picture("04.01.2000 10:00", 16, "%D.%N.%Y %H:%M", 14, &v), 0);
  EXPECT_EQ(v, 14613.0 * 86400 + 36000);
  // Status 1 covers text that does not fit the picture as well as days that do not exist or lie
  // too early. %J can be written but gives 2 when read.
  struct { const char* text; const char* picture; int want; } bad[] = {
      {"31.02.2000", "%D.%N.%Y", 1}, {"04-01-2000", "%D.%N.%Y", 1}, {"04.13.2000", "%D.%N.%Y", 1},
      {"04.01.1500", "%D.%N.%Y", 1}, {"04.01.2000", "%J", 2},       {"Someday", "%A", 1}, {"", "%D", 1}};
  for (const auto& r : bad)
    EXPECT_EQ(read_date_picture(r.text, static_cast<int32_t>(std::strlen(r.text)), r.picture,
                                static_cast<int32_t>(std::strlen(r.picture)), &v),
              r.want)
        << r.text << " " << r.picture;
  EXPECT_EQ(read_date_picture("1", 1, nullptr, 999, &v), -1);
}

TEST(WeekDates, LayoutsByWidthAndReadBack) {
  testing_support::module_host host;
  const double d = 16437.0;  // 1 January 2005: ISO week 53 of 2004, a Saturday
  // The width picks the longest layout that fits: 4 is too narrow for "04W53" and falls back to
  // "W53", and 14 gains nothing over 11.
  struct { int width; const char* want; } rows[] = {
      {3, "W53"}, {4, "W53"}, {5, "04W53"}, {7, "04W5306"}, {9, "2004W5306"}, {11, "2004-W53-06"}, {14, "2004-W53-06"}};
  for (const auto& r : rows) {
    std::string field(static_cast<size_t>(r.width), '#');
    int32_t w = r.width;
    ASSERT_EQ(format_week_date(field.data(), &w, 'V', d), 0);
    EXPECT_EQ(field.substr(0, static_cast<size_t>(w)), r.want) << r.width;
  }
  // Two characters cannot hold even "W53", so the field is filled with asterisks.
  std::string two(2, ' ');
  int32_t w = 2;
  format_week_date(two.data(), &w, 'V', d);
  EXPECT_EQ(two, "**");
  // read back every case of the reference table by each convention
  for (const auto& c : kDateCases) {
    for (int conv : {'U', 'W', 'V'}) {
      // A date can be in range while its ISO year is not: 1 January 1582 is a Friday and belongs
      // to week 53 of 1581.
      if (conv == 'V' && c.iso_year < 1582) continue;  // before the readable years
      std::string field(11, ' ');
      int32_t fw = 11;
      ASSERT_EQ(format_week_date(field.data(), &fw, conv, c.date), 0);
      double back = 0.0;
      ASSERT_EQ(read_week_date(field.data(), fw, conv, &back), 0) << field;
      EXPECT_EQ(back, c.date) << field << " " << static_cast<char>(conv);
    }
  }
  double v = 1950;  // base year: 49 is 2049, 51 is 1951
  ASSERT_EQ(read_week_date("49W0101", 7, 'V', &v), 0);
  int32_t year, week, day;
  week_numbers(v, 'V', &year, &week, &day);
  EXPECT_EQ(year, 2049);
  // The read replaced the base year in v with a date, so it must be set again.
  v = 1950;
  ASSERT_EQ(read_week_date("51W0101", 7, 'V', &v), 0);
  week_numbers(v, 'V', &year, &week, &day);
  EXPECT_EQ(year, 1951);
  // The failures differ: a week or year out of range gives 1, a wrong letter -1, and digits
  // without a W INT_MIN.
  EXPECT_EQ(read_week_date("2004W5406", 9, 'V', &v), 1);
  EXPECT_EQ(read_week_date("2004X53", 7, 'V', &v), -1);
  EXPECT_EQ(read_week_date("200453", 6, 'V', &v), INT_MIN);
  EXPECT_EQ(read_week_date("1200W0101", 9, 'V', &v), 1);
  int32_t wk;
  ASSERT_EQ(week_number_of_date(&wk, 'U', 18993.0), 0);  // Sunday 1 January 2012 opens week 1
  EXPECT_EQ(wk, 1);
  EXPECT_EQ(week_number_of_date(&wk, 'V', NAN), -3);
}

TEST(DayCounts, ThirtyThreeSixtyAndActual) {
  // A start on the 31st or the last day of February counts as the 30th, so 28 February to 31 March
  // 2001 is 30 days. In 2004 the 28th is not the last day: the start stays 28, the end stays 31,
  // and the count is 30 + 3 = 33.
  struct { int m1, d1, y1, m2, d2, y2; int64_t want; } rows[] = {
      {2, 28, 2001, 3, 31, 2001, 30},  {1, 31, 2001, 2, 28, 2001, 28}, {2, 29, 2004, 2, 28, 2005, 360},
      {2, 28, 2004, 3, 31, 2004, 33},  {1, 30, 2000, 3, 31, 2000, 60}, {5, 15, 2000, 8, 31, 2000, 106},
      {12, 31, 1999, 1, 31, 2000, 30}, {1, 1, 2000, 1, 1, 2001, 360}};
  for (const auto& r : rows)
    EXPECT_EQ(day_count_30_360(r.m1, r.d1, r.y1, r.m2, r.d2, r.y2), r.want) << r.m1 << "/" << r.d1 << "/" << r.y1;
  double days, years;
  day_count_actual(11, 1, 1999, 3, 1, 2000, &days, &years);  // 61 plain days, 60 leap days
  EXPECT_EQ(days, 121.0);
  EXPECT_DOUBLE_EQ(years, 61.0 / 365.0 + 60.0 / 366.0);
  // Each calendar year is divided by its own length, so 366 + 3 * 365 days make exactly 4 years.
  day_count_actual(1, 1, 2000, 1, 1, 2004, &days, &years);
  EXPECT_EQ(days, 1461.0);
  EXPECT_DOUBLE_EQ(years, 4.0);
  EXPECT_EQ(days_between(1, 1, 1960, 1, 1, 2000), 14610);
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one.
  EXPECT_EQ(days_between(2, 28, 1900, 3, 1, 1900), 1);
  EXPECT_EQ(days_between(2, 28, 2000, 3, 1, 2000), 2);
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2023, 9), 30);
  char f[4];
  EXPECT_EQ(digits_into(7, f, 3, ' '), 3);
  EXPECT_EQ(std::string(f, 3), "  7");
  // A number too wide for its field keeps its low digits, unlike names, which are cut at the
  // right.
  EXPECT_EQ(digits_into(1234, f, 2, '0'), 2);
  EXPECT_EQ(std::string(f, 2), "34");
}

}  // namespace
