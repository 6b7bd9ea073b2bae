// OBSTATS on data whose variables are named like its statistics (interval
// ends lower and upper, a covariate Xbeta) or like each other (a response
// that is also a covariate): the step failed on the duplicate column. The
// variables keep their names; a clashing column gets _2, _3, ...
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_tables.h"

namespace {

using e2e::json;
using names = std::vector<std::string>;

const char* const kData =
    "t,c,lower,upper,Xbeta,Lower_2\n"
    "5,0,1,2,1,1\n"
    "3,0,2,3,2,2\n"
    "7,1,1,3,3,1\n"
    "11,0,2,4,4,2\n"
    "13,1,3,5,5,3\n"
    "2.2,0,1,2,6,1\n";

TEST(ObstatsNames, AClashingColumnIsNumberedInEveryDestination) {
  struct cse {
    const char* statements;
    names columns;
  };
  const cse cases[] = {
      {"model (lower upper) = Xbeta / obstats(q=0.5 xbeta);",
       {"lower", "upper", "Xbeta", "Prob", "Pcntl", "Stderr", "Lower_2", "Upper_2", "Xbeta_2"}},
      {"model t*c(1) = t / obstats(q=0.5);", {"t", "c", "t_2", "Prob", "Pcntl", "Stderr", "Lower", "Upper"}},
      // _2 is taken by a variable: the next number.
      {"model (lower upper) = Lower_2 / obstats(q=0.5);",
       {"lower", "upper", "Lower_2", "Prob", "Pcntl", "Stderr", "Lower_3", "Upper_2"}},
      // The covariate of an earlier MODEL statement, which is not fitted, has a column too.
      {"model t*c(1) = Xbeta;\n  model t*c(1) = lower / obstats;",
       {"t", "c", "Xbeta", "lower", "CEN", "Xbeta_2", "Surv", "Resid", "SRESID", "Aresid"}},
      // Nothing clashes: nothing is renamed.
      {"model t*c(1) = Lower_2 / obstats;", {"t", "c", "Lower_2", "CEN", "Xbeta", "Surv", "Resid", "SRESID", "Aresid"}},
  };
  for (const cse& c : cases) {
    SCOPED_TRACE(c.statements);
    e2e::run r(std::string("durvomatics data=d;\n  ") + c.statements + "\n  make 'ModObstats' out=obs;\nrun;\n",
               {{"d.csv", kData}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const json* t = e2e::find_item(r.items(), "ModObstats");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(e2e::column_names(*t), c.columns);
    // The variables' columns hold their values; the statistics theirs.
    EXPECT_EQ(e2e::number(*t, 1, c.columns[0]), c.columns[0] == "t" ? 3 : 2);
    // The data set has the same names as its header, and the listing shows them.
    std::string header;
    for (const std::string& n : c.columns) header += (header.empty() ? "" : ",") + n;
    EXPECT_EQ(testing_support::read_file(r.dir.path() / "obs.csv").rfind(header + "\r\n", 0), 0u);
    for (const std::string& n : c.columns) EXPECT_NE(r.result.out.find(" " + n), std::string::npos) << n;
  }
}

}  // namespace
