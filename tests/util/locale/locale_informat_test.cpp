// Numbers in a locale's conventions, locale queries and the transcoding into
// fixed-width fields; locale texts of a host whose items differ from ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "frame/host/core.h"
#include "host/core/session.h"
#include "support/module_host.h"
#include "util/locale_text.h"
#include "util/text.h"

namespace {

// A locale item record as the host hands them out.
struct item_record {
  // The text begins at byte 12 and the record is 64 bytes long, so a test's item text can take at
  // most 52 bytes.
  int32_t number = 0;
  uint8_t reserved[4] = {};
  int32_t length = 0;
  char text[52] = {};
  // The length counts bytes and no terminator, so a euro sign adds three. The constructor doesn't
  // check the length, so the caller must keep the text within the 52 bytes.
  explicit item_record(const char* t) {
    length = static_cast<int32_t>(std::strlen(t));
    std::memcpy(text, t, static_cast<size_t>(length));
  }
};

// Read afresh at every lookup, so a test can swap the item after the hook is installed. It points
// at records local to a test and must be null again before they go out of scope.
const item_record* g_item19 = nullptr;
const void* items_with_only_19(int32_t item) { return item == 19 ? g_item19 : nullptr; }

struct read_result {
  int32_t status;
  double value;
};

enum kind { NUMBER, CURRENCY, PERCENT };

// Reads a text as number, currency or percent and gives back the status with the value. The result
// starts at 123, a value no case expects, so a reader that reports success without storing
// anything fails the comparison.
read_result read_as(kind k, const void* locale, const char* text, int32_t decimals = 0) {
  double result = 123;
  number_reading_record r{};
  r.width = static_cast<int32_t>(std::strlen(text));
  r.decimals = decimals;
  r.text = text;
  r.available = static_cast<uint32_t>(r.width);
  r.result = &result;
  r.flags = 1;
  int32_t st = k == NUMBER     ? locale_number_informat(locale, kLocaleNumberItem, &r)
               : k == CURRENCY ? locale_currency_informat(locale, kLocaleNumberItem, &r)
                               : locale_percent_informat(locale, kLocaleNumberItem, &r);
  // The size is checked only on success; 8 is the size of the double that was stored.
  if (st == 0) {
    EXPECT_EQ(r.result_size, 8u) << text;
  }
  return {st, result};
}

TEST(LocaleInformats, ConventionsOfEachLocale) {
  testing_support::part_host h;
  // An item is read by position: decimal mark, grouping mark, minus, plus, a digit that is 1 where
  // negatives stand in parentheses, then the currency texts separated by ';'. Both "EUR" and the
  // euro sign must therefore be accepted for this one.
  const item_record german(",.-+0EUR;\xe2\x82\xac");  // decimal ',', grouping '.'
  const item_record swiss(".'-+0CHF;Fr.");
  const item_record accounting(".,-+1$");  // negatives in parentheses
  // NaN marks the rows that expect a missing value. It never equals itself, so the loop has to
  // branch on it rather than compare.
  const double missing = std::nan("");
  struct locale_case {
    const char* name;
    const void* locale;  // null: the host's own item
    kind k;
    const char* text;
    int32_t status;
    double value;
  } cases[] = {
      {"host", nullptr, NUMBER, "1,234.5", 0, 1234.5},
      {"host", nullptr, NUMBER, "-1,234", 0, -1234},
      {"host", nullptr, NUMBER, "1234-", 0, -1234},  // a trailing mark counts too
      {"host", nullptr, NUMBER, "+17", 0, 17},
      {"host", nullptr, CURRENCY, "US$1,000.25", 0, 1000.25},  // not "US" left by removing "$" first
      {"host", nullptr, CURRENCY, "USD 12", 0, 12},
      {"host", nullptr, PERCENT, "-12.5%", 0, -0.125},
      {"host", nullptr, NUMBER, "--", kInformatOnlyMinus, missing},
      {"host", nullptr, NUMBER, "1x", static_cast<int32_t>(0x8001d820u), missing},
      {"german", &german, NUMBER, "1.234,5", 0, 1234.5},
      {"german", &german, NUMBER, "-0,25", 0, -0.25},
      {"german", &german, CURRENCY, "1.000,50 \xe2\x82\xac", 0, 1000.5},
      {"german", &german, CURRENCY, "EUR -3", 0, -3},
      {"german", &german, PERCENT, "12,5 %", 0, 0.125},
      {"swiss", &swiss, NUMBER, "1'234'567.5", 0, 1234567.5},
      {"swiss", &swiss, CURRENCY, "CHF 1'000.50", 0, 1000.5},
      {"accounting", &accounting, NUMBER, "(1,234)", 0, -1234},
      {"accounting", &accounting, PERCENT, "(50%)", 0, -0.5},
      {"accounting", &accounting, NUMBER, "()", kInformatOnlyMinus, missing},
  };
  for (const locale_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    read_result got = read_as(c.k, c.locale, c.text);
    EXPECT_EQ(got.status, c.status);
    if (std::isnan(c.value))
      EXPECT_TRUE(is_missing_value(got.value) || std::isnan(got.value));
    else
      EXPECT_DOUBLE_EQ(got.value, c.value);
  }
}

TEST(LocaleInformats, ImpliedDecimalsOnlyWithoutAPoint) {
  testing_support::part_host h;
  // The plain reader applies d to a text without a point; the locale forms
  // have mapped their point already, and a text without one is whole.
  EXPECT_DOUBLE_EQ(read_as(NUMBER, nullptr, "1234", 2).value, 1234);
  // With a point in the text the decimals argument is ignored: the result is 12.34, not 0.1234.
  EXPECT_DOUBLE_EQ(read_as(NUMBER, nullptr, "12.34", 2).value, 12.34);
}

TEST(LocaleInformats, ItemThatCannotBeHad) {
  testing_support::part_host h;
  // Lookups now go to the hook, which answers null for every item here because g_item19 is null
  // outside the test that sets it. With no locale passed, the readers have nothing to fall back on
  // and return -1.
  h.iface()->vectors[hostabi::HV_NLS][hostabi::NLS_GET_ITEM] = reinterpret_cast<void*>(items_with_only_19);
  EXPECT_EQ(read_as(NUMBER, nullptr, "12").status, -1);
  EXPECT_EQ(read_as(CURRENCY, nullptr, "12").status, -1);
  // An item passed by the caller needs no host lookup, but two bytes hold only the decimal and
  // grouping marks, so it is refused with the same -1.
  const item_record short_item(".,");
  EXPECT_EQ(read_as(PERCENT, &short_item, "12").status, -1);
}

TEST(LocaleText, HostWithoutItem19AndWithOtherAlternatives) {
  testing_support::part_host h;
  h.iface()->vectors[hostabi::HV_NLS][hostabi::NLS_GET_ITEM] = reinterpret_cast<void*>(items_with_only_19);
  auto& opts = host::session::current().opts();
  // The count goes in as the capacity and comes back as the length of the text. The string is
  // built from that length, so no terminator is needed in the buffer.
  auto font = [](int32_t capacity) {
    char buf[16];
    int32_t n = capacity;
    EXPECT_EQ(get_locale_text(19, buf, &n, "SIMPLEX ", 8), 0);
    return std::string(buf, static_cast<size_t>(n));
  };
  g_item19 = nullptr;
  // Without an item the default comes back with its trailing blank, and GSTYLE makes no difference
  // because there are no alternatives to choose from.
  for (const char* gstyle : {"0", "1"}) {
    opts.set("GSTYLE", std::string_view(gstyle));
    EXPECT_EQ(font(8), "SIMPLEX ");
    EXPECT_EQ(font(16), "SIMPLEX ");
  }
  const item_record leading(";SWISS");  // the separator first: the whole text without GSTYLE
  g_item19 = &leading;
  opts.set("GSTYLE", std::string_view("0"));
  EXPECT_EQ(font(16), ";SWISS");
  opts.set("GSTYLE", std::string_view("1"));
  EXPECT_EQ(font(16), "SWISS");
  const item_record trailing("DUPLEX;");
  g_item19 = &trailing;
  // GSTYLE 1 takes what follows the separator. Here that is nothing, and the result is an empty
  // text rather than the default.
  EXPECT_EQ(font(16), "");
  opts.set("GSTYLE", std::string_view("0"));
  EXPECT_EQ(font(16), "DUPLEX");
  g_item19 = nullptr;
}

TEST(LocaleQuery, LengthsAndBytesOfItems) {
  testing_support::part_host h;
  // The item is "SIMPLEX;SWISS": 7 + 1 + 5 = 13 bytes, with the separator at index 7.
  EXPECT_EQ(locale_query(1, 19, 0), 13);
  EXPECT_EQ(locale_query(2, 19, 7), ';');
  // Indexes count from zero, so 13 is the first one past the end. It gives -1, as do a negative
  // index, an unknown item and an unknown kind of query.
  EXPECT_EQ(locale_query(2, 19, 13), -1);
  EXPECT_EQ(locale_query(2, 19, -1), -1);
  EXPECT_EQ(locale_query(1, 99, 0), -1);
  EXPECT_EQ(locale_query(9, 19, 0), -1);
  EXPECT_EQ(locale_query(2, kLocaleNumberItem, 0), '.');
}

TEST(TranscodeIntoField, WholeCharactersAndBlankFill) {
  testing_support::part_host h;
  struct field_case {
    const char* text;
    int32_t width;
    std::string field;
    int32_t result;
  } cases[] = {
      {"abc", 6, "abc   ", 3},
      {"abcdef", 4, "abcd", 4},
      {"", 3, "   ", 0},
      {"n\xc3\xa4he", 2, "n ", 1},  // a two-byte character does not fit in one byte
      {"n\xc3\xa4he", 3, "n\xc3\xa4", 3},
      {"\xe2\x82\xac"
       "5",
       2, "  ", 0},  // nor a three-byte one in two
      {"a\xff"
       "b",
       4, "a?b ", 3},                 // a byte that is no character
      {"\xc3", 2, "? ", 1},           // a character cut off by the text's end
      {"\xed\xa0\x80", 3, "???", 3},  // a surrogate is no character
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.text);
    char field[8];
    // The filler shows up any write past the width: the byte right behind the field must still be
    // '#'. Widths must stay below 8 for that byte to exist.
    std::memset(field, '#', sizeof field);
    // The result counts the bytes taken by the text and leaves out the blank fill: "n" and a
    // two-byte character in a field of 3 give 3, while a field of 2 gives 1 and one blank.
    EXPECT_EQ(transcode_into_field(c.text, static_cast<int32_t>(std::strlen(c.text)), field, c.width), c.result);
    EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.field);
    EXPECT_EQ(field[c.width], '#');
  }
  char field[4];
  EXPECT_EQ(transcode_into_field("abc", -1, field, 4), hostabi::kStatusInvalidArgument);
  // A bad text length is reported, yet the field is still blanked, so the caller never sees stale
  // bytes in it.
  EXPECT_EQ(std::string(field, 4), "    ");
  EXPECT_EQ(transcode_into_field("abc", 3, nullptr, 4), hostabi::kStatusInvalidArgument);
}

}  // namespace
