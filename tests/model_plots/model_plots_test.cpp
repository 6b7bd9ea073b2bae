// Plots and analyses drawn from the MODEL fit, end to end through durvo, on
// the motor-insulation data (lognormal, Arrhenius). References: survreg's
// predictions (tests/reference/model_plots_reference.R).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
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
  double p10, p50, p10_se, p50_se;  // percentiles of time and their standard errors
};
// survreg: scale 0.5967874853 (se 0.1090163819) at every temperature.
constexpr double kScale = 0.5967874853, kScaleSe = 0.1090163819;
const at_stress kStresses[] = {
    {150, 9.597201813, 0.236899652, 6852.63053, 14723.52469, 1480.974472, 3487.997876},
    {170, 8.538657061, 0.1575784622, 2377.591133, 5108.479379, 350.8914582, 804.9863247},
    {190, 7.571533642, 0.127829889, 903.9008781, 1942.116511, 124.9373711, 248.2605381},
    {220, 6.267932071, 0.1877846619, 245.4561056, 527.3856536, 52.56721162, 99.03493667},
};

run_result motor(const std::string& statement) {
  return run_program({{"motor", read_example("motor_insulation.csv")}},
                     "durvomatics data=motor;\n  distribution lognormal;\n"
                     "  model time*status(0) = temp / relation=arr converge=1e-10;\n  " +
                         statement + "\nrun;\n");
}

// Each stress group's location and scale are the MODEL fit's there, with
// the standard errors of the fit's covariance carried to the group and
// Wald limits from them; the percentiles' standard errors need the
// covariance of location and scale as well.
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
  const auto pct = r.tables("PctEst");
  ASSERT_EQ(pct.size(), 4u);
  for (size_t g = 0; g < 4; ++g) {
    const at_stress& c = kStresses[g];
    int found = 0;
    for (size_t i = 0; i < pct[g].size(); ++i) {
      const double p = pct[g].num(i, "Pct");
      if (p != 10 && p != 50) continue;
      ++found;
      const double q = p == 10 ? c.p10 : c.p50, se = p == 10 ? c.p10_se : c.p50_se;
      EXPECT_NEAR(pct[g].num(i, "Estimate"), q, 1e-6 * q) << c.temp << " " << p;
      EXPECT_NEAR(pct[g].num(i, "Stderr"), se, 1e-5 * se) << c.temp << " " << p;
    }
    EXPECT_EQ(found, 2);
  }
}

TEST(ModelGroups, ProbplotTakesEachStressFromTheModel) {
  expect_model_groups(motor("probplot time*status(0) = temp / fit=model;"));
}

// Two stresses and a lot: a MODEL of three variables cannot be drawn
// against one stress.
const char kStresses3[] =
    "temp,volt,lot,time,status\n"
    "150,40,a,900,1\n150,60,b,700,1\n170,40,a,500,1\n170,60,b,300,0\n"
    "190,40,b,260,1\n190,60,a,150,1\n220,40,b,120,1\n220,60,a,80,1\n";

TEST(ModelRelationProgram, RefusesWhatItCannotDraw) {
  struct refusal {
    const char* model;
    const char* rplot;
    int message;
  };
  const refusal cases[] = {
      {"time*status(0) = temp volt lot", "time*status(0) = temp / fit=regression", 694},
      {"time*status(0) = temp", "time*status(0) = volt / fit=regression", 696},
  };
  for (const refusal& c : cases) {
    auto r = run_program({{"s", kStresses3}}, std::string("durvomatics data=s;\n  class lot;\n  distribution weibull;\n"
                                                             "  model ") + c.model + ";\n  rplot " + c.rplot + ";\nrun;\n");
    EXPECT_TRUE(r.has_message(c.message)) << c.model << "\n" << r.err;
  }
}

// The example program: the relation plot of the fit and the probability
// plot of its stresses, on SVG and PNG.
TEST(ModelRelationProgram, MotorInsulationOnSvgAndPng) {
  const std::string program = testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/model_relation.durvo"));
  for (const char* device : {"SVG", "PNG"}) {
    SCOPED_TRACE(device);
    testing_support::scratch_dir dir;
    dir.write("motor_insulation.csv", read_example("motor_insulation.csv"));
    auto p = dir.write("p.durvo", program);
    auto out = dir.path() / "out";
    auto r = testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out", out.string(), "--option",
                                         std::string("DEVICE=") + device});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    std::string ext = std::string(".") + device;
    for (char& ch : ext) ch = static_cast<char>(std::tolower(ch));
    std::vector<std::filesystem::path> graphs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
      if (e.path().extension() == ext) graphs.push_back(e.path());
    ASSERT_EQ(graphs.size(), 2u);
    for (const auto& g : graphs) {
      EXPECT_GT(std::filesystem::file_size(g), 1000u);
      if (ext == ".svg") {
        EXPECT_EQ(testing_support::read_file(g).find("nan"), std::string::npos);
      }
    }
  }
}

}  // namespace
