// FMODE COMBINE end to end: 40 units failing by mode A or B (or still running
// at 150 hours), each mode's Weibull fit against survreg with the other
// mode's failures censored, and the combined CDF F = 1 - S_A S_B with its
// logit-scale delta-method limits (tests/reference/lifedist_failure_modes.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output_tables.h"

namespace {

using e2e::json;

// Location, scale and covariance {var(mu), cov, var(sigma)} of each mode.
struct mode_fit {
  const char* mode;
  double mu, sigma, v00, v01, v11;
};
const mode_fit kModes[] = {
    {"A", 4.7333558003197753, 0.49406435143496935, 0.011314918284299296, 0.0012641877906266908,
     0.0072815348857523457},
    {"B", 5.067267457814534, 0.71715032419520597, 0.047362409379513755, 0.018152765857436321, 0.025201674812097289},
};
// Time, combined F, its lower and upper 95% limits.
const double kCombined[][4] = {
    {20, 0.081804040332789318, 0.036736641599127151, 0.17227111136408577},
    {50, 0.32253306244576474, 0.21530879465045222, 0.45237155215629149},
    {100, 0.72650650173760289, 0.59884227139358337, 0.82538921085928174},
    {200, 0.9890875930460381, 0.91288582089834047, 0.99872606990168178},
};

std::string program(const std::string& modes) {
  return "durvomatics data=modes;\n  distribution weibull;\n  fmode combine=mode(" + modes +
         ");\n  analyze hours*status(0) / survtime=(20 50 100 200);\nrun;\n";
}

void expect_combined_fit(const e2e::run& r) {
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "ParmEst");
  const json* surv = e2e::find_item(r.items(), "SurvEst");
  ASSERT_TRUE(est != nullptr && surv != nullptr);
  EXPECT_EQ(e2e::column_names(*est), (std::vector<std::string>{"Parameter", "Estimate", "Stderr", "Lower", "Upper", "Mode"}));
  EXPECT_EQ(e2e::column_names(*surv),
            (std::vector<std::string>{"Life", "CDF", "Clower", "Cupper", "Durvom", "Rlower", "Rupper"}));
  // Per mode: location, scale, Weibull scale and shape, then a separator row.
  ASSERT_EQ((*est)["rows"].size(), 10u);
  double mu[2], sigma[2];
  for (int m = 0; m < 2; ++m) {
    const mode_fit& k = kModes[m];
    const size_t base = 5 * static_cast<size_t>(m);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e2e::cell(*est, base + i, "Mode"), k.mode);
    mu[m] = e2e::number(*est, base, "Estimate");
    sigma[m] = e2e::number(*est, base + 1, "Estimate");
    EXPECT_NEAR(mu[m], k.mu, 1e-8) << k.mode;
    EXPECT_NEAR(sigma[m], k.sigma, 1e-8) << k.mode;
    EXPECT_NEAR(e2e::number(*est, base, "Stderr"), std::sqrt(k.v00), 1e-8) << k.mode;
    EXPECT_NEAR(e2e::number(*est, base + 1, "Stderr"), std::sqrt(k.v11), 1e-8) << k.mode;
    EXPECT_NEAR(e2e::number(*est, base + 2, "Estimate"), std::exp(k.mu), 1e-8 * std::exp(k.mu)) << k.mode;
    EXPECT_NEAR(e2e::number(*est, base + 3, "Estimate"), 1 / k.sigma, 1e-7) << k.mode;
    EXPECT_EQ(e2e::cell(*est, base + 4, "Mode"), "");
    EXPECT_TRUE(e2e::cell(*est, base + 4, "Estimate").is_null());
  }
  ASSERT_EQ((*surv)["rows"].size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const double t = kCombined[i][0];
    EXPECT_EQ(e2e::number(*surv, i, "Life"), t);
    const double F = e2e::number(*surv, i, "CDF");
    // The combination of the fits as the listing shows them...
    double S = 1;
    for (int m = 0; m < 2; ++m) S *= std::exp(-std::exp((std::log(t) - mu[m]) / sigma[m]));
    EXPECT_NEAR(F, 1 - S, 1e-10) << t;
    // ...and of the reference fits.
    EXPECT_NEAR(F, kCombined[i][1], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Clower"), kCombined[i][2], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Cupper"), kCombined[i][3], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Durvom"), 1 - F, 1e-15) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Rlower"), 1 - kCombined[i][3], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Rupper"), 1 - kCombined[i][2], 1e-8) << t;
  }
  // One convergence table per fitted mode, naming it.
  const auto status = e2e::find_items(r.items(), "ConvergenceStatus");
  ASSERT_EQ(status.size(), 2u);
  for (int m = 0; m < 2; ++m)
    EXPECT_EQ(e2e::cell(*status[m], 0, "Reason"), std::string("Algorithm converged for failure mode ") + kModes[m].mode + ".");
}

TEST(FailureModesThroughDurvo, TwoModesCombineAsTheReferenceFits) {
  e2e::run r(program("'A' 'B'"), {{"modes.csv", e2e::source_file("tests/e2e/analysis/data/modes.csv")}});
  expect_combined_fit(r);
  EXPECT_EQ(r.result.err.find("WARNING"), std::string::npos) << r.result.err;
}

TEST(FailureModesThroughDurvo, AModeWithoutFailuresIsLeftOutAndTheOthersCombine) {
  // Mode C comes first and has no failure: it is reported and dropped; A and B
  // are fitted and combined exactly as without it.
  e2e::run r(program("'C' 'A' 'B'"), {{"modes.csv", e2e::source_file("tests/e2e/analysis/data/modes.csv")}});
  const std::string& err = r.result.err;
  const size_t none = err.find("Failure mode C has no failures"), left_out = err.find("Failure mode C is left out");
  EXPECT_NE(none, std::string::npos) << err;
  EXPECT_NE(left_out, std::string::npos) << err;
  EXPECT_LT(none, left_out);
  expect_combined_fit(r);
}

TEST(FailureModesThroughDurvo, NoModeFittedGivesNoCombinedDistribution) {
  // Neither mode has a failure: both are left out, and a combined F of 0 at
  // every time would be a wrong answer, so no estimate table is written.
  e2e::run r(program("'C' 'D'"), {{"modes.csv", e2e::source_file("tests/e2e/analysis/data/modes.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("Failure mode D is left out"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("No failure mode could be fitted"), std::string::npos) << r.result.err;
  EXPECT_EQ(e2e::find_item(r.items(), "SurvEst"), nullptr);
  EXPECT_EQ(e2e::find_item(r.items(), "ParmEst"), nullptr);
}

}  // namespace

namespace {

// A frequency past 32 bits is counted whole: 3e9 failures of an eliminated
// mode are 3e9 failures taken as censored, not a wrapped negative count.
TEST(FailureModesThroughDurvo, ExcludedFailuresCountFrequenciesPast32Bits) {
  const std::string csv = "hours,status,mode,n\n100,1,A,1\n150,1,B,3000000000\n200,1,A,2\n250,0,,4\n300,1,A,1\n";
  e2e::run r("durvomatics data=big;\n  distribution weibull;\n  freq n;\n  fmode eliminate=mode('B');\n"
             "  analyze hours*status(0);\nrun;\n",
             {{"big.csv", csv}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* summary = e2e::find_item(r.items(), "Datsum");
  ASSERT_NE(summary, nullptr);
  bool found = false;
  for (const json& row : (*summary)["rows"]) {
    if (row[0] != "Other-Mode Failures Taken as Censored") continue;
    found = true;
    EXPECT_EQ(row[1].get<double>(), 3e9);
  }
  EXPECT_TRUE(found) << (*summary)["rows"];
}

}  // namespace
