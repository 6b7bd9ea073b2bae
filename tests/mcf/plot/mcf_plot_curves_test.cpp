// Curves, limits and end-of-observation marks of a device MCF panel, read
// from the display list.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mcf/mcf_plot_axes.h"
#include "plots/plot_fixture.h"

namespace {

using host::graphics::op;
using host::graphics::op_kind;

const double kEnd = std::numeric_limits<double>::quiet_NaN();

struct row {
  double time, value, mcf, se;
};

// Units A (events 1 and 3), B (event 2) and C, all ending at 5.
const std::vector<row> kThreeUnits = {
    {1, 1, 1.0 / 3, 0.2}, {2, 1, 2.0 / 3, 0.3}, {3, 1, 1, 0.4}, {5, kEnd, 1, 0.4}, {5, kEnd, 1, 0.4}, {5, kEnd, 1, 0.4},
};

struct curve_case : plot_test::plot_case {
  mcf_statement m{};
  mcf_plot p{};
  std::vector<mcf_estimate> records;
  plot_symbol_record curve{}, mark{};

  explicit curve_case(const std::vector<row>& rows, int32_t interpolation) {
    ctx.layout = LAYOUT_ALL_DATA;
    ctx.analysis_pool = host_pool_create(8192, 8192, 4);
    ctx.rows_per_block = 200;
    m.interpolation = interpolation;
    m.alpha = 0.05;
    m.limits = 1;
    m.censor_marks = 1;
    use_graphics(false);
    open_entry();
    statement();
    for (const row& r : rows) {
      mcf_estimate e{};
      e.time = r.time, e.value = std::isnan(r.value) ? host_missing_value() : r.value, e.mcf = r.mcf, e.se = r.se;
      records.push_back(e);
    }
    mcf_group& g = m.root;
    g.records = records.data();
    g.row_count = static_cast<int32_t>(records.size());
    g.unit_total = 3;
    g.end_time_max = 5;
    layout.plot_left = 20, layout.plot_bottom = 10, layout.plot_width = 60, layout.plot_height = 50;
    layout.horizontal_offset = layout.vertical_offset = layout.right_offset = 1;
    layout.vertical_axis_offset = 5;
    layout.horizontal_tick_length = 1;  // the width of a limit tick
    layout.vertical_tick_length = 3;
    p.mark_jitter = 0.5;
    p.mark_size = 2;
    for (plot_symbol_record* r : {&curve, &mark}) {
      r->marker_code = 1;
      r->line_type = 1;
      std::memcpy(r->marker_color, "BLACK   ", 8);
    }
    std::memcpy(curve.marker_name1, "PLUS    ", 8);
    std::memcpy(mark.marker_name1, "CIRCLE  ", 8);
    // Time 0..10 and MCF 0..2 over the plot area.
    axes(0, 10, 0, 2);
  }
  ~curve_case() { host_pool_free(ctx.analysis_pool); }
  void axes(double h0, double h1, double v0, double v1) {
    p.h.axis_min = h0, p.h.axis_max = h1, p.v.axis_min = v0, p.v.axis_max = v1;
    layout.horizontal_mapping_scale = layout.plot_width / (h1 - h0);
    layout.horizontal_mapping_origin = layout.plot_left - h0 * layout.horizontal_mapping_scale;
    layout.vertical_mapping_scale = layout.plot_height / (v1 - v0);
    layout.vertical_mapping_origin = layout.plot_bottom - v0 * layout.vertical_mapping_scale;
  }
  int32_t draw() { return mcf_draw_curves(&ctx, &m, &p, &m.root, &curve, &mark); }
  double X(double t) const { return layout.horizontal_mapping_origin + t * layout.horizontal_mapping_scale; }
  double Y(double v) const { return layout.vertical_mapping_origin + v * layout.vertical_mapping_scale; }
  std::vector<const op*> of(op_kind k) const {
    std::vector<const op*> out;
    for (const op& o : ops())
      if (o.kind == k) out.push_back(&o);
    return out;
  }
};

TEST(McfPlotCurves, StepDrawsTreadsFromTheLeftEdgeAndMarksWithJitter) {
  {
    curve_case c(kThreeUnits, 1);
    c.m.no_conf = 1;
    ASSERT_EQ(c.draw(), 0);
    auto markers = c.of(op_kind::markers);
    ASSERT_EQ(markers.size(), 2u);
    // The mark buffer holds the three units and goes out as soon as it fills.
    ASSERT_EQ(markers[0]->markers.points.size(), 3u);  // one per unit end
    ASSERT_EQ(markers[1]->markers.points.size(), 3u);  // one per event
    EXPECT_EQ(markers[0]->markers.shape, host::graphics::marker_shape::circle);
    const double x5 = c.X(5);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(markers[0]->markers.points[i].x, x5 + 0.5 * i);
      EXPECT_DOUBLE_EQ(markers[0]->markers.points[i].y, 65 - 1);
    }
    auto lines = c.of(op_kind::path);
    ASSERT_EQ(lines.size(), 4u);  // three treads and the run to the last end
    EXPECT_DOUBLE_EQ(lines[0]->points[0].x, 20);
    EXPECT_DOUBLE_EQ(lines[0]->points[0].y, c.Y(0));
    EXPECT_DOUBLE_EQ(lines[0]->points[1].x, c.X(1));
    EXPECT_DOUBLE_EQ(lines[3]->points[0].x, c.X(3));
    EXPECT_DOUBLE_EQ(lines[3]->points[1].x, x5);
    EXPECT_DOUBLE_EQ(lines[3]->points[1].y, c.Y(1));
  }
}

TEST(McfPlotCurves, InterpolationAndLimits) {
  struct {
    const char* what;
    int32_t interpolation;
    bool limits;
    size_t lines;
  } cases[] = {
      {"none", 0, false, 0},
      {"join", 2, false, 2},
      // The first lower limit lies below the frame: no tick there.
      {"none with limit ticks", 0, true, 5},
      // Each limit steps from its second point on when the step's height
      // lies on the plot, and runs to the end.
      {"step with limits", 1, true, 4 + 3 + 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    curve_case c(kThreeUnits, k.interpolation);
    c.m.no_conf = !k.limits;
    ASSERT_EQ(c.draw(), 0);
    EXPECT_EQ(c.of(op_kind::path).size(), k.lines);
  }
  // A limit tick is short and centred on its event.
  {
    curve_case t(kThreeUnits, 0);
    ASSERT_EQ(t.draw(), 0);
    const op* upper = t.of(op_kind::path)[0];
    EXPECT_DOUBLE_EQ(upper->points[0].x, t.X(1) - 0.5);
    EXPECT_DOUBLE_EQ(upper->points[1].x, t.X(1) + 0.5);
    EXPECT_NEAR(upper->points[0].y, t.Y(1.0 / 3 + 1.959963984540054 * 0.2), 1e-9);
  }
}

TEST(McfPlotCurves, SkippedRecords) {
  // On log axes time 0 and MCF 0 have no place; an event past the axis end
  // is left out and the step does not move to it.
  {
    curve_case lg({{0, 1, 0.5, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {5, kEnd, 1, 0}}, 1);
    lg.m.log_scale = 1;
    lg.m.no_conf = 1;
    lg.axes(-1, 1, -1, 1);
    ASSERT_EQ(lg.draw(), 0);
    ASSERT_EQ(lg.of(op_kind::markers).size(), 2u);
    EXPECT_EQ(lg.of(op_kind::markers)[0]->markers.points.size(), 1u);
    EXPECT_EQ(lg.of(op_kind::path).size(), 1u);  // no tread before the first point, then the run to the end

  }
  {
    curve_case far({{1, 1, 0.5, 0}, {20, 1, 1, 0}, {25, kEnd, 1, 0}}, 1);
    far.m.no_conf = 1;
    far.m.censor_marks = 0;
    far.m.root.end_time_max = 25;
    ASSERT_EQ(far.draw(), 0);
    EXPECT_EQ(far.of(op_kind::markers)[0]->markers.points.size(), 1u);
    auto lines = far.of(op_kind::path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[1]->points[0].x, far.X(1));
    EXPECT_DOUBLE_EQ(lines[1]->points[1].x, 81);  // stopped at the frame
  }
}

TEST(McfPlotCurves, BatchesOfAtMostABlock) {
  std::vector<row> rows;
  for (int i = 1; i <= 450; ++i) rows.push_back({i * 0.01, 1, i * 0.001, 0});
  rows.push_back({5, kEnd, 0.45, 0});
  {
    curve_case c(rows, 0);
    c.m.no_conf = 1;
    ASSERT_EQ(c.draw(), 0);
    std::vector<size_t> sizes;
    for (const op* o : c.of(op_kind::markers)) sizes.push_back(o->markers.points.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50, 1}));
  }
}

TEST(McfPlotCurves, CenbinCountsEnds) {
  {
    curve_case c(kThreeUnits, 1);
    c.m.censor_marks = 0;
    c.m.cenbin = 1;
    std::vector<double> edges = {0, 2.5, 5, 7.5, 10};
    std::vector<int32_t> counts(4, 7);
    c.p.cenbin_edges = edges.data();
    c.p.cenbin_edge_count = 5;
    c.p.cenbin_counts = counts.data();
    ASSERT_EQ(c.draw(), 0);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 3, 0}));
    EXPECT_EQ(c.of(op_kind::markers).size(), 1u);
  }
}

}  // namespace
