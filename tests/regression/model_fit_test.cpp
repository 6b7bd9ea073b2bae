// The MODEL fit end to end through durvo against survreg fits (the script is
// tests/reference/model_fit_reference.R): estimates from the last row of the
// iteration history, standard errors from the inverse of the last Hessian.
#include <gtest/gtest.h>

#include <cmath>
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
  auto data = testing_support::read_file(std::string(DURVO_SOURCE_DIR) + "/tests/regression/class_data.csv");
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
                           refusal{"model time*status(0) = temp / scale=0;", 89},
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

}  // namespace
