#include <gtest/gtest.h>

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
  auto missing = run_durvo({(dir.path() / "nope.durvo").string()});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("Cannot read the program file"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("no such file"), std::string::npos);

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
  auto bad_option = run_durvo({"--option", "cpucount=many", dir.write("ok.durvo", "").string()});
  EXPECT_NE(bad_option.exit_code, 0);
  EXPECT_NE(bad_option.err.find("CPUCOUNT"), std::string::npos) << bad_option.err;
}

}  // namespace

namespace {

TEST(DurvoCli, AStepThatCannotRunFails) {
  testing_support::scratch_dir dir;
  auto p = dir.write("step.durvo", "options debug='syn';\ntitle 'Fans';\ndurvomatics data=fans;\n  probplot hours;\nrun;\n");
  auto r = testing_support::run_durvo({p.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("ended with errors"), std::string::npos) << r.err;
}

}  // namespace
