// RPLOT with template graphics on, through whole programs on the motor
// insulation data: the phantoms of data points, percentile curves and stress
// references, the template and labels chosen, and the graph files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "mcf/mcf_support.h"

namespace {

using mcf_testing::dyn;
using mcf_testing::graphs;
using mcf_testing::run_result;

run_result run(const std::string& statements, const std::string& options = "") {
  const std::string program = "options templategraphics" + options + ";\ndurvomatics data=motor_insulation;\n" +
                              "  distribution lognormal;\n  " + statements + "\nrun;\n";
  return mcf_testing::run_program({{"motor_insulation", mcf_testing::read_example("motor_insulation.csv")}}, program);
}

double arrhenius_axis(double t) { return -1000.0 / (t + 273.15); }

TEST(RelationTemplateGraph, LevelFitsGiveDataPercentilesAndStressReferences) {
  run_result r = run("rplot time*status(0) = temp / relation=arr plotfit 10 50 plotdata=data sref=160 200;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["name"], "PercentilePlot");
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.RegPercentiles2");
  EXPECT_EQ(g[0]["label"], "Relation Plot with Percentile Lines");
  EXPECT_EQ(g[0]["second_label"], "Relation Plot");
  EXPECT_EQ(dyn(g[0], "_XType"), "linear");
  EXPECT_EQ(dyn(g[0], "_YType"), "log");
  EXPECT_EQ(dyn(g[0], "_DataPlot"), "1");
  EXPECT_EQ(dyn(g[0], "_FmtVal"), "");

  // Every observation at its level's Arrhenius position, negated so that the
  // axis runs with the temperature.
  const auto data_tables = r.tables("PhantomData");
  ASSERT_EQ(data_tables.size(), 1u);
  const auto* data = &data_tables[0];
  ASSERT_EQ(data->size(), 40u);
  std::map<double, std::map<std::string, int>> by_level;
  for (size_t i = 0; i < data->size(); ++i) by_level[data->num(i, "XData")][data->text(i, "DataGroup")]++;
  const std::map<double, std::pair<int, int>> expected = {{150, {0, 10}}, {170, {7, 3}}, {190, {5, 5}}, {220, {5, 5}}};
  ASSERT_EQ(by_level.size(), 4u);
  for (const auto& [t, counts] : expected) {
    auto it = by_level.find(arrhenius_axis(t));
    ASSERT_NE(it, by_level.end()) << t;
    EXPECT_EQ(it->second["Uncensored"], counts.first) << t;
    EXPECT_EQ(it->second["Right Censored"], counts.second) << t;
  }

  // The level with no failure has no fit: two percentiles through the other three levels.
  const auto pc_tables = r.tables("PhantomPcntl");
  ASSERT_EQ(pc_tables.size(), 1u);
  const auto* pc = &pc_tables[0];
  ASSERT_EQ(pc->size(), 6u);
  EXPECT_EQ(pc->text(0, "PcntlGroup"), "10");
  EXPECT_EQ(pc->text(3, "PcntlGroup"), "50");
  EXPECT_DOUBLE_EQ(pc->num(0, "XPcntl"), arrhenius_axis(170));
  // Each curve point is the level's own fitted percentile, the estimate its table reports.
  const auto estimates = r.tables("PctEst");
  ASSERT_EQ(estimates.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const auto& e = estimates[k];
    EXPECT_DOUBLE_EQ(pc->num(k, "XPcntl"), arrhenius_axis(std::stod(e.text(0, "Group"))));
    for (size_t i = 0; i < e.size(); ++i)
      for (size_t j = 0; j < 2; ++j)
        if (e.num(i, "Pct") == (j == 0 ? 10.0 : 50.0)) {
          EXPECT_NEAR(pc->num(3 * j + k, "YPcntl") / e.num(i, "Estimate"), 1.0, 1e-12) << k << ' ' << j;
        }
  }

  const auto sref_tables = r.tables("PhantomSRef");
  ASSERT_EQ(sref_tables.size(), 1u);
  const auto* sref = &sref_tables[0];
  ASSERT_EQ(sref->size(), 2u);
  EXPECT_DOUBLE_EQ(sref->num(0, "SRef"), arrhenius_axis(160));
  EXPECT_DOUBLE_EQ(sref->num(1, "SRef"), arrhenius_axis(200));
  EXPECT_NE(dyn(g[0], "_XTickLabels").find('\''), std::string::npos);
  EXPECT_EQ(dyn(g[0], "_XTickLabels").find('-'), std::string::npos);
  EXPECT_EQ(dyn(g[0], "_XTicks").find_first_not_of(" -0123456789.e"), std::string::npos);
  EXPECT_EQ(dyn(g[0], "_XTicks").substr(0, 1), "-");
}

TEST(RelationTemplateGraph, TemplateAndLabelsByPercentilesAndProbabilityPlot) {
  struct kase {
    const char* options;
    const char* name;
    const char* templ;
    const char* label;
    const char* fmt;
    bool probability;
  } cases[] = {
      {"plotfit 50", "PercentilePlot", "JX.Durvomatics.Graphics.RegPercentiles1", "Relation Plot with Percentile Line",
       "50% Percentile", false},
      {"plotfit 10 50 90", "PercentilePlot", "JX.Durvomatics.Graphics.RegPercentiles2",
       "Relation Plot with Percentile Lines", "", false},
      {"plotfit 50 pplot", "RelationPlot", "JX.Durvomatics.Graphics.RegPercentiles3",
       "Relation Plot with Probability Plot", "50% Percentile", true},
      // No PLOTFIT: no line is drawn, and the title says none.
      {"plotdata=data", "PercentilePlot", "JX.Durvomatics.Graphics.RegPercentiles1", "Relation Plot",
       "50% Percentile", false},
  };
  for (const kase& c : cases) {
    run_result r = run(std::string("rplot time*status(0) = temp / relation=arr ") + c.options + ";");
    ASSERT_EQ(r.exit_code, 0) << c.options << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 1u) << c.options;
    EXPECT_EQ(g[0]["name"], c.name) << c.options;
    EXPECT_EQ(g[0]["template"], c.templ) << c.options;
    EXPECT_EQ(g[0]["label"], c.label) << c.options;
    EXPECT_EQ(g[0]["second_label"], "Relation Plot") << c.options;
    EXPECT_EQ(dyn(g[0], "_FmtVal"), c.fmt) << c.options;
    EXPECT_EQ(r.tables("Phantom").size(), c.probability ? 1u : 0u) << c.options;
    if (c.probability) {
      EXPECT_NE(dyn(g[0], "_PPTicks"), "") << c.options;
      // The probability plot beside keeps each level's censored lifetimes:
      // the 150 level has nothing else to show.
      const auto ph = r.tables("Phantom").at(0);
      int marks_150 = 0;
      for (size_t i = 0; i < ph.size(); ++i)
        marks_150 += !std::isnan(ph.num(i, "Censor")) && ph.text(i, "Group") == "150";
      EXPECT_EQ(marks_150, 10);
    }
  }
}

TEST(RelationTemplateGraph, RegressionFitPlotsTheModelData) {
  run_result r = run(
      "model time*status(0) = temp / relation=arr;\n"
      "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 10 50 90;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.RegPercentiles2");
  const auto data_tables = r.tables("PhantomData");
  ASSERT_EQ(data_tables.size(), 1u);
  const auto* data = &data_tables[0];
  ASSERT_EQ(data->size(), 40u);
  int censored = 0;
  for (size_t i = 0; i < data->size(); ++i) censored += data->text(i, "DataGroup") == "Right Censored";
  EXPECT_EQ(censored, 23);
  const auto pc_tables = r.tables("PhantomPcntl");
  ASSERT_EQ(pc_tables.size(), 1u);
  const auto* pc = &pc_tables[0];
  EXPECT_EQ(pc->size(), 300u);
  // The curves run along the same negated axis as the data, lifetimes rising with the percentile.
  EXPECT_LT(pc->num(0, "XPcntl"), 0);
  EXPECT_LT(pc->num(0, "YPcntl"), pc->num(100, "YPcntl"));
  EXPECT_LT(pc->num(100, "YPcntl"), pc->num(200, "YPcntl"));
}

TEST(RelationTemplateGraph, GraphFilesAsSvgAndPng) {
  for (const char* device : {"svg", "png"})
    for (const char* extra : {"", " pplot"}) {
      SCOPED_TRACE(std::string(device) + extra);
      run_result r = run(std::string("rplot time*status(0) = temp / relation=arr plotfit 10 50 90 sref=180") + extra +
                             ";",
                         std::string(" device=") + device);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      auto g = graphs(r);
      ASSERT_EQ(g.size(), 1u);
      ASSERT_EQ(g[0]["files"].size(), 1u);
      EXPECT_EQ(std::filesystem::path(g[0]["files"][0].get<std::string>()).extension(), std::string(".") + device);
    }
}

// The motor insulation data with a voltage, a lot and a failure mode per
// observation; the 4th and 18th have no mode.
std::string motor_with_covariates() {
  std::istringstream in(mcf_testing::read_example("motor_insulation.csv"));
  std::string line, out;
  std::getline(in, line);
  out = "temp,time,status,volt,lot,cause\n";
  for (int i = 0; std::getline(in, line); ++i) {
    if (line.empty()) continue;
    out += line + "," + (i % 2 ? "40" : "60") + "," + (i % 3 ? "A" : "B") + "," +
           (i == 3 || i == 17 ? "" : i % 2 ? "a" : "b") + "\n";
  }
  return out;
}

run_result run_model(const std::string& statements) {
  return mcf_testing::run_program({{"motor", motor_with_covariates()}},
                                  "options templategraphics;\ndurvomatics data=motor;\n  distribution lognormal;\n  " +
                                      statements + "\nrun;\n");
}

TEST(RelationTemplateGraph, ModelCurvesNamedByCovariateValueOrClassLevel) {
  struct kase {
    const char* statements;
    std::vector<std::string> labels;  // of the curves, in order
    const char* r_name;
    const char* fmt;
    size_t percentiles;
  } cases[] = {
      {"model time*status(0) = temp volt / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50 volt=40 60;",
       {"40", "60"}, "volt", "50% Percentile", 1},
      // One curve of a named value, other terms in the model: the value that curve stands for.
      {"model time*status(0) = temp volt / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50 volt=40;",
       {"40"}, "volt", "volt = 40", 1},
      {"class lot;\n  model time*status(0) = temp lot / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50;",
       {"A", "B"}, "", "50% Percentile", 1},
  };
  for (const kase& c : cases) {
    SCOPED_TRACE(c.statements);
    run_result r = run_model(c.statements);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(dyn(g[0], "_RName"), c.r_name);
    EXPECT_EQ(dyn(g[0], "_FmtVal"), c.fmt);
    const auto pc = r.tables("PhantomPcntl");
    ASSERT_EQ(pc.size(), 1u);
    // Curve after curve within each percentile, every point carrying its curve's label.
    const size_t n = pc[0].size(), per_curve = n / (c.labels.size() * c.percentiles);
    ASSERT_GT(per_curve, 1u);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(pc[0].text(i, "CurveLabel"), c.labels[(i / per_curve) % c.labels.size()]) << i;
  }
}

// FITTYPE=MODEL: each percentile's curve is the MODEL fit at 100 stresses
// from 145 (5 percent into the stress axis from 140 to 240) in steps of 0.9,
// between the levels and beyond the outer ones. References: survreg's
// quantiles (tests/reference/model_plots_reference.R).
TEST(RelationTemplateGraph, ModelFitCurvesRunAcrossTheStressAxis) {
  run_result r = run(
      "model time*status(0) = temp / relation=arr converge=1e-10;\n"
      "  rplot time*status(0) = temp / fit=model relation=arr plotfit 10 50 90 plotdata=data;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto pc = r.tables("PhantomPcntl");
  ASSERT_EQ(pc.size(), 1u);
  ASSERT_EQ(pc[0].size(), 300u);
  const struct {
    int point;
    double q[3];  // 10th, 50th, 90th percentiles of time
  } refs[] = {
      {0, {9071.0736499, 19490.0595122, 41876.2358733}},     // 145, below the 150 level
      {20, {3405.98973501, 7318.09102156, 15723.6105703}},   // 163, between 150 and 170
      {50, {903.900878093, 1942.11651091, 4172.82097335}},   // 190, a level
      {90, {192.712925763, 414.061944247, 889.65124158}},    // 226, above the 220 level
      {99, {140.28730849, 301.420548086, 647.630550375}},    // 234.1, the last point
  };
  for (const auto& c : refs)
    for (int j = 0; j < 3; ++j) {
      const size_t row = static_cast<size_t>(100 * j + c.point);
      EXPECT_NEAR(pc[0].num(row, "XPcntl"), arrhenius_axis(145 + 0.9 * c.point), 1e-12) << row;
      EXPECT_NEAR(pc[0].num(row, "YPcntl"), c.q[j], 1e-8 * c.q[j]) << row;
    }
  // The points are the MODEL's data, as with FITTYPE=REGRESSION.
  EXPECT_EQ(r.tables("PhantomData").at(0).size(), 40u);
}

// Curves the template cannot draw end the statement (a MODEL of three
// variables) or the step (several percentiles of several curve sets).
TEST(RelationTemplateGraph, ModelCurvesTheTemplateCannotDraw) {
  struct kase {
    const char* statements;
    const char* message;
    bool step_ends;
  } cases[] = {
      {"class lot;\n  model time*status(0) = temp volt lot / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=model relation=arr plotfit 50;",
       "694", false},
      {"class lot;\n  model time*status(0) = temp lot / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=model relation=arr plotfit 10 50;",
       "577", true},
      {"class lot;\n  model time*status(0) = temp lot / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 10 50;",
       "577", true},
      {"model time*status(0) = temp volt / relation=arr;\n"
       "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 10 50 volt=40 60;",
       "577", true},
  };
  for (const kase& c : cases) {
    SCOPED_TRACE(c.statements);
    // A later statement of the step shows whether the step went on.
    run_result r = run_model(std::string(c.statements) + "\n  probplot time*status(0);");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.has_message(std::stoi(c.message))) << r.err;
    const auto g = graphs(r);
    ASSERT_EQ(g.size(), c.step_ends ? 0u : 1u);
    if (!c.step_ends) {
      EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.ProbabilityPlot");
    }
  }
  // One percentile of each curve set is drawn.
  run_result one = run_model(
      "class lot;\n  model time*status(0) = temp lot / relation=arr;\n"
      "  rplot time*status(0) = temp / fit=model relation=arr plotfit 50;");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.tables("PhantomPcntl").at(0).size(), 200u);
}

// With the stress a CLASS variable of the MODEL, the fit is known at the
// levels alone: the curves join the levels' percentiles and the points are
// the levels' observations.
TEST(RelationTemplateGraph, ModelFitOfAClassStressJoinsTheLevels) {
  run_result r = run(
      "class temp;\n  model time*status(0) = temp;\n"
      "  rplot time*status(0) = temp / fit=model plotfit 50 plotdata=data;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.tables("PhantomData").at(0).size(), 40u);
  EXPECT_EQ(r.tables("PhantomPcntl").at(0).size(), 4u);
}

TEST(RelationTemplateGraph, ModelDataPassOverObservationsWithoutAFailureMode) {
  run_result r = run_model(
      "fmode keep=cause('a' 'b');\n  model time*status(0) = temp / relation=arr;\n"
      "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto data = r.tables("PhantomData");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].size(), 38u);
  // Without the statement every observation is a point.
  run_result all = run_model("model time*status(0) = temp / relation=arr;\n"
                             "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50;");
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.tables("PhantomData")[0].size(), 40u);
}

TEST(RelationTemplateGraph, LevelFitsThenTheModelFitInOneStep) {
  // The MODEL fit's plot reads no observations: it must not walk the groups
  // the level fits' plot left in its freed pool.
  run_result r = run(
      "model time*status(0) = temp / relation=arr;\n"
      "  rplot time*status(0) = temp / relation=arr plotfit 50 pplot;\n"
      "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.RegPercentiles3");
  EXPECT_EQ(g[1]["template"], "JX.Durvomatics.Graphics.RegPercentiles1");
  EXPECT_EQ(r.tables("PhantomData").back().size(), 40u);
}

// Three stress levels: failures 10, 20 and 60 with one censored lifetime; a
// single failure; censored lifetimes only.
const char* kLevels =
    "stress,t,status\n"
    "10,10,1\n10,20,1\n10,60,1\n10,100,0\n"
    "20,5,1\n20,40,0\n"
    "30,50,0\n30,70,0\n";

TEST(RelationTemplateGraph, BoxesAndMediansSummariseEachLevelsFailures) {
  for (const char* dist : {"normal", "lognormal"}) {
    SCOPED_TRACE(dist);
    auto run_levels = [&](const char* plotdata) {
      return mcf_testing::run_program({{"l", kLevels}}, std::string("options templategraphics;\ndurvomatics data=l;\n") +
                                                            "  distribution " + dist + ";\n  rplot t*status(0) = stress / plotdata=" +
                                                            plotdata + ";\nrun;\n");
    };
    run_result b = run_levels("boxes");
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_TRUE(b.tables("PhantomData").empty());
    const auto boxes = b.tables("PhantomBox");
    ASSERT_EQ(boxes.size(), 1u);
    // The level without failures has no box; the others in lifetimes, whatever the scale.
    ASSERT_EQ(boxes[0].size(), 2u);
    const auto& t = boxes[0];
    EXPECT_EQ(t.num(0, "XBox"), 10);
    EXPECT_NEAR(t.num(0, "BoxLower"), 10, 1e-9);
    EXPECT_NEAR(t.num(0, "BoxMedian"), 20, 1e-9);
    EXPECT_NEAR(t.num(0, "BoxUpper"), 60, 1e-9);
    EXPECT_NEAR(t.num(0, "BoxMean"), 30, 1e-9);
    EXPECT_LE(t.num(0, "BoxLower"), t.num(0, "BoxQ1"));
    EXPECT_LE(t.num(0, "BoxQ1"), t.num(0, "BoxMedian"));
    EXPECT_LE(t.num(0, "BoxMedian"), t.num(0, "BoxQ3"));
    EXPECT_LE(t.num(0, "BoxQ3"), t.num(0, "BoxUpper"));
    for (const char* c : {"BoxLower", "BoxQ1", "BoxMedian", "BoxQ3", "BoxUpper", "BoxMean"})
      EXPECT_NEAR(t.num(1, c), 5, 1e-9) << c;
    EXPECT_EQ(dyn(graphs(b).at(0), "_DataPlot"), "1");

    run_result m = run_levels("medians");
    ASSERT_EQ(m.exit_code, 0) << m.err;
    const auto data = m.tables("PhantomData");
    ASSERT_EQ(data.size(), 1u);
    ASSERT_EQ(data[0].size(), 2u);
    EXPECT_NEAR(data[0].num(0, "YData"), 20, 1e-9);
    EXPECT_NEAR(data[0].num(1, "YData"), 5, 1e-9);
    EXPECT_EQ(data[0].num(1, "XData"), 20);
    EXPECT_EQ(data[0].text(0, "DataGroup"), "Median");
  }
}

// The curves of the MODEL fit stop short of the stress axis's end by
// PCNTLUPPER= percent of it: by default 10 when the MODEL's design has two
// variables or more (room for the curve labels), else 5.
TEST(RelationTemplateGraph, RegressionCurvesEndByTheModelsVariables) {
  auto curve_end = [](const std::string& model, const std::string& option) {
    const std::string classes = model.find("lot") != std::string::npos ? "class lot;\n  " : "";
    run_result r = run_model(classes + "model time*status(0) = " + model +
                             " / relation=arr;\n  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50" +
                             option + ";");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto pc = r.tables("PhantomPcntl");
    return pc.size() == 1 && pc[0].size() >= 100 ? pc[0].num(99, "XPcntl") : NAN;
  };
  struct margin_case {
    const char* model;
    const char* same_as;
  };
  double two_variables = NAN;
  for (const margin_case& c : {margin_case{"temp volt", " pcntlupper=10"}, margin_case{"temp lot", " pcntlupper=10"},
                               margin_case{"temp", " pcntlupper=5"}}) {
    SCOPED_TRACE(c.model);
    const double end = curve_end(c.model, "");
    EXPECT_EQ(end, curve_end(c.model, c.same_as));
    if (std::isnan(two_variables)) two_variables = end;
  }
  EXPECT_LT(two_variables, curve_end("temp volt", " pcntlupper=5"));
}

}  // namespace
