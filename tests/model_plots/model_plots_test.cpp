// Plots and analyses drawn from the MODEL fit, end to end through durvo, on
// the motor-insulation data (lognormal, Arrhenius). References: survreg's
// predictions (tests/reference/model_plots_reference.R).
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

constexpr double kZ = 1.959963984540054;

struct at_stress {
  double temp, location, location_se;
};
// survreg: scale 0.5967874853 (se 0.1090163819) at every temperature.
constexpr double kScale = 0.5967874853, kScaleSe = 0.1090163819;
const at_stress kStresses[] = {
    {150, 9.597201813, 0.236899652},
    {170, 8.538657061, 0.1575784622},
    {190, 7.571533642, 0.127829889},
    {220, 6.267932071, 0.1877846619},
};

run_result motor(const std::string& statement) {
  return run_program({{"motor", read_example("motor_insulation.csv")}},
                     "durvomatics data=motor;\n  distribution lognormal;\n"
                     "  model time*status(0) = temp / relation=arr converge=1e-10;\n  " +
                         statement + "\nrun;\n");
}

// Each stress group's location and scale are the MODEL fit's there, with
// the standard errors of the fit's covariance carried to the group and
// Wald limits from them.
void expect_model_groups(const run_result& r) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto parms = r.tables("ParmEst");
  ASSERT_EQ(parms.size(), 4u) << r.err;
  for (size_t g = 0; g < 4; ++g) {
    const at_stress& c = kStresses[g];
    const json& rows = parms[g].item["rows"];
    SCOPED_TRACE("temp " + std::to_string(c.temp));
    EXPECT_NEAR(rows[0][1].get<double>(), c.location, 1e-6);
    EXPECT_NEAR(rows[0][2].get<double>(), c.location_se, 1e-5 * c.location_se);
    EXPECT_NEAR(rows[0][3].get<double>(), c.location - kZ * c.location_se, 1e-5);
    EXPECT_NEAR(rows[0][4].get<double>(), c.location + kZ * c.location_se, 1e-5);
    EXPECT_NEAR(rows[1][1].get<double>(), kScale, 1e-6);
    EXPECT_NEAR(rows[1][2].get<double>(), kScaleSe, 1e-5 * kScaleSe);
  }
}

TEST(ModelGroups, ProbplotTakesEachStressFromTheModel) {
  expect_model_groups(motor("probplot time*status(0) = temp / fit=model;"));
}

}  // namespace
