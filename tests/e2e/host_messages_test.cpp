// The host's messages as a user meets them: one message per fault, in words
// (no status codes), naming what is wrong and the limit that was passed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/output_tables.h"

namespace {

std::vector<std::string> error_lines(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    // The step's own closing line is not a fault of its own.
    if (line.rfind("ERROR:", 0) == 0 && line.find("ended with errors") == std::string::npos &&
        line.find("The procedure statements have") == std::string::npos)
      out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> fans() {
  return {{"fans.csv", e2e::source_file("examples/data/fans.csv")}};
}

const std::string kFit = "  distribution weibull;\n  analyze hours*status(0);\n";

// Each fault gives exactly one ERROR, the one shown, and the run fails.
TEST(HostMessages, OneMessagePerFaultInWords) {
  const struct {
    std::string program;
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      // a failed output request logged its reason and then the host status
      {"durvomatics data=fans;\n" + kFit + "  make 'ParmEst' out=nolib.x;\nrun;\n",
       {},
       "ERROR: The OUT= data set name NOLIB.X is not valid: the library is not one of the run's libraries."},
      {"durvomatics data=fans;\n" + kFit + "  make 'ParmEst' out=pe(label='" + std::string(300, 'x') + "');\nrun;\n",
       {},
       "ERROR: Data-set options: LABEL= is longer than 256 characters."},
      // the data set, then the data set again with its place, then each variable
      // (and the option's sign was lost: "OBS=-")
      {"durvomatics data=fans(obs=-5);\n" + kFit + "run;\n", {}, "ERROR: Data-set options: OBS=-5 is not a whole number of at least 0."},
      {"durvomatics data=fans(where=(hours >));\n" + kFit + "run;\n",
       {},
       "ERROR: Data-set options: WHERE= expression is not valid near \")\"."},
      // "Out of memory"
      {"options memmaxrequest=100;\ndurvomatics data=fans;\n" + kFit + "run;\n",
       {},
       "bytes is larger than MEMMAXREQUEST=100 allows; raise the option or leave it unset."},
      // the graphics library's own text
      {"durvomatics data=fans;\n  probplot hours*status(0);\nrun;\n",
       {"--device", "png", "--option", "DPI=1200", "--option", "HSIZE=40"},
       "DURVO.png: the image would be 48000 by 5760 pixels (HSIZE=40 by VSIZE=4.8 inches at DPI=1200), and a PNG "
       "graph is at most 32767 pixels wide and high; lower DPI=, HSIZE= or VSIZE=."},
  };
  for (const auto& c : cases) {
    e2e::run r(c.program, fans(), c.extra);
    SCOPED_TRACE(c.program.substr(0, 200));
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    const std::vector<std::string> errors = error_lines(r.result.err);
    EXPECT_EQ(errors.size(), 1u) << r.result.err;
    if (!errors.empty()) {
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
    EXPECT_EQ(r.result.err.find("status 0x"), std::string::npos) << r.result.err;
  }
}

// The data set of a folder that does not exist: one message, not again where
// DATA= stands, nor for each variable the step could not look up.
TEST(HostMessages, AnUnreadableDataSetIsReportedOnce) {
  testing_support::scratch_dir dir;
  const std::string missing = (dir.path() / "nodir").string();
  auto r = testing_support::run_durvo(
      {dir.write("p.durvo", "durvomatics data=fans;\n  probplot hours*status(0);\n  by status;\nrun;\n").string(),
       "--data", missing, "--out", (dir.path() / "out").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(error_lines(r.err), (std::vector<std::string>{"ERROR: The data set WORK.FANS cannot be read: the folder " +
                                                         missing + " of library WORK does not exist."}))
      << r.err;
  EXPECT_NE(r.err.find("The procedure statements have 1 error"), std::string::npos) << r.err;
}

// Titles are limited as labels are, by characters (a two-byte one counts once).
TEST(HostMessages, TitlesHaveALengthLimit) {
  std::string wide;
  for (int i = 0; i < 256; ++i) wide += "\xC3\xA9";
  const struct {
    std::string title;
    bool accepted;
  } cases[] = {{std::string(256, 'x'), true},
               {wide, true},
               {std::string(255, 'x') + "''", true},
               {std::string(257, 'x'), false},
               {wide + "x", false}};
  for (const auto& c : cases) {
    e2e::run r("title '" + c.title + "';\ndurvomatics data=fans;\n" + kFit + "run;\n", fans());
    SCOPED_TRACE(c.title.size());
    if (c.accepted) {
      EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
      continue;
    }
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_NE(r.result.err.find("p.durvo, line 1: the title is longer than 256 characters."), std::string::npos)
        << r.result.err;
  }
}

// A 20 MB title is refused without holding the program many times over (a
// 100 MB one peaked at 833 MB).
TEST(HostMessages, AHugeTitleIsRefusedWithinItsProgramsSize) {
  // A sanitized durvo's peak is mostly the sanitizer's (the test code is built
  // without it, so ask the process).
  if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) GTEST_SKIP() << "AddressSanitizer build";
  e2e::run r("title '" + std::string(20'000'000, 'x') + "';\ndurvomatics data=fans;\n" + kFit + "run;\n", fans());
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_NE(r.result.err.find("the title is longer than 256 characters"), std::string::npos);
  EXPECT_LT(r.result.peak_kb, 100'000) << "peak " << r.result.peak_kb << " KB";
}

}  // namespace
