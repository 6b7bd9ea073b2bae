// Locale texts with and without the graph style, and the number informats on
// good and bad input.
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

// Fetches an item with "SIMPLEX " as the default and hands out the status only on request. The
// capacity must not exceed the 64 bytes of the buffer.
std::string text_of(int32_t item, int32_t capacity, int32_t* status = nullptr) {
  char buf[64];
  int32_t n = capacity;
  int32_t st = get_locale_text(item, buf, &n, "SIMPLEX ", 8);
  if (status != nullptr) *status = st;
  return std::string(buf, static_cast<size_t>(n));
}

TEST(LocaleText, ItemsAlternativesAndDefaults) {
  testing_support::part_host h;
  auto& opts = host::session::current().opts();
  opts.set("GSTYLE", std::string_view("0"));
  EXPECT_EQ(text_of(19, 32), "SIMPLEX");
  // The alternative is chosen first and then cut to the capacity, so 3 bytes give the head of
  // "SIMPLEX" and, under GSTYLE 1, 2 bytes give the head of "SWISS".
  EXPECT_EQ(text_of(19, 3), "SIM");
  opts.set("GSTYLE", std::string_view("1"));
  EXPECT_EQ(text_of(19, 32), "SWISS");
  EXPECT_EQ(text_of(19, 2), "SW");
  EXPECT_EQ(text_of(20, 32), "Percent");  // one text, no alternatives
  EXPECT_EQ(text_of(25, 8), "SIMPLEX ");  // the default when the host has none
  EXPECT_EQ(text_of(25, 4), "SIMP");
  int32_t status = 0;
  // A negative item is an error with an empty text, unlike item 25, which the host merely lacks
  // and which gets the default.
  EXPECT_EQ(text_of(-1, 8, &status), "");
  EXPECT_EQ(status, -1);
  char buf[8];
  int32_t n = 8;
  // A null default of length 0 is allowed: the call succeeds with an empty text.
  EXPECT_EQ(get_locale_text(25, buf, &n, nullptr, 0), 0);
  EXPECT_EQ(n, 0);
}

struct informat_case {
  const char* text;
  bool percent;
  int32_t status;
  double value;  // NaN: missing
};

TEST(Informats, ValuesAndStatuses) {
  testing_support::part_host h;
  const double missing = std::nan("");
  // The percent reader divides by 100 only when the sign is present: "(50%)" gives -50 / 100 =
  // -0.5, but "7" stays 7. The comma reader drops the sign, so "25%" is 25. Blank texts and texts
  // of marks alone give a missing value with status 0.
  const informat_case cases[] = {
      {"(12.5)", false, 0, -12.5},     {"$1,000", false, 0, 1000},     {"-1,234.5", false, 0, -1234.5},
      {"--", false, kInformatOnlyMinus, missing}, {"1(2", false, kInformatParenthesis, missing},
      {"  ", false, 0, missing},       {"$,%", false, 0, missing},      {"abc", false, static_cast<int32_t>(0x8001d820u), missing},
      {"25%", true, 0, 0.25},          {"(50%)", true, 0, -0.5},        {"25%", false, 0, 25},
      {"7", true, 0, 7},
  };
  for (const informat_case& c : cases) {
    SCOPED_TRACE(c.text);
    double result = 123;
    number_reading_record r{};
    r.width = static_cast<int32_t>(std::strlen(c.text));
    r.text = c.text;
    r.available = static_cast<uint32_t>(r.width);
    r.result = &result;
    r.flags = 1;
    EXPECT_EQ(c.percent ? percent_informat(&r) : comma_informat(&r), c.status);
    if (std::isnan(c.value))
      EXPECT_TRUE(is_missing_value(result) || std::isnan(result));
    else
      EXPECT_DOUBLE_EQ(result, c.value);
  }
}

TEST(Informats, WidthAndDecimalChecks) {
  testing_support::part_host h;
  double result = 0;
  struct check {
    int32_t w, d, status;
  } cases[] = {{0, 0, kInformatWidthLow}, {33, 0, kInformatWidthHigh}, {4, -1, kInformatDecimalsLow},
               {4, 32, kInformatDecimalsHigh}, {4, 2, 0}};
  // The valid case must stay last, because all cases share one result and the check after the loop
  // reads what that case stored.
  for (const check& c : cases) {
    number_reading_record r{};
    r.width = c.w;
    r.decimals = c.d;
    r.text = "1234";
    r.available = 4;
    r.result = &result;
    r.flags = 1;
    EXPECT_EQ(comma_informat(&r), c.status);
  }
  // The text "1234" has no point, so two decimals give 1234 / 100 = 12.34.
  EXPECT_DOUBLE_EQ(result, 12.34);  // two implied decimals
}

}  // namespace
