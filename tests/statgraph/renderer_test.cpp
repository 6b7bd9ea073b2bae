// The host's graph templates and the renderer, on small phantom tables with
// the fixed-width metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "host/graphics/metrics.h"
#include "host/graphs/graph_template.h"
#include "host/graphs/renderer.h"
#include "host/output/document.h"

namespace {

using namespace host;
using output::column;
using output::table_item;

// NaN marks an empty cell, so one phantom row can fill the columns of one plot element and leave
// the others blank. It compares unequal even to itself, so an empty cell can't be found with ==.
const double kMissing = std::numeric_limits<double>::quiet_NaN();

column col(const char* name, output::column_type type = output::column_type::f64) {
  column c;
  c.name = name;
  c.type = type;
  return c;
}

// Two groups of a two-point step curve with a censored end and one reference line.
table_item step_phantom(std::initializer_list<const char*> groups = {"a", "b"}) {
  table_item t;
  t.name = "Phantom";
  for (const char* n : {"Xvalue", "Yvalue", "Yupper", "Ylower", "Censor", "Xvalue2", "Yvalue2", "Yupper2", "Ylower2",
                        "XRef", "YRef"})
    t.columns.push_back(col(n));
  t.columns.push_back(col("Group", output::column_type::chars));
  // The eleven numbers must come in the order the columns were added above, with the group last.
  // Nothing checks the count, so a value left out would shift the later ones into the wrong
  // columns.
  auto row = [&](std::initializer_list<double> v, const char* g) {
    output::row r;
    for (double d : v) r.emplace_back(d);
    r.emplace_back(std::string(g));
    t.rows.push_back(r);
  };
  const double M = kMissing;
  for (const char* g : groups) {
    // Each group starts at the origin in the second set of columns only. The first set begins at
    // the first event, at 2.
    row({M, M, M, M, M, 0, 0, 0, 0, M, M}, g);
    row({2, 0.5, 0.9, 0.1, M, 2, 0.5, 0.9, 0.1, M, M}, g);
    row({4, 1.0, 1.6, 0.4, M, 4, 1.0, 1.6, 0.4, M, M}, g);
    // The censored end lies at 6, beyond the last event at 4, and fills nothing but Censor.
    row({M, M, M, M, 6, M, M, M, M, M, M}, g);
    // This carries the level 1.0 and its limits on to 6, so the last step has a length.
    row({M, M, 1.6, 0.4, M, 6, 1.0, 1.6, 0.4, M, M}, g);
    // The reference line stands at 3 on the horizontal axis. YRef stays empty throughout.
    row({M, M, M, M, M, M, M, M, M, 3, M}, g);
  }
  return t;
}

size_t count(const graphics::scene& s, graphics::op_kind k) {
  size_t n = 0;
  for (const auto& o : s.ops) n += o.kind == k;
  return n;
}

// The whole string must match: looking for "4" does not find "4.5", and "a" is not found inside
// "Group = a".
bool has_text(const graphics::scene& s, const std::string& text) {
  for (const auto& o : s.ops)
    if (o.kind == graphics::op_kind::text && o.text.text == text) return true;
  return false;
}

// The metrics switch is set through a free function rather than held by the fixture, so each test
// turns it off again for whatever runs next in the same program.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override { graphics::use_fixed_width_metrics(true); }
  void TearDown() override { graphics::use_fixed_width_metrics(false); }
};

TEST_F(Renderer, EveryMcfTemplateIsBuiltInAndFoundWithoutRegardToCase) {
  for (const char* n : {"MCFNoClass0", "MCFNoClass1", "MCFNoClass2", "MCFOverlay", "MCFOneClassPanelNone",
                        "MCFOneClassPanelStep", "MCFOneClassPanelJoin", "MCFTwoClassPanelNone",
                        "MCFTwoClassPanelStep", "MCFTwoClassPanelJoin"}) {
    SCOPED_TRACE(n);
    // The prefix is in lower case here and in mixed case in the other tests, which is what tries
    // the lookup's indifference to case.
    const graphs::graph_template* t = graphs::find_graph_template(std::string("jx.durvomatics.graphics.") + n);
    ASSERT_NE(t, nullptr);
    // A template may hold its drawing in either member, so it counts as empty only when both are.
    EXPECT_FALSE(t->layers.empty() && t->layer_sets.empty());
  }
  graphs::graph_template bad;
  // The parser returns its error as text, with an empty string for success, so an unknown layer
  // kind has to give some message.
  EXPECT_NE(graphs::parse_graph_template(R"({"name": "x", "layers": [{"kind": "pie"}]})", bad), "");
}

TEST_F(Renderer, SingleStepGraphDrawsCurveMarksReferenceAndInset) {
  table_item t = step_phantom({"a"});
  graphs::graph_request r;
  r.name = "MCFPlot";
  r.label = "MCF Plot";
  r.template_name = "JX.Durvomatics.Graphics.MCFNoClass1";
  // The order of these pairs matters: the second half of the test changes _Join and _NoConf by
  // position, as entries 4 and 5. A pair inserted before them would make it change other settings.
  r.dyn = {{"_XLabel", "Age"}, {"_YLabel", "MCF"}, {"_XType", "linear"}, {"_YType", "linear"}, {"_Join", "0"},
           {"_NoConf", "0"}, {"_Grid", "AUTO_ON"}, {"_INrow", "1"}, {"_ILabel1", "Units"}, {"_IValue1", "41"},
           {"_IFrame", "1"}, {"_AutoAlign", "topleft topright"}};
  r.sources = {&t};
  graphics::scene s;
  std::string error;
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "MCF Plot"));
  EXPECT_TRUE(has_text(s, "Age"));
  EXPECT_TRUE(has_text(s, "Units"));
  EXPECT_TRUE(has_text(s, "41"));
  EXPECT_GE(count(s, graphics::op_kind::markers), 1u);
  // The curve has three steps, each limit three.
  size_t solid = 0, dashed = 0;
  // A step is a path of two points at the same height. Line type and width then tell the curve,
  // solid and wider than 1, from its dashed limits.
  for (const auto& o : s.ops)
    if (o.kind == graphics::op_kind::path && o.points.size() == 2 && o.points[0].y == o.points[1].y) {
      if (o.line.line_type == 1 && o.line.width > 1) ++solid;
      if (o.line.line_type == 2) ++dashed;
    }
  // The steps are 0 from 0 to 2, 0.5 from 2 to 4 and 1.0 from 4 to 6. Two limits over the same
  // three stretches give the six dashed lines.
  EXPECT_EQ(solid, 3u);
  EXPECT_EQ(dashed, 6u);

  // With _NoConf the limits go; with _Join the risers come.
  r.dyn[5].second = "1";
  r.dyn[4].second = "1";
  // The same scene is used again, so the count of no dashed lines also relies on the render
  // replacing the earlier operations rather than adding to them.
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  dashed = 0;
  size_t risers = 0;
  for (const auto& o : s.ops)
    if (o.kind == graphics::op_kind::path && o.points.size() == 2) {
      dashed += o.line.line_type == 2;
      risers += o.line.width > 1 && o.points[0].x == o.points[1].x;
    }
  EXPECT_EQ(dashed, 0u);
  // The risers stand at 2, from 0 to 0.5, and at 4, from 0.5 to 1.0. At 6 the level is still 1.0.
  EXPECT_EQ(risers, 2u);  // none where the level stays
}

TEST_F(Renderer, InsetKeepsClearOfTheLimits) {
  // The curve stays low; only its upper limits fill the top left corner.
  table_item t;
  t.name = "Phantom";
  for (const char* n : {"Xvalue", "Yvalue", "Yupper", "Ylower"}) t.columns.push_back(col(n));
  // Upper limits near 2 over x from 1 to 2 take the top left, while those at 0.3 over 9 to 10
  // leave the top right free. The curve itself never passes 0.2, so a placement that looked at it
  // alone would accept the top left.
  for (auto v : {std::array<double, 4>{1, 0.1, 2.0, 0}, {1.5, 0.12, 1.95, 0}, {2, 0.15, 1.9, 0}, {9, 0.2, 0.3, 0.1},
                 {10, 0.2, 0.3, 0.1}}) {
    output::row r;
    for (double d : v) r.emplace_back(d);
    t.rows.push_back(r);
  }
  graphs::graph_request r;
  r.name = "MCFPlot";
  r.template_name = "JX.Durvomatics.Graphics.MCFNoClass0";
  r.dyn = {{"_NoConf", "0"}, {"_INrow", "1"}, {"_ILabel1", "Units"}, {"_IValue1", "41"}, {"_IFrame", "1"},
           {"_AutoAlign", "topleft topright"}};
  r.sources = {&t};
  graphics::scene s;
  std::string error;
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  // The -1 stays if the inset's label was never drawn, and the check after the loop then fails
  // instead of comparing a meaningless position.
  double x = -1, right = 0;
  for (const auto& o : s.ops) {
    if (o.kind == graphics::op_kind::text && o.text.text == "Units") x = o.text.x;
    // The rightmost point of any operation serves as the measure of the graph's width.
    for (const auto& q : o.points) right = std::max(right, q.x);
  }
  ASSERT_GE(x, 0);
  EXPECT_GT(x, right / 2);  // top right, not over the limits
}

TEST_F(Renderer, LogAxesAndFixedBounds) {
  table_item t = step_phantom();
  graphs::graph_request r;
  r.name = "MCFPlot";
  r.template_name = "JX.Durvomatics.Graphics.MCFNoClass0";
  r.dyn = {{"_XType", "log"}, {"_YType", "log"}};
  r.sources = {&t};
  graphics::scene s;
  std::string error;
  // The phantom has zeros in its second set of columns, which have no logarithm; the render must
  // succeed all the same.
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "1"));
  EXPECT_TRUE(has_text(s, "10"));
  // A given vertical bound holds; a missing one autoscales.
  r.dyn = {{"_VMin", "0"}, {"_VMax", "4"}, {"_HMax", "."}};
  // The settings are replaced as a whole, so the log axis types are gone from this second render.
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "4"));
  EXPECT_FALSE(has_text(s, "4.5"));
}

TEST_F(Renderer, PanelsPageByPageWithHeadingsAndInsetValues) {
  table_item t = step_phantom();
  table_item in;
  in.name = "InsetPhantom";
  in.columns.push_back(col("Var0", output::column_type::chars));
  // One inset row for each group, in group order: "7" goes with a and "9" with b.
  in.rows = {{std::string("7")}, {std::string("9")}};
  graphs::graph_request r;
  r.name = "MCFPlotPanel";
  r.template_name = "JX.Durvomatics.Graphics.MCFOneClassPanelStep";
  // With a grid of one row and one column a page holds a single panel, so _PanelN of 2 must show b
  // and its inset value, and nothing of a.
  r.dyn = {{"_NRow", "1"}, {"_NCol", "1"}, {"_PanelN", "2"}, {"_INrow", "1"}, {"_ILabel1", "Units"}};
  r.sources = {&t, &in};
  graphics::scene s;
  std::string error;
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "Group = b"));
  EXPECT_FALSE(has_text(s, "Group = a"));
  EXPECT_TRUE(has_text(s, "9"));
  EXPECT_FALSE(has_text(s, "7"));
}

TEST_F(Renderer, OverlayLegendNamesTheGroupVariable) {
  table_item t = step_phantom();
  // Group is still the last column here. The label has to be set before OverlayGroup is added, or
  // it would land on that one.
  t.columns.back().label = "batch";
  t.columns.push_back(col("OverlayGroup", output::column_type::chars));
  output::table_rows widened;
  for (output::row row : t.rows) {
    // There are now 13 columns, so this index is 11, the Group cell at the end of the 12-cell row.
    // Its value is repeated as OverlayGroup.
    row.push_back(row[t.columns.size() - 2]);
    widened.push_back(row);
  }
  t.rows = std::move(widened);
  graphs::graph_request r;
  r.name = "MCFPlot";
  r.label = "MCF Plot";
  r.template_name = "JX.Durvomatics.Graphics.MCFOverlay";
  r.dyn = {{"_IType", "1"}, {"_Join", "0"}, {"_NoConf", "0"}};
  r.sources = {&t};
  graphics::scene s;
  std::string error;
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "a"));
  EXPECT_TRUE(has_text(s, "b"));
  // The legend shows the column's label, not its name, Group.
  EXPECT_TRUE(has_text(s, "batch"));
}

TEST_F(Renderer, UnknownTemplateOrNoDataIsRefused) {
  graphs::graph_request r;
  r.template_name = "JX.Durvomatics.Graphics.NoSuchGraph";
  graphics::scene s;
  std::string error;
  EXPECT_FALSE(graphs::render_template_graph(r, 6.4, 4.8, s, error));
  EXPECT_NE(error, "");
  r.template_name = "JX.Durvomatics.Graphics.MCFNoClass0";
  // The template exists this time, but the request has no sources. Only the result is checked,
  // since the error text still holds the first refusal's message.
  EXPECT_FALSE(graphs::render_template_graph(r, 6.4, 4.8, s, error));
}

// A relation plot of percentile lines alone: the merged phantom has no data-point group
// column, and the percentile groups still name the legend entries.
TEST_F(Renderer, PercentileLinesWithoutDataPointsHaveTheirLegend) {
  table_item t;
  t.name = "PhantomPcntl";
  t.columns = {col("XPcntl"), col("YPcntl"), col("PcntlGroup", output::column_type::chars)};
  for (const char* g : {"tenth", "median"})
    for (double x : {1.0, 2.0, 3.0}) {
      output::row r;
      r.emplace_back(x);
      // The first letter picks the slope: "tenth" runs 10, 20, 30 and "median" 20, 40, 60. All are
      // above zero, as the log vertical axis needs.
      r.emplace_back(x * (g[0] == 't' ? 10 : 20));
      r.emplace_back(std::string(g));
      t.rows.push_back(r);
    }
  graphs::graph_request r;
  r.name = "PercentilePlot";
  r.label = "Relation Plot with Percentile Lines";
  r.template_name = "JX.Durvomatics.Graphics.RegPercentiles1";
  r.dyn = {{"_XType", "linear"}, {"_YType", "log"}, {"_XLabel", "temp"}, {"_YLabel", "time"}, {"_Grid", "ON"}};
  r.sources = {&t};
  graphics::scene s;
  std::string error;
  ASSERT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, s, error)) << error;
  EXPECT_TRUE(has_text(s, "tenth"));
  EXPECT_TRUE(has_text(s, "median"));
}

}  // namespace
