// The probability graph templates in the renderer: the probability axis from
// the ticks the graph gives, the turned axes, and the faded or dropped layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
