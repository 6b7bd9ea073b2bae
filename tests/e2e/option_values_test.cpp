// Option values as a user meets them: a value no analysis can use is refused
// with the line and column where it was written, a position's fallback stays
// a warning, and an option or statement that changes nothing says so once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/output_tables.h"

namespace {

using e2e::count_of;

std::vector<std::pair<std::string, std::string>> fans() { return e2e::example_data("fans"); }

// The statement stands on line 3; `at` is the text whose column the message
// names (a refused number's digits: the parser names them, not their sign).
struct refusal {
  const char* statement;
  const char* at;
  const char* text;
};

void expect_refused_at(const refusal& c) {
  e2e::run r(std::string("durvomatics data=fans;\n  distribution weibull;\n") + c.statement + "\nrun;\n", fans());
  const std::string line = c.statement;
  const std::string place = "ERROR: Line 3, column " + std::to_string(line.find(c.at) + 1) + ": ";
  EXPECT_NE(r.result.exit_code, 0) << c.statement;
  EXPECT_EQ(count_of(r.result.err, place + c.text), 1) << c.statement << "\n" << r.result.err;
}

TEST(OptionValues, ValuesNoFitCanUseAreRefusedWhereTheyAreWritten) {
  const refusal cases[] = {
      {"  probplot hours*status(0) / maxiter=-1;", "1;",
       "the value -1 of MAXITER is not valid: it must be a whole number from 0 to 2147483647."},
      {"  analyze hours*status(0) / converge=-1;", "1;",
       "the value -1 of CONVERGE is not valid: it must be greater than 0."},
      {"  rplot hours*status(0) / singular=0;", "0;", "the value 0 of SINGULAR is not valid: it must be greater than 0."},
      {"  probplot hours*status(0) / maxitem=0;", "0;",
       "the value 0 of MAXITEM is not valid: it must be a whole number from 1 to 2147483647."},
      {"  analyze hours*status(0) / maxitem=(50, 0);", "0);",
       "the value 0 of MAXITEM is not valid: it must be a whole number from 1 to 2147483647."},
      {"  probplot hours*status(0) / ntick=0;", "0;", "the value 0 of NTICK is not valid: it must be from 1 to 100."},
      {"  model hours*status(0) = / maxiter=-2;", "2;",
       "the value -2 of MAXITER is not valid: it must be a whole number from 0 to 2147483647."},
      {"  model hours*status(0) = / converge=0;", "0;",
       "the value 0 of CONVERGE is not valid: it must be greater than 0."},
  };
  for (const refusal& c : cases) expect_refused_at(c);
}

// The checks the readers make after the parse name the option's place too,
// and the limit that the value missed.
TEST(OptionValues, ReaderRefusalsNameTheOptionsPlaceAndTheLimit) {
  const refusal cases[] = {
      {"  probplot hours*status(0) / pctlist=(5);", "pctlist", "PCTLIST= needs at least two values."},
      {"  probplot hours*status(0) / pctlist=(50 10);", "pctlist",
       "The PCTLIST= values must be strictly increasing and lie between 1e-06 and 99.999999."},
      {"  analyze hours*status(0) / pctlist=(50 10);", "pctlist",
       "The PCTLIST= values must be strictly increasing and lie between 1e-06 and 99.999999."},
      {"  probplot hours*status(0) / defpctlist=(20 10);", "defpctlist",
       "The DEFPCTLIST$= values must be strictly increasing and lie between 1e-10 and 99.999999."},
      {"  probplot hours*status(0) / scale=-1;", "scale", "SCALE=-1 is not valid: it must be at least 1.11022e-16."},
      {"  analyze hours*status(0) / shape=1e-20;", "shape",
       "SHAPE=1e-20 is not valid: it must be at least 1.11022e-16."},
      {"  model hours*status(0) = / scale=0;", "scale", "SCALE=0 is not valid: it must be at least 1.11022e-16."},
      {"  probplot hours*status(0) / nrows=0;", "nrows", "NROWS= must be at least 1."},
      {"  probplot hours*status(0) / ncols=1.5;", "ncols", "NCOLS= must be a whole number."},
      // Positive, and still below what a log axis can take.
      {"  probplot hours*status(0) / lifelower=1e-20;", "lifelower",
       "LIFELOWER=1e-20 is not valid on a log-scale lifetime axis: it must be greater than 1.11022e-16."},
  };
  for (const refusal& c : cases) expect_refused_at(c);
}

// A position outside its range has a fallback: a warning and position 1.
TEST(OptionValues, LabelPositionsOutsideTheirRangeFallBackToOne) {
  e2e::run r("durvomatics data=fans;\n  probplot hours*status(0) / href=5000 hreflabel='h' hreflabpos=7;\nrun;\n", fans());
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_EQ(count_of(r.result.err, "WARNING: HREFLABPOS= must be 1 to 6; 1 is used."), 1) << r.result.err;
}

TEST(OptionValues, WhatNoAnalysisReadsIsNotedOncePerStatement) {
  const struct {
    const char* statements;
    const char* note;
    int times;
  } cases[] = {
      {"  probplot hours*status(0) / readout(nlastcensor=-5);\n  analyze hours / readout(nlastcensor=2);",
       "statement: NLASTCENSOR= has no effect; the units left after the last inspection are read from the data.", 2},
      {"  exposure status;\n  analyze hours*status(0);",
       "NOTE: The EXPOSURE statement has no effect: no analysis reads its variable.", 1},
      {"  logscale status;\n  analyze hours*status(0);",
       "NOTE: The LOGSCALE statement has no effect without a MODEL statement.", 1},
  };
  for (const auto& c : cases) {
    // Two BY groups: the notes are the statements', not the groups'.
    e2e::run r(std::string("durvomatics data=lots;\n  by lot;\n") + c.statements + "\nrun;\n",
               {{"lots.csv", "lot,hours,status\n1,10,1\n1,20,1\n1,30,0\n2,15,1\n2,25,1\n2,35,0\n"}});
    EXPECT_EQ(count_of(r.result.err, c.note), c.times) << c.statements << "\n" << r.result.err;
  }
  // With a MODEL statement LOGSCALE counts, and DEBUG stays silent.
  e2e::run m("durvomatics data=fans;\n  distribution weibull;\n  model hours*status(0)= / debug;\n  logscale;\nrun;\n",
             fans());
  EXPECT_EQ(count_of(m.result.err, "has no effect"), 0) << m.result.err;
}

}  // namespace
