// ANALYZE with a failure-mode variable end to end through durvo: a unit still
// running has no mode to give, so a blank mode on a censored row is the same
// as "-"; a failure without a mode is dropped where its mode would decide its
// row (KEEP, ELIMINATE) and, combined, is censored in each mode's fit like any
// mode not listed. The same rule as MODEL's.
#include <gtest/gtest.h>

#include <string>

#include "output_tables.h"

namespace {

using e2e::json;

std::string replaced(std::string text, const std::string& from, const std::string& to, bool all) {
  for (size_t at = text.find(from); at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

json estimates(const std::string& fmode, const std::string& data) {
  e2e::run r("durvomatics data=modes;\n  distribution weibull;\n  fmode " + fmode +
                 ";\n  analyze hours*status(0);\nrun;\n",
             {{"modes.csv", data}});
  EXPECT_EQ(r.result.exit_code, 0) << fmode << r.result.err;
  const json* est = e2e::find_item(r.items(), "ParmEst");
  EXPECT_NE(est, nullptr) << fmode << r.result.err;
  return est == nullptr ? json() : (*est)["rows"];
}

TEST(BlankFailureModes, CensoredUnitsNeedNoModeAndABlankFailureFollowsItsRule) {
  const std::string dashed = e2e::source_file("tests/e2e/analysis/data/modes.csv");
  const std::string censored_blank = replaced(dashed, ",0,-\n", ",0,\n", true);
  ASSERT_NE(censored_blank, dashed);
  // The first failure of B, its mode blanked, left out, or given a mode not listed.
  const size_t b = dashed.find(",1,B\n");
  ASSERT_NE(b, std::string::npos);
  const size_t line = dashed.rfind('\n', b) + 1, end = b + 5;
  const std::string failure_blank = dashed.substr(0, b) + ",1,\n" + dashed.substr(end);
  const std::string failure_dropped = dashed.substr(0, line) + dashed.substr(end);
  const std::string failure_unlisted = dashed.substr(0, b) + ",1,Z\n" + dashed.substr(end);

  struct blank_case {
    const char* what;
    const char* fmode;
    const std::string& data;
    const std::string& same_as;
  };
  const blank_case cases[] = {
      {"censored blank, keep", "keep=mode('A')", censored_blank, dashed},
      {"censored blank, eliminate", "eliminate=mode('B')", censored_blank, dashed},
      {"censored blank, combine", "combine=mode('A' 'B')", censored_blank, dashed},
      {"failure blank, keep", "keep=mode('A')", failure_blank, failure_dropped},
      {"failure blank, combine", "combine=mode('A' 'B')", failure_blank, failure_unlisted},
  };
  for (const blank_case& c : cases) {
    const json got = estimates(c.fmode, c.data);
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(got, estimates(c.fmode, c.same_as)) << c.what;
  }
  // Blank failures are not the censored rows: dropping one moves the fit.
  EXPECT_NE(estimates("keep=mode('B')", failure_blank), estimates("keep=mode('B')", dashed));
}

}  // namespace
