/*
 * Runs durvo through run_durvo and judges each run by its exit status and by phrases found in its
 * output and error text. Programs and data are written into a scratch directory, and the paths
 * that come back are passed as arguments. Expected texts are matched as substrings, so wording
 * around them may change. Usage errors must give exactly 2 and a program with an unclosed
 * statement exactly 1, while several other failures need only be nonzero.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

using testing_support::run_durvo;
using testing_support::scratch_dir;

TEST(DurvoCli, HelpDescribesTheProgram) {
  auto r = run_durvo({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("DURVOMATICS"), std::string::npos);
  EXPECT_NE(r.out.find("--data"), std::string::npos);
  EXPECT_NE(r.out.find("--option"), std::string::npos);
}

TEST(DurvoCli, ProgramFileProblemsAreClearErrors) {
  scratch_dir dir;
  // Nothing writes nope.durvo, so the path is well formed but leads to no file.
  auto missing = run_durvo({(dir.path() / "nope.durvo").string()});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("Cannot read the program file"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("no such file"), std::string::npos);

  // The directory exists, so this failure has to be told apart from the missing file above.
  auto folder = run_durvo({dir.path().string()});
  EXPECT_NE(folder.exit_code, 0);
  EXPECT_NE(folder.err.find("it is not a file"), std::string::npos) << folder.err;

  auto no_args = run_durvo({});
  EXPECT_NE(no_args.exit_code, 0);
}

TEST(DurvoCli, ProgramErrorsNameTheLine) {
  scratch_dir dir;
  struct row {
    const char* program;
    const char* expected;
  } rows[] = {
      {"options nosuch=1;\n", "line 1: unknown option nosuch"},
      {"\n\nproc means; run;\n", "line 3: statement PROC is not valid outside a procedure step"},
      {"durvomatics;\nprobplot x;\n", "line 1: the procedure step has no RUN statement"},
      {"title 'unclosed;\n", "the quoted text is not closed"},
  };
  for (const row& r : rows) {
    auto p = dir.write("bad.durvo", r.program);
    auto res = run_durvo({p.string()});
    EXPECT_NE(res.exit_code, 0) << r.program;
    EXPECT_NE(res.err.find(r.expected), std::string::npos) << r.program << "\n" << res.err;
  }
  // A RUN without its semicolon still ends its step: one message, not a
  // second one about a step without RUN.
  auto run_only = run_durvo({dir.write("bad.durvo", "durvomatics;\nprobplot x;\nrun\n").string()});
  EXPECT_EQ(run_only.exit_code, 1);
  EXPECT_NE(run_only.err.find("line 3: the last statement has no closing semicolon"), std::string::npos) << run_only.err;
  EXPECT_EQ(run_only.err.find("no RUN statement"), std::string::npos) << run_only.err;
  // The program is empty, so the failure can come only from the option value. The option is given
  // in lower case, but the message is searched for its upper-case name.
  auto bad_option = run_durvo({"--option", "cpucount=many", dir.write("ok.durvo", "").string()});
  EXPECT_NE(bad_option.exit_code, 0);
  EXPECT_NE(bad_option.err.find("CPUCOUNT"), std::string::npos) << bad_option.err;
}

}  // namespace

namespace {

TEST(DurvoCli, AStepThatCannotRunFails) {
  testing_support::scratch_dir dir;
  // This test writes no fans data and passes no --data, so the step has nothing to read.
  auto p = dir.write("step.durvo", "options debug='syn';\ntitle 'Fans';\ndurvomatics data=fans;\n  probplot hours;\nrun;\n");
  auto r = testing_support::run_durvo({p.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("ended with errors"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Every command line durvo cannot use: status 2 and a message that names
// what is wrong (the argument library's own statuses were 105, 106 and 109,
// and an unknown flag without a program was reported as a missing program).
TEST(DurvoCli, UsageErrorsExitTwoAndSayWhatIsWrong) {
  testing_support::scratch_dir dir;
  // An empty program gives no errors of its own, which leaves the arguments as the cause of each
  // failure.
  const std::string p = dir.write("ok.durvo", "").string();
  const std::string out = (dir.path() / "out").string();
  const std::string a = dir.path().string(), b = (dir.path() / "b").string();
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--nosuch"}, "The following argument was not expected: --nosuch"},
      {{p, "--nosuch"}, "The following argument was not expected: --nosuch"},
      {{}, "no program file is named"},
      {{p, "extra.durvo"}, "The following argument was not expected: extra.durvo"},
      {{p, "--device", "bmp"}, "--device: bmp not in {svg,png,pdf}"},
      {{p, "--data"}, "--data"},
      {{p, "--data", a, "--data", b}, "--data"},
      {{p, "--lib", "X"}, "--lib takes NAME=DIR, not X"},
      {{p, "--lib", "1X=" + a}, "library name 1X is not valid"},
      {{p, "--lib", "X=" + a, "--lib", "x=" + b}, "--lib: library X is named twice."},
      {{p, "--data", a, "--lib", "WORK=" + b}, "--lib: library WORK is named twice (by --data and by --lib)."},
      {{p, "--lib", "work=" + a, "--lib", "WORK=" + b}, "--lib: library WORK is named twice."},
      {{p, "--option", "nosuch=1"}, "unknown option nosuch"},
      {{dir.path().string() + "/nope.durvo"}, "no such file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The output directory goes right after the program, not at the end: {p, "--data"} becomes p
    // --out DIR --data, so --data still lacks its value. Appended last, --out would follow --data
    // and change the case. Lists that do not start with p, such as the empty one, run unchanged.
    if (!args.empty() && args[0] == p) args.insert(args.begin() + 1, {"--out", out});
    auto r = run_durvo(args);
    std::string shown;
    for (const auto& x : c.args) shown += x + " ";
    EXPECT_EQ(r.exit_code, 2) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    // Searching backwards from position 0 can match only at the start, so no text may come before
    // the first ERROR.
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << shown << "\n" << r.err;
  }
}

TEST(DurvoCli, VersionAndRepeatedFlags) {
  auto version = run_durvo({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The whole output must match, so an extra line or a missing final newline fails.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("durvo [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

  // --lib and --option take one value each: the program after them is the program.
  testing_support::scratch_dir dir;
  dir.write("fans.csv", "hours,status\n10,1\n20,0\n30,1\n");
  const std::string p =
      dir.write("p.durvo", "durvomatics data=x.fans;\n  distribution weibull;\n  analyze hours*status(0);\nrun;\n").string();
  // The library is defined as X but the program reads x.fans, so the name must match whatever its
  // case.
  auto r = run_durvo({"--lib", "X=" + dir.path().string(), "--option", "NOGRAPHICS", p, "--out",
                      (dir.path() / "out").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // WORK may be named by --lib alone
  auto work = run_durvo({"--lib", "WORK=" + dir.path().string(), dir.write("w.durvo", "durvomatics data=fans;\n  analyze hours*status(0);\nrun;\n").string(),
                         "--out", (dir.path() / "out").string()});
  EXPECT_EQ(work.exit_code, 0) << work.err;
}

}  // namespace
