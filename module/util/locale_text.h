// Locale texts and readers of numbers written with grouping characters,
// currency and percent signs or parentheses.
#pragma once
#include <cstddef>
#include <cstdint>

// Exchanged with the host's number reader: offsets fixed.
struct number_reading_record {
  int32_t width;     // +0 characters to read, 1 to 32
  int32_t decimals;  // +4 implied decimals when the text has no point
  const char* text;  // +8
  uint32_t available;  // +16
  uint32_t reserved_20;
  double* result;  // +24
  uint32_t reserved_32;
  uint32_t result_size;  // +36 set to 8
  uint8_t reserved_40[16];
  uint8_t flags;  // +56 bit 0: validate width and decimals
  uint8_t reserved_57[7];
};
static_assert(offsetof(number_reading_record, text) == 8);
static_assert(offsetof(number_reading_record, available) == 16);
static_assert(offsetof(number_reading_record, result) == 24);
static_assert(offsetof(number_reading_record, result_size) == 36);
static_assert(offsetof(number_reading_record, flags) == 56);

inline constexpr int32_t kInformatWidthLow = static_cast<int32_t>(0x80002027u);
inline constexpr int32_t kInformatWidthHigh = static_cast<int32_t>(0x80002028u);
inline constexpr int32_t kInformatDecimalsLow = static_cast<int32_t>(0x80002029u);
inline constexpr int32_t kInformatDecimalsHigh = static_cast<int32_t>(0x8000202au);
inline constexpr int32_t kInformatParenthesis = static_cast<int32_t>(0x8001d823u);
inline constexpr int32_t kInformatOnlyMinus = static_cast<int32_t>(0x8001d828u);

// Locale item `item` into buffer (*length: capacity on entry, characters on
// return); the default when the host has none. Items 8-10 and 18-22 hold two
// alternatives: the second under GSTYLE. -1 for a negative item, else 0.
int32_t get_locale_text(int32_t item, char* buffer, int32_t* length, const char* default_text, int32_t default_length);

int32_t comma_informat(number_reading_record* r);
int32_t percent_informat(number_reading_record* r);

// The locale's number conventions: the item record as the host returns it
// (i32 length at +8, text from +12). Its text: decimal character, grouping
// character, negative mark, positive mark, a flag digit (1: negatives in
// parentheses, 2: positives), then the currency symbols separated by ';'.
inline constexpr int32_t kLocaleNumberItem = 30;

// Numbers written in the conventions of `locale` (an item record), or of the
// host's item `item` when locale is null: mapped to the plain form and read by
// comma_informat (percent_informat for the percent variant); -1 when the item
// cannot be had. The currency variant first removes the currency symbols.
int32_t locale_number_informat(const void* locale, int32_t item, number_reading_record* r);
int32_t locale_currency_informat(const void* locale, int32_t item, number_reading_record* r);
int32_t locale_percent_informat(const void* locale, int32_t item, number_reading_record* r);

// The host's answer to a locale query: 1 the length of item `item`, 2 its byte
// at `argument`; -1 when there is none.
int32_t locale_query(int32_t query, int32_t item, int32_t argument);

// Copies a text into a fixed-width field through the host's transcoder, whole
// characters only, and blank-fills the rest. The bytes copied, or a status.
int32_t transcode_into_field(const char* text, int32_t length, char* field, int32_t width);
