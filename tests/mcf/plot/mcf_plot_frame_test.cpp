// Frame, axes and grid of a device MCF panel, read from the display list.
#include <cmath>
#include <string>
#include <vector>

#include "mcf/mcf_plot_axes.h"
#include "plots/plot_fixture.h"

namespace {

using host::graphics::op;
using host::graphics::op_kind;

// One panel drawn without the rest of the plot: each test builds a case, calls ranges() to set the
// axes and the mapping, then draws and reads the recorded operations back. The layout uses small
// round numbers so that each kind of line has its own length and can be counted by it.
struct frame_case : plot_test::plot_case {
  mcf_statement m{};
  mcf_plot p{};
  mcf_panel_flags flags{1, 1, 1, 0, 0};
  // The minimums stay above zero (times from 1, limits from 0.1) so that the same data can also go
  // on log axes.
  frame_case(bool log_axes, double end_max) {
    ctx.layout = LAYOUT_ALL_DATA;
    m.log_scale = log_axes;
    m.no_conf = 1;
    m.grid = 1;
    m.censor_marks = 1;
    mcf_group& g = m.root;
    g.event_time_min = 1, g.event_time_max = 80, g.end_time_min = 50, g.end_time_max = end_max;
    g.mcf_min = 0.2, g.mcf_max = 7, g.limit_min = 0.1, g.limit_max = 9;
    use_graphics(false);
    open_entry();
    statement();
    layout.plot_left = 20, layout.plot_bottom = 10, layout.plot_width = 60, layout.plot_height = 50;
    layout.horizontal_offset = 1, layout.vertical_offset = 1, layout.right_offset = 1;
    layout.vertical_axis_offset = 5;
    layout.text_height = 2, layout.horizontal_tick_length = 1, layout.vertical_tick_length = 1;
    layout.horizontal_tick_decimals = layout.vertical_tick_decimals = 99;
  }
  // Stands in for the page layout: it maps axis_min to the left or bottom edge of the plot area
  // and axis_max to the opposite edge. An axis from 0 to 100 over a width of 60 from 20 gets scale
  // 0.6 and origin 20, so 100 lands at 80. The mapping is set even when the status is not 0, so
  // callers must assert the result before drawing.
  int32_t ranges() {
    int32_t st = mcf_compute_axis_ranges(&ctx, &m, &p);
    plot_layout& l = layout;
    l.horizontal_mapping_scale = l.plot_width / (p.h.axis_max - p.h.axis_min);
    l.horizontal_mapping_origin = l.plot_left - p.h.axis_min * l.horizontal_mapping_scale;
    l.vertical_mapping_scale = l.plot_height / (p.v.axis_max - p.v.axis_min);
    l.vertical_mapping_origin = l.plot_bottom - p.v.axis_min * l.vertical_mapping_scale;
    return st;
  }
  // Texts keep the order in which they were drawn, so comparing the whole vector also checks that
  // time labels come before MCF labels.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const op& o : ops())
      if (o.kind == op_kind::text) out.push_back(o.text.text);
    return out;
  }
  // Lines of one direction and length (within 1e-9).
  int count_lines(bool vertical, double length) const {
    int n = 0;
    for (const op& o : ops()) {
      if (o.kind != op_kind::path || o.points.size() != 2) continue;
      const double dx = o.points[1].x - o.points[0].x, dy = o.points[1].y - o.points[0].y;
      const bool v = std::fabs(dx) < 1e-9;
      // The absolute value accepts a line drawn from either end. Lengths must match exactly, so
      // half ticks of 0.5 are never counted among full ticks of 1.
      if (v == vertical && std::fabs(std::fabs(v ? dy : dx) - length) < 1e-9) ++n;
    }
    return n;
  }
};

TEST(McfPlotFrame, LinearAxesTickAndLabelEveryInterval) {
  {
    frame_case c(false, 100);
    ASSERT_EQ(c.ranges(), 0);
    mcf_draw_frame_and_axes(&c.ctx, &c.m, &c.p, c.flags);
    std::vector<std::string> want;
    for (int32_t i = 0; i < c.p.h.tick_count; ++i) want.push_back(std::to_string(static_cast<int>(c.p.h.ticks[i])));
    for (int32_t i = 0; i < c.p.v.tick_count; ++i) want.push_back(std::to_string(static_cast<int>(c.p.v.ticks[i])));
    EXPECT_EQ(c.texts(), want);
    EXPECT_EQ(c.count_lines(true, 1), c.p.h.intervals + 1);    // time ticks
    EXPECT_EQ(c.count_lines(false, 1), c.p.v.intervals + 1);   // MCF ticks
    // 62 is the plot width 60 plus 1 of offset on each side.
    EXPECT_EQ(c.count_lines(false, 62), 3);                    // top, strip and axis
    // 56 is the plot height 50, plus 1 above it and the 5 down to the time axis.
    EXPECT_EQ(c.count_lines(true, 56), 2);                     // right side and axis
  }
  {
    // A panel that leaves the time axis to the one below still draws its line.
    frame_case inner(false, 100);
    ASSERT_EQ(inner.ranges(), 0);
    inner.flags.draw_h_axis = 0;
    inner.m.noframe = 1;
    mcf_draw_frame_and_axes(&inner.ctx, &inner.m, &inner.p, inner.flags);
    EXPECT_EQ(inner.count_lines(true, 1), 0);
    // Without the frame the top and strip lines go, which leaves the axis line alone.
    EXPECT_EQ(inner.count_lines(false, 62), 1);
    EXPECT_EQ(inner.texts().size(), static_cast<size_t>(inner.p.v.tick_count));
  }
}

TEST(McfPlotFrame, LogAxesHaveDecadesAndMinorTicks) {
  // Decades are labelled plainly, also with the 2 decimals the text styles
  // give an MCF axis whose decades reach below 1.
  for (int32_t decimals : {99, 2}) {
    SCOPED_TRACE(decimals);
    frame_case c(true, 100);
    c.layout.horizontal_tick_decimals = c.layout.vertical_tick_decimals = decimals;
    ASSERT_EQ(c.ranges(), 0);
    ASSERT_EQ(c.p.h.tick_count, 3);  // 1, 10, 100
    ASSERT_EQ(c.p.v.tick_count, 3);  // 0.1, 1, 10
    mcf_draw_frame_and_axes(&c.ctx, &c.m, &c.p, c.flags);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"1", "10", "100", ".1", "1", "10"}));
    // Two decades on each axis: 2..9 and the closing decade at half length.
    EXPECT_EQ(c.count_lines(true, 0.5), 18);
    // Nine half ticks a decade, 2 to 9 and the closing one, times two decades. The ticks at 10 and
    // 100 therefore exist at both lengths.
    EXPECT_EQ(c.count_lines(false, 0.5), 18);
    EXPECT_EQ(c.count_lines(true, 1), 3);
  }
}

TEST(McfPlotFrame, CenbinCountsAndEdges) {
  {
    frame_case c(false, 100);
    c.m.censor_marks = 0;
    c.m.cenbin = 1;
    c.m.haxis_ticks_given = 1;
    c.m.haxis_ticks = 4;
    // With the ticks of both axes off, the bin counts are the only texts left to compare.
    c.m.no_hticks = c.m.no_vticks = 1;
    ASSERT_EQ(c.ranges(), 0);
    ASSERT_EQ(c.p.cenbin_edge_count, 9);
    // Nine edges bound eight bins; only the third gets a count, so a shifted or skipped bin would
    // show.
    c.p.cenbin_counts[2] = 12;
    mcf_draw_frame_and_axes(&c.ctx, &c.m, &c.p, c.flags);
    std::vector<std::string> want(8, "0");
    want[2] = "12";
    EXPECT_EQ(c.texts(), want);
    // The strip runs from 1 below the plot area to the axis 5 below it, hence 4.
    EXPECT_EQ(c.count_lines(true, 4), 9);  // edge lines across the strip
  }
}

TEST(McfPlotFrame, GridLeavesOutLinesOnTheFrame) {
  for (double pad : {1.0, 0.0}) {
    SCOPED_TRACE(pad);
    frame_case c(false, 100);
    ASSERT_EQ(c.ranges(), 0);
    // The mapping from ranges() does not use these offsets, so both passes have the same grid
    // positions and differ only in the distance to the frame.
    c.layout.horizontal_offset = c.layout.vertical_offset = pad;
    mcf_draw_grid_lines(&c.ctx, &c.m, &c.p);
    // At pad 0 the first and last lines of each direction would fall on the frame and are left
    // out.
    const int drop = pad > 0 ? 0 : 2;
    int vertical = 0, horizontal = 0;
    for (const op& o : c.ops()) {
      if (o.kind != op_kind::path) continue;
      EXPECT_EQ(o.line.line_type, 35);
      (std::fabs(o.points[0].x - o.points[1].x) < 1e-9 ? vertical : horizontal) += 1;
    }
    EXPECT_EQ(vertical, c.p.h.intervals + 1 - drop);
    EXPECT_EQ(horizontal, c.p.v.intervals + 1 - drop);
  }
  {
    frame_case off(false, 100);
    ASSERT_EQ(off.ranges(), 0);
    off.m.grid = 0;
    mcf_draw_grid_lines(&off.ctx, &off.m, &off.p);
    EXPECT_TRUE(off.ops().empty());
  }
}

}  // namespace
