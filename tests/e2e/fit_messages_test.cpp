// What the log says about fits that cannot be made: one message per fault,
// in words and naming its cause or its group, no status codes, and a count in
// place of the same warnings repeated for thousands of small groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/output_tables.h"

namespace {

using e2e::count_of;
using e2e::json;

std::vector<std::pair<std::string, std::string>> fans() { return e2e::example_data("fans"); }

// Derivatives that overflow end the step with one ERROR that names the cause,
// and nothing after it: no status code, no later warning, no "converged".
TEST(FitMessages, DerivativesThatCannotBeComputedEndTheStepWithOneMessage) {
  const struct {
    const char* statements;
    const char* cause;
  } cases[] = {
      {"distribution weibull;\n  model hours = status / initial=(1e6);",
       "could not be computed at the start values of the fit: start values nearer the data (INITIAL=, INTERCEPT=, "
       "SCALE=) may let it run."},
      {"distribution ev;\n  model hours*status(0) = ;\n  logscale / noint;",
       "could not be computed with the scale held at 1 by LOGSCALE NOINT"},
      {"distribution ev;\n  model hours*status(0) = / scale=1;", "could not be computed with SCALE= held"},
      {"distribution ev;\n  probplot hours*status(0) / scale=1 itprint;", "could not be computed with SCALE= held"},
      {"distribution ev;\n  analyze hours*status(0) / scale=1 scinit;",
       "could not be computed at the start values of the fit: start values nearer the data (LOCATION=, SCALE=, "
       "SHAPE=) may let it run."},
      {"distribution weibull;\n  analyze hours*status(0) / shape=500 lrcl;", "could not be computed with SHAPE= held"},
  };
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=fans;\n  ") + c.statements + "\nrun;\n", fans());
    const std::string& log = r.result.err;
    EXPECT_NE(r.result.exit_code, 0) << c.statements;
    EXPECT_EQ(count_of(log, "ERROR: The derivatives of the log-likelihood " + std::string(c.cause)), 1)
        << c.statements << "\n" << log;
    EXPECT_EQ(count_of(log, "ERROR:"), 2) << c.statements << "\n" << log;  // and the step's end
    EXPECT_EQ(count_of(log, "status 0x"), 0) << log;
    const size_t after = log.find("could not be computed");
    for (const char* later : {"WARNING", "converged"})
      EXPECT_EQ(log.find(later, after), std::string::npos) << c.statements << "\n" << log;
  }
}

// Groups of one statement: the failing one ends the step, the later ones are not fitted.
TEST(FitMessages, AFailedFitEndsTheGroupsAfterIt) {
  e2e::run r("durvomatics data=lots;\n  distribution ev;\n  analyze hours*status(0) = lot / scale=0.001;\n"
             "  analyze hours*status(0);\nrun;\n",
             {{"lots.csv", "lot,hours,status\nA,10,1\nA,20,1\nB,15,1\nB,25,1\nC,30,1\nC,40,1\n"}});
  EXPECT_NE(r.result.exit_code, 0);
  EXPECT_EQ(count_of(r.result.err, "could not be computed"), 1) << r.result.err;
  EXPECT_EQ(count_of(r.result.err, "converged"), 0) << r.result.err;
  EXPECT_EQ(count_of(r.result.err, "status 0x"), 0) << r.result.err;
}

TEST(FitMessages, GroupsWithoutFailuresAreNamed) {
  const struct {
    const char* statements;
    const char* data;
    const char* message;
  } cases[] = {
      {"analyze hours*status(0) = lot;", "lot,hours,status,mode\nA,10,0,x\nA,20,0,x\nB,5,1,x\nB,7,1,x\nB,9,0,x\n",
       "WARNING: Group 1 (A) has no failures: its distribution cannot be fitted."},
      {"analyze hours*status(0);", "lot,hours,status,mode\nA,10,0,x\nA,20,0,x\n",
       "WARNING: There are no failures: the distribution cannot be fitted."},
      {"fmode combine=mode('wear' 'crack');\n  analyze hours*status(0);",
       "lot,hours,status,mode\nA,10,1,wear\nA,20,1,wear\nA,30,0,crack\nA,40,1,wear\nA,50,0,wear\n",
       "WARNING: Failure mode crack has no failures: its distribution cannot be fitted."},
  };
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=lots;\n  ") + c.statements + "\nrun;\n", {{"lots.csv", c.data}});
    EXPECT_EQ(count_of(r.result.err, c.message), 1) << c.statements << "\n" << r.result.err;
  }
}

TEST(FitMessages, AnAnnotateDataSetIsNamedWithoutPadding) {
  e2e::run r("durvomatics data=fans;\n  probplot hours*status(0) / annotate=annonoy;\nrun;\n",
             {{"fans.csv", e2e::source_file("examples/data/fans.csv")}, {"annonoy.csv", "x,y\n1,2\n"}});
  EXPECT_EQ(count_of(r.result.err, "The ANNOTATE= data set WORK.ANNONOY has no variable XSYS; the plot is drawn"), 1)
      << r.result.err;
}

// A fit that did not converge gets Wald limits: its tables say so, not
// "Likelihood Ratio".
TEST(FitMessages, TablesAreTitledByTheLimitsTheyHold) {
  e2e::run r("durvomatics data=fans;\n  distribution weibull;\n  analyze hours*status(0) / lrcl lrclper maxiter=1;\n"
             "run;\n",
             fans());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_EQ(count_of(r.result.err, "likelihood-ratio limits are not computed"), 1) << r.result.err;
  for (const char* name : {"ParmEst", "PctEst"}) {
    const json* t = e2e::find_item(r.items(), name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ((*t)["dynamics"]["title2"], "Normal") << name;
  }
  // Converged, the limits and the titles are the likelihood ratio's.
  e2e::run ok("durvomatics data=fans;\n  distribution weibull;\n  analyze hours*status(0) / lrcl lrclper;\nrun;\n",
              fans());
  for (const char* name : {"ParmEst", "PctEst"})
    EXPECT_EQ((*e2e::find_item(ok.items(), name))["dynamics"]["title2"], "Likelihood Ratio") << name;
}

// One-observation BY groups cannot be fitted: the first five groups log their
// warnings, the rest are counted once at the step's end, and every group keeps
// its Convergence Status table.
TEST(FitMessages, WarningsOfManyGroupsWithoutAFitAreCounted) {
  std::string csv = "unit,hours,status\n";
  for (int g = 1; g <= 12; ++g) csv += std::to_string(g) + "," + std::to_string(100 + g) + ",1\n";
  const struct {
    const char* statement;
    const char* status_table;
  } cases[] = {{"analyze hours*status(0);", "ConvergenceStatus"}, {"model hours*status(0)=;", "MConvergenceStatus"}};
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=units;\n  by unit;\n  distribution weibull;\n  ") + c.statement +
                   "\nrun;\n",
               {{"units.csv", csv}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "WARNING: The maximum-likelihood fit did not converge"), 5) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "WARNING: The fits of 7 more groups could not be made or did not converge: "
                                     "past the first 5, their warnings are left out of the log."),
              1)
        << r.result.err;
    EXPECT_EQ(e2e::find_items(r.items(), c.status_table).size(), 12u) << c.statement;
  }
}

}  // namespace
