// Golden statement dumps: each case is a step's statements ("> " lines; the
// procedure statement DURVOMATICS DATA=life is put in front unless the case
// begins with it) and the dump of every node it yields ("= " lines) and of
// every error ("! " lines). PARSER_UPDATE_GOLDEN=1 rewrites the file from
// the parser's output, for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct golden_case {
  std::vector<std::string> comments;  // lines before the case
  std::string text;
  std::vector<std::string> expected;
};

std::vector<golden_case> read_cases(const std::string& path, std::vector<std::string>& trailer) {
  std::ifstream in(path);
  std::vector<golden_case> cases;
  std::vector<std::string> pending;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) {
      cases.push_back({std::move(pending), line.substr(2), {}});
      pending.clear();
    } else if ((line.rfind("= ", 0) == 0 || line.rfind("! ", 0) == 0) && !cases.empty() && pending.empty()) {
      cases.back().expected.push_back(line);
    } else {
      pending.push_back(line);
    }
  }
  trailer = std::move(pending);
  return cases;
}

std::vector<std::string> actual_lines(parser_test::parser_host& host, const std::string& text) {
  std::string step = text.rfind("DURVOMATICS", 0) == 0 ? text : "DURVOMATICS DATA=life; " + text;
  parser_test::parse_result r = host.parse(step);
  std::vector<std::string> out;
  for (const std::string& n : r.nodes) out.push_back("= " + n);
  for (const std::string& e : r.errors) out.push_back("! " + e);
  return out;
}

TEST(ParserGolden, StatementFormsGiveTheirRecords) {
  const std::string path = std::string(PARSER_GOLDEN_DIR "/statements.golden");
  std::vector<std::string> trailer;
  std::vector<golden_case> cases = read_cases(path, trailer);
  ASSERT_FALSE(cases.empty()) << path;
  parser_test::parser_host host;
  const char* update = std::getenv("PARSER_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(path);
    for (const golden_case& c : cases) {
      for (const std::string& l : c.comments) out << l << "\n";
      out << "> " << c.text << "\n";
      for (const std::string& l : actual_lines(host, c.text)) out << l << "\n";
    }
    for (const std::string& l : trailer) out << l << "\n";
    GTEST_SKIP() << "rewrote " << path;
  }
  for (const golden_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(actual_lines(host, c.text), c.expected);
  }
}

}  // namespace
