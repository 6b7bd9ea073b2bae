/*
 * Log output is built from pieces: put calls add text, repeats and padded numbers to one open
 * line, which becomes a log entry when an end call, a printf or the end of the step closes it.
 * Both tests read the entries back in order through one helper, so a stray or missing line fails
 * the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/host/core.h"
#include "support/module_host.h"

namespace {

using testing_support::module_host;

std::vector<std::string> texts(module_host& host) {
  std::vector<std::string> out;
  for (const auto& e : host.session().log_entries()) {
    // A wrong level fails the test but does not stop the copy, so the caller still compares every
    // line.
    EXPECT_EQ(e.level, host::severity::text) << e.text;
    out.push_back(e.text);
  }
  return out;
}

TEST(HostLogLines, PiecesGatherIntoOneLine) {
  module_host host;
  EXPECT_EQ(host_log_put_text(nullptr, "ab|cut", 2), 0);  // the length bounds the text
  // Two bytes taken three times give "-=-=-=", while a count of zero succeeds and adds nothing.
  EXPECT_EQ(host_log_put_repeat(nullptr, "-=", 2, 3, 0), 0);
  EXPECT_EQ(host_log_put_repeat(nullptr, "x", 1, 0, 0), 0);
  const struct {
    int64_t value;
    int32_t width;
    const char* text;
  } numbers[] = {
      {12, -5, "[12   ]"}, {-7, 4, "[  -7]"}, {123456, 3, "[123456]"}, {0, 0, "[0]"},  // never cut
  };
  // A negative width pads on the right, a positive one on the left.
  for (const auto& n : numbers) {
    host_log_put_text(nullptr, "[", 1);
    EXPECT_EQ(host_log_put_int(nullptr, n.value, n.width), 0);
    host_log_put_text(nullptr, "]", 1);
  }
  EXPECT_TRUE(host.session().log_entries().empty());  // nothing until the line ends
  EXPECT_EQ(host_log_end_line(nullptr), 0);
  EXPECT_EQ(host_log_end_line(nullptr), 0);  // an empty line is a line
  // printf ends the open line; user texts go in as arguments.
  host_log_put_text(nullptr, "open ", 5);
  EXPECT_EQ(host_log_printf(nullptr, "n=%d s=%.*s.", 3, 2, "%n%s"), 0);
  EXPECT_EQ(texts(host), (std::vector<std::string>{"ab-=-=-=[12   ][  -7][123456][0]", "", "open n=3 s=%n."}));
}

TEST(HostLogLines, BadPiecesAreRefusedAndAnOpenLineEndsWithTheStep) {
  module_host host;
  const int32_t bad = hostabi::kStatusInvalidArgument;
  EXPECT_EQ(host_log_put_text(nullptr, nullptr, 3), bad);
  EXPECT_EQ(host_log_put_text(nullptr, "abc", -1), bad);
  EXPECT_EQ(host_log_put_repeat(nullptr, "-", 1, -2, 0), bad);
  EXPECT_EQ(host_log_put_repeat(nullptr, "abcd", 4, 1 << 30, 0), bad);  // 4 GiB: refused, not allocated
  EXPECT_EQ(host_log_put_int(nullptr, 1, 1000), bad);
  EXPECT_EQ(host_log_printf(nullptr, nullptr), bad);
  // The final comparison also shows that the refused pieces above left nothing in the open line.
  host_log_put_text(nullptr, "left open", 9);
  EXPECT_TRUE(host.session().log_entries().empty());
  host.session().finish_step();
  EXPECT_EQ(texts(host), (std::vector<std::string>{"left open"}));
}

}  // namespace
