#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

using testing_support::run_durvo;
using testing_support::scratch_dir;

// The lines of the log that contain any of the markers, in order.
std::vector<std::string> lines_with(const std::string& log, const std::vector<std::string>& markers) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const std::string& m : markers)
      if (line.find(m) != std::string::npos) {
        out.push_back(line);
        break;
      }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class StepRun : public ::testing::Test {
 protected:
  scratch_dir dir;
  testing_support::durvo_result run(const std::string& program) {
    dir.write("lots.csv", "lot,hours,status\nA,10,1\nA,20,0\nB,5,1\nB,7,1\n");
    auto p = dir.write("p.durvo", program);
    return run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  }
};

TEST_F(StepRun, WalksByGroupsAndStatementsInOrder) {
  auto r = run("durvomatics data=lots;\n  by lot;\n  probplot hours*status(0);\n  analyze hours*status(0);\nrun;\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_with(r.err, {"BY group", "not available"}),
            (std::vector<std::string>{"NOTE: BY group lot=A.", "NOTE: BY group lot=B."}))
      << r.err;
}

TEST_F(StepRun, OnlyTheLastModelRunsAndItsFailureEndsTheStep) {
  auto r = run("durvomatics data=lots;\n  by lot;\n  distribution poisson;\n  model hours=;\n  model hours=;\n  analyze hours;\nrun;\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(count_of(r.err, "Only the last MODEL statement is used."), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "The Poisson distribution cannot be used with the MODEL statement."), 1);
  // A MODEL failure stops the step: no further statement or BY group runs.
  EXPECT_EQ(count_of(r.err, "ANALYZE statement is not available"), 0);
  EXPECT_EQ(count_of(r.err, "BY group lot=B"), 0);
}

TEST_F(StepRun, WithoutDataOnlyTheLastAnalyzeRuns) {
  auto r =
      run("durvomatics;\n  distribution poisson;\n  analyze / count=3 exposure=10;\n"
          "  analyze / count=4 exposure=2;\nrun;\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "Only the last ANALYZE statement is used"), 1) << r.err;
  // The summary shows the last statement's exposure of 2, not the first's 10.
  EXPECT_EQ(count_of(r.out, "Poisson Estimate"), 1) << r.out;
  EXPECT_NE(r.out.find("Rate                                2\n"), std::string::npos) << r.out;
}

TEST_F(StepRun, DebugTurnsOnBothParserTraces) {
  auto both = run("options debug='syn sem';\ndurvomatics data=lots;\n  analyze hours;\nrun;\n");
  EXPECT_NE(both.err.find("SYN: "), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("SEM: "), std::string::npos);
  auto syn = run("options debug='Syn';\ndurvomatics data=lots;\n  analyze hours;\nrun;\n");
  EXPECT_NE(syn.err.find("SYN: "), std::string::npos);
  EXPECT_EQ(syn.err.find("SEM: "), std::string::npos);
  auto none = run("options debug='  ';\ndurvomatics data=lots;\n  analyze hours;\nrun;\n");
  EXPECT_EQ(none.err.find("SYN: "), std::string::npos);
}

// 200 and 2,000 BY groups of five lifetimes, a Weibull fit each: the larger
// run's peak memory is the smaller's give or take its larger data and log, not
// some 40 KB more for every group as when each group's output objects, texts
// and document items stayed until the step ended.
TEST(LongStep, PeakMemoryDoesNotGrowWithTheNumberOfByGroups) {
  // A sanitized durvo holds freed memory back: its peaks tell nothing here. The
  // test code itself is built without the sanitizer, so ask the process.
  if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) GTEST_SKIP() << "AddressSanitizer build";
  auto peak_kb = [](int groups) {
    scratch_dir dir;
    std::mt19937 rng(37);
    std::string csv = "unit,hours,status\n";
    for (int g = 1; g <= groups; ++g)
      for (int k = 0; k < 5; ++k)
        csv += std::to_string(g) + "," + std::to_string(100 + rng() % 900) + (k == 4 ? ",0\n" : ",1\n");
    dir.write("units.csv", csv);
    auto p = dir.write("p.durvo", "durvomatics data=units;\n  by unit;\n  distribution weibull;\n"
                                  "  analyze hours*status(0);\nrun;\n");
    auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(),
                        "--listing", (dir.path() / "p.lst").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    return r.peak_kb;
  };
  const long small = peak_kb(200), large = peak_kb(2000);
  EXPECT_LT(static_cast<double>(large - small) / 1800, 4.0)
      << "KB for each further BY group; peaks " << small << " KB and " << large << " KB";
}

// MCFPLOT with a group variable: 200 and 2,000 groups of one unit each in one
// BY group. A group's records take room for what they hold and the group's
// ordering is freed when its tables are written; each group used to keep a
// block of 200 records and a sort request, some 12 KB, until the step ended.
TEST(LongStep, McfGroupsTakeMemoryForTheirRecordsOnly) {
  if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) GTEST_SKIP() << "AddressSanitizer build";
  auto peak_kb = [](int groups) {
    scratch_dir dir;
    std::string csv = "id,age,value,grp\n";
    for (int g = 1; g <= groups; ++g)
      csv += std::to_string(g) + "," + std::to_string(10 + g % 7) + ",1,G" + std::to_string(g) + "\n" +
             std::to_string(g) + "," + std::to_string(50 + g % 11) + ",0,G" + std::to_string(g) + "\n";
    dir.write("repairs.csv", csv);
    auto p = dir.write("p.durvo", "durvomatics data=repairs;\n  unitid id;\n  mcfplot age*value(0)=grp;\nrun;\n");
    auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(),
                        "--listing", (dir.path() / "p.lst").string(), "--option", "NOGRAPHICS"});
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    return r.peak_kb;
  };
  const long small = peak_kb(200), large = peak_kb(2000);
  EXPECT_LT(static_cast<double>(large - small) / 1800, 10.5)
      << "KB for each further group; peaks " << small << " KB and " << large << " KB";
}

TEST_F(StepRun, SetupFailuresFailTheStep) {
  // No data set and a distribution that needs one.
  auto r = run("durvomatics;\n  analyze / count=3;\nrun;\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("No input data set"), std::string::npos) << r.err;
  // Data out of BY order: the row is named.
  dir.write("unsorted.csv", "lot,hours\nB,1\nA,2\n");
  auto p = dir.write("u.durvo", "durvomatics data=unsorted;\n  by lot;\n  analyze hours;\nrun;\n");
  auto u = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  EXPECT_NE(u.exit_code, 0);
  EXPECT_NE(u.err.find("line 3"), std::string::npos) << u.err;
}

TEST_F(StepRun, AnEmptyDataSetWithByRunsNoGroupsAndKeepsEarlierOutput) {
  for (const char* rows : {"", "\n\n"}) {
    dir.write("empty.csv", std::string("lot,hours\n") + rows);
    auto r =
        run("durvomatics data=lots;\n  analyze hours;\nrun;\n"
            "durvomatics data=empty;\n  by lot;\n  analyze hours;\nrun;\n");
    EXPECT_LT(r.exit_code, 128) << r.err;  // no signal
    EXPECT_EQ(count_of(r.err, "The data set WORK.EMPTY has no observations, so it has no BY groups."), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "Running the procedure step"), 2);
    EXPECT_NE(r.err.find("The HTML output was written"), std::string::npos);
  }
}

TEST_F(StepRun, ObsZeroRunsAsOnAnEmptyDataSet) {
  dir.write("none.csv", "lot,hours,status\n");
  auto renamed = [](std::string log) {
    for (size_t p = log.find("WORK.LOTS"); p != std::string::npos; p = log.find("WORK.LOTS", p)) log.replace(p, 9, "WORK.NONE");
    return log;
  };
  for (const char* statements : {"  analyze hours*status(0);\n", "  by lot;\n  probplot hours*status(0);\n"}) {
    SCOPED_TRACE(statements);
    auto zero = run(std::string("durvomatics data=lots(obs=0);\n") + statements + "run;\n");
    auto empty = run(std::string("durvomatics data=none;\n") + statements + "run;\n");
    EXPECT_EQ(zero.exit_code, empty.exit_code) << zero.err;
    EXPECT_EQ(zero.out, empty.out);
    EXPECT_EQ(renamed(zero.err), empty.err);
  }
}

TEST_F(StepRun, MakeOverTheInputDataSetReplacesItOnlyWhenMakeMadeIt) {
  auto other = run("durvomatics data=lots;\n  analyze hours*status(0);\n  make 'ParmEst' out=pe;\nrun;\n");
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(count_of(other.err, "replaced"), 0) << other.err;
  // The user's own input is left as it is.
  const std::string lots = testing_support::read_file(dir.path() / "lots.csv");
  auto users = run("durvomatics data=lots;\n  analyze hours*status(0);\n  make 'ParmEst' out=Lots;\nrun;\n");
  EXPECT_EQ(users.exit_code, 1) << users.err;
  EXPECT_EQ(count_of(users.err, "ERROR: The data set WORK.LOTS was not written"), 1) << users.err;
  EXPECT_EQ(testing_support::read_file(dir.path() / "lots.csv"), lots);
  // A data set MAKE made is replaced when a later step reads it, with a note.
  const std::string note = "The step's input data set WORK.PE was replaced by the MAKE data set.";
  auto replaced = run("durvomatics data=pe;\n  analyze estimate;\n  make 'ParmEst' out=PE;\nrun;\n");
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(count_of(replaced.err, "NOTE: " + note), 1) << replaced.err;
  EXPECT_EQ(testing_support::read_file(dir.path() / "pe.csv").rfind("Parameter,", 0), 0u);
}

TEST_F(StepRun, ProgramTextQuirks) {
  // A byte-order mark is skipped; _LAST_ before any data set is made says so.
  auto bom = run("\xEF\xBB\xBFtitle 'x';\n");
  EXPECT_EQ(bom.exit_code, 0) << bom.err;
  auto last = run("durvomatics data=_last_;\n  analyze hours;\nrun;\n");
  EXPECT_NE(last.exit_code, 0);
  EXPECT_NE(last.err.find("_LAST_ is not valid: no data set has been created yet"), std::string::npos) << last.err;
  EXPECT_EQ(last.err.find("_LAST_.csv"), std::string::npos);
}

}  // namespace
