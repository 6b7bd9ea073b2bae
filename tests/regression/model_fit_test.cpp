// The MODEL fit end to end through durvo against survreg fits (the script is
// tests/reference/model_fit_reference.R): estimates from the last row of the
// iteration history, standard errors from the inverse of the last Hessian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../mcf/mcf_support.h"

namespace {

using mcf_testing::json;
using mcf_testing::read_example;
using mcf_testing::run_program;
using mcf_testing::run_result;

struct fit {
  std::vector<double> estimates;  // parameters in table order
  std::vector<double> std_errors;
  double log_likelihood = NAN;
  int status = -1;
};

const json* find_item(const json& items, const std::string& name) {
  for (const json& it : items) {
    if (it.value("kind", "") == "group") {
      if (const json* f = find_item(it["items"], name)) return f;
    } else if (it.value("name", "") == name) {
      return &it;
    }
  }
  return nullptr;
}

// Inverts a small symmetric positive definite matrix by Gauss-Jordan.
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
  const size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (size_t k = 0; k < n; ++k) {
    const double p = a[k][k];
    for (size_t j = 0; j < n; ++j) {
      a[k][j] /= p;
      inv[k][j] /= p;
    }
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = a[i][k];
      for (size_t j = 0; j < n; ++j) {
        a[i][j] -= f * a[k][j];
        inv[i][j] -= f * inv[k][j];
      }
    }
  }
  return inv;
}

fit read_fit(const run_result& r) {
  fit f;
  if (!r.doc.contains("steps")) return f;
  const json& items = r.doc["steps"][0]["items"];
  const json* it = find_item(items, "ModIterparms");
  const json* gh = find_item(items, "ModLastGradHess");
  const json* cs = find_item(items, "MConvergenceStatus");
  if (it == nullptr || gh == nullptr || cs == nullptr) return f;
  const json& last = (*it)["rows"].back();
  f.log_likelihood = last[2].get<double>();
  for (size_t i = 3; i < last.size(); ++i) f.estimates.push_back(last[i].get<double>());
  std::vector<std::vector<double>> h;
  for (const json& row : (*gh)["values"]) {
    std::vector<double> v;
    for (size_t j = 1; j < row.size(); ++j) v.push_back(row[j].get<double>());
    h.push_back(v);
  }
  const auto cov = inverse(h);
  for (size_t i = 0; i < cov.size(); ++i) f.std_errors.push_back(std::sqrt(cov[i][i]));
  f.status = (*cs)["rows"][0][0].get<int>();
  return f;
}

struct reference_case {
  const char* name;
  const char* distribution;
  std::vector<double> estimates;
  std::vector<double> std_errors;
  double log_likelihood;
};

class MotorFit : public ::testing::TestWithParam<reference_case> {};

// Arrhenius on temperature; survreg's log-likelihood is on the lifetimes, so
// the reference adds back the Jacobian of the exact rows.
TEST_P(MotorFit, MatchesSurvreg) {
  const reference_case& c = GetParam();
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       std::string("durvomatics data=motor;\n  distribution ") + c.distribution +
                           ";\n  model time*status(0) = temp / relation=arr itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fit f = read_fit(r);
  ASSERT_EQ(f.estimates.size(), c.estimates.size()) << r.err;
  EXPECT_EQ(f.status, 0);
  for (size_t i = 0; i < c.estimates.size(); ++i) {
    EXPECT_NEAR(f.estimates[i], c.estimates[i], 1e-6 * std::fabs(c.estimates[i])) << "estimate " << i;
  }
  ASSERT_EQ(f.std_errors.size(), c.std_errors.size());
  for (size_t i = 0; i < c.std_errors.size(); ++i)
    EXPECT_NEAR(f.std_errors[i], c.std_errors[i], 1e-5 * c.std_errors[i]) << "standard error " << i;
  EXPECT_NEAR(f.log_likelihood, c.log_likelihood, 1e-7 * std::fabs(c.log_likelihood));
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, MotorFit,
    ::testing::Values(
        reference_case{"weibull", "weibull", {-13.35300324, 9.723879025, 0.3254442914},
                       {1.500572629, 0.6962460618, 0.06837065908}, -24.86087247},
        reference_case{"lognormal", "lognormal", {-13.85750351, 9.924858559, 0.5967874853},
                       {2.179831336, 1.005243041, 0.1090163819}, -27.14388261},
        reference_case{"loglogistic", "loglogistic", {-13.26546955, 9.637802847, 0.2839820838},
                       {1.67708267, 0.7763012337, 0.06104009001}, -25.64604618}),
    [](const auto& info) { return std::string(info.param.name); });

// The exponential holds its scale at 1: only the two coefficients are free,
// and the scale's Hessian row is that of a fixed parameter.
TEST(ModelFit, ExponentialHoldsTheScale) {
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution exponential;\n"
                       "  model time*status(0) = temp / relation=arr itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json* it = find_item(r.doc["steps"][0]["items"], "ModIterparms");
  ASSERT_NE(it, nullptr);
  const json& last = (*it)["rows"].back();
  EXPECT_NEAR(last[3].get<double>(), -16.3465286, 1e-6 * 16.35);
  EXPECT_NEAR(last[4].get<double>(), 11.33183176, 1e-6 * 11.33);
  EXPECT_DOUBLE_EQ(last[5].get<double>(), 1.0);
  EXPECT_NEAR(last[2].get<double>(), -33.9399738, 1e-6);
}

// SHAPE=2 holds the Weibull scale at 0.5: the two coefficients are free, and
// their standard errors come from their own block of the Hessian.
TEST(ModelFit, WeibullShapeHoldsTheScale) {
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution weibull;\n"
                       "  model time*status(0) = temp / relation=arr shape=2 itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json& items = r.doc["steps"][0]["items"];
  const json* it = find_item(items, "ModIterparms");
  const json* gh = find_item(items, "ModLastGradHess");
  ASSERT_TRUE(it != nullptr && gh != nullptr) << r.err;
  const json& last = (*it)["rows"].back();
  EXPECT_NEAR(last[3].get<double>(), -14.00678373, 1e-6 * 14.0);
  EXPECT_NEAR(last[4].get<double>(), 10.0786854, 1e-6 * 10.1);
  EXPECT_DOUBLE_EQ(last[5].get<double>(), 0.5);
  EXPECT_NEAR(last[2].get<double>(), -26.59026726, 1e-6);
  std::vector<std::vector<double>> h(2, std::vector<double>(2));
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 2; ++j) h[i][j] = (*gh)["values"][i][j + 1].get<double>();
  const auto cov = inverse(h);
  EXPECT_NEAR(std::sqrt(cov[0][0]), 2.212111231, 1e-5 * 2.2);
  EXPECT_NEAR(std::sqrt(cov[1][1]), 1.022291906, 1e-5 * 1.0);
}

// A three-level CLASS variable (its last level aliased, as survreg's reference
// level "mid") and a copy of a covariate, aliased here and NA in survreg.
TEST(ModelFit, ClassEffectsAndAliasedColumns) {
  auto data = testing_support::read_file(std::string(DURVO_SOURCE_DIR "/tests/regression/class_data.csv"));
  auto r = run_program({{"g", data}}, "durvomatics data=g;\n  class a;\n  distribution weibull;\n"
                                      "  model time*status(0) = a x x2 / itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json& items = r.doc["steps"][0]["items"];
  const json* it = find_item(items, "ModIterparms");
  ASSERT_NE(it, nullptr) << r.err;
  std::vector<std::string> columns;
  for (const json& c : (*it)["columns"]) columns.push_back(c["name"].get<std::string>());
  // Intercept, a=hi, a=lo, x and the scale; a=mid (Prm4) and x2 (Prm6) are aliased.
  EXPECT_EQ(columns, (std::vector<std::string>{"Iter", "Ridge", "Loglike", "Prm1", "Prm2", "Prm3", "Prm5", "Prm7"}));
  const fit f = read_fit(r);
  const std::vector<double> est = {1.695288545, -0.559398063, -0.01158955041, 0.9040883913, 0.6567203539};
  const std::vector<double> se = {0.3157243149, 0.3049801921, 0.3512061082, 0.2868706389, 0.1069427555};
  ASSERT_EQ(f.estimates.size(), est.size());
  for (size_t i = 0; i < est.size(); ++i) {
    EXPECT_NEAR(f.estimates[i], est[i], 1e-6 * std::fabs(est[i]) + 1e-8) << i;
    EXPECT_NEAR(f.std_errors[i], se[i], 1e-5 * se[i]) << i;
  }
  EXPECT_NEAR(f.log_likelihood, -56.96796489, 1e-6);
  const json* levels = find_item(items, "ModClassLevels");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ((*levels)["rows"][0][1].get<int>(), 3);
}

// Options that no fit can start from are refused before the data are read.
TEST(ModelFit, RefusedOptions) {
  struct refusal {
    const char* statements;
    int message;
  };
  for (const refusal& c : {refusal{"distribution poisson;\n  model time*status(0) = temp;", 87},
                           // Refused where it was written: the place leads message 89's text.
                           refusal{"model time*status(0) = temp / scale=0;", 9600},
                           refusal{"model time*status(0) = temp / readout;", 105}}) {
    auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                         std::string("durvomatics data=motor;\n  ") + c.statements + "\nrun;\n");
    EXPECT_NE(r.exit_code, 0) << c.statements;
    EXPECT_TRUE(r.has_message(c.message)) << c.statements << "\n" << r.err;
    EXPECT_EQ(find_item(r.doc["steps"][0]["items"], "ModNObs"), nullptr) << c.statements;
  }
}

// A LOGSCALE model with only its intercept is the constant-scale model.
TEST(ModelFit, LogscaleInterceptIsTheConstantScale) {
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution weibull;\n"
                       "  model time*status(0) = temp / relation=arr itprint converge=1e-10;\n  logscale;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fit f = read_fit(r);
  ASSERT_EQ(f.estimates.size(), 3u) << r.err;
  EXPECT_NEAR(f.estimates[0], -13.35300324, 1e-5);
  EXPECT_NEAR(f.estimates[1], 9.723879025, 1e-5);
  EXPECT_NEAR(std::exp(f.estimates[2]), 0.3254442914, 1e-6);
  EXPECT_NEAR(f.std_errors[2], 0.06837065908 / 0.3254442914, 1e-5);
  EXPECT_NEAR(f.log_likelihood, -24.86087247, 1e-6);
}

std::string regression_data(const char* name) {
  return testing_support::read_file(std::string(DURVO_SOURCE_DIR "/tests/regression/") + name);
}

// Estimates agree to 1e-6 relative, or to 1e-5 of their standard error
// where the two line searches stop apart.
void expect_fit(const fit& f, const std::vector<double>& est, const std::vector<double>& se, double ll, double se_tol) {
  ASSERT_EQ(f.estimates.size(), est.size());
  for (size_t i = 0; i < est.size(); ++i) {
    const double tol = std::max(1e-6 * std::fabs(est[i]), i < se.size() ? 1e-5 * se[i] : 0.0) + 1e-8;
    EXPECT_NEAR(f.estimates[i], est[i], tol) << "estimate " << i;
    if (i < se.size()) {
      EXPECT_NEAR(f.std_errors[i], se[i], se_tol * se[i]) << "standard error " << i;
    }
  }
  EXPECT_NEAR(f.log_likelihood, ll, 1e-7 * std::fabs(ll));
}

// Readout data become left-, interval- and right-censored rows with the
// failures, withdrawals and survivors as weights: survreg on the same rows
// written as interval2 data.
TEST(ModelFit, ReadoutDataAsIntervalRows) {
  auto r = run_program({{"ro", regression_data("readout_data.csv")}},
                       "durvomatics data=ro;\n  freq fails;\n  nenter n;\n  distribution weibull;\n"
                       "  model time = volt / readout relation=pow itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fit f = read_fit(r);
  EXPECT_EQ(f.status, 0);
  expect_fit(f, {9.134188797, -0.9764104429, 0.8833216687}, {1.390246945, 0.4884787531, 0.1646508378}, -96.57835551,
             1e-5);
}

// More units found than were still in test, and an entered count that is not
// positive, stop the pass.
TEST(ModelFit, ReadoutCountsThatCannotBe) {
  struct bad_case {
    const char* data;
    int message;
  };
  for (const bad_case& c : {bad_case{"volt,time,fails,n\n10,100,2,40\n10,200,3,39\n", 181},
                            bad_case{"volt,time,fails,n\n10,100,2,40\n10,200,3,0\n", 23}}) {
    auto r = run_program({{"ro", c.data}}, "durvomatics data=ro;\n  freq fails;\n  nenter n;\n"
                                           "  model time = volt / readout;\nrun;\n");
    EXPECT_NE(r.exit_code, 0) << c.data;
    EXPECT_TRUE(r.has_message(c.message)) << r.err;
  }
}

// The generalized gamma against its own likelihood maximised by optim (the
// Hessian by optimHess, so its standard errors agree to about 1e-4), and with
// SHAPE=1 held it is the Weibull.
TEST(ModelFit, GeneralizedGamma) {
  auto r = run_program({{"gg", regression_data("gamma_data.csv")}},
                       "durvomatics data=gg;\n  distribution gamma;\n"
                       "  model time*status(0) = x / itprint converge=1e-10 obstats(q=0.1 0.5 0.9);\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fit f = read_fit(r);
  EXPECT_EQ(f.status, 0);
  expect_fit(f, {1.551600919, 0.5387139428, 0.5017495995, 0.4239025647},
             {0.14951847, 0.1002177524, 0.05186314396, 0.2996643057}, -64.23152095, 1e-4);
  // Percentiles of the first observation: the shape's derivative enters the
  // standard error scaled by sigma.
  const json* obs = find_item(r.doc["steps"][0]["items"], "ModObstats");
  ASSERT_NE(obs, nullptr);
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < (*obs)["columns"].size(); ++i) at[(*obs)["columns"][i]["name"].get<std::string>()] = i;
  const double pct[3][2] = {{5.207041699, 0.6244764558}, {10.75926405, 0.9615632807}, {19.68220474, 2.323812522}};
  for (size_t j = 0; j < 3; ++j) {
    const json& row = (*obs)["rows"][j];
    EXPECT_NEAR(row[at["Pcntl"]].get<double>(), pct[j][0], 1e-5 * pct[j][0]) << j;
    EXPECT_NEAR(row[at["Stderr"]].get<double>(), pct[j][1], 2e-4 * pct[j][1]) << j;
  }

  auto w = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution gamma;\n"
                       "  model time*status(0) = temp / relation=arr shape=1 itprint converge=1e-10;\nrun;\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;
  const fit g = read_fit(w);
  ASSERT_EQ(g.estimates.size(), 4u) << w.err;
  EXPECT_NEAR(g.estimates[0], -13.35300324, 1e-5);
  EXPECT_NEAR(g.estimates[1], 9.723879025, 1e-5);
  EXPECT_NEAR(g.estimates[2], 0.3254442914, 1e-6);
  EXPECT_DOUBLE_EQ(g.estimates[3], 1.0);
  EXPECT_NEAR(g.log_likelihood, -24.86087247, 1e-6);
}

// The estimate table's rows by parameter name: estimate, standard error, limits.
std::map<std::string, std::vector<double>> estimate_rows(const json& table) {
  std::map<std::string, std::vector<double>> rows;
  for (const json& row : table["rows"]) {
    std::vector<double> v;
    for (size_t j = row.size() - 4; j < row.size(); ++j) v.push_back(row[j].is_number() ? row[j].get<double>() : NAN);
    std::string name = row[0].get<std::string>();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    rows[name] = v;
  }
  return rows;
}

// Wald limits (the scale's through its logarithm) and likelihood-ratio
// limits by profiling, against survreg refitted with the parameter held
// (tests/reference/model_limits_reference.R); the Weibull shape row is the
// scale's reciprocal with its limits exchanged.
TEST(ModelTables, EstimatesWithWaldAndLikelihoodRatioLimits) {
  struct limits_case {
    const char* options;
    std::vector<double> lower, upper;  // intercept, slope, scale
    double tolerance;
  };
  for (const limits_case& c :
       {limits_case{"", {-16.29407155, 8.35926182, 0.215601997}, {-10.41193493, 11.08849623, 0.4912477076}, 1e-6},
        limits_case{"lrcl", {-16.72329114, 8.343282683, 0.22336915}, {-10.31085465, 11.31969737, 0.5129314507}, 1e-5}}) {
    auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                         std::string("durvomatics data=motor;\n  distribution weibull;\n"
                                     "  model time*status(0) = temp / relation=arr converge=1e-10 ") +
                             c.options + ";\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json& items = r.doc["steps"][0]["items"];
    const json* est = find_item(items, "Modprmest");
    ASSERT_NE(est, nullptr) << r.err;
    auto rows = estimate_rows(*est);
    const char* names[3] = {"Intercept", "temp", "EV Scale"};
    const double estimates[3] = {-13.35300324, 9.723879025, 0.3254442914};
    const double se[3] = {1.500572629, 0.6962460618, 0.06837065908};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(rows.count(names[i]), 1u) << names[i];
      const auto& v = rows[names[i]];
      EXPECT_NEAR(v[0], estimates[i], 1e-6 * std::fabs(estimates[i])) << names[i];
      EXPECT_NEAR(v[1], se[i], 1e-5 * se[i]) << names[i];
      EXPECT_NEAR(v[2], c.lower[i], c.tolerance * std::fabs(c.lower[i])) << names[i] << " " << c.options;
      EXPECT_NEAR(v[3], c.upper[i], c.tolerance * std::fabs(c.upper[i])) << names[i] << " " << c.options;
    }
    ASSERT_EQ(rows.count("Weibull Shape"), 1u);
    const auto& shape = rows["Weibull Shape"];
    EXPECT_NEAR(shape[0], 1 / estimates[2], 1e-6);
    EXPECT_NEAR(shape[1], se[2] / (estimates[2] * estimates[2]), 1e-5);
    EXPECT_NEAR(shape[2], 1 / c.upper[2], c.tolerance * 5);
    EXPECT_NEAR(shape[3], 1 / c.lower[2], c.tolerance * 5);
    const json* sum = find_item(items, "Modfitsum");
    ASSERT_NE(sum, nullptr);
    EXPECT_NEAR((*sum)["rows"].back()[1].get<double>(), -24.86087247, 1e-6);
    EXPECT_EQ(find_item(items, "modlagr"), nullptr);
    EXPECT_EQ(find_item(items, "Modcovmat"), nullptr);
  }
}

// A scale held by SHAPE=: its score statistic against the numeric gradient
// and Hessian of the full likelihood at the constrained fit; the covariance
// and correlation cover the free parameters only.
TEST(ModelTables, ScoreStatisticAndMatrices) {
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution weibull;\n"
                       "  model time*status(0) = temp / relation=arr shape=2 covb corrb converge=1e-10;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json& items = r.doc["steps"][0]["items"];
  const json* lagr = find_item(items, "modlagr");
  ASSERT_NE(lagr, nullptr) << r.err;
  ASSERT_EQ((*lagr)["rows"].size(), 1u);
  const json& row = (*lagr)["rows"][0];
  EXPECT_EQ(row[0].get<std::string>().substr(0, 5), "Shape");
  EXPECT_NEAR(row[1].get<double>(), 10.32691484, 1e-6 * 10.3);
  EXPECT_NEAR(row[2].get<double>(), 0.001311041709, 1e-9);
  const json* cov = find_item(items, "Modcovmat");
  const json* cor = find_item(items, "Modcormat");
  ASSERT_TRUE(cov != nullptr && cor != nullptr);
  ASSERT_EQ((*cov)["values"].size(), 2u);
  EXPECT_NEAR((*cov)["values"][0][0].get<double>(), 2.212111231 * 2.212111231, 1e-4);
  EXPECT_NEAR((*cov)["values"][1][1].get<double>(), 1.022291906 * 1.022291906, 1e-5);
  EXPECT_NEAR((*cor)["values"][1][1].get<double>(), 1.0, 1e-12);
  const double r01 = (*cor)["values"][1][0].get<double>();
  EXPECT_NEAR(r01, (*cov)["values"][1][0].get<double>() / (2.212111231 * 1.022291906), 1e-5);
  // The held scale's limits are the value twice.
  auto rows = estimate_rows(*find_item(items, "Modprmest"));
  EXPECT_EQ(rows["EV Scale"][2], 0.5);
  EXPECT_EQ(rows["EV Scale"][3], 0.5);
}

// Column positions of a table by name.
std::map<std::string, size_t> column_index(const json& table) {
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < table["columns"].size(); ++i) at[table["columns"][i]["name"].get<std::string>()] = i;
  return at;
}

double cell(const json& table, size_t row, const std::map<std::string, size_t>& at, const char* name) {
  const json& v = table["rows"][row][at.at(name)];
  return v.is_number() ? v.get<double>() : NAN;
}

// CONVERGE=1e-12 carries the fit to the optimum, with and without a scale
// model: survreg and Newton iterations on hand-written likelihoods with exact
// derivatives (tests/reference/model_tolerance_reference.R) agree with it to
// rounding, its last gradient is at rounding level, and so are the residuals.
TEST(ModelFit, TightConvergeReachesTheOptimum) {
  struct tight_case {
    const char* name;
    std::string data;
    const char* statements;
    std::vector<double> estimates, std_errors;
    double log_likelihood;
  };
  const tight_case cases[] = {
      {"lognormal",
       read_example("motor_insulation.csv"),
       "distribution lognormal;\n  model time*status(0) = temp / relation=arr converge=1e-12 itprint "
       "obstats(resid sresid);\n",
       {-13.8575035139657, 9.92485855895669, 0.596787485325585},
       {2.17983133587306, 1.00524304110895, 0.109016381915846},
       -27.1438826061531},
      // Intercept, a=hi, a=lo, x; the log-scale intercept and x.
      {"logscale",
       regression_data("class_data.csv"),
       "class a;\n  distribution weibull;\n  model time*status(0) = a x / converge=1e-12 itprint;\n  logscale x;\n",
       {1.71718698690489, -0.54775765603021, -0.00340904509345086, 0.850237213058269, -0.3748210889154,
        -0.0670050000620928},
       {0.331792908308578, 0.30693070212561, 0.351792782305334, 0.360831639447975, 0.259475915871136,
        0.29130830675578},
       -56.9415973920382},
  };
  for (const tight_case& c : cases) {
    auto r = run_program({{"d", c.data}}, std::string("durvomatics data=d;\n  ") + c.statements + "run;\n");
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    const fit f = read_fit(r);
    ASSERT_EQ(f.estimates.size(), c.estimates.size()) << c.name;
    EXPECT_EQ(f.status, 0) << c.name;
    for (size_t i = 0; i < c.estimates.size(); ++i) {
      EXPECT_NEAR(f.estimates[i], c.estimates[i], 1e-10 * (std::fabs(c.estimates[i]) + c.std_errors[i]))
          << c.name << " estimate " << i;
      EXPECT_NEAR(f.std_errors[i], c.std_errors[i], 1e-9 * c.std_errors[i]) << c.name << " standard error " << i;
    }
    EXPECT_NEAR(f.log_likelihood, c.log_likelihood, 1e-12 * std::fabs(c.log_likelihood)) << c.name;
    const json* gh = find_item(r.doc["steps"][0]["items"], "ModLastGradHess");
    ASSERT_NE(gh, nullptr);
    for (const json& row : (*gh)["values"]) EXPECT_LT(std::fabs(row[0].get<double>()), 1e-9) << c.name;
  }
  // survreg's residuals of the first unit and the first failure (unit 11).
  auto r = run_program({{"d", cases[0].data}}, std::string("durvomatics data=d;\n  ") + cases[0].statements + "run;\n");
  const json* t = find_item(r.doc["steps"][0]["items"], "ModObstats");
  ASSERT_NE(t, nullptr);
  const auto at = column_index(*t);
  const double resid[2][2] = {{-0.602036822337052, -1.00879599043301}, {-1.06331782479572, -1.78173613043446}};
  const size_t units[2] = {0, 10};
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(cell(*t, units[k], at, "Resid"), resid[k][0], 1e-12) << units[k];
    EXPECT_NEAR(cell(*t, units[k], at, "SRESID"), resid[k][1], 1e-12) << units[k];
  }
}

// Observation statistics against survreg's predictions
// (tests/reference/model_obstats_reference.R): a right-censored case and a
// mixed-censoring one, whose interval rows are taken at their midpoints.
TEST(ModelObstats, MatchSurvregPredictions) {
  struct obs {
    size_t observation;  // 0-based
    double xbeta, surv, resid, sresid;
    double percentiles[3][4];  // Pcntl, Stderr, Lower, Upper at 0.1, 0.5, 0.9
  };
  struct obstats_case {
    const char* name;
    const char* data;
    const char* statements;
    std::vector<obs> rows;
  };
  const std::string motor = read_example("motor_insulation.csv");
  const std::string mixed = regression_data("mixed_data.csv");
  const char* stats = "obstats(q=0.1 0.5 0.9 xbeta surv resid sresid) conf=0.9 converge=1e-10;\nrun;\n";
  const obstats_case cases[] = {
      {"right-censored", motor.c_str(), "distribution weibull;\n  model time*status(0) = temp / relation=arr ",
       {{0, 9.626741589, 0.8662262124, -0.6315765988, -1.940659632,
         {{7290.827928, 1344.26946, 5383.517763, 9873.873222},
          {13459.79067, 2212.549625, 10270.9771, 17638.63002},
          {19893.98467, 3973.167397, 14323.65173, 27630.5675}}},
        {10, 8.589632491, 0.9679405104, -1.114293255, -3.423913968,
         {{2584.437835, 376.6851315, 2033.520414, 3284.608739},
          {4771.199185, 505.6829021, 4007.891638, 5679.879527},
          {7051.979169, 1049.855806, 5520.301608, 9008.640059}}}}},
      {"mixed", mixed.c_str(), "distribution lognormal;\n  model (lo, hi) = x / ",
       {{0, 1.243592231, 0.4862364366, 0.01770563956, 0.03450698402,
         {{1.796830329, 0.3151937218, 1.346474488, 2.397816861},
          {3.46804915, 0.5112025438, 2.721369016, 4.419600885},
          {6.693656444, 1.243370937, 4.931399183, 9.085664114}}},
        {1, 1.360643507, 0.05870864488, 0.8033689359, 1.565706731,
         {{2.019955457, 0.3109462965, 1.568110342, 2.601998047},
          {3.898701337, 0.4567837137, 3.215321814, 4.727325286},
          {7.524855098, 1.203447166, 5.784319662, 9.789127772}}},
        {2, 1.247772634, 0.902142737, -0.6638824395, -1.29385785,
         {{1.804357526, 0.3148815383, 1.354128872, 2.404280824},
          {3.482577338, 0.5091962959, 2.73812805, 4.429429411},
          {6.721697194, 1.241634642, 4.960480691, 9.108232845}}},
        {3, 1.431710353, 0.05509901159, 0.8195814453, 1.597303715,
         {{2.168731222, 0.3158746569, 1.706714485, 2.75581836},
          {4.185852359, 0.4326213734, 3.531453044, 4.961515771},
          {8.079083197, 1.197498547, 6.331104884, 10.30966735}}}}},
  };
  for (const obstats_case& c : cases) {
    auto r = run_program({{"d", c.data}}, std::string("durvomatics data=d;\n  ") + c.statements + stats);
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    const json* t = find_item(r.doc["steps"][0]["items"], "ModObstats");
    ASSERT_NE(t, nullptr) << c.name;
    const auto at = column_index(*t);
    EXPECT_EQ(at.count("Aresid"), 0u);
    for (const obs& o : c.rows) {
      for (size_t j = 0; j < 3; ++j) {
        const size_t row = 3 * o.observation + j;
        EXPECT_NEAR(cell(*t, row, at, "Prob"), 0.1 + 0.4 * j, 1e-12);
        EXPECT_NEAR(cell(*t, row, at, "Xbeta"), o.xbeta, 1e-6 * std::fabs(o.xbeta)) << c.name << " " << row;
        EXPECT_NEAR(cell(*t, row, at, "Surv"), o.surv, 1e-6) << c.name << " " << row;
        EXPECT_NEAR(cell(*t, row, at, "Resid"), o.resid, 1e-6) << c.name << " " << row;
        EXPECT_NEAR(cell(*t, row, at, "SRESID"), o.sresid, 1e-6) << c.name << " " << row;
        const char* names[4] = {"Pcntl", "Stderr", "Lower", "Upper"};
        for (size_t k = 0; k < 4; ++k)
          EXPECT_NEAR(cell(*t, row, at, names[k]), o.percentiles[j][k], 1e-5 * o.percentiles[j][k])
              << c.name << " " << row << " " << names[k];
      }
    }
  }
}

// Without options the default statistics appear; the residuals of
// right-censored rows carry the adjustment: Aresid = U + 1 and
// Dresid = -sqrt(2U) with U = -ln Surv.
TEST(ModelObstats, DefaultColumnsAndCensoredResiduals) {
  auto r = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  distribution weibull;\n"
                       "  model time*status(0) = temp / relation=arr obstats(dresid cen xbeta surv adjresid);\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json* t = find_item(r.doc["steps"][0]["items"], "ModObstats");
  ASSERT_NE(t, nullptr);
  const auto at = column_index(*t);
  EXPECT_EQ(at.count("Resid"), 0u);
  for (size_t row = 0; row < (*t)["rows"].size(); ++row) {
    const double U = -std::log(cell(*t, row, at, "Surv"));
    if (cell(*t, row, at, "CEN") == 1) {
      EXPECT_NEAR(cell(*t, row, at, "Aresid"), U + 1, 1e-9);
      EXPECT_NEAR(cell(*t, row, at, "Dresid"), -std::sqrt(2 * U), 1e-9);
    } else {
      EXPECT_NEAR(cell(*t, row, at, "Aresid"), U, 1e-9);
      const double d = -2 * (1 - U + std::log(U));
      EXPECT_NEAR(std::fabs(cell(*t, row, at, "Dresid")), std::sqrt(d), 1e-9);
    }
  }
  auto d = run_program({{"motor", read_example("motor_insulation.csv")}},
                       "durvomatics data=motor;\n  model time*status(0) = temp / obstats;\nrun;\n");
  ASSERT_EQ(d.exit_code, 0) << d.err;
  const json* u = find_item(d.doc["steps"][0]["items"], "ModObstats");
  ASSERT_NE(u, nullptr);
  std::vector<std::string> names;
  for (const json& c : (*u)["columns"]) names.push_back(c["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"time", "status", "temp", "CEN", "Xbeta", "Surv", "Resid", "SRESID",
                                             "Aresid"}));
}

// ORDER= sets the levels of a dated CLASS variable whose data, frequency,
// formatted and internal orders differ, each ending in another level: the
// Class Level table, the parameter rows and the reference (the last level,
// aliased) follow it, and the estimates are survreg's against that reference
// (tests/reference/model_order_reference.R).
TEST(ModelTables, OrderChoosesLevelsAndReference) {
  struct order_case {
    const char* order;
    std::vector<std::string> levels;
    double estimates[5], std_errors[5];  // intercept, then the levels
  };
  const order_case cases[] = {
      {"formatted",
       {"02/03/19", "09/06/21", "15/01/20", "28/11/18"},
       {3.1857975, 0.2272061627, -0.5248943302, -0.4769876632, 0},
       {0.1907937683, 0.3316467603, 0.2698513992, 0.2895226031, 0}},
      {"internal",
       {"28/11/18", "02/03/19", "15/01/20", "09/06/21"},
       {2.66090317, 0.5248943302, 0.7521004929, 0.047906667, 0},
       {0.1922791914, 0.2698513992, 0.3335676396, 0.2865422858, 0}},
      {"data",
       {"09/06/21", "28/11/18", "02/03/19", "15/01/20"},
       {2.708809837, -0.047906667, 0.4769876632, 0.7041938259, 0},
       {0.22132619, 0.2865422858, 0.2895226031, 0.3542027372, 0}},
      {"freq",
       {"28/11/18", "09/06/21", "15/01/20", "02/03/19"},
       {3.413003662, -0.2272061627, -0.7521004929, -0.7041938259, 0},
       {0.2703743817, 0.3316467603, 0.3335676396, 0.3542027372, 0}},
  };
  const std::map<std::string, std::string> files = {
      {"dates", regression_data("order_data.csv")}, {"dates.schema.json", regression_data("order_data.schema.json")}};
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.order);
    auto r = run_program(files, std::string("durvomatics data=dates;\n  class shipped;\n  distribution weibull;\n"
                                            "  model time*status(0) = shipped / converge=1e-10 order=") +
                                    c.order + ";\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json& items = r.doc["steps"][0]["items"];
    const json* levels = find_item(items, "ModClassLevels");
    const json* est = find_item(items, "Modprmest");
    ASSERT_TRUE(levels != nullptr && est != nullptr);
    std::string values;
    for (const std::string& l : c.levels) values += (values.empty() ? "" : " ") + l;
    EXPECT_EQ((*levels)["rows"][0][2].get<std::string>(), values);
    const json& rows = (*est)["rows"];
    ASSERT_GE(rows.size(), 5u);  // intercept, four levels, then the scale and shape
    for (size_t i = 0; i < 5; ++i) {
      if (i > 0) {
        EXPECT_EQ(rows[i][1].get<std::string>(), c.levels[i - 1]) << i;
      }
      EXPECT_NEAR(rows[i][2].get<double>(), c.estimates[i], 1e-6) << i;
      EXPECT_NEAR(rows[i][3].get<double>(), c.std_errors[i], 1e-6) << i;
    }
  }
}

// LOGSCALE a against survreg with strata(a): one scale per level, the
// aliased level's at the intercept; both estimate tables end to end.
TEST(ModelTables, LogscaleClassAgainstStrata) {
  auto r = run_program({{"g", regression_data("class_data.csv")}},
                       "durvomatics data=g;\n  class a;\n  distribution weibull;\n"
                       "  model time*status(0) = a x / converge=1e-10 obstats(q=0.5);\n  logscale a;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json& items = r.doc["steps"][0]["items"];
  const json* loc = find_item(items, "Modprmest");
  const json* scale = find_item(items, "Modscaleprmest");
  ASSERT_TRUE(loc != nullptr && scale != nullptr) << r.err;
  // Intercept, a=hi, a=lo, a=mid (aliased), x.
  const double est[5] = {1.733786434, -0.533321054, 0.2714148158, 0, 0.8165443935};
  const double se[5] = {0.3171821221, 0.299595384, 0.5459283912, 0, 0.282218862};
  ASSERT_EQ((*loc)["rows"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const json& row = (*loc)["rows"][i];
    const size_t e = row.size() - 4;
    EXPECT_NEAR(row[e].get<double>(), est[i], 1e-5 * se[i] + 1e-9) << i;
    EXPECT_NEAR(row[e + 1].get<double>(), se[i], 1e-5 * se[i] + 1e-12) << i;
  }
  EXPECT_EQ((*loc)["rows"][1][1].get<std::string>().substr(0, 2), "hi");
  // Log scales of mid, hi, lo and their standard errors.
  const json& rows = (*scale)["rows"];
  ASSERT_EQ(rows.size(), 4u);
  const size_t e = rows[0].size() - 4;
  const double b0 = rows[0][e].get<double>();
  EXPECT_NEAR(b0, -0.4832052923, 1e-6);
  EXPECT_NEAR(b0 + rows[1][e].get<double>(), -0.6854749221, 1e-6);
  EXPECT_NEAR(b0 + rows[2][e].get<double>(), -0.006745726657, 1e-6);
  EXPECT_NEAR(rows[0][e + 1].get<double>(), 0.3341255783, 1e-5);
  const json* sum = find_item(items, "Modfitsum");
  ASSERT_NE(sum, nullptr);
  EXPECT_NEAR((*sum)["rows"].back()[1].get<double>(), -55.23784669, 1e-6);
  // Medians of the first observations with their standard errors, which take
  // the scale coefficients' variances.
  const json* obs = find_item(items, "ModObstats");
  ASSERT_NE(obs, nullptr);
  const auto at = column_index(*obs);
  const double median[3] = {14.68968832, 7.891257406, 5.910312898};
  const double median_se[3] = {6.10519039, 3.337214582, 2.728527336};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(cell(*obs, i, at, "Pcntl"), median[i], 1e-5 * median[i]) << i;
    EXPECT_NEAR(cell(*obs, i, at, "Stderr"), median_se[i], 1e-5 * median_se[i]) << i;
  }
}

// A model of more than 128 effects: every effect takes part in the gradient
// and Hessian. With every lifetime exact, the normal fit's coefficients are the
// least-squares ones, computed here from the normal equations.
TEST(ModelFit, EveryEffectOfAWideModelIsFitted) {
  constexpr int kRows = 400, kCovariates = 130;
  std::mt19937_64 gen(20261216);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<std::vector<double>> x(kRows, std::vector<double>(kCovariates + 1, 1.0));
  std::vector<double> y(kRows);
  std::string csv = "y";
  for (int j = 1; j <= kCovariates; ++j) csv += ",x" + std::to_string(j);
  csv += "\n";
  auto text = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", v);
    return std::string(b);
  };
  for (int i = 0; i < kRows; ++i) {
    double mean = 1.0;
    for (int j = 1; j <= kCovariates; ++j) {
      x[i][j] = std::stod(text(unit(gen)));
      mean += 0.1 * x[i][j] * (j % 7 - 3);
    }
    y[i] = std::stod(text(mean + 0.5 * unit(gen)));
    csv += text(y[i]);
    for (int j = 1; j <= kCovariates; ++j) csv += "," + text(x[i][j]);
    csv += "\n";
  }
  std::vector<std::vector<double>> xtx(kCovariates + 1, std::vector<double>(kCovariates + 1, 0.0));
  std::vector<double> xty(kCovariates + 1, 0.0);
  for (int i = 0; i < kRows; ++i)
    for (int a = 0; a <= kCovariates; ++a) {
      xty[a] += x[i][a] * y[i];
      for (int b = 0; b <= kCovariates; ++b) xtx[a][b] += x[i][a] * x[i][b];
    }
  const auto inv = inverse(xtx);
  std::string effects;
  for (int j = 1; j <= kCovariates; ++j) effects += " x" + std::to_string(j);
  auto r = run_program({{"wide", csv}}, "durvomatics data=wide;\n  distribution normal;\n  model y =" + effects +
                                            " / itprint converge=1e-12;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fit f = read_fit(r);
  ASSERT_EQ(f.status, 0);
  ASSERT_EQ(f.estimates.size(), static_cast<size_t>(kCovariates + 2));
  for (int a = 0; a <= kCovariates; ++a) {
    double b = 0;
    for (int k = 0; k <= kCovariates; ++k) b += inv[a][k] * xty[k];
    EXPECT_NEAR(f.estimates[a], b, 1e-8) << "coefficient " << a;
  }
}

}  // namespace
