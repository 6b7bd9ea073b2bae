#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "frame/host/core.h"
#include "host/core/host_messages.h"
#include "host/core/interface.h"
#include "host/core/messages.h"
#include "host/core/number_text.h"
#include "host/kernel/program.h"
#include "support/module_host.h"

namespace {

using testing_support::module_host;

TEST(HostCore, PoolsZeroFillAndAreFreedWhole) {
  module_host host;
  host_pool* p = host_pool_create(64, 64, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host.session().pools().live_count(), 1u);
  // Dirty a block, then ask for zero-filled ones until the space is reused.
  for (int round = 0; round < 50; ++round) {
    auto* dirty = static_cast<unsigned char*>(pool_allocate(p, 100, 0));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 100);
    auto* clean = static_cast<unsigned char*>(pool_allocate(p, 5000, hostabi::kPoolZeroFill | 0x2004));
    ASSERT_NE(clean, nullptr);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(clean[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(clean) % 16, 0u);
  }
  EXPECT_EQ(pool_allocate(p, uint64_t{1} << 40, 0), nullptr);
  // A block handed back is reused for a request of its size, zero-filled when asked.
  void* walk = pool_allocate(p, 7000, 0);
  std::memset(walk, 0x5A, 7000);
  p->release(p, walk, 0, 4);
  auto* again = static_cast<unsigned char*>(pool_allocate(p, 7000, hostabi::kPoolZeroFill));
  EXPECT_EQ(static_cast<void*>(again), walk);
  EXPECT_EQ(again[6999], 0);
  host_pool_free(p);
  EXPECT_EQ(host.session().pools().live_count(), 0u);
  // Freeing it again is caught, not a double free.
  host_pool_free(p);
  ASSERT_FALSE(host.session().log_entries().empty());
  EXPECT_EQ(host.session().log_entries().back().number, host::kMsgBadPool);
  // Pools left at the end of a step are freed with it.
  ASSERT_NE(host_pool_create(8192, 8192, 4), nullptr);
  host.session().finish_step();
  EXPECT_EQ(host.session().pools().live_count(), 0u);
}

TEST(HostCore, UserTextIsAnArgumentNeverAFormat) {
  module_host host;
  const char* hostile = "%n%s%x%d";
  host_log_message(host::kHostGroup, host::kMsgModuleLoad, int(std::strlen(hostile)), hostile, "%n");
  ASSERT_EQ(host.session().log_entries().size(), 1u);
  EXPECT_EQ(host.session().log_entries()[0].text,
            "The procedure module %n%s%x%d could not be loaded: %n.");
  EXPECT_EQ(host.session().log_entries()[0].level, host::severity::error);

  // A bounded field takes at most its width of a long name.
  std::string long_name(500, 'N');
  std::string t = host::format_message(host::kHostGroup, host::kMsgModuleLoad, 4, long_name.c_str(), "x");
  EXPECT_EQ(t, "The procedure module NNNN could not be loaded: x.");

  char field[12];
  EXPECT_EQ(host_format_message(field, 12, host::kHostGroup, host::kMsgTitle, 3, "abcdef"), 3);
  EXPECT_EQ(std::string(field, 12), "abc         ");
  EXPECT_EQ(host_format_message(field, -6, host::kHostGroup, host::kMsgTitle, 9, "abcdefghi"), 5);
  EXPECT_STREQ(field, "abcde");

  const char* text = nullptr;
  EXPECT_GT(host_get_message_text(host::kHostGroup, host::kMsgBadPool, &text), 0);
  EXPECT_STREQ(text, "A memory pool was freed that is not live.");
  EXPECT_LT(host_get_message_text(9999, 1, &text), 0);
  // An unknown message is reported as such, not as silence.
  host_log_message(9999, 7);
  EXPECT_EQ(host.session().log_entries().back().text, "Message 7 of group 9999 is not in the message store.");
}

TEST(HostCore, EndStepKeepsTheFirstFailure) {
  module_host host;
  EXPECT_EQ(host_end_step(0, 0), 0);
  EXPECT_FALSE(host.session().step_failed());
  EXPECT_EQ(host_end_step(1016, 0), 1016);
  EXPECT_EQ(host_end_step(0, 0), 1016);
  EXPECT_EQ(host_end_step(int32_t(0x80008026u), 0), 1016);
  EXPECT_TRUE(host.session().step_failed());
  EXPECT_EQ(host.session().step_status(), 1016);
  host_log_status(nullptr, int32_t(0x80008026u));
  EXPECT_EQ(host.session().log_entries().back().text, "The name is not known to the host.");
  host.session().begin_step({});
  EXPECT_FALSE(host.session().step_failed());
}

// A status is told in words, never as a code; one logged right after the
// ERROR that told its fault is not told again (a failed output call added
// "An argument passed to the host is not valid. (status 0x80002002)").
TEST(HostCore, StatusesAreToldInWordsOncePerFault) {
  module_host host;
  const struct {
    int32_t status;
    const char* text;
  } cases[] = {
      {int32_t(0x80002002u), "An argument passed to the host is not valid."},
      {int32_t(0x80008101u), "An observation could not be read."},
      {int32_t(0x803fc00au), "A task stopped after an error."},
      {int32_t(0x80001234u), "A host service failed."},
      {1016, "The procedure ran out of memory."},
      {77, "The procedure stopped after an error."},
  };
  auto& log = host.session().log_entries();
  for (const auto& c : cases) {
    host.session().log(host::kHostGroup, 1, host::severity::note, "a note");
    host_log_status(nullptr, c.status);
    EXPECT_EQ(log.back().text, c.text) << std::hex << c.status;
    EXPECT_EQ(log.back().number, static_cast<uint32_t>(c.status));  // the code stays with the entry
  }
  host.session().log(host::kHostGroup, 1, host::severity::error, "The OUT= data set name X.Y is not valid.");
  const size_t told = log.size();
  host_log_status(nullptr, int32_t(0x80002002u));
  EXPECT_EQ(log.size(), told);
  host.session().log(host::kHostGroup, 1, host::severity::note, "a note");
  host_log_status(nullptr, int32_t(0x80002002u));
  EXPECT_EQ(log.size(), told + 2);
}

TEST(HostCore, OptionsByName) {
  module_host host;
  auto& o = host.session().opts();
  EXPECT_EQ(o.set("debug='syn sem'"), "");
  EXPECT_EQ(o.set("nothreads"), "");
  EXPECT_EQ(o.set("cpucount=4"), "");
  EXPECT_EQ(o.set("validvarname=v6"), "");
  EXPECT_NE(o.set("cpucount=lots"), "");
  // The range of a wide option is shown as it is, not cut to an int.
  EXPECT_EQ(o.set("memmaxrequest=-1"), "option MEMMAXREQUEST needs a number from 0 to 1000000000000000000");
  EXPECT_NE(o.set("validvarname=v9"), "");
  EXPECT_NE(o.set("nodebug"), "");
  EXPECT_NE(o.set("colour=red"), "");

  const char* text = nullptr;
  int32_t len = 0;
  ASSERT_EQ(host_get_option_text("DEBUG", 5, &text, &len), 0);
  EXPECT_EQ(std::string(text, size_t(len)), "syn sem");
  double v = -1;
  ASSERT_EQ(host_get_system_option_num("THREADS", 7, &v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(host_get_system_option_num("CPUCOUNT", 8, &v), 0);
  EXPECT_EQ(v, 4);
  char buf[8];
  ASSERT_EQ(host_get_system_option_text("VALIDVARNAME", 12, buf, 8, &len), 0);
  EXPECT_EQ(std::string(buf, 8), "V6      ");
  EXPECT_EQ(host_query_option("GSTYLE", 6), 1);
  EXPECT_EQ(host_get_system_option_num("NOSUCH", 6, &v), hostabi::kStatusNameAbsent);
  host::session::reset();
  host::session::current().set_log_stream(nullptr);
  EXPECT_EQ(host_get_option_text("DEBUG", 5, &text, &len), hostabi::kStatusNameAbsent);
}

TEST(HostCore, NumberTexts) {
  char f[8];
  EXPECT_EQ(host::format_int_field(-123, 6, f), 0);
  EXPECT_EQ(std::string(f, 6), "  -123");
  EXPECT_EQ(host::format_int_field(1234567, 4, f), hostabi::kStatusIntegerOverflow);
  EXPECT_EQ(std::string(f, 4), "****");
  char d[12];
  host::format_double_field(3.14159, 8, 82, d);
  EXPECT_EQ(std::string(d, 8), "    3.14");
  host::format_double_field(95, -6, 99, d);
  EXPECT_STREQ(d, "95");
  host::format_double_field(host::missing_value(), 4, 99, d);
  EXPECT_EQ(std::string(d, 4), "   .");
  EXPECT_EQ(host::format_best(1.0 / 3, 8), "0.333333");
  EXPECT_EQ(host::format_best(123456789012.0, 8), "1.23E+11");  // exponent form when the digits do not fit
  EXPECT_EQ(host::format_round_trip(0.1), "0.1");
}

// Cells are formatted without printf, which was most of a listing's cost: the
// texts are still printf's, digit for digit, ties and extremes included.
TEST(HostCore, NumberTextsAreThoseOfPrintf) {
  auto printf_text = [](const char* format, int precision, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, precision, v);
    return std::string(buf);
  };
  auto best = [&](double v, int width) {
    for (int prec = 15; prec >= 1; --prec) {
      std::string s = printf_text("%.*g", prec, v);
      for (char& c : s)
        if (c == 'e') c = 'E';
      if (static_cast<int>(s.size()) <= width) return s;
    }
    return std::string();  // the exponent fallback is not compared
  };
  std::mt19937_64 rng(37);
  std::vector<double> values = {0.5, 2.5, -0.125, 0.05, 999999.5, 1e-320, 5e-324, 1.7976931348623157e308,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                -0.0, -0.001, 2.675, 0.375, 9.5, 99.5, 0.15, 9007199254740991.0, 9007199254740992.0,
                                1e15, 1e16, 1e19, 1.8446744073709552e19, 123.456, 1.0 / 3, -2.0 / 3};
  // Where the decimal exponent and its rounding meet: just under and at each
  // power of ten, and the numbers a digit short of it.
  for (int k = -8; k <= 20; ++k) {
    const double p = std::pow(10.0, k);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p * 0.99999999999999994, p * 0.9999995})
      values.insert(values.end(), {v, -v});
  }
  // Exact binary halves at every decimal count a field uses: the ties.
  for (int d = 0; d <= 9; ++d)
    for (int i = 1; i < 40; i += 2) values.push_back(std::ldexp(static_cast<double>(i), -d - 1) + (d % 3));
  for (int i = 0; i < 3000; ++i) {
    values.push_back(std::bit_cast<double>(rng()));
    values.push_back(static_cast<double>(rng() % 2000000) / 1000 - 1000);  // decimal ties
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 100));
  }
  for (double v : values) {
    if (std::isnan(v) || host::is_missing(v)) continue;
    for (int d = 0; d <= 20; ++d) {  // the fast path scales by up to 10^19
      std::string fixed = printf_text("%.*f", d, v);
      if (fixed.size() <= 32) {
        EXPECT_EQ(host::format_fixed(v, 32, d), fixed) << v << " " << d;
      }
      std::string e = printf_text("%.*E", d, v);
      EXPECT_EQ(host::format_exponent(v, 40, d), e) << v << " " << d;
    }
    for (int w : {1, 5, 8, 12, 32}) {
      std::string b = best(v, w);
      if (!b.empty() && v != 0) {
        EXPECT_EQ(host::format_best(v, w), b) << v << " " << w;
      }
    }
  }
}

TEST(Program, SplitsStatementsAndSteps) {
  const std::string src =
      "/* header */ options debug='a;b' nothreads;\n"
      "title 'It''s; fine';\n"
      "* a comment; \n"
      "durvomatics data=fans;\n"
      "  probplot hours*status(0);\n"
      "run;\n";
  std::vector<host::program_error> errors;
  auto items = host::read_program(src, "DURVOMATICS", errors);
  ASSERT_TRUE(errors.empty()) << errors[0].message;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, host::program_item::options);
  std::string err;
  auto words = host::option_assignments(items[0].statements[0].text, err);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], "debug=a;b");
  int n = 0;
  std::string title;
  ASSERT_TRUE(host::parse_title(items[1].statements[0].text, n, title, err));
  EXPECT_EQ(title, "It's; fine");
  ASSERT_EQ(items[2].kind, host::program_item::step);
  EXPECT_EQ(items[2].line, 4);
  ASSERT_EQ(items[2].statements.size(), 2u);
  EXPECT_EQ(items[2].statements[1].line, 5);
  EXPECT_EQ(items[2].statements[1].column, 3);
  EXPECT_EQ(items[2].step_text, "durvomatics data=fans;\n  probplot hours*status(0);\nrun;");

  for (const char* bad : {"durvomatics; probplot x;", "proc print; run;", "title 'open;", "/* never closed"}) {
    errors.clear();
    host::read_program(bad, "DURVOMATICS", errors);
    EXPECT_FALSE(errors.empty()) << bad;
  }
}

}  // namespace

#include "host/nls/dates.h"

namespace {

TEST(HostDates, CalendarAndLiterals) {
  // Every day from 1582 to 2400 survives the round trip.
  for (int64_t d = host::nls::days_from_civil(1582, 10, 15); d < host::nls::days_from_civil(2400, 1, 1); ++d) {
    host::nls::civil_date c = host::nls::civil_from_days(d);
    ASSERT_EQ(host::nls::days_from_civil(c.year, c.month, c.day), d);
  }
  EXPECT_EQ(host::nls::days_from_civil(1960, 1, 1), 0);
  EXPECT_EQ(*host::nls::parse_date_text("01JAN2000"), 14610);
  EXPECT_EQ(*host::nls::parse_date_text("29feb2000"), 14669);
  EXPECT_FALSE(host::nls::parse_date_text("29feb1900"));  // not a leap year
  EXPECT_EQ(*host::nls::parse_date_text("31dec19"), host::nls::days_from_civil(2019, 12, 31));
  EXPECT_EQ(*host::nls::parse_date_text("01jan20"), host::nls::days_from_civil(1920, 1, 1));
  EXPECT_FALSE(host::nls::parse_date_text("1jan"));
  EXPECT_EQ(*host::nls::parse_time_text("23:59:59.5"), 86399.5);
  EXPECT_FALSE(host::nls::parse_time_text("12:60"));
  EXPECT_EQ(*host::nls::parse_datetime_text("02jan1960:01:00:00"), 90000);
  // Interval starts: quarters, and a datetime month.
  EXPECT_EQ(*host::nls::next_interval_start("QTR", 14620, 1), host::nls::days_from_civil(2000, 4, 1));
  EXPECT_EQ(*host::nls::next_interval_start("DTMONTH", 14620 * 86400.0 + 5, 2),
            host::nls::days_from_civil(2000, 3, 1) * 86400.0);
  EXPECT_FALSE(host::nls::next_interval_start("FORTNIGHT", 0, 1));
}

}  // namespace
