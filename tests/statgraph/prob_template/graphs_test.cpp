// PROBPLOT with template graphics on, through whole programs: which graphs,
// templates, labels and dynamic variables each layout renders, and the files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "lifedist/std_quantiles.h"
#include "mcf/mcf_support.h"
#include "statgraph/prob_template/recorded_graph.h"

namespace {

using mcf_testing::dyn;
using mcf_testing::graphs;
using mcf_testing::json;
using mcf_testing::run_result;

// Five machines of two kinds at two sites; lifetimes with right censoring.
std::string machines() {
  std::ostringstream csv;
  csv << "t,status,machine,site,kind\n";
  const char* kinds[] = {"a", "b"};
  for (int m = 1; m <= 5; ++m)
    for (int i = 1; i <= 8; ++i)
      csv << 10 * m + 25 * i + (i % 3) * 7 << ',' << (i % 4 == 0 ? 0 : 1) << ",M" << m << ',' << (m <= 3 ? "north" : "south")
          << ',' << kinds[(m + i) % 2] << '\n';
  return csv.str();
}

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
  EXPECT_NEAR(std::stod(dyn(g[0], "_VMin")), std::log(-std::log(0.99)), 1e-12);
  EXPECT_EQ(dyn(g[0], "_XType"), "log");
  EXPECT_EQ(dyn(g[0], "_YLabel"), "Percent");
  EXPECT_EQ(dyn(g[0], "_TransConf"), "0.8");
  EXPECT_EQ(dyn(g[0], "_TransFit"), "0");
  EXPECT_NE(dyn(g[0], "_Ticks").find(' '), std::string::npos);
  ASSERT_EQ(g[0]["files"].size(), 1u);
  EXPECT_EQ(std::filesystem::path(g[0]["files"][0].get<std::string>()).extension(), ".svg");
  auto ph = r.tables("Phantom");
  ASSERT_EQ(ph.size(), 1u);
  EXPECT_FALSE(ph[0].item["shown"].get<bool>());
  // Twelve failures plotted and 58 censored marks.
  int points = 0, marks = 0;
  for (size_t i = 0; i < ph[0].size(); ++i) {
    const bool mark = !std::isnan(ph[0].num(i, "Censor"));
    points += !mark && !std::isnan(ph[0].num(i, "YPPlot"));
    marks += mark;
  }
  EXPECT_EQ(points, 12);
  EXPECT_EQ(marks, 58);
}

TEST(ProbTemplateGraphs, TemplatesAndVariablesByLayout) {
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
      if (g.size() > 1) {
        EXPECT_EQ(g[i]["second_label"], "Page " + std::to_string(i + 1));
        EXPECT_EQ(dyn(g[i], "_PanelN"), std::to_string(i + 1));
      }
    }
    const std::string t = k.what;
    if (t == "overlay") {
      EXPECT_EQ(dyn(g[0], "_OverLay"), "1");
      EXPECT_EQ(dyn(g[0], "_ClsNam"), "machine");
    }
    if (t == "two-way panels") {
      EXPECT_EQ(dyn(g[0], "_TransFit"), "1");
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
  for (size_t i = 0; i < ph[0].size(); ++i) refs += !std::isnan(ph[0].num(i, "XRef"));
  EXPECT_EQ(refs, 0);
}

// The motor insulation data with the temperatures as texts, ordered so that
// the level whose ten motors all outlived the test (150 C) comes first or last.
std::string motor_insulation_ordered(bool unfitted_last) {
  std::istringstream in(mcf_testing::read_example("motor_insulation.csv"));
  std::string line, out = "temp,time,status\n";
  std::getline(in, line);
  const std::map<std::string, std::string> level = {
      {"150", unfitted_last ? "z150" : "a150"}, {"170", "b170"}, {"190", "c190"}, {"220", "d220"}};
  while (std::getline(in, line))
    if (!line.empty()) out += level.at(line.substr(0, line.find(','))) + line.substr(line.find(',')) + "\n";
  return out;
}

TEST(ProbTemplateGraphs, EveryPanelsInsetAndLineAreItsOwnGroups) {
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "unfitted group last" : "unfitted group first");
    run_result r = run(motor_insulation_ordered(last), "probplot time*status(0) = temp / nrows=2;");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 2u);
    // The other groups were fitted: their lines are drawn.
    EXPECT_EQ(dyn(g[0], "_TransFit"), "0");
    EXPECT_EQ(dyn(g[0], "_TransConf"), "0.8");
    const auto ph = r.tables("Phantom").at(0);
    std::map<std::string, int> curve_rows;
    for (size_t i = 0; i < ph.size(); ++i) curve_rows[ph.text(i, "Group")] += !std::isnan(ph.num(i, "Yvalue2"));
    EXPECT_EQ(curve_rows[last ? "z150" : "a150"], 0);
    for (const char* fitted : {"b170", "c190", "d220"}) EXPECT_GT(curve_rows[fitted], 2) << fitted;
    // Each row of the inset table holds its own group's lines under their
    // labels: the parameters of a fitted group, none for the unfitted one.
    const auto in = r.tables("InsetPhantom").at(0);
    ASSERT_EQ(in.size(), 4u);
    std::map<std::string, std::string> col;  // label -> column name
    for (const auto& c : in.item["columns"]) col[c["label"].get<std::string>()] = c["name"].get<std::string>();
    ASSERT_TRUE(col.count("Scale") && col.count("Shape") && col.count("Right Censored")) << in.item["columns"].dump();
    const size_t unfitted = last ? 3 : 0, t170 = last ? 0 : 1;
    EXPECT_EQ(in.text(unfitted, col["Scale"]), "");
    EXPECT_EQ(in.text(unfitted, col["Uncensored"]), "0");
    EXPECT_EQ(in.text(unfitted, col["Right Censored"]), "10");
    EXPECT_EQ(in.text(t170, col["Scale"]), "5066.61");
    EXPECT_EQ(in.text(t170, col["Shape"]), "2.88");
    EXPECT_EQ(in.text(t170, col["Uncensored"]), "7");
    // A fitted group's lines in the device's order: the parameters first.
    EXPECT_EQ(in.item["columns"][0]["label"], "Scale");
  }
}

// Overlays draw every group's censored lifetimes: the 150 group has nothing
// else to show. A censored row carries its mark and no second point.
TEST(ProbTemplateGraphs, OverlaysKeepTheCensoredMarks) {
  const std::string data = mcf_testing::read_example("motor_insulation.csv");
  for (const char* statements :
       {"probplot time*status(0) = temp / overlay;",
        "model time*status(0) = temp / relation=arr;\n  probplot time*status(0) = temp / fit=model overlay;"}) {
    SCOPED_TRACE(statements);
    run_result r = run(data, statements);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto ph = r.tables("Phantom").at(0);
    ASSERT_GE(ph.col("Censor"), 0);
    std::map<std::string, int> marks, points;
    for (size_t i = 0; i < ph.size(); ++i) {
      const bool mark = !std::isnan(ph.num(i, "Censor"));
      marks[ph.text(i, "OverlayGroup")] += mark;
      points[ph.text(i, "OverlayGroup")] += !mark && !std::isnan(ph.num(i, "YPPlot"));
    }
    EXPECT_EQ(marks, (std::map<std::string, int>{{"150", 10}, {"170", 3}, {"190", 5}, {"220", 5}}));
    EXPECT_EQ(points["170"], 7);
    EXPECT_EQ(points["150"], 0);
  }
}

// Template graphs do not draw ANNOTATE= data, and say so.
TEST(ProbTemplateGraphs, AnnotateDataAreSaidNotToBeDrawn) {
  const std::string anno = "function,x,y,text,xsys,ysys\nlabel,50,50,Hello,1,1\n";
  for (const char* statement :
       {"probplot t*status(0) / annotate=anno;", "rplot time*status(0) = temp / plotfit 50 annotate=anno;"}) {
    SCOPED_TRACE(statement);
    const std::string program = std::string("options templategraphics;\ndurvomatics data=") +
                                (statement[0] == 'p' ? "d" : "m") + ";\n  distribution weibull;\n  " + statement +
                                "\nrun;\n";
    run_result r = mcf_testing::run_program(
        {{"d", machines()}, {"m", mcf_testing::read_example("motor_insulation.csv")}, {"anno", anno}}, program);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_message(9320));
    EXPECT_EQ(graphs(r).size(), 1u);
  }
  run_result plain = run(machines(), "probplot t*status(0);");
  EXPECT_FALSE(plain.has_message(9320));
}

// Interval data name both ends' variables on the lifetime axis.
TEST(ProbTemplateGraphs, IntervalDataNameBothVariables) {
  run_result r = mcf_testing::run_program(
      {{"c", mcf_testing::read_example("circuit_packs.csv")}},
      "options templategraphics;\ndurvomatics data=c;\n  distribution weibull;\n  freq packs;\n  probplot (lower, upper);\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto g = graphs(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(dyn(g[0], "_XLabel"), "lower, upper");
  EXPECT_EQ(dyn(g[0], "_SXLabel"), "lower, upper");
  EXPECT_EQ(dyn(g[0], "_XName"), "lower");
}

// The probability axis of a short PCTLIST= follows the data and the list
// (no ticks at 0 % and 100 %, the first point inside the frame); PCTLOWER=
// and PCTUPPER= end it exactly, not at the list's next entries beyond.
TEST(ProbTemplateGraphs, ProbabilityAxisFollowsTheDataAndTheList) {
  struct kase {
    const char* options;
    const char *lowest, *highest;  // the end labels of the axis
  } cases[] = {
      {"pctlist=(1 5 10 20 50 63.2)", "1", "63.2"},
      {"pctlower=0.5 pctupper=60", "0.5", "60"},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(k.options);
    run_result r = run(mcf_testing::read_example("fans.csv"), std::string("probplot hours*status(0) / ") + k.options + ";");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto scene = recorded::draw(r, 0);
    const auto frames = recorded::frames(scene);
    ASSERT_EQ(frames.size(), 1u);
    const double bottom = frames[0]->points[0].y, top = frames[0]->points[2].y, left = frames[0]->points[0].x;
    // The labels of the probability axis, from the bottom up.
    std::vector<std::pair<double, std::string>> labels;
    for (const auto& o : scene.ops)
      if (o.kind == host::graphics::op_kind::text && o.text.x < left && o.text.angle == 0)
        labels.emplace_back(o.text.y, o.text.text);
    std::sort(labels.begin(), labels.end());
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front().second, k.lowest);
    EXPECT_EQ(labels.back().second, k.highest);
    const auto points = recorded::markers(scene);
    ASSERT_FALSE(points.empty());
    double lowest = 1e9;
    for (const auto& q : points) lowest = std::min(lowest, q.y);
    if (std::string(k.options).rfind("pctlist", 0) == 0) {
      // The first failure (0.7 %) lies below the list: the axis reaches past
      // it by a little, and the list's span fills the rest.
      EXPECT_GT(lowest, bottom + 0.7);
      EXPECT_LT((top - bottom) / (labels.back().first - labels.front().first), 1.25);
    } else {
      // The fixed ends are the frame's (below the strip of censored marks at the top).
      std::vector<double> ticks;
      for (const auto& o : scene.ops)
        if (o.kind == host::graphics::op_kind::path && o.points.size() == 2 && o.points[0].x == left &&
            o.points[1].y == o.points[0].y && std::fabs(o.points[1].x - (left - 0.75)) < 1e-9)
          ticks.push_back(o.points[0].y);
      ASSERT_FALSE(ticks.empty());
      EXPECT_NEAR(*std::min_element(ticks.begin(), ticks.end()), bottom, 1e-3);  // ticks come as six digits
      EXPECT_NEAR(*std::max_element(ticks.begin(), ticks.end()), top - 3.0, 1e-3);
    }
  }
}

// A point on an autoscaled end would be cut in half by the frame: that end
// stands off it, and only that one. Two failures of five put the first
// failure on a decade (the lifetime axis of a probability plot ends on whole
// decades); grouped repairs put the last estimate on a step of the MCF plot's
// time axis.
TEST(ProbTemplateGraphs, NoPointSitsOnTheFrame) {
  const std::string two_at_10 = "hours,status\n10,1\n100,1\n300,0\n400,0\n500,0\n";
  const std::string two_at_100 = "hours,status\n100,1\n250,1\n300,0\n400,0\n500,0\n";
  struct kase {
    const std::string* data;
    const char* statements;
    bool vertical;      // the lifetime (time) axis is the vertical one
    bool low_on_tick;   // the axis still ends on a tick there
    bool high_on_tick;
  } cases[] = {
      {&two_at_10, "distribution weibull;\n  probplot hours*status(0);", false, false, true},
      {&two_at_10, "distribution weibull;\n  probplot hours*status(0) / rotate;", true, false, true},
      {&two_at_100, "distribution weibull;\n  probplot hours*status(0);", false, false, true},
      {nullptr, "distribution weibull;\n  probplot hours*status(0);", false, true, true},  // fans: no point reaches an end
      {nullptr, "mcfplot (lower, upper, repairs, removed);", false, true, false},
  };
  const std::string grouped = testing_support::read_file(DURVO_SOURCE_DIR "/docs/data/grouped_repairs.csv");
  for (const kase& k : cases) {
    SCOPED_TRACE(k.statements);
    const bool mcf = std::string(k.statements).rfind("mcfplot", 0) == 0;
    const std::string data = k.data != nullptr ? *k.data : mcf ? grouped : mcf_testing::read_example("fans.csv");
    run_result r = mcf_testing::run_program(
        {{"d", data}}, std::string("options templategraphics;\ndurvomatics data=d;\n  ") + k.statements + "\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto scene = recorded::draw(r, 0);
    const auto frames = recorded::frames(scene);
    ASSERT_EQ(frames.size(), 1u);
    const double left = frames[0]->points[0].x, bottom = frames[0]->points[0].y;
    const double right = frames[0]->points[2].x, top = frames[0]->points[2].y;
    // The plot area: the censored marks have a strip of 3 above it, or beside it when rotated.
    const double plot_right = k.vertical ? right - 3 : right, plot_top = k.vertical || mcf ? top : top - 3;
    const auto points = recorded::markers(scene);
    ASSERT_FALSE(points.empty());
    for (const auto& q : points) {
      EXPECT_GT(q.x, left + 0.5);
      EXPECT_LT(q.x, plot_right - 0.5);
      EXPECT_GT(q.y, bottom + 0.5);
      EXPECT_LT(q.y, plot_top - 0.5);
    }
    // The tick marks of the lifetime axis: below the frame, or left of it.
    std::vector<double> ticks;
    for (const auto& o : scene.ops) {
      if (o.kind != host::graphics::op_kind::path || o.points.size() != 2) continue;
      const auto &a = o.points[0], &b = o.points[1];
      if (!k.vertical && a.y == bottom && b.x == a.x && std::fabs(b.y - (bottom - 1)) < 1e-9) ticks.push_back(a.x);
      if (k.vertical && a.x == left && b.y == a.y && std::fabs(b.x - (left - 0.75)) < 1e-9) ticks.push_back(a.y);
    }
    ASSERT_GE(ticks.size(), 2u);
    const double lo = *std::min_element(ticks.begin(), ticks.end()), hi = *std::max_element(ticks.begin(), ticks.end());
    EXPECT_EQ(std::fabs(lo - (k.vertical ? bottom : left)) < 1e-6, k.low_on_tick) << lo;
    EXPECT_EQ(std::fabs(hi - (k.vertical ? plot_top : plot_right)) < 1e-6, k.high_on_tick) << hi;
  }
}

// Likelihood-ratio limits: each row of the fitted curve carries the limits of
// its own percentile (those of the percentile table), the end rows none, and
// the rows run in the order of their probabilities, so the curves neither
// hook back nor end in a stray segment. Wald limits are a curve at every lifetime.
TEST(ProbTemplateGraphs, PercentileLimitRowsBelongToTheirCurve) {
  struct kase {
    const char* dist;
    const char* intervals;
    bool end_limits;
  } cases[] = {{"normal", "lrcl pintervals=likelihood", false},
               {"weibull", "lrcl pintervals=likelihood", false},
               {"weibull", "pintervals=percentiles", true}};
  for (const kase& k : cases) {
    SCOPED_TRACE(std::string(k.dist) + " " + k.intervals);
    run_result r = mcf_testing::run_program(
        {{"d", mcf_testing::read_example("fans.csv")}},
        std::string("options templategraphics;\ndurvomatics data=d;\n  distribution ") + k.dist +
            ";\n  probplot hours*status(0) / " + k.intervals + ";\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto pct = r.tables("PctEst").at(0);
    const auto ph = r.tables("Phantom").at(0);
    double (*q)(double) = std::string(k.dist) == "normal" ? normal_std_quantile : sev_std_quantile;
    double last_y = -1e300;
    int tabled = 0, ends = 0, end_limits = 0;
    for (size_t i = 0; i < ph.size(); ++i) {
      const double y = ph.num(i, "Yvalue2");
      if (std::isnan(y)) continue;
      EXPECT_GE(y, last_y) << "row " << i;
      last_y = y;
      const double lo = ph.num(i, "Xlower2"), up = ph.num(i, "Xupper2");
      size_t at = pct.size();
      for (size_t j = 0; j < pct.size(); ++j)
        if (std::fabs(q(pct.num(j, "Pct") / 100) - y) < 1e-9) at = j;
      if (at == pct.size()) {
        // An end row, at the lifetime axis's end.
        ++ends;
        end_limits += !std::isnan(lo) || !std::isnan(up);
        continue;
      }
      ++tabled;
      if (!std::isnan(lo)) {
        EXPECT_NEAR(lo, pct.num(at, "Lower"), 1e-9 * std::fabs(lo)) << pct.num(at, "Pct");
      }
      if (!std::isnan(up)) {
        EXPECT_NEAR(up, pct.num(at, "Upper"), 1e-9 * std::fabs(up)) << pct.num(at, "Pct");
      }
    }
    EXPECT_GE(tabled, 5);
    EXPECT_EQ(ends, 2);
    if (k.end_limits) {
      EXPECT_GT(end_limits, 0);
    } else {
      EXPECT_EQ(end_limits, 0);
    }
  }
}

// THRESHOLD=: the axis holds the lifetimes less the threshold and says so.
TEST(ProbTemplateGraphs, ThresholdTitlesTheLifetimeAxis) {
  struct kase {
    const char* member;
    const char* statements;
    const char* title;
  } cases[] = {{"fans.csv", "probplot hours*status(0) / threshold=300;", "hours - Threshold"},
               {"circuit_packs.csv", "freq packs;\n  probplot (lower, upper) / threshold=2;", "lower, upper - Threshold"}};
  for (const kase& k : cases) {
    SCOPED_TRACE(k.statements);
    run_result r = run(mcf_testing::read_example(k.member), k.statements);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto g = graphs(r);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(dyn(g[0], "_XLabel"), k.title);
    EXPECT_EQ(dyn(g[0], "_SXLabel"), k.title);
  }
}

// The options a graph template has no form for are named in one note of the
// statement; CENBIN's censored lifetimes are marked one by one instead.
TEST(ProbTemplateGraphs, OptionsWithoutATemplateFormAreNoted) {
  struct kase {
    const char* member;
    const char* statements;
    const char* note;  // empty: none
    int censor_marks;  // -1: not counted
  } cases[] = {
      {"fans.csv", "probplot hours*status(0) / cenbin nogrid pctlower=1 cfit=red lhref=2 href=5000;",
       "CENBIN, CFIT=, LHREF=", 58},
      {"fans.csv", "probplot hours*status(0) / noppos showmultiples lifelower=100 lifeupper=50000 cvref=red;",
       "NOPPOS, SHOWMULTIPLES, LIFELOWER=, LIFEUPPER=, CVREF=", 58},
      // The points stay (NOPPOS is named), and so do the censored marks.
      {"fans.csv", "probplot hours*status(0) / noppos cenbin;", "CENBIN, NOPPOS", 58},
      {"fans.csv", "probplot hours*status(0) / noppos nocenplot;", "NOPPOS", 0},
      {"fans.csv", "probplot hours*status(0) / nogrid pctlower=1 pctupper=50;", "", -1},
      // OVERLAY turns CENBIN off with a message of its own.
      {"motor_insulation.csv", "probplot time*status(0) = temp / overlay cenbin;", "", 23},
      {"motor_insulation.csv", "rplot time*status(0) = temp / relation=arr plotfit 50 sref=180 lsref=2 showmultiples;",
       "SHOWMULTIPLES, LSREF=", -1},
      {"valve_seats.csv", "unitid id;\n  mcfplot time*status(0) / cenbin vupper=3 plotcolor=red nogrid;",
       "CENBIN, VUPPER=, PLOTCOLOR=", 41},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(k.statements);
    run_result r = run(mcf_testing::read_example(k.member), k.statements);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> notes;
    for (const std::string& m : r.messages())
      if (m.rfind("9800 ", 0) == 0) notes.push_back(m);
    if (*k.note == 0) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], std::string("9800 The template graph does not follow ") + k.note +
                              " of the statement; device graphics do.");
    }
    if (k.censor_marks >= 0) {
      const auto ph = r.tables("Phantom").at(0);
      int marks = 0;
      // Without censored marks the phantom has no column for them.
      if (std::find(ph.columns.begin(), ph.columns.end(), "Censor") != ph.columns.end())
        for (size_t i = 0; i < ph.size(); ++i) marks += !std::isnan(ph.num(i, "Censor"));
      EXPECT_EQ(marks, k.censor_marks);
    }
  }
  // Once for the statement, not again in each BY group.
  run_result by = run(mcf_testing::read_example("motor_insulation.csv"), "by temp;\n  probplot time*status(0) / cfit=red;");
  ASSERT_EQ(by.exit_code, 0) << by.err;
  int notes = 0;
  for (const std::string& m : by.messages()) notes += m.rfind("9800 ", 0) == 0;
  EXPECT_EQ(notes, 1);
}

}  // namespace
