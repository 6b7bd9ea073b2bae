// MODEL with a failure-mode variable end to end through durvo: 36 units at
// three voltages failing by mode A or B or still running at 150 hours
// (mode "-"). Each analysed mode against survreg with the other mode's
// failures censored by hand (tests/reference/model_failure_modes_reference.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../e2e/analysis/output_tables.h"

namespace {

using e2e::json;

struct reference_fit {
  double estimate[3];  // intercept, log-voltage slope, scale
  double stderr_[3];
  double log_likelihood;
};
const reference_fit kModeA{{7.121400818, -0.799803589, 0.4607268322}, {0.6496237513, 0.2036623614, 0.08132807217},
                           -26.69573951};
const reference_fit kModeB{{6.942610397, -0.6222325966, 0.5700793095}, {0.981757029, 0.3141156379, 0.1435584341},
                           -25.67219554};
const reference_fit kAllModes{{6.743826578, -0.7467087276, 0.4976680031},
                              {0.5283983449, 0.1702750784, 0.07199251222}, -32.68130029};

std::string mode_data() { return e2e::source_file("tests/regression/mode_data.csv"); }

// Every line of a CSV text with a column appended.
std::string with_column(const std::string& csv, const std::string& header, const std::string& value) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < csv.size()) {
    size_t end = csv.find('\n', at);
    if (end == std::string::npos) end = csv.size();
    std::string line = csv.substr(at, end - at);
    if (!line.empty()) out += line + "," + (first ? header : value) + "\n";
    first = false;
    at = end + 1;
  }
  return out;
}

std::string program(const std::string& fmode, const std::string& freq) {
  return "durvomatics data=d;\n  distribution weibull;\n" + freq + "  fmode " + fmode +
         ";\n  model time*status(0) = volt / relation=pow converge=1e-10;\nrun;\n";
}

// The fit summary's value by the start of its description; NaN when absent.
double summary_value(const json& table, const std::string& description) {
  for (const json& row : table["rows"])
    if (row[0].get<std::string>().rfind(description, 0) == 0) return row[1].get<double>();
  return NAN;
}

// Frequencies of w shrink the standard errors by the square root of w.
void expect_estimates(const json& table, const reference_fit& f, double w, const std::string& what) {
  ASSERT_EQ(table["rows"].size(), 4u) << what;  // with the Weibull shape row
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(e2e::number(table, i, "Estimate"), f.estimate[i], 1e-6 * std::fabs(f.estimate[i])) << what << " " << i;
    const double se = f.stderr_[i] / std::sqrt(w);
    EXPECT_NEAR(e2e::number(table, i, "Stderr"), se, 1e-5 * se) << what << " " << i;
  }
}

// KEEP and ELIMINATE censor the other mode's failures and count them apart
// from the right-censored units; COMBINE analyses every failure. Frequencies
// of 2 double every count and the log-likelihood and leave the estimates.
TEST(ModelFailureModes, OtherModesCensoredAgainstSurvreg) {
  struct mode_case {
    const char* fmode;
    const reference_fit* fit;
    double failures, other_mode;
  };
  const mode_case cases[] = {
      {"keep=mode('A')", &kModeA, 20, 11},
      {"eliminate=mode('A')", &kModeB, 11, 20},
      {"keep=mode('B' 'Z')", &kModeB, 11, 20},
      {"combine=mode('A' 'B')", &kAllModes, 31, 0},
  };
  for (const mode_case& c : cases) {
    for (const double w : {1.0, 2.0}) {
      const std::string what = std::string(c.fmode) + (w == 2 ? " freq 2" : "");
      const std::string data = w == 2 ? with_column(mode_data(), "n", "2") : mode_data();
      e2e::run r(program(c.fmode, w == 2 ? "  freq n;\n" : ""), {{"d.csv", data}});
      ASSERT_EQ(r.result.exit_code, 0) << what << r.result.err;
      const json* est = e2e::find_item(r.items(), "Modprmest");
      const json* sum = e2e::find_item(r.items(), "Modfitsum");
      ASSERT_TRUE(est != nullptr && sum != nullptr) << what;
      expect_estimates(*est, *c.fit, w, what);
      EXPECT_EQ(summary_value(*sum, "Observations Used"), 36) << what;
      EXPECT_EQ(summary_value(*sum, "Number of Failures"), w * c.failures) << what;
      EXPECT_EQ(summary_value(*sum, "Number of Right-Censored"), w * 5) << what;
      if (c.other_mode == 0)
        EXPECT_TRUE(std::isnan(summary_value(*sum, "Other-Mode Failures Taken as Censored"))) << what;
      else
        EXPECT_EQ(summary_value(*sum, "Other-Mode Failures Taken as Censored"), w * c.other_mode) << what;
      const json* info = e2e::find_item(r.items(), "Modinfo");
      ASSERT_NE(info, nullptr) << what;
      bool named = false;
      for (const json& line : (*info)["lines"])
        named = named || (line.value("label", "") == "Failure Mode Variable" && line.value("value", "") == "mode");
      EXPECT_TRUE(named) << what << (*info)["lines"].dump();
      const double ll = summary_value(*sum, "Log Likelihood");
      EXPECT_NEAR(ll, w * c.fit->log_likelihood, 1e-7 * std::fabs(w * c.fit->log_likelihood)) << what;
    }
  }
}

// Every occurrence of a text replaced, or only the first.
std::string replaced(std::string text, const std::string& from, const std::string& to, bool all) {
  for (size_t at = text.find(from); at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Units still running have no failure mode: left blank, they are the same
// right-censored rows as with "-". A failure with a blank mode cannot be
// told apart and is skipped, unless the modes are combined.
TEST(ModelFailureModes, BlankModes) {
  const std::string censored_blank = replaced(mode_data(), ",0,-\n", ",0,\n", true);
  ASSERT_NE(censored_blank, mode_data());
  const std::string failure_blank = replaced(censored_blank, ",1,B\n", ",1,\n", false);
  struct blank_case {
    const char* what;
    const char* fmode;
    std::string data;
    double used, skipped, failures, other_mode;
  };
  const blank_case cases[] = {
      {"censored units blank", "keep=mode('A')", censored_blank, 36, NAN, 20, 11},
      {"a failure of B blank too", "keep=mode('A')", failure_blank, 35, 1, 20, 10},
      {"a blank failure combined", "combine=mode('A' 'B')", failure_blank, 36, NAN, 31, NAN},
  };
  for (const blank_case& c : cases) {
    e2e::run r(program(c.fmode, ""), {{"d.csv", c.data}});
    ASSERT_EQ(r.result.exit_code, 0) << c.what << r.result.err;
    const json* sum = e2e::find_item(r.items(), "Modfitsum");
    ASSERT_NE(sum, nullptr) << c.what;
    EXPECT_EQ(summary_value(*sum, "Observations Used"), c.used) << c.what;
    EXPECT_EQ(summary_value(*sum, "Number of Failures"), c.failures) << c.what;
    EXPECT_EQ(summary_value(*sum, "Number of Right-Censored"), 5) << c.what;
    // A row not written reads as NaN, as its expected value does.
    for (const auto& [row, value] : {std::pair<const char*, double>{"Observations Skipped", c.skipped},
                                     {"Other-Mode Failures Taken as Censored", c.other_mode}}) {
      const double got = summary_value(*sum, row);
      EXPECT_TRUE(got == value || (std::isnan(got) && std::isnan(value))) << c.what << " " << row << " " << got;
    }
    if (c.used == 36 && c.failures == 20) {
      const json* est = e2e::find_item(r.items(), "Modprmest");
      ASSERT_NE(est, nullptr);
      expect_estimates(*est, kModeA, 1, c.what);
    }
  }
}

}  // namespace
