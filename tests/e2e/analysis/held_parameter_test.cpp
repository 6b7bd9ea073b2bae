// Fits of the fans data with one parameter held: the exponential (scale 1),
// a given SHAPE= and a given SCALE=. Their likelihood-ratio limits against
// the profile of the extreme-value log-likelihood written out in
// tests/reference/lifedist_fixed_scale_limits.R, and a held scale far from
// the data fitted to its maximum. A fit that cannot give a scale above zero
// shows it as missing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output_tables.h"

namespace {

using e2e::json;

std::vector<std::pair<std::string, std::string>> fans() {
  return {{"fans.csv", e2e::source_file("examples/data/fans.csv")}};
}

// One row of a table: its estimate and limits.
struct limits {
  size_t row;
  double estimate, lower, upper;
};

struct held_case {
  const char* name;
  const char* data;
  const char* statements;
  double log_likelihood;
  std::vector<limits> parameters;   // ParmEst rows
  std::vector<limits> percentiles;  // PctEst rows
};

void expect_row(const json& table, const limits& l, const std::string& what) {
  auto near = [&](const char* column, double want) {
    EXPECT_NEAR(e2e::number(table, l.row, column), want, 1e-6 * std::fabs(want)) << what << " row " << l.row << " "
                                                                                 << column;
  };
  near("Estimate", l.estimate);
  near("Lower", l.lower);
  near("Upper", l.upper);
}

TEST(HeldParameterFits, LikelihoodRatioLimitsAreTheProfileLimits) {
  const double shape = 1.5;
  const held_case cases[] = {
      {"exponential", "fans", "distribution exponential;\n  analyze hours*status(0) / lrcl lrclper converge=1e-8 pctlist=(10 50);",
       -42.272499076855297,
       {{0, 10.264768538956766, 9.7476627079382965, 10.889336695717089},
        {1, std::exp(10.264768538956766), 17114.181186197617, 53601.733916124089}},
       {{0, 3024.1980009008835, 1803.1589548392501, 5647.5063255564355},
        {1, 19895.6345713724, 11862.646436804936, 37153.890737085807}}},
      {"Weibull, SHAPE= given", "fans",
       "distribution weibull;\n  analyze hours*status(0) / shape=1.5 lrcl lrclper converge=1e-8 pctlist=(10 50);",
       -43.354827490276421,
       {{0, 9.7543052151717529, 9.4095679945379782, 10.170683986390507},
        {1, 1 / shape, 1 / shape, 1 / shape},
        {2, std::exp(9.7543052151717529), 12204.597384572586, 26125.940441775201},
        {3, shape, shape, shape}},
       {{0, 3843.1988409338123, 2722.5469767504742, 5828.0578968077953},
        {1, 13493.498665785719, 9558.8819415326598, 20462.353031827493}}},
      // A Weibull scale of 1 hour, far below every lifetime: the maximum lies
      // at a shape of 0.045, and the least-squares start through the held
      // location slopes the wrong way.
      {"Weibull, SCALE= given", "fans(obs=20)",
       "distribution weibull;\n  analyze hours*status(0) / scale=1 lrcl lrclper covb converge=1e-8 pctlist=(50);",
       -47.316609838430061,
       {{1, 22.214379432678168, 13.194200298850879, 46.574914988136889},
        {3, 0.045015887255844891, 1 / 46.574914988136889, 1 / 13.194200298850879}},
       {{0, 0.00029109610581616715, 3.8588631748355568e-08, 0.0079399771126001887}}},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::run r(std::string("durvomatics data=") + c.data + ";\n  " + c.statements + "\nrun;\n", fans());
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.err.find("WARNING"), std::string::npos) << r.result.err;
    const json* status = e2e::find_item(r.items(), "ConvergenceStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(e2e::cell(*status, 0, "Status").get<int>(), 0);
    const json* summary = e2e::find_item(r.items(), "Datsum");
    const json* est = e2e::find_item(r.items(), "ParmEst");
    const json* pct = e2e::find_item(r.items(), "PctEst");
    ASSERT_TRUE(summary != nullptr && est != nullptr && pct != nullptr);
    const json& last = (*summary)["rows"].back();
    EXPECT_EQ(last[0], "Log Likelihood");
    EXPECT_NEAR(last[1].get<double>(), c.log_likelihood, 1e-9);
    for (const limits& l : c.parameters) expect_row(*est, l, "ParmEst");
    ASSERT_EQ((*pct)["rows"].size(), c.percentiles.size());
    for (const limits& l : c.percentiles) expect_row(*pct, l, "PctEst");
  }
}

TEST(HeldParameterFits, AScaleThatCannotBeIsShownMissing) {
  // The least-squares line through a Weibull scale of 1 hour slopes the
  // wrong way: no distribution has that line, and nothing computed from its
  // scale is a number a user could use.
  e2e::run r("durvomatics data=fans(obs=20);\n  distribution weibull;\n  analyze hours*status(0) / fit=lsyx scale=1;\nrun;\n",
             fans());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "ParmEst");
  const json* other = e2e::find_item(r.items(), "ParmOther");
  const json* pct = e2e::find_item(r.items(), "PctEst");
  ASSERT_TRUE(est != nullptr && other != nullptr && pct != nullptr);
  EXPECT_EQ(e2e::cell(*est, 0, "Estimate").get<double>(), 0) << "the held location stands";
  EXPECT_TRUE(e2e::cell(*est, 1, "Estimate").is_null()) << "EV Scale";
  EXPECT_TRUE(e2e::cell(*est, 3, "Estimate").is_null()) << "Weibull Shape";
  for (size_t i = 0; i < (*other)["rows"].size(); ++i)
    EXPECT_TRUE(e2e::cell(*other, i, "Value").is_null()) << (*other)["rows"][i][0];
  for (size_t i = 0; i < (*pct)["rows"].size(); ++i)
    EXPECT_TRUE(e2e::cell(*pct, i, "Estimate").is_null()) << e2e::number(*pct, i, "Pct");
}

}  // namespace
