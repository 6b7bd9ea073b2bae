// What the tables of an analysis say, as a reader of the listing and the HTML
// report sees them: the total log-likelihood of a group analysis told from
// the last group's, the percentile of the percentile parameterisation named,
// open ends of Turnbull intervals printed as missing values, and the rows
// that only separate failure modes shown blank.
#include <gtest/gtest.h>

#include <string>

#include "output_tables.h"

namespace {

using e2e::json;

const json* in_group(const json& items, int number, const std::string& name) {
  const json* g = e2e::find_item(items, "Group" + std::to_string(number));
  return g == nullptr ? nullptr : e2e::find_item((*g)["items"], name);
}

TEST(TableTexts, GroupAnalysisNamesTheTotalAndThePercentileOfItsFits) {
  e2e::run r("durvomatics data=motor;\n  distribution lognormal;\n  analyze time*status(0) = temp / itprint;\nrun;\n",
             {{"motor.csv", e2e::source_file("examples/data/motor_insulation.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // The total row keeps its Group text in the record, and the destinations
  // that hide the Group column show it beside the description.
  const json* summary = in_group(r.items(), 4, "Datsum");
  ASSERT_NE(summary, nullptr);
  const json& total = (*summary)["rows"].back();
  EXPECT_EQ(total[0], "Log Likelihood");
  EXPECT_EQ(total[2], "All groups");
  const std::string html = testing_support::read_file(r.dir.path() / "out" / "p.html");
  for (const std::string* shown : {static_cast<const std::string*>(&r.result.out), &html}) {
    EXPECT_NE(shown->find("Log Likelihood (All groups)"), std::string::npos) << *shown;
    EXPECT_EQ(shown->find("Log Likelihood (220)"), std::string::npos) << "the group's own row is not qualified";
  }

  // 170 degrees: 7 failures of 10 units, so the fit works with the 35% percentile.
  const json* pgh = in_group(r.items(), 2, "PGradHess");
  const json* est = in_group(r.items(), 2, "ParmEst");
  ASSERT_TRUE(pgh != nullptr && est != nullptr);
  EXPECT_EQ((*pgh)["title"], "Gradient and Hessian in the 35% Percentile Parameterization");
  EXPECT_EQ((*pgh)["column_labels"][0], "35    % Percentile");
  const double mu = e2e::number(*est, 0, "Estimate"), sigma = e2e::number(*est, 1, "Estimate");
  EXPECT_NEAR((*pgh)["values"][0][0].get<double>(), mu - 0.38532046640756762 * sigma, 1e-12);
}

TEST(TableTexts, OpenEndsOfTurnbullIntervalsPrintAsMissing) {
  const std::string csv = "lower,upper\n.,10\n9,15\n10,20\n20,.\n12,18\n,8\n";
  e2e::run r("durvomatics data=iv;\n  distribution weibull;\n  analyze (lower, upper) / itprintem printprobs;\nrun;\n",
             {{"iv.csv", csv}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* history = e2e::find_item(r.items(), "IterEM");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(e2e::column_names(*history),
            (std::vector<std::string>{"Iter", "Loglike", "/(., 8)", "/(9, 10)", "/(12, 15)", "/(20, .)"}));
}

// With two group variables the EM tables of a cell named it by its second
// value alone ("north" for the day and the night cells): they name it as the
// tables of its fit do.
TEST(TableTexts, TurnbullTablesOfACellNameItAsItsFitDoes) {
  const std::string csv =
      "lo,hi,shift,plant\n0,10,day,north\n5,15,day,north\n8,,day,north\n0,12,night,north\n6,18,night,north\n"
      "9,,night,north\n2,11,day,south\n4,16,day,south\n7,,day,south\n";
  e2e::run r("durvomatics data=iv;\n  distribution weibull;\n  analyze (lo, hi) = shift plant / itprintem;\nrun;\n",
             {{"iv.csv", csv}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  std::vector<std::string> labels;
  for (const json& it : r.items())
    if (it.value("kind", "") == "group") labels.push_back(it.value("label", ""));
  ASSERT_EQ(labels, (std::vector<std::string>{"day north", "day south", "night north"}));
  for (size_t k = 0; k < labels.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    const json* history = e2e::find_item(r.items(), "IterEM" + n);
    const json* status = e2e::find_item(r.items(), "TConvergenceStatus" + n);
    ASSERT_TRUE(history != nullptr && status != nullptr) << n;
    ASSERT_FALSE((*history)["rows"].empty());
    for (size_t row = 0; row < (*history)["rows"].size(); ++row)
      EXPECT_EQ(e2e::cell(*history, row, "Group"), labels[k]) << n;
    EXPECT_EQ(e2e::cell(*status, 0, "Reason"), "Algorithm converged for group " + n + " (" + labels[k] + ").");
  }
}

TEST(TableTexts, FailureModeBlocksAreSeparatedByBlankRows) {
  e2e::run r("durvomatics data=modes;\n  distribution weibull;\n  fmode combine=mode('A' 'B');\n"
             "  analyze hours*status(0);\nrun;\n",
             {{"modes.csv", e2e::source_file("tests/e2e/analysis/data/modes.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "ParmEst");
  ASSERT_NE(est, nullptr);
  ASSERT_EQ((*est)["rows"].size(), 10u);
  EXPECT_TRUE(e2e::cell(*est, 4, "Estimate").is_null()) << "the record keeps the separator's missing values";
  const std::string& listing = r.result.out;
  const size_t first = listing.find("Weibull Shape"), second = listing.find("EV Location", first);
  ASSERT_NE(second, std::string::npos) << listing;
  const std::string between = listing.substr(listing.find('\n', first) + 1, listing.rfind('\n', second) -
                                                                               listing.find('\n', first));
  EXPECT_EQ(between, "\n") << "one blank row between the modes:\n" << listing;
}

}  // namespace
