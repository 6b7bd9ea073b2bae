// ANALYZE end to end on the fans data (70 fans, 12 failures): the Weibull
// maximum-likelihood fit against the published values (Nelson, Applied Life
// Data Analysis: scale 26,297 hours, shape 1.058), a group without failures
// reported without a fit while the next group is fitted as usual.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "output_tables.h"
#include "support/run_durvo.h"

namespace {

using nlohmann::json;
using testing_support::run_durvo;
using testing_support::scratch_dir;

std::string fans_by_group() {
  const std::string fans = testing_support::read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv");
  std::string out = "hours,status,grp\n100,0,A\n200,0,A\n300,0,A\n";
  size_t start = fans.find('\n') + 1;
  while (start < fans.size()) {
    size_t end = fans.find('\n', start);
    if (end == std::string::npos) end = fans.size();
    if (end > start) out += fans.substr(start, end - start) + ",B\n";
    start = end + 1;
  }
  return out;
}

using e2e::find_item;

TEST(AnalyzeThroughDurvo, GroupWithoutFailuresIsReportedAndTheNextIsFitted) {
  scratch_dir dir;
  dir.write("fg.csv", fans_by_group());
  auto p = dir.write("p.durvo", "durvomatics data=fg;\n  distribution weibull;\n  analyze hours*status(0)=grp;\nrun;\n");
  auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(), "--json",
                      (dir.path() / "o.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("has no failures: its distribution cannot be fitted"), std::string::npos) << r.err;
  const json doc = json::parse(testing_support::read_file(dir.path() / "o.json"));
  const json& items = doc["steps"][0]["items"];
  const json* a = find_item(items, "Group1");
  const json* b = find_item(items, "Group2");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // The failed group: its data summary only.
  EXPECT_NE(find_item((*a)["items"], "Datsum"), nullptr);
  EXPECT_EQ(find_item((*a)["items"], "ParmEst"), nullptr);
  for (const char* t : {"ConvergenceStatus", "Datsum", "ParmEst", "ParmOther", "PctEst"})
    EXPECT_NE(find_item((*b)["items"], t), nullptr) << t;
  const json& est = (*find_item((*b)["items"], "ParmEst"))["rows"];
  ASSERT_EQ(est.size(), 4u);
  // Rows: location, scale, Weibull scale, Weibull shape; Estimate is column 1.
  EXPECT_NEAR(est[2][1].get<double>(), 26297, 1.0);
  EXPECT_NEAR(est[3][1].get<double>(), 1.0584, 1e-4);
  EXPECT_NEAR(std::log(est[2][1].get<double>()), est[0][1].get<double>(), 1e-12);
  EXPECT_NEAR(1 / est[3][1].get<double>(), est[1][1].get<double>(), 1e-12);
}

}  // namespace

namespace {

// The lines and WEIBAYES fit of the fans data against lm() on the modified
// Kaplan-Meier positions and the closed form of the WEIBAYES scale
// (tests/reference/lifedist_analysis_e2e.R). R-square is missing with a
// held location.
struct line_case {
  const char* distribution;
  const char* options;
  double location, scale, r_square;
};

TEST(AnalyzeThroughDurvo, LeastSquaresAndWeibayesFitsMatchTheReferences) {
  const double none = -1;
  const line_case cases[] = {
      {"weibull", "fit=lsyx", 9.8009450034150074, 0.79909545414261873, 0.93648308836020777},
      {"weibull", "fit=lsxy", 9.6701710045275924, 0.74833937879008239, 0.93648308836020788},
      {"lognormal", "fit=lsyx location=10", 10, 1.606736414758396, none},
      {"lognormal", "fit=lsxy location=10", 10, 1.6002998570259459, none},
      {"weibull", "fit=weibayes shape=1.5", 9.4325996768020612, 1 / 1.5, none},
  };
  scratch_dir dir;
  dir.write("fans.csv", testing_support::read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv"));
  for (const line_case& c : cases) {
    SCOPED_TRACE(std::string(c.distribution) + " " + c.options);
    auto p = dir.write("p.durvo", std::string("durvomatics data=fans;\n  distribution ") + c.distribution +
                                      ";\n  analyze hours*status(0) / " + c.options + ";\nrun;\n");
    auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(), "--json",
                        (dir.path() / "o.json").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(testing_support::read_file(dir.path() / "o.json"));
    const json& items = doc["steps"][0]["items"];
    const json* est = find_item(items, "ParmEst");
    const json* summary = find_item(items, "Datsum");
    ASSERT_TRUE(est != nullptr && summary != nullptr);
    // No standard errors or limits for these fits.
    ASSERT_EQ((*est)["columns"].size(), 2u);
    const double tolerance = std::string(c.options).find("weibayes") != std::string::npos ? 1e-7 : 1e-12;
    EXPECT_NEAR((*est)["rows"][0][1].get<double>(), c.location, tolerance);
    EXPECT_NEAR((*est)["rows"][1][1].get<double>(), c.scale, tolerance);
    const json& rows = (*summary)["rows"];
    const json& last = rows[rows.size() - 1];
    const bool has_r_square = last[0].get<std::string>().rfind("R-Square", 0) == 0;
    EXPECT_EQ(has_r_square, c.r_square != none);
    if (has_r_square) {
      EXPECT_EQ(last[0], "R-Square of the Least-Squares Fit") << "the description whole";
      EXPECT_NEAR(last[1].get<double>(), c.r_square, 1e-12);
    }
  }
}

}  // namespace

namespace {

// The data summary of inspection data counts each kind of censoring by its
// frequency, and every description fits its column whole.
TEST(AnalyzeThroughDurvo, IntervalDataSummaryCountsEachCensoringByFrequency) {
  e2e::run r("durvomatics data=packs;\n  distribution weibull;\n  freq packs;\n  analyze (lower, upper);\nrun;\n",
             {{"packs.csv", e2e::source_file("examples/data/circuit_packs.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* summary = e2e::find_item(r.items(), "Datsum");
  ASSERT_NE(summary, nullptr);
  const std::pair<std::string, double> want[] = {{"Observations Used", 5},
                                                 {"Number of Failures", 0},
                                                 {"Number of Right-Censored Values", 25},
                                                 {"Number of Left-Censored Values", 10},
                                                 {"Number Interval-Censored", 85}};
  const json& rows = (*summary)["rows"];
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i][0], want[i].first);
    EXPECT_EQ(rows[i][1], want[i].second) << want[i].first;
  }
  EXPECT_EQ(rows[5][0], "Log Likelihood");
}

}  // namespace

namespace {

// Two group variables: cells in row-major order, the empty ones skipped
// without a number, labels "row column"; the last cell reported closes the
// data summary with the total log-likelihood even when the last cell of the
// matrix is empty.
TEST(AnalyzeThroughDurvo, TwoGroupVariablesReportEveryCellWithObservations) {
  const char* const rows[] = {"45,1", "80,1", "120,0", "150,1", "200,1"};
  struct cells_case {
    const char* second_lot_cell;
    std::vector<std::string> labels;
  } cases[] = {{"Y", {"A X", "A Y", "B Y"}}, {"X", {"A X", "A Y", "B X"}}};
  for (const cells_case& c : cases) {
    SCOPED_TRACE(c.second_lot_cell);
    std::string csv = "lot,grp,hours,status\n";
    for (const char* r : rows) csv += std::string("A,X,") + r + "\n";
    for (const char* r : {"260,0", "310,1", "400,1", "500,0", "650,1"}) csv += std::string("A,Y,") + r + "\n";
    for (const char* r : rows) csv += std::string("B,") + c.second_lot_cell + "," + r + "\n";
    e2e::run r("durvomatics data=two;\n  distribution weibull;\n  analyze hours*status(0)=lot grp;\nrun;\n",
               {{"two.csv", csv}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const json& items = r.items();
    EXPECT_EQ(find_item(items, "Group4"), nullptr);
    double total = 0;
    for (size_t k = 0; k < 3; ++k) {
      const json* g = find_item(items, "Group" + std::to_string(k + 1));
      ASSERT_NE(g, nullptr) << k;
      EXPECT_EQ((*g)["label"], c.labels[k]);
      const json& summary = (*find_item((*g)["items"], "Datsum"))["rows"];
      const bool last = k == 2;
      // Observations, failures, right-censored, log-likelihood; the total on the last.
      ASSERT_EQ(summary.size(), last ? 5u : 4u) << k;
      EXPECT_EQ(summary[3][2], c.labels[k]);
      total += summary[3][1].get<double>();
      if (last) {
        EXPECT_EQ(summary[4][2], "All groups");
        EXPECT_NEAR(summary[4][1].get<double>(), total, 1e-12);
      }
    }
  }
}

}  // namespace

namespace {

// A shape held under maximum likelihood: the Lagrange-multiplier statistic of
// the scale against the score and Hessian at the location's maximum
// (tests/reference/lifedist_analysis_e2e.R), with its chi-square tail.
TEST(AnalyzeThroughDurvo, HeldShapeGetsTheScoreStatisticOfItsScale) {
  e2e::run r("durvomatics data=fans;\n  distribution weibull;\n  analyze hours*status(0) / shape=1.5;\nrun;\n",
             {{"fans.csv", e2e::source_file("examples/data/fans.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json& items = r.items();
  const json* est = find_item(items, "ParmEst");
  const json* lagrange = find_item(items, "Lagrange");
  ASSERT_TRUE(est != nullptr && lagrange != nullptr);
  EXPECT_NEAR((*est)["rows"][0][1].get<double>(), 9.7543052136946802, 1e-8);
  const json& rows = (*lagrange)["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "EV Scale");
  EXPECT_NEAR(rows[0][1].get<double>(), 1.5070707823759961, 1e-8);
  EXPECT_NEAR(rows[0][2].get<double>(), 0.21958660363865212, 1e-8);
}

}  // namespace

namespace {

// A lifetime distribution has nothing to fit without a response variable:
// the statement is refused, naming what is missing, and writes no table.
TEST(AnalyzeThroughDurvo, ALifetimeAnalysisWithoutResponseIsRefused) {
  for (const char* statement : {"analyze;", "analyze / count=3;", "analyze / count=3 exposure=10;"}) {
    SCOPED_TRACE(statement);
    e2e::run r(std::string("durvomatics data=fans;\n  distribution weibull;\n  ") + statement + "\nrun;\n",
               {{"fans.csv", e2e::source_file("examples/data/fans.csv")}});
    EXPECT_NE(r.result.err.find("ERROR: ANALYZE names no response variable: a lifetime distribution needs one."),
              std::string::npos)
        << r.result.err;
    for (const char* table : {"Datsum", "ParmEst", "ParmOther", "PctEst"})
      EXPECT_EQ(find_item(r.items(), table), nullptr) << table;
  }
}

}  // namespace
