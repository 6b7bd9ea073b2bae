// Plots and analyses drawn from the MODEL fit, end to end through durvo, on
// the motor-insulation data (lognormal, Arrhenius). References: survreg's
// predictions (tests/reference/model_plots_reference.R).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../mcf/mcf_support.h"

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

// A plot drawn from the MODEL fit reads the MODEL's responses: another
// READOUT choice (194), or another response form, count or variable (823),
// refuses the statement before it reports a group.
TEST(ModelGroups, PlotsOfAnotherResponseAreRefused) {
  const std::string readout =
      testing_support::read_file(std::string(DURVO_SOURCE_DIR) + "/tests/regression/readout_data.csv");
  struct refusal {
    const char* statement;
    bool readout_data;  // else the motor data and its lognormal Arrhenius MODEL
    int message;
  };
  const refusal cases[] = {
      {"probplot time = temp / fit=model;", false, 823},
      {"probplot temp*status(0) = temp / fit=model;", false, 823},
      {"probplot (time, time) = temp / fit=model;", false, 823},
      {"rplot time = temp / fit=regression relation=arr;", false, 823},
      {"model time = volt / readout;\n  probplot time = volt / fit=model;", true, 194},
      {"model time = volt;\n  probplot time = volt / readout fit=model;", true, 194},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.statement);
    auto r = c.readout_data ? run_program({{"ro", readout}}, std::string("durvomatics data=ro;\n  freq fails;\n"
                                                                          "  nenter n;\n  distribution weibull;\n  ") +
                                                                  c.statement + "\nrun;\n")
                            : motor(c.statement);
    EXPECT_TRUE(r.has_message(c.message)) << r.err;
    EXPECT_TRUE(r.tables("ParmEst").empty());
    EXPECT_TRUE(r.tables("Datsum").empty());
  }
}

// Without ORDER1= the groups of FIT=MODEL come in the MODEL's ORDER= order,
// here of a dated CLASS variable whose four orders all differ; ORDER1= still
// has the last word.
TEST(ModelGroups, ProbplotGroupsFollowTheModelOrder) {
  const std::string dir = std::string(DURVO_SOURCE_DIR) + "/tests/regression/";
  const std::map<std::string, std::string> files = {
      {"dates", testing_support::read_file(dir + "order_data.csv")},
      {"dates.schema.json", testing_support::read_file(dir + "order_data.schema.json")}};
  struct order_case {
    const char* model_order;
    const char* plot_options;
    std::vector<std::string> groups;
  };
  const order_case cases[] = {
      {"formatted", "", {"02/03/19", "09/06/21", "15/01/20", "28/11/18"}},
      {"internal", "", {"28/11/18", "02/03/19", "15/01/20", "09/06/21"}},
      {"data", "", {"09/06/21", "28/11/18", "02/03/19", "15/01/20"}},
      {"freq", "", {"28/11/18", "09/06/21", "15/01/20", "02/03/19"}},
      {"data", " order1=internal", {"28/11/18", "02/03/19", "15/01/20", "09/06/21"}},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(std::string(c.model_order) + c.plot_options);
    auto r = run_program(files, std::string("durvomatics data=dates;\n  class shipped;\n  distribution weibull;\n"
                                            "  model time*status(0) = shipped / order=") +
                                    c.model_order + ";\n  probplot time*status(0) = shipped / fit=model" +
                                    c.plot_options + ";\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> groups;
    r.tables("ParmEst", &groups);
    EXPECT_EQ(groups, c.groups);
  }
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

// The fit's percentile legend is drawn by the first relation plot and lives
// in that statement's pool: a later RPLOT of the step, after a step with
// paneled probability plots, must not draw it again from the freed pool.
TEST(ModelRelationProgram, PercentileLegendIsNotReusedByALaterPlot) {
  std::string csv = read_example("motor_insulation.csv"), with_lot;
  int row = 0;
  for (size_t at = 0, end; at < csv.size(); at = end + 1) {
    end = csv.find('\n', at);
    if (end == std::string::npos) end = csv.size();
    if (end == at) continue;
    with_lot += csv.substr(at, end - at) + (row++ == 0 ? ",\"lot\"\n" : row % 2 ? ",2\n" : ",1\n");
  }
  auto r = run_program({{"motor", with_lot}},
                       "durvomatics data=motor;\n  probplot time*status(0) = temp lot / nrows=2 ncols=2;\nrun;\n"
                       "durvomatics data=motor;\n  model time*status(0) = temp / relation=pow;\n"
                       "  rplot time*status(0) = temp / fit=regression relation=pow plotfit 10 50 90;\n"
                       "  rplot time*status(0) = temp / plotdata=boxes;\nrun;\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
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
