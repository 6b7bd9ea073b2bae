// Date, time and date-time values written through a picture of directives and read
// back, week numbers (rules 'U', 'V', 'W'), week dates, and day counts between dates.
// The calendar arithmetic and the names come from the host's date service and locale.
// No statement of the procedure writes or reads a date: the service is kept, with
// its tests, as the module's date pictures.
#pragma once
#include <cstdint>

// Output fields: a width w < 0 right-aligns the text in |w| characters, else it is
// left-aligned; the rest is blank-filled.
// Results: 0 written (width set to the text's length), 1 cut to the field, −2 an unknown
// directive, −3 a missing value or one outside its range, −1 a missing locale item.
int format_date_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double date);
int format_datetime_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double datetime);
int format_datetime_picture_with(void* name_table, char* field, int32_t* width, const char* picture,
                                 int32_t picture_length, double datetime);
int format_time_picture(char* field, int32_t* width, const char* picture, int32_t picture_length, double time);
// The formatter; date may be missing (NaN) for a time. With a null field the result
// is the expanded length.
int picture_engine(void* name_table, double date, double hour, double minute, double second, const char* picture,
                   int32_t picture_length, char* field, int32_t* width);

// Readers: 0 read, 1 the text does not match, 2 a directive cannot be read, −1 a
// locale item is missing, −3 a value outside its range.
int read_date_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                      double* value);
int read_datetime_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                          double* value);
int read_time_picture(const char* text, int32_t text_length, const char* picture, int32_t picture_length,
                      double* value);
// *date is missing (NaN) unless the picture reads a date part.
int picture_reader(void* name_table, const char* text, int32_t text_length, const char* picture,
                   int32_t picture_length, double* date, double* time);

// Week number and weekday of a date by convention 'U' (weeks from Sunday, weekday 1
// to 7 from Sunday), 'W' (weeks from Monday) or 'V' (ISO 8601, the year adjusted to the
// week-year); for 'W' and 'V' the weekday is 1 (Monday) to 7 (Sunday). Returns 0 or −3.
int week_numbers(double date, int convention, int32_t* year, int32_t* week, int32_t* weekday);
int week_number_of_date(int32_t* week, int convention, double date);
// Week date text: widths 3-4 "Www", 5-6 "yyWww", 7-8 "yyWwwdd", 9-10 "yyyyWwwdd",
// 11 or more "yyyy-Www-dd"; other widths fill the field with '*'.
int format_week_date(char* field, int32_t* width, int convention, double date);
int week_date_layout(char* field, int32_t* width, int convention, double date);
// Reads a week date; *date holds the base year of two-digit years on entry (0: 1900).
// 0 read, 1 a part out of range, −1 not digits, INT32_MIN for a text without 'W'.
int read_week_date(const char* text, int32_t text_length, int convention, double* date);

// Actual/actual: the days between two dates, and years = f/365 + g/366 with g the
// days falling in leap years and f the others.
void day_count_actual(int m1, int d1, int y1, int m2, int d2, int y2, double* days, double* years);
// 30/360 with the end-of-February rules.
int64_t day_count_30_360(int m1, int d1, int y1, int m2, int d2, int y2);
int64_t day_number(int m, int d, int y);
int64_t days_between(int m1, int d1, int y1, int m2, int d2, int y2);
bool is_leap_year(int y);
int days_in_month(int y, int m);
int date_parts(double date, int32_t* month, int32_t* day, int32_t* year);
// Reads one or two digits from text at *pos; −1 when there is none.
int two_digits(const char* text, int32_t length, int32_t* pos);
// count digits of value into field: pad '0' zeros, 0 as few digits as needed (returns
// the count written), any other character in place of leading zeros.
int digits_into(int64_t value, char* field, int count, int pad);
