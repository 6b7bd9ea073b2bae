// The probability graph templates in the renderer: the probability axis from
// the ticks the graph gives, the turned axes, and the faded or dropped layers.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "host/graphics/metrics.h"
#include "host/graphs/graph_template.h"
#include "host/graphs/renderer.h"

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
  // 1% lies below _VMin; 10% and 75% are labelled, no number of the scale is.
  EXPECT_FALSE(d.text("1"));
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
  t.rows[2][0] = 200.0;
  t.rows[2][1] = 0.0;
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
}

}  // namespace
