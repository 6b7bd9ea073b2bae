// PROBPLOT with template graphics on, through whole programs: which graphs,
// templates, labels and dynamic variables each layout renders, and the files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "mcf/mcf_support.h"

namespace {

using mcf_testing::dyn;
using mcf_testing::graphs;
using mcf_testing::json;
using mcf_testing::run_result;

// Five machines of two kinds at two sites; lifetimes with right censoring.
std::string machines() {
  // The values come from a formula, so each run sees the same 40 rows. Machine 1 starts at 10 + 25
  // + 7 = 42. Rows 4 and 8 of each machine are censored, ten in total. The kind alternates within
  // a machine, so both kinds occur at both sites and a site by kind layout has four filled cells.
  std::ostringstream csv;
  csv << "t,status,machine,site,kind\n";
  const char* kinds[] = {"a", "b"};
  for (int m = 1; m <= 5; ++m)
    for (int i = 1; i <= 8; ++i)
      csv << 10 * m + 25 * i + (i % 3) * 7 << ',' << (i % 4 == 0 ? 0 : 1) << ",M" << m << ',' << (m <= 3 ? "north" : "south")
          << ',' << kinds[(m + i) % 2] << '\n';
  return csv.str();
}

// The statement text must bring its own closing semicolon, and the data set is always named d
// whatever the test passes in.
run_result run(const std::string& data, const std::string& statements, const std::vector<std::string>& extra = {}) {
  const std::string program = "options templategraphics;\ndurvomatics data=d;\n  distribution weibull;\n  " +
                              statements + "\nrun;\n";
  return mcf_testing::run_program({{"d", data}}, program, extra);
}

TEST(ProbTemplateGraphs, FansWeibullPlotOneGraph) {
  run_result r = run(mcf_testing::read_example("fans.csv"), "probplot hours*status(0) / pctlower=1;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["name"], "ProbabilityPlot");
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.ProbabilityPlot");
  EXPECT_EQ(g[0]["label"], "Weibull Probability Plot");
  EXPECT_EQ(dyn(g[0], "_DName"), "Weibull");
  // The axis is on the Weibull scale, where a percentage p sits at log(-log(1 - p)); the lower
  // limit of 1 percent is therefore log(-log(0.99)), about -4.6.
  EXPECT_NEAR(std::stod(dyn(g[0], "_VMin")), std::log(-std::log(0.99)), 1e-12);
  EXPECT_EQ(dyn(g[0], "_XType"), "log");
  EXPECT_EQ(dyn(g[0], "_YLabel"), "Percent");
  EXPECT_EQ(dyn(g[0], "_TransConf"), "0.8");
  EXPECT_EQ(dyn(g[0], "_TransFit"), "0");
  // The ticks arrive as one string with blanks between the values, so a blank proves that there is
  // more than one.
  EXPECT_NE(dyn(g[0], "_Ticks").find(' '), std::string::npos);
  ASSERT_EQ(g[0]["files"].size(), 1u);
  EXPECT_EQ(std::filesystem::path(g[0]["files"][0].get<std::string>()).extension(), ".svg");
  auto ph = r.tables("Phantom");
  ASSERT_EQ(ph.size(), 1u);
  // The table with the plotted values is captured for the test although it is not shown in the
  // output.
  EXPECT_FALSE(ph[0].item["shown"].get<bool>());
  // Twelve failures plotted and 58 censored marks.
  int points = 0, marks = 0;
  for (size_t i = 0; i < ph[0].size(); ++i) {
    const bool mark = !std::isnan(ph[0].num(i, "Censor"));
    // A row with a censoring value counts as a mark and never as a point. Rows that have neither
    // value, such as those that carry other parts of the graph, count as nothing.
    points += !mark && !std::isnan(ph[0].num(i, "YPPlot"));
    marks += mark;
  }
  EXPECT_EQ(points, 12);
  EXPECT_EQ(marks, 58);
}

TEST(ProbTemplateGraphs, TemplatesAndVariablesByLayout) {
  // The last member is the number of pages: five machines at three rows need two, while the four
  // site and kind cells fit on one.
  struct kase {
    const char* what;
    const char* statement;
    const char* name;
    const char* templ;
    size_t graphs;
  } cases[] = {
      {"rotated, no limits", "probplot t*status(0) / noconf rotate;", "ProbabilityPlot",
       "JX.Durvomatics.Graphics.ProbabilityPlotRotate", 1},
      {"overlay", "probplot t*status(0) = machine / overlay pintervals=percentiles;", "ProbabilityPlot",
       "JX.Durvomatics.Graphics.ProbabilityPlotPerLim", 1},
      {"panels", "probplot t*status(0) = machine / nrows=3;", "ProbabilityPlotPanel",
       "JX.Durvomatics.Graphics.ProbabilityPlotOneClass", 2},
      {"two-way panels", "probplot t*status(0) = site kind / nrows=2 nofitline;", "ProbabilityPlotPanel",
       "JX.Durvomatics.Graphics.ProbabilityPlotTwoClass", 1},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(k.what);
    run_result r = run(machines(), k.statement);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), k.graphs);
    for (size_t i = 0; i < g.size(); ++i) {
      EXPECT_EQ(g[i]["name"], k.name);
      EXPECT_EQ(g[i]["template"], k.templ);
      // Page labels and page numbers are checked only when a layout runs over more than one graph.
      if (g.size() > 1) {
        EXPECT_EQ(g[i]["second_label"], "Page " + std::to_string(i + 1));
        EXPECT_EQ(dyn(g[i], "_PanelN"), std::to_string(i + 1));
      }
    }
    // The extra checks are picked by the case's description, so rewording a description in the
    // table silently drops them.
    const std::string t = k.what;
    if (t == "overlay") {
      EXPECT_EQ(dyn(g[0], "_OverLay"), "1");
      EXPECT_EQ(dyn(g[0], "_ClsNam"), "machine");
    }
    if (t == "two-way panels") {
      EXPECT_EQ(dyn(g[0], "_TransFit"), "1");
      // NOFITLINE takes the confidence limits away together with the line: both variables are 1,
      // as the limits' one is under NOCONF.
      EXPECT_EQ(dyn(g[0], "_TransConf"), "1");
      EXPECT_EQ(dyn(g[0], "_ShrinkFonts"), "TRUE");
      // Four cells, all on the one page.
      EXPECT_EQ(std::stoi(dyn(g[0], "_NRow")) * std::stoi(dyn(g[0], "_NCol")), 4);
    }
    if (t == "rotated, no limits") {
      EXPECT_EQ(dyn(g[0], "_TransConf"), "1");
    }
  }
}

// ROTATE with VREF= draws no reference line at all, LREF= neither, and says so once.
TEST(ProbTemplateGraphs, ReferenceRowsAndRotateRefusal) {
  run_result r = run(machines(), "probplot t*status(0) / rotate vref=10 lref=100;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.has_message(579));
  auto ph = r.tables("Phantom");
  ASSERT_EQ(ph.size(), 1u);
  EXPECT_GE(ph[0].col("XRef"), 0);
  int refs = 0;
  // The column exists even though no line is drawn, so the test has to look for values in it: each
  // row must be missing.
  for (size_t i = 0; i < ph[0].size(); ++i) refs += !std::isnan(ph[0].num(i, "XRef"));
  EXPECT_EQ(refs, 0);
}

}  // namespace
