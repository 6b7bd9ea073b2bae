// The probability graph templates in the renderer: the probability axis from
// the ticks the graph gives, the turned axes, and the faded or dropped layers.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <tuple>

#include "host/graphics/metrics.h"
#include "host/graphs/graph_template.h"
#include "host/graphs/renderer.h"
#include "host/output/document.h"

namespace {

using namespace host;
const double M = std::numeric_limits<double>::quiet_NaN();

// Two points, a fitted line through three rows and one censored mark.
output::table_item phantom() {
  output::table_item t;
  t.name = "Phantom";
  for (const char* n : {"XPPlot", "YPPlot", "Yupper", "Ylower", "Xvalue2", "Yvalue2", "Ylower2", "Yupper2", "Xlower2",
                        "Xupper2", "Censor"}) {
    output::column c;
    c.name = n;
    c.type = output::column_type::f64;
    t.columns.push_back(c);
  }
  auto row = [&](std::initializer_list<double> v) {
    output::row r;
    for (double d : v) r.emplace_back(d);
    t.rows.push_back(r);
  };
  row({20, -2, -1.5, -2.5, M, M, M, M, M, M, M});
  row({200, 0, 0.4, -0.4, M, M, M, M, M, M, M});
  row({M, M, M, M, M, M, M, M, M, M, 500});
  row({M, M, M, M, 10, -3, -3.5, -2.5, 5, 20, M});
  row({M, M, M, M, 100, -1, -1.3, -0.7, 60, 160, M});
  row({M, M, M, M, 1000, 1, 0.7, 1.4, 700, 1400, M});
  return t;
}

graphs::graph_request request(const char* templ, output::table_item& t) {
  graphs::graph_request r;
  r.name = "ProbabilityPlot";
  r.label = "Weibull Probability Plot";
  r.template_name = templ;
  r.dyn = {{"_Ticks", "-4.60015     -2.25037     0.326634"},
           {"_TickLabels", "'1           ' '10          ' '75          '"},
           {"_VMin", "-3.5"}, {"_VMax", "1.5"}, {"_XType", "log"}, {"_YType", "linear"},
           {"_XLabel", "Hours"}, {"_YLabel", "Percent"}, {"_TransConf", "0.8"}, {"_TransFit", "0"}, {"_Grid", "OFF"}};
  r.sources = {&t};
  return r;
}

struct drawn {
  graphics::scene s;
  bool text(const std::string& v) const {
    for (const auto& o : s.ops)
      if (o.kind == graphics::op_kind::text && o.text.text == v) return true;
    return false;
  }
  // Paths of more than two points: the fitted and confidence curves.
  std::vector<const graphics::op*> curves() const {
    std::vector<const graphics::op*> out;
    for (const auto& o : s.ops)
      if (o.kind == graphics::op_kind::path && o.points.size() == 3) out.push_back(&o);
    return out;
  }
};

drawn render(const graphs::graph_request& r) {
  drawn d;
  std::string error;
  EXPECT_TRUE(graphs::render_template_graph(r, 6.4, 4.8, d.s, error)) << error;
  return d;
}

class ProbRenderer : public ::testing::Test {
 protected:
  void SetUp() override { graphics::use_fixed_width_metrics(true); }
  void TearDown() override { graphics::use_fixed_width_metrics(false); }
};

TEST_F(ProbRenderer, FourteenTemplatesAreBuiltIn) {
  int n = 0;
  for (const char* part : {"", "FM", "OneClass", "TwoClass"})
    for (const char* lim : {"", "PerLim"})
      for (const char* rot : {"", "Rotate"}) {
        if (std::string(part) == "FM" && std::string(lim) == "PerLim") continue;
        const std::string name = std::string("jx.durvomatics.graphics.probabilityplot") + part + lim + rot;
        SCOPED_TRACE(name);
        EXPECT_NE(graphs::find_graph_template(name), nullptr);
        ++n;
      }
  EXPECT_EQ(n, 14);
}

TEST_F(ProbRenderer, ProbabilityTicksAreTheGivenOnesInsideTheRange) {
  output::table_item t = phantom();
  drawn d = render(request("JX.Durvomatics.Graphics.ProbabilityPlot", t));
  // _VMin lies between 1% and 10%: the axis reaches down to the tick at 1%
  // and labels its end; 10% and 75% are labelled, no number of the scale is.
  EXPECT_TRUE(d.text("1"));
  EXPECT_TRUE(d.text("10"));
  EXPECT_TRUE(d.text("75"));
  EXPECT_FALSE(d.text("-2"));
  EXPECT_TRUE(d.text("Percent"));
  // The fitted line and the two vertical confidence curves, the latter paler.
  auto c = d.curves();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_GT(c[0]->line.color.r + c[0]->line.color.g + c[0]->line.color.b,
            c[2]->line.color.r + c[2]->line.color.g + c[2]->line.color.b);
}

TEST_F(ProbRenderer, FadedOutLayersAreLeftOut) {
  output::table_item t = phantom();
  graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
  for (auto& [k, v] : r.dyn)
    if (k == "_TransConf") v = "1";
  EXPECT_EQ(render(r).curves().size(), 1u);
  for (auto& [k, v] : r.dyn)
    if (k == "_TransFit") v = "1";
  EXPECT_EQ(render(r).curves().size(), 0u);
}

TEST_F(ProbRenderer, RotatedGraphPutsLifetimesUpright) {
  output::table_item t = phantom();
  drawn flat = render(request("JX.Durvomatics.Graphics.ProbabilityPlotPerLim", t));
  drawn up = render(request("JX.Durvomatics.Graphics.ProbabilityPlotPerLimRotate", t));
  auto a = flat.curves(), b = up.curves();
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  // The fitted line rises to the right on both; turned, its lifetimes run up.
  const auto& f = a.back()->points;
  const auto& g = b.back()->points;
  EXPECT_GT(f[2].x - f[0].x, 0);
  EXPECT_GT(g[2].y - g[0].y, 0);
  EXPECT_GT(g[2].x - g[0].x, 0);
  // The censored mark: a short level line beside the plot, not above it.
  const graphics::op* mark = nullptr;
  for (const auto& o : up.s.ops)
    if (o.kind == graphics::op_kind::path && o.points.size() == 2 && o.points[0].y == o.points[1].y &&
        std::fabs(o.points[1].x - o.points[0].x - 1.8) < 1e-9)
      mark = &o;
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(up.text("10"));
  // The upright axis is the lifetime's own, not bounded by the probability's _VMin/_VMax.
  EXPECT_TRUE(up.text("1000"));
  EXPECT_TRUE(flat.text("1000"));
}

TEST_F(ProbRenderer, CrowdedLabelsAndMarkRowsAreLeftOut) {
  output::table_item t = phantom();
  // A censored mark's row repeats the last point's values: no second marker.
  t.rows.set(2, 0, 200.0);
  t.rows.set(2, 1, 0.0);
  graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
  r.dyn[0].second = "-3 -2.999 0";
  r.dyn[1].second = "'a' 'b' 'c'";
  drawn d = render(r);
  EXPECT_TRUE(d.text("a"));
  EXPECT_FALSE(d.text("b"));
  EXPECT_TRUE(d.text("c"));
  size_t markers = 0;
  for (const auto& o : d.s.ops)
    if (o.kind == graphics::op_kind::markers) markers += o.markers.points.size();
  EXPECT_EQ(markers, 2u);
}

TEST_F(ProbRenderer, IntervalCapsAndMinorLogGridFollowTheirVariables) {
  struct kase {
    const char *np, *grid, *mlgrid;
    size_t caps, minor;
  } cases[] = {
      // Two points, a cap at each limit; a log axis of two decades, eight minor lines in each.
      {"0", "AUTO_ON", "ON", 0, 16}, {"2", "AUTO_ON", "OFF", 4, 0}, {"1", "OFF", "ON", 4, 0}};
  for (const kase& c : cases) {
    SCOPED_TRACE(c.np + std::string(" ") + c.grid + " " + c.mlgrid);
    output::table_item t = phantom();
    graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
    r.dyn.push_back({"_NPInterval", c.np});
    r.dyn.push_back({"_MLGrid", c.mlgrid});
    for (auto& [k, v] : r.dyn)
      if (k == "_Grid") v = c.grid;
    drawn d = render(r);
    size_t caps = 0, minor = 0;
    for (const auto& o : d.s.ops) {
      if (o.kind != graphics::op_kind::path || o.points.size() != 2) continue;
      const auto &a = o.points[0], &b = o.points[1];
      if (a.y == b.y && std::fabs(b.x - a.x - 1.4) < 1e-9) ++caps;
      if (a.x == b.x && o.line.width == 0.4) ++minor;
    }
    EXPECT_EQ(caps, c.caps);
    EXPECT_EQ(minor, c.minor);
  }
}

// The relation graph's phantoms: data points of two censoring classes, two
// curves of the 50th percentile, and the probability plot's rows.
struct relation_phantoms {
  output::table_item data, pcntl, prob;
  relation_phantoms() {
    auto cols = [](output::table_item& t, std::initializer_list<const char*> f64, std::initializer_list<const char*> text) {
      for (const char* n : f64) t.columns.push_back(output::column{n, n, output::column_type::f64, 8, {}, {}});
      for (const char* n : text) t.columns.push_back(output::column{n, n, output::column_type::chars, 20, {}, {}});
    };
    data.name = "PhantomData";
    cols(data, {"XData", "YData"}, {"DataGroup"});
    for (auto [x, y, g] : {std::tuple{150.0, 8000.0, "Right Censored"}, {170.0, 2000.0, "Uncensored"},
                           {190.0, 900.0, "Uncensored"}})
      data.rows.push_back({x, y, std::string(g)});
    pcntl.name = "PhantomPcntl";
    cols(pcntl, {"XPcntl", "YPcntl"}, {"PcntlGroup", "CurveLabel"});
    for (auto [label, k] : {std::pair{"40", 1.0}, {"60", 0.8}})
      for (double x : {150.0, 170.0, 190.0}) pcntl.rows.push_back({x, k * 20000 / (x - 140), std::string("50"), std::string(label)});
    prob.name = "Phantom";
    cols(prob, {"XPPlot", "YPPlot", "Xvalue2", "Yvalue2", "Ylower2", "Yupper2", "Censor", "XRef", "YRef"}, {"OverlayGroup"});
    for (auto [x, y] : {std::pair{900.0, -1.0}, {2000.0, 0.5}}) prob.rows.push_back({x, y, M, M, M, M, M, M, M, std::string("170")});
    for (auto [x, y] : {std::pair{500.0, -2.0}, {5000.0, 1.0}}) prob.rows.push_back({M, M, x, y, M, M, M, M, M, std::string("170")});
  }
  graphs::graph_request request(const char* templ, bool with_probability) {
    graphs::graph_request r;
    r.name = "RelationPlot";
    r.label = "Relation Plot with Probability Plot";
    r.template_name = templ;
    r.dyn = {{"_XType", "linear"}, {"_YType", "log"}, {"_RName", "volt"}, {"_PPXType", "log"},
             {"_PPTicks", "-2 0 1"}, {"_PPTickLabels", "'a' 'b' 'c'"}, {"_TransConf", "0.8"}, {"_TransFit", "0"},
             {"_Grid", "OFF"}, {"_VMin", "-2.5"}, {"_VMax", "1.5"}};
    r.sources = {&data, &pcntl};
    if (with_probability) r.sources.push_back(&prob);
    return r;
  }
};

TEST_F(ProbRenderer, RelationGraphLegendAndCurveLabels) {
  relation_phantoms f;
  drawn d = render(f.request("JX.Durvomatics.Graphics.RegPercentiles2", false));
  // Point classes get a marker sample and no line, the percentile a line and no marker.
  size_t markers = 0;
  for (const auto& o : d.s.ops)
    if (o.kind == graphics::op_kind::markers) markers += o.markers.points.size();
  EXPECT_EQ(markers, 3u + 2u);
  EXPECT_TRUE(d.text("50%"));
  EXPECT_FALSE(d.text("50"));
  // Each covariate value is a line of its own, named at its end.
  size_t three_point_lines = 0;
  for (const auto& o : d.s.ops)
    if (o.kind == graphics::op_kind::path && o.points.size() == 3) ++three_point_lines;
  EXPECT_EQ(three_point_lines, 2u);
  EXPECT_TRUE(d.text("volt = 40"));
  EXPECT_TRUE(d.text("volt = 60"));
}

TEST_F(ProbRenderer, ProbabilityPlotBesideTheRelationPlot) {
  relation_phantoms f;
  drawn alone = render(f.request("JX.Durvomatics.Graphics.RegPercentiles3", false));
  // A point of the probability plot alone on the top end of the lifetime scale.
  f.prob.rows.push_back({10000.0, 1.2, M, M, M, M, M, M, M, std::string("170")});
  drawn both = render(f.request("JX.Durvomatics.Graphics.RegPercentiles3", true));
  auto count = [](const drawn& d, const std::string& text) {
    return std::count_if(d.s.ops.begin(), d.s.ops.end(),
                         [&](const graphics::op& o) { return o.kind == graphics::op_kind::text && o.text.text == text; });
  };
  // Without the probability rows the relation plot has the page to itself.
  EXPECT_FALSE(alone.text("b"));
  EXPECT_EQ(count(both, "Relation Plot with Probability Plot"), 1);
  // The probability plot on the left with its own percent axis, the relation plot on the right.
  const graphics::op* percent = nullptr;
  for (const auto& o : both.s.ops)
    if (o.kind == graphics::op_kind::text && o.text.text == "b") percent = &o;
  ASSERT_NE(percent, nullptr);
  EXPECT_LT(percent->text.x, 50);
  for (const auto& o : both.s.ops)
    if (o.kind == graphics::op_kind::text && o.text.text == "volt = 40") {
      EXPECT_GT(o.text.x, 50);
    }
  // One lifetime scale: every lifetime tick label on the one side stands at the same height on the other.
  std::map<std::string, std::vector<double>> ticks;
  for (const auto& o : both.s.ops)
    if (o.kind == graphics::op_kind::text && (o.text.text == "1000" || o.text.text == "10000"))
      ticks[o.text.text].push_back(o.text.y);
  ASSERT_EQ(ticks["1000"].size(), 2u);
  ASSERT_EQ(ticks["10000"].size(), 2u);
  EXPECT_NEAR(ticks["1000"][0], ticks["1000"][1], 1e-9);
  EXPECT_NEAR(ticks["10000"][0], ticks["10000"][1], 1e-9);
  // Both graphs stand off it alike: the scale goes on above the point, which the frame does not cut.
  double top = 0, highest = 0;
  for (const auto& o : both.s.ops) {
    if (o.kind == graphics::op_kind::path && o.closed && !o.filled && o.line.width > 0 && o.points.size() == 4)
      top = std::max(top, o.points[2].y);
    if (o.kind == graphics::op_kind::markers)
      for (const auto& q : o.markers.points) highest = std::max(highest, q.y);
  }
  EXPECT_LT(highest, top - 0.5);
}

output::column make_column(const char* name, const char* label, output::column_type type, int32_t length = 8) {
  output::column c;
  c.name = name;
  c.label = label;
  c.type = type;
  c.length = length;
  return c;
}

// The lowest point at _VMin exactly, and that at a tick (10%, its position
// given to six digits): the axis goes on to the next tick, so the point is
// drawn whole inside the frame and the end of the axis is labelled.
TEST_F(ProbRenderer, ProbabilityAxisEndsAtTheTickBeyondTheData) {
  output::table_item t = phantom();
  const double ten = std::log(-std::log(0.9));
  t.rows.set(0, 1, ten);
  graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
  for (auto& [k, v] : r.dyn) {
    if (k == "_VMin") v = fmt::format("{:.17g}", ten);
    if (k == "_VMax") v = "0";
  }
  drawn d = render(r);
  EXPECT_TRUE(d.text("1"));
  EXPECT_TRUE(d.text("10"));
  EXPECT_TRUE(d.text("75"));
  double bottom = 1e9, lowest = 1e9;
  for (const auto& o : d.s.ops) {
    if (o.kind == graphics::op_kind::path && o.closed && !o.filled && o.points.size() == 4)
      bottom = std::min(bottom, std::min(o.points[0].y, o.points[2].y));
    if (o.kind == graphics::op_kind::markers)
      for (const auto& q : o.markers.points) lowest = std::min(lowest, q.y);
  }
  EXPECT_GT(lowest, bottom + 1.4);
}

// A two-way design of 2 x 3 cells on pages of 2 x 2 panels, each cell's points
// from 10 to 1000 hours on a log axis.
struct two_way {
  output::table_item t;
  two_way() {
    t.name = "Phantom";
    for (const char* n : {"XPPlot", "YPPlot"}) t.columns.push_back(make_column(n, n, output::column_type::f64));
    t.columns.push_back(make_column("Group1", "row", output::column_type::chars, 10));
    t.columns.push_back(make_column("Group2", "col", output::column_type::chars, 10));
    for (const char* a : {"a", "b"})
      for (const char* b : {"x", "y", "z"})
        // Inside the decades, so that the axis ends on their ticks (10 and 1000).
        for (auto [x, y] : {std::pair{20.0, -1.0}, {500.0, 0.0}}) t.rows.push_back({x, y, std::string(a), std::string(b)});
  }
  drawn page(int n) {
    graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlotTwoClass", t);
    r.name = "ProbabilityPlotPanel";
    r.dyn.push_back({"_NRow", "2"});
    r.dyn.push_back({"_NCol", "2"});
    r.dyn.push_back({"_PanelN", std::to_string(n)});
    r.dyn[1].second = "'p1' 'p10' 'p75'";  // percent labels apart from the hours
    return render(r);
  }
};

size_t count_text(const drawn& d, const std::string& text) {
  return std::count_if(d.s.ops.begin(), d.s.ops.end(),
                       [&](const graphics::op& o) { return o.kind == graphics::op_kind::text && o.text.text == text; });
}

TEST_F(ProbRenderer, TwoWayCellsFillThePagesInTheDevicesOrder) {
  two_way f;
  // Page 1 is the device's first page: row levels a and b, column levels x and y.
  drawn p1 = f.page(1), p2 = f.page(2);
  for (const char* h : {"row = a, col = x", "row = a, col = y", "row = b, col = x", "row = b, col = y"})
    EXPECT_TRUE(p1.text(h)) << h;
  EXPECT_FALSE(p1.text("row = a, col = z"));
  EXPECT_TRUE(p2.text("row = a, col = z"));
  EXPECT_TRUE(p2.text("row = b, col = z"));
}

TEST_F(ProbRenderer, SideBySidePanelsDropTheLabelThatRunsIntoTheNext) {
  two_way f;
  drawn p1 = f.page(1);
  // The bottom row's two panels: the left one leaves out its "1000", which
  // would run into the right one's "10".
  EXPECT_EQ(count_text(p1, "10"), 2u);
  EXPECT_EQ(count_text(p1, "100"), 2u);
  EXPECT_EQ(count_text(p1, "1000"), 1u);
}

TEST_F(ProbRenderer, OverlayNamesItsByGroupAndItsGroupVariable) {
  output::table_item t = phantom();
  t.columns.push_back(make_column("Group", "temp", output::column_type::chars, 10));
  t.columns.push_back(make_column("OverlayGroup", "OverlayGroup", output::column_type::chars, 256));
  output::table_rows widened;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const std::string g = i % 2 == 0 ? "150" : "170";
    output::row r = t.rows[i];
    r.emplace_back(g);
    r.emplace_back(g);
    widened.push_back(r);
  }
  t.rows = std::move(widened);
  graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
  r.by_line = "site=north";
  drawn d = render(r);
  EXPECT_TRUE(d.text("site=north"));
  EXPECT_TRUE(d.text("temp"));
  EXPECT_TRUE(d.text("150"));
}

// The panel insets come from the inset table: each cell shows the lines it
// has values for, under their labels.
TEST_F(ProbRenderer, PanelInsetsShowTheirOwnCellsLines) {
  output::table_item t = phantom();
  t.columns.push_back(make_column("Group", "temp", output::column_type::chars, 10));
  output::table_rows widened;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    output::row r = t.rows[i];
    r.emplace_back(std::string(i < 3 ? "150" : "170"));
    widened.push_back(r);
  }
  t.rows = std::move(widened);
  output::table_item in;
  in.name = "InsetPhantom";
  for (auto [n, l] : {std::pair{"Var0", "Scale"}, {"Var1", "Uncensored"}})
    in.columns.push_back(make_column(n, l, output::column_type::chars, 24));
  in.rows = {{std::string(""), std::string("0")}, {std::string("5066.61"), std::string("9")}};
  graphs::graph_request r = request("JX.Durvomatics.Graphics.ProbabilityPlotOneClass", t);
  r.sources.push_back(&in);
  // The variables name the first group's lines only.
  r.dyn.insert(r.dyn.end(), {{"_NRow", "2"}, {"_NCol", "1"}, {"_PanelN", "1"}, {"_INrow", "1"},
                             {"_ILabel1", "Uncensored"}, {"_IValue1", "0"}});
  drawn d = render(r);
  EXPECT_EQ(count_text(d, "Scale"), 1u);
  EXPECT_TRUE(d.text("5066.61"));
  EXPECT_EQ(count_text(d, "Uncensored"), 2u);
  EXPECT_TRUE(d.text("9"));
}

// The relation plot of a regression: its lines run far beyond the data and
// are cut at the frame; the lifetime axis is the data's.
TEST_F(ProbRenderer, RelationLifetimeAxisIsScaledFromTheData) {
  relation_phantoms f;
  for (auto [x, y] : {std::pair{150.0, 1e6}, {190.0, 0.01}})
    f.pcntl.rows.push_back({x, y, std::string("90"), std::string("80")});
  drawn d = render(f.request("JX.Durvomatics.Graphics.RegPercentiles2", false));
  EXPECT_TRUE(d.text("100"));
  EXPECT_TRUE(d.text("10000"));
  for (const char* gone : {"1e+06", "1000000", "100000", "0.01", "0.1", "1"}) EXPECT_FALSE(d.text(gone)) << gone;
  // Without data the lines scale the axis.
  graphs::graph_request lines = f.request("JX.Durvomatics.Graphics.RegPercentiles2", false);
  lines.sources = {&f.pcntl};
  EXPECT_TRUE(render(lines).text("1e+06"));
}

TEST_F(ProbRenderer, RelationBoxPlotsOfTheLevels) {
  relation_phantoms f;
  output::table_item box;
  box.name = "PhantomBox";
  for (const char* n : {"XBox", "BoxLower", "BoxQ1", "BoxMedian", "BoxQ3", "BoxUpper", "BoxMean"})
    box.columns.push_back(make_column(n, n, output::column_type::f64));
  // A level of several failures, and one of a single failure: no box, no whiskers.
  box.rows = {{170.0, 1000.0, 2000.0, 3000.0, 4000.0, 6000.0, 3200.0}, {190.0, 900.0, 900.0, 900.0, 900.0, 900.0, 900.0}};
  graphs::graph_request r = f.request("JX.Durvomatics.Graphics.RegPercentiles2", false);
  r.sources = {&box, &f.pcntl};
  drawn d = render(r);
  size_t boxes = 0, level_lines = 0;
  for (const auto& o : d.s.ops) {
    if (o.kind != graphics::op_kind::path) continue;
    if (o.filled && o.fill.r == 0.85 && o.fill.b == 0.96) ++boxes;
    if (o.points.size() == 2 && o.points[0].y == o.points[1].y && o.line.width == 0.7 && o.line.color.r == 0) ++level_lines;
  }
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(level_lines, 2u + 2u);  // two caps and a median at 170, a median at 190
  size_t means = 0;
  for (const auto& o : d.s.ops)
    if (o.kind == graphics::op_kind::markers && o.markers.shape == graphics::marker_shape::plus) means += o.markers.points.size();
  EXPECT_EQ(means, 2u);
}

// Ten groups overlaid: past the palette's eight colours the symbol changes,
// so that every group's points (and its legend entry) look its own.
TEST_F(ProbRenderer, OverlayGroupsPastThePaletteKeepTheirOwnLook) {
  output::table_item t;
  t.name = "Phantom";
  for (const char* n : {"XPPlot", "YPPlot"}) t.columns.push_back(make_column(n, n, output::column_type::f64));
  t.columns.push_back(make_column("OverlayGroup", "OverlayGroup", output::column_type::chars, 256));
  for (int g = 0; g < 10; ++g) t.rows.push_back({20.0 + 50 * g, -2.0 + 0.3 * g, fmt::format("lot{}", g)});
  drawn d = render(request("JX.Durvomatics.Graphics.ProbabilityPlot", t));
  std::map<std::tuple<int, double, double, double>, int> looks;  // shape and colour -> points
  for (const auto& o : d.s.ops)
    if (o.kind == graphics::op_kind::markers && !o.markers.points.empty())
      looks[{int(o.markers.shape), o.markers.color.r, o.markers.color.g, o.markers.color.b}] +=
          int(o.markers.points.size());
  // One look a group, each drawn twice: the point and the legend entry's sample.
  EXPECT_EQ(looks.size(), 10u);
  for (const auto& [look, n] : looks) EXPECT_EQ(n, 2);
}

// The inset: where the fewest lines run and where the data points lie are not
// the same place. It never hides a point; where every place would, it is
// drawn without fill.
struct inset_case {
  output::table_item t = phantom();
  graphs::graph_request r;
  inset_case() {
    r = request("JX.Durvomatics.Graphics.ProbabilityPlot", t);
    r.dyn.insert(r.dyn.end(), {{"_INrow", "2"}, {"_ILabel1", "Scale"}, {"_IValue1", "26296.85"},
                               {"_ILabel2", "Shape"}, {"_IValue2", "1.06"}, {"_IFrame", "1"},
                               {"_AutoAlign", "topleft topright bottomright bottomleft right left top bottom"}});
  }
  void point(double x, double y) {
    output::row row(t.columns.size(), output::cell{M});
    row[0] = x, row[1] = y;
    t.rows.push_back(row);
  }
  // The inset's box and the points inside it (with the margin the placing keeps).
  std::pair<const graphics::op*, int> box(const drawn& d) const {
    const graphics::op* b = nullptr;
    for (const auto& o : d.s.ops)
      if (o.kind == graphics::op_kind::path && o.closed && o.points.size() == 4 && o.line.width == 0.6) b = &o;
    if (b == nullptr) return {nullptr, 0};
    int hidden = 0;
    for (const auto& o : d.s.ops)
      if (o.kind == graphics::op_kind::markers)
        for (const auto& q : o.markers.points)
          hidden += q.x > b->points[0].x && q.x < b->points[2].x && q.y > b->points[0].y && q.y < b->points[2].y;
    return {b, hidden};
  }
};

TEST_F(ProbRenderer, InsetNeverHidesADataPoint) {
  // No line reaches the top left corner, where a point lies.
  inset_case c;
  c.point(12, 1.3);
  const auto [b, hidden] = c.box(render(c.r));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(hidden, 0);
  EXPECT_TRUE(b->filled);

  // Points all over the plot area (1 % to 80 %): no place is free of them,
  // and they show through the box.
  inset_case full;
  for (double x = 10.5; x < 1000; x *= 1.25)
    for (double y = -4.55; y < 1.5; y += 0.2) full.point(x, y);
  const auto [fb, covered] = full.box(render(full.r));
  ASSERT_NE(fb, nullptr);
  EXPECT_GT(covered, 0);
  EXPECT_FALSE(fb->filled);
  EXPECT_TRUE(fb->stroked);
}

}  // namespace
