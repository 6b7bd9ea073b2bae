// The MCF plot with template graphics on: the phantom rows, the render
// requests and the files, through whole programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "mcf/mcf_support.h"

namespace {

using mcf_testing::dyn;
using mcf_testing::graphs;
using mcf_testing::json;
using mcf_testing::run_program;
using mcf_testing::run_result;
using mcf_testing::table;

using mcf_testing::kRepairs;

run_result run(const std::string& plot, const std::vector<std::string>& extra = {}) {
  std::string program = "options templategraphics;\ndurvomatics data=r;\n  unitid unit;\n  " + plot + "\nrun;\n";
  return run_program({{"r", kRepairs}}, program, extra);
}

bool missing(double v) { return std::isnan(v); }

// The (XRef, YRef) of the reference-line rows, in order.
std::vector<std::pair<double, double>> reference_rows(const table& t) {
  std::vector<std::pair<double, double>> refs;
  for (size_t i = 0; i < t.size(); ++i)
    if (!missing(t.num(i, "XRef")) || !missing(t.num(i, "YRef"))) refs.emplace_back(t.num(i, "XRef"), t.num(i, "YRef"));
  return refs;
}

TEST(McfTemplateGraph, SingleStepGraphRowsAndVariables) {
  run_result r = run("mcfplot t*status(0) / interpolate=step;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto ph = r.tables("Phantom");
  ASSERT_EQ(ph.size(), 1u);
  const table& t = ph[0];
  EXPECT_FALSE(t.item["shown"].get<bool>());
  for (const char* c : {"Xvalue", "Yvalue", "Yupper", "Ylower", "Censor", "Xvalue2", "Yvalue2", "Yupper2", "Ylower2"})
    EXPECT_GE(t.col(c), 0) << c;
  EXPECT_LT(t.col("XRef"), 0);
  // First row (0, 0) in the step columns only; last row the step's end at the latest end of observation.
  EXPECT_EQ(t.num(0, "Xvalue2"), 0);
  EXPECT_EQ(t.num(0, "Yvalue2"), 0);
  EXPECT_TRUE(missing(t.num(0, "Xvalue")));
  const size_t last = t.size() - 1;
  EXPECT_EQ(t.num(last, "Xvalue2"), 10);
  EXPECT_TRUE(missing(t.num(last, "Xvalue")));
  // The end row carries the last MCF, though an end of observation came last.
  double last_mcf = NAN;
  int censors = 0, events = 0;
  for (size_t i = 1; i < last; ++i) {
    if (!missing(t.num(i, "Censor"))) {
      ++censors;
      EXPECT_TRUE(missing(t.num(i, "Yvalue2")));
    } else {
      ++events;
      EXPECT_EQ(t.num(i, "Xvalue"), t.num(i, "Xvalue2"));
      EXPECT_NEAR(t.num(i, "Yupper") - t.num(i, "Yvalue"), t.num(i, "Yvalue") - t.num(i, "Ylower"), 1e-12);
      last_mcf = t.num(i, "Yvalue2");
    }
  }
  EXPECT_EQ(censors, 4);
  EXPECT_EQ(events, 6);
  EXPECT_DOUBLE_EQ(t.num(last, "Yvalue2"), last_mcf);
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["name"], "MCFPlot");
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.MCFNoClass1");
  EXPECT_EQ(dyn(g[0], "_IType"), "1");
  EXPECT_EQ(dyn(g[0], "_XName"), "t");
  EXPECT_EQ(dyn(g[0], "_MCFDiff"), "0");
  EXPECT_EQ(dyn(g[0], "_INrow"), "3");
  EXPECT_EQ(dyn(g[0], "_IValue1"), "4");
  EXPECT_EQ(dyn(g[0], "_IValue2"), "6");
  EXPECT_EQ(dyn(g[0], "_IValue3"), "95%");
  EXPECT_EQ(dyn(g[0], "_AutoAlign"), "topleft topright bottomright bottomleft right left top bottom");
  ASSERT_EQ(g[0]["files"].size(), 1u);
  EXPECT_TRUE(std::filesystem::path(g[0]["files"][0].get<std::string>()).extension() == ".svg");
}

TEST(McfTemplateGraph, InterpolationOptionsChooseColumnsAndRows) {
  struct row_case {
    const char* options;
    const char* templ;
    bool step_columns, censor_column, zero_row;
  };
  const row_case cases[] = {
      {"", "JX.Durvomatics.Graphics.MCFNoClass0", false, true, false},
      {"interpolate=join", "JX.Durvomatics.Graphics.MCFNoClass2", false, true, false},
      {"interpolate=step loglog", "JX.Durvomatics.Graphics.MCFNoClass1", true, true, false},
      {"interpolate=step", "JX.Durvomatics.Graphics.MCFNoClass1", true, true, true},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.options);
    run_result r = run(std::string("mcfplot t*status(0) / ") + c.options + ";");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]["template"], c.templ);
    // The single graph names its axis type as well: LOGLOG would draw on linear axes otherwise.
    EXPECT_EQ(dyn(g[0], "_XType"), std::strstr(c.options, "loglog") != nullptr ? "log" : "linear");
    const table t = r.tables("Phantom").at(0);
    EXPECT_EQ(t.col("Xvalue2") >= 0, c.step_columns);
    EXPECT_EQ(t.col("Censor") >= 0, c.censor_column);
    if (c.step_columns) {
      EXPECT_EQ(!missing(t.num(0, "Xvalue2")) && missing(t.num(0, "Xvalue")), c.zero_row);
    }
  }
}

TEST(McfTemplateGraph, EndMarksOffLeaveNoCensorRows) {
  run_result r = run("mcfplot t*status(0) / nocenplot;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const table t = r.tables("Phantom").at(0);
  EXPECT_LT(t.col("Censor"), 0);
  EXPECT_EQ(t.size(), 6u);  // the six events only
}

TEST(McfTemplateGraph, ReferenceLines) {
  run_result r = run("mcfplot t*status(0) / href=4 20 vref=0.5;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto refs = reference_rows(r.tables("Phantom").at(0));
  // HREF 20 is past the events: a message, no row. VREF without INTERSECT: one horizontal line.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].first, 4);
  EXPECT_TRUE(missing(refs[0].second));
  EXPECT_TRUE(missing(refs[1].first));
  EXPECT_EQ(refs[1].second, 0.5);
  EXPECT_TRUE(r.has_message(578));
}

TEST(McfTemplateGraph, IntersectingReferencesMeetTheCurve) {
  run_result r = run("mcfplot t*status(0) / vref=0.5 intersect;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const table t = r.tables("Phantom").at(0);
  // Event MCFs: t=2 0.25, t=3 0.5 (four at risk): the crossing of 0.5 interpolates to t=3.
  int rows = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (!missing(t.num(i, "XRef"))) {
      ++rows;
      EXPECT_NEAR(t.num(i, "XRef"), 3, 1e-9);
      EXPECT_EQ(t.num(i, "YRef"), 0.5);
      EXPECT_EQ(t.text(i, "XRefLabel"), "");  // no labels given
    }
  EXPECT_EQ(rows, 1);
}

TEST(McfTemplateGraph, LabelledCrossingsCarryTheirValues) {
  // MCFs 0.5 at t=3 and 0.75 at t=4: HREF 4 meets the curve at 0.75, VREF 0.6 crosses at 3.4.
  run_result r = run("mcfplot t*status(0) / href=4 intersect hreflabels='four' vref=0.6 intersect vreflabels='six tenths';");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const table t = r.tables("Phantom").at(0);
  std::vector<std::vector<std::string>> refs;
  for (size_t i = 0; i < t.size(); ++i)
    if (!missing(t.num(i, "XRef")) || !missing(t.num(i, "YRef")))
      refs.push_back({std::to_string(t.num(i, "XRef")), std::to_string(t.num(i, "YRef")), t.text(i, "XRefLabel"),
                      t.text(i, "YRefLabel")});
  const std::vector<std::vector<std::string>> want = {{"4.000000", "0.750000", "four", "0.75"},
                                                      {"3.400000", "0.600000", "3.40", "six tenths"}};
  EXPECT_EQ(refs, want);
}

// A stepped curve is met on its steps: HREF 3.5 at the MCF of t=3, VREF 0.6
// where the step rises to 0.75 at t=4; a joined one in between (0.625, 3.4).
TEST(McfTemplateGraph, CrossingsOfAStepCurveLieOnItsSteps) {
  struct kase {
    const char* interpolate;
    double yref;  // of HREF 3.5
    double xref;  // of VREF 0.6
  } cases[] = {{"", 0.625, 3.4}, {"interpolate=join", 0.625, 3.4}, {"interpolate=step", 0.5, 4}};
  for (const kase& k : cases) {
    SCOPED_TRACE(k.interpolate);
    run_result r = run(std::string("mcfplot t*status(0) / href=3.5 intersect vref=0.6 intersect ") + k.interpolate + ";");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto refs = reference_rows(r.tables("Phantom").at(0));
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].first, 3.5);
    EXPECT_NEAR(refs[0].second, k.yref, 1e-12);
    EXPECT_NEAR(refs[1].first, k.xref, 1e-12);
    EXPECT_EQ(refs[1].second, 0.6);
  }
}

// Grouped estimates sit at the interval ends: the time axis is named for the
// end variable (its label where it has one), not the start.
TEST(McfTemplateGraph, GroupedDataNameTheAxisForTheIntervalEnds) {
  run_result r = run_program({{"g", "start,end,k,c\n0,100,12,3\n100,200,15,4\n200,300,9,6\n"}},
                             "options templategraphics;\ndurvomatics data=g;\n  mcfplot (start, end, k, c);\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(dyn(g[0], "_XName"), "end");
  EXPECT_EQ(dyn(g[0], "_XLabel"), "end");
  const table t = r.tables("Phantom").at(0);
  EXPECT_EQ(t.num(0, "Xvalue"), 100);
}

TEST(McfTemplateGraph, OverlayPanelsAndInsetPhantom) {
  run_result o = run("mcfplot t*status(0) = batch / overlay;");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  auto g = graphs(o);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.MCFOverlay");
  EXPECT_EQ(dyn(g[0], "_INrow"), "<none>");  // no inset on an overlay
  EXPECT_EQ(dyn(g[0], "_PanelN"), "<none>");
  const table t = o.tables("Phantom").at(0);
  // The ends of observation of every unit, each in its group, as the device draws them.
  std::multiset<std::string> ends;
  for (size_t i = 0; i < t.size(); ++i)
    if (!missing(t.num(i, "Censor"))) ends.insert(t.text(i, "OverlayGroup") + "@" + std::to_string(int(t.num(i, "Censor"))));
  EXPECT_EQ(ends, (std::multiset<std::string>{"a@9", "a@7", "b@8", "b@10"}));
  EXPECT_EQ(t.text(0, "OverlayGroup"), "a");
  EXPECT_EQ(t.text(t.size() - 1, "OverlayGroup"), "b");
  EXPECT_TRUE(o.tables("InsetPhantom").empty());

  // Two groups on 2 x 1 panels: one page; its inset values per group.
  run_result p = run("mcfplot t*status(0) = batch;");
  ASSERT_EQ(p.exit_code, 0) << p.err;
  g = graphs(p);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["name"], "MCFPlotPanel");
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.MCFOneClassPanelNone");
  EXPECT_EQ(dyn(g[0], "_PanelN"), "1");
  EXPECT_EQ(dyn(g[0], "_ShrinkFonts"), "TRUE");
  EXPECT_EQ(g[0]["data_sources"], json({"Phantom", "InsetPhantom"}));
  const table in = p.tables("InsetPhantom").at(0);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in.text(0, "Var0"), "2");  // units of batch a
  EXPECT_EQ(in.text(0, "Var1"), "3");  // events
  EXPECT_EQ(in.text(1, "Var1"), "3");
  EXPECT_EQ(in.item["columns"][0]["label"], "Units");

  // Two groups on 1 x 1 panels: two pages in one output group.
  run_result q = run("mcfplot t*status(0) = batch / nrows=1 ncols=1;");
  ASSERT_EQ(q.exit_code, 0) << q.err;
  g = graphs(q);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(dyn(g[1], "_PanelN"), "2");
  EXPECT_EQ(dyn(g[1], "_ShrinkFonts"), "FALSE");
}

TEST(McfTemplateGraph, DifferencePlot) {
  run_result r = run("mcfplot t*status(0) = batch / mcfdiff interpolate=step;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["name"], "MCFDiffPlot");
  EXPECT_EQ(g[0]["label"], "MCF Difference Plot");
  EXPECT_EQ(dyn(g[0], "_MCFDiff"), "1");
  EXPECT_EQ(dyn(g[0], "_YLabel"), "MCF Difference");
  EXPECT_EQ(dyn(g[0], "_INrow"), "5");
  EXPECT_NE(dyn(g[0], "_IHead"), "<none>");
  const table t = r.tables("Phantom").back();
  EXPECT_LT(t.col("Censor"), 0);
  EXPECT_LT(t.col("Group"), 0);
  // The step ends at the earlier of the two groups' last ends of observation (9 and 10).
  EXPECT_EQ(t.num(t.size() - 1, "Xvalue2"), 9);
}

TEST(McfTemplateGraph, ConfidenceLimitRows) {
  struct {
    const char* options;
    bool none, log;
  } cases[] = {{"", false, false}, {"logintervals", false, true}, {"noconf", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    run_result r = run(std::string("mcfplot t*status(0) / ") + c.options + ";");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const table t = r.tables("Phantom").at(0);
    int curve = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const double y = t.num(i, "Yvalue");
      if (missing(y)) continue;
      ++curve;
      const double up = t.col("Yupper") >= 0 ? t.num(i, "Yupper") : NAN;
      const double lo = t.col("Ylower") >= 0 ? t.num(i, "Ylower") : NAN;
      if (c.none) {
        EXPECT_TRUE(missing(up) && missing(lo));
      } else if (c.log) {
        EXPECT_NEAR(up * lo, y * y, 1e-12);  // symmetric on the log scale
        EXPECT_GT(lo, 0);
      } else {
        EXPECT_NEAR(up - y, y - lo, 1e-12);
      }
    }
    EXPECT_EQ(curve, 6);
  }
}

TEST(McfTemplateGraph, InsetStatementShapesTheInset) {
  struct inset_case {
    const char* statements;
    std::vector<std::pair<const char*, const char*>> dynamics;
    int message;  // 0: none
  };
  const std::string autos = "topleft topright bottomright bottomleft right left top bottom";
  const inset_case cases[] = {
      {"mcfplot t*status(0);\n  inset nevents / position=ne header='Fleet' noframe;",
       {{"_IHead", "Fleet"}, {"_INrow", "1"}, {"_ILabel1", "Events"}, {"_IValue1", "6"}, {"_IFrame", "0"},
        {"_HAlign", "right"}, {"_VAlign", "top"}, {"_AutoAlign", "none"}},
       0},
      // Units of the two groups of a difference; the plot's own title heads it.
      {"mcfplot t*status(0) = batch / mcfdiff;\n  inset nunits2 nunits1;",
       {{"_INrow", "2"}, {"_IValue1", "2"}, {"_IValue2", "2"}}, 0},
      // A distribution's parameters are no MCF inset item.
      {"mcfplot t*status(0);\n  inset nunits weibull(shape);", {{"_INrow", "1"}, {"_IValue1", "4"}}, 600},
      // A margin has no alignment in the template: automatic placement.
      {"mcfplot t*status(0);\n  inset nunits / position=tm;", {{"_INrow", "1"}, {"_AutoAlign", autos.c_str()}}, 657},
  };
  for (const inset_case& c : cases) {
    SCOPED_TRACE(c.statements);
    run_result r = run(c.statements);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 1u);
    for (const auto& [name, value] : c.dynamics) EXPECT_EQ(dyn(g[0], name), value) << name;
    if (c.message != 0) {
      EXPECT_TRUE(r.has_message(c.message));
    }
  }

  // On panels the inset phantom takes its columns from the statement's items.
  run_result p = run("mcfplot t*status(0) = batch;\n  inset nevents;");
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const table in = p.tables("InsetPhantom").at(0);
  ASSERT_EQ(in.columns, std::vector<std::string>{"Var0"});
  EXPECT_EQ(in.item["columns"][0]["label"], "Events");
  EXPECT_EQ(in.text(0, "Var0"), "3");
  EXPECT_EQ(in.text(1, "Var0"), "3");
  // At most twenty value columns, however many lines the inset has.
  std::string items;
  for (int i = 0; i < 11; ++i) items += " nunits nevents";
  run_result many = run("mcfplot t*status(0) = batch;\n  inset" + items + ";");
  ASSERT_EQ(many.exit_code, 0) << many.err;
  const table wide = many.tables("InsetPhantom").at(0);
  ASSERT_EQ(wide.columns.size(), 20u);
  EXPECT_EQ(wide.columns.back(), "Var19");
  EXPECT_EQ(wide.text(0, "Var19"), "3");
  EXPECT_EQ(dyn(graphs(many).at(0), "_INrow"), "22");
  // A margin position is refused on panels, as on the device: no inset phantom.
  run_result m = run("mcfplot t*status(0) = batch;\n  inset nevents / position=rm;");
  ASSERT_EQ(m.exit_code, 0) << m.err;
  EXPECT_TRUE(m.tables("InsetPhantom").empty());
  EXPECT_EQ(dyn(graphs(m).at(0), "_INrow"), "<none>");
  EXPECT_TRUE(m.has_message(133));
}

// Batch by region, levels in data order (a, b by s, n), with the cell (a, n) empty.
const char* kTwoWay =
    "unit,t,status,batch,region\n"
    "1,2,1,a,s\n1,5,1,a,s\n1,9,0,a,s\n"
    "2,4,1,b,n\n2,7,0,b,n\n"
    "3,3,1,b,s\n3,8,0,b,s\n"
    "4,5,1,a,s\n4,10,0,a,s\n";

TEST(McfTemplateGraph, TwoWayPanelsWithAnEmptyCell) {
  run_result r = run_program({{"r", kTwoWay}}, "options templategraphics;\ndurvomatics data=r;\n  unitid unit;\n"
                                              "  mcfplot t*status(0) = batch region / interpolate=step;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);  // four cells, the empty one included, on one 2 x 2 page
  EXPECT_EQ(g[0]["template"], "JX.Durvomatics.Graphics.MCFTwoClassPanelStep");
  EXPECT_EQ(dyn(g[0], "_ILabel1"), "Units");
  EXPECT_EQ(dyn(g[0], "_IValue1"), "2");
  const table t = r.tables("Phantom").at(0);
  std::set<std::string> cells;
  for (size_t i = 0; i < t.size(); ++i) cells.insert(t.text(i, "Group1") + "/" + t.text(i, "Group2"));
  EXPECT_EQ(cells, (std::set<std::string>{"a/s", "b/n", "b/s"}));
  // One inset row per cell in matrix order; the empty cell's is blank.
  const table in = r.tables("InsetPhantom").at(0);
  ASSERT_EQ(in.size(), 4u);
  const char* units[] = {"2", "", "1", "1"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(in.text(i, "Var0"), units[i]) << i;

  // The empty cell takes its place on the pages: four cells on 1 x 3 panels are two pages.
  r = run_program({{"r", kTwoWay}}, "options templategraphics;\ndurvomatics data=r;\n  unitid unit;\n"
                                   "  mcfplot t*status(0) = batch region / nrows=1 ncols=3;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(graphs(r).size(), 2u);

  // Overlaid, the cells are told apart by "row  column".
  r = run_program({{"r", kTwoWay}}, "options templategraphics;\ndurvomatics data=r;\n  unitid unit;\n"
                                   "  mcfplot t*status(0) = batch region / overlay;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const table o = r.tables("Phantom").at(0);
  cells.clear();
  for (size_t i = 0; i < o.size(); ++i) cells.insert(o.text(i, "OverlayGroup"));
  EXPECT_EQ(cells, (std::set<std::string>{"a  s", "b  n", "b  s"}));
}

TEST(McfTemplateGraph, DecreasingDifferenceMeetsItsReference) {
  // a - b at the event times 2..6: 0.5, 0, 0.5, 0.5, 0; it falls through 0.25
  // twice and rises through it once.
  run_result r = run("mcfplot t*status(0) = batch / mcfdiff vref=0.25 intersect;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const table t = r.tables("Phantom").back();
  std::vector<double> crossings;
  for (size_t i = 0; i < t.size(); ++i)
    if (!missing(t.num(i, "XRef"))) crossings.push_back(t.num(i, "XRef"));
  ASSERT_EQ(crossings.size(), 3u);
  const double want[] = {2.5, 3.5, 5.5};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(crossings[i], want[i], 1e-9);
}

TEST(McfTemplateGraph, WithoutTemplateGraphicsNoGraphRequest) {
  run_result r = run_program({{"r", kRepairs}}, "durvomatics data=r;\n  unitid unit;\n  mcfplot t*status(0);\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The device draws the plot instead: no template, no plot data.
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["template"], "");
  EXPECT_TRUE(r.tables("Phantom").empty());
}

TEST(McfTemplateGraph, ValveSeatsAsSvgAndPng) {
  // The bundled example: the fleet's MCF, the two batches overlaid, their difference.
  const std::string program =
      testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/valve_seats_templates.durvo"));
  const std::string csv = mcf_testing::read_example("valve_seat_batches.csv");
  for (const char* device : {"svg", "png"}) {
    SCOPED_TRACE(device);
    run_result r = run_program({{"valve_seat_batches", csv}}, program, {"--option", std::string("DEVICE=") + device});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0]["name"], "MCFPlot");
    EXPECT_EQ(g[1]["template"], "JX.Durvomatics.Graphics.MCFOverlay");
    EXPECT_EQ(g[2]["name"], "MCFDiffPlot");
    EXPECT_EQ(dyn(g[0], "_IValue1"), "41");  // units in the fleet
    for (const json& one : g) {
      EXPECT_EQ(one["device"], device);
      ASSERT_EQ(one["files"].size(), 1u);
      EXPECT_EQ(std::filesystem::path(one["files"][0].get<std::string>()).extension(), std::string(".") + device);
    }
  }
}

TEST(McfTemplateGraph, AnnotateDataAreSaidNotToBeDrawn) {
  run_result r = run_program({{"r", kRepairs}, {"anno", "function,x,y,text\nlabel,5,1,Hello\n"}},
                             "options templategraphics;\ndurvomatics data=r;\n  unitid unit;\n"
                             "  mcfplot t*status(0) / annotate=anno;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.has_message(9320));
  EXPECT_EQ(graphs(r).size(), 1u);
}

}  // namespace
