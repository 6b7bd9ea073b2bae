// Box plots of stress levels on the display list: figure widths by failure
// count, whiskers, caps, medians and mean symbols, levels without failures,
// and everything drawn inside the clip area over the plot frame.
#include <gtest/gtest.h>

#include <cfloat>

#include <cstdlib>
#include <fstream>

#include "host/graphics/render.h"
#include "plots/box_plots.h"
#include "plots/relation_axes.h"
#include "relation_fixture.h"

namespace {

namespace hg = host::graphics;
using relation_test::relation_case;
using relation_test::segment;

// Draws box plots from hand-made level summaries and checks the recorded drawing operations
// instead of pixels. A test builds a box_case from one row of seven statistics per level, adjusts
// options or the visible range, calls draw_group_box_plots, and then picks out boxes, lines and
// markers by kind. The statistics follow the order of these enumerators, both in the rows and in
// the matrix handed to the drawing code. The last test draws the relation axes first and places
// the boxes by the mapping they leave behind.
enum { UE, UQ, MED, LQ, LE, CNT, MEAN };

// Levels at linear stresses 100, 150, 200 mapped to x 30, 50, 70, lifetimes
// in decades mapped y = 20 + 20 v, box half-width 2.
struct box_case : relation_case {
  std::vector<double> summaries;
  std::vector<double> positions;
  plot_symbol_record symbol{};

  // Stores the matrix one statistic after another, not level by level: statistic k of level i sits
  // at k * n + i. With three levels, the count (5) of level 1 is element 5 * 3 + 1 = 16.
  explicit box_case(std::vector<std::array<double, 7>> rows) {
    const size_t n = rows.size();
    summaries.assign(7 * n, 0);
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < 7; ++k)
        summaries[k * n + i] = rows[i][k];
    for (size_t i = 0; i < n; ++i)
      positions.push_back(100 + 50.0 * static_cast<double>(i));
    // The context only points into this object's vectors and symbol, so they must keep their size
    // and the box_case must outlive the drawing calls.
    ctx.driver.level_summaries = summaries.data();
    ctx.matrix_rows = static_cast<int32_t>(n);
    ctx.plot.levels.positions = positions.data();
    ctx.plot.levels.first_visible = 0;
    ctx.plot.levels.last_visible = static_cast<int32_t>(n) - 1;
    // Position p lands at 0.4 * p - 10, so 100 gives 30 and 150 gives 50.
    layout.horizontal_mapping_scale = 0.4;
    layout.horizontal_mapping_origin = -10;
    layout.box_half_width = 2;
    // A negative colour means no fill; the filled test below sets 0 instead.
    layout.box_fill_color = -1;
    std::memcpy(symbol.marker_name1, "CIRCLE  ", 8);
    std::memcpy(symbol.marker_color, "BLACK   ", 8);
    symbol.marker_size = 1;
    symbol.scale = 1;
    ctx.plot.symbols.points = &symbol;
    ctx.plot.symbols.symbol_sets = 1;
  }
  // A box is recognised as a closed path, in drawing order, so box i matches level i only when
  // every level before it has drawn one.
  std::vector<const hg::op *> boxes() const {
    std::vector<const hg::op *> out;
    for (const hg::op &o : ops())
      if (o.kind == hg::op_kind::path && o.closed)
        out.push_back(&o);
    return out;
  }
  // Points 0 and 1 are the left and right ends of one horizontal edge.
  double half_width(const hg::op *b) const {
    return (b->points[1].x - b->points[0].x) / 2;
  }
};

// With the default ends 1 and 2 the quartiles are 1.25 and 1.75, the median 1.5 and the mean 1.4.
// The mean is kept off the median so that the marker at y 48 cannot be confused with the median
// line at 50.
std::array<double, 7> level(double n, double lo = 1, double hi = 2) {
  return {hi,
          lo + 0.75 * (hi - lo),
          lo + 0.5 * (hi - lo),
          lo + 0.25 * (hi - lo),
          lo,
          n,
          lo + 0.4 * (hi - lo)};
}

TEST(BoxPlots, OneLevelDrawnInFullInsideTheFrameClip) {
  box_case c({level(8)});
  draw_group_box_plots(&c.ctx);
  const auto &ops = c.ops();
  ASSERT_FALSE(ops.empty());
  ASSERT_EQ(ops.front().kind, hg::op_kind::clip_push);
  EXPECT_FALSE(ops.front().clip.exclude);
  EXPECT_DOUBLE_EQ(ops.front().clip.x0, 19);
  EXPECT_DOUBLE_EQ(ops.front().clip.y0, 19);
  EXPECT_DOUBLE_EQ(ops.front().clip.x1, 81);
  EXPECT_DOUBLE_EQ(ops.front().clip.y1, 81);
  EXPECT_EQ(ops.back().kind, hg::op_kind::clip_pop);

  auto b = c.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FALSE(b[0]->filled); // no fill colour, no CBOXFILL=
  EXPECT_DOUBLE_EQ(b[0]->points[0].x, 28);
  EXPECT_DOUBLE_EQ(b[0]->points[1].x, 32);
  EXPECT_DOUBLE_EQ(std::min(b[0]->points[0].y, b[0]->points[2].y),
                   45); // V(1.25)
  EXPECT_DOUBLE_EQ(std::max(b[0]->points[0].y, b[0]->points[2].y),
                   55); // V(1.75)

  const std::vector<segment> l = c.lines();
  // Two whiskers, two caps and the median; the box outline is a path and not counted here.
  ASSERT_EQ(l.size(), 5u);
  // Ends are compared in order, so this also fixes the direction of drawing: the upper whisker
  // must run from its end at 60 to the box at 55.
  auto has = [&](double x1, double y1, double x2, double y2) {
    return std::any_of(l.begin(), l.end(), [&](const segment &s) {
      return std::fabs(s.x1 - x1) < 1e-9 && std::fabs(s.y1 - y1) < 1e-9 &&
             std::fabs(s.x2 - x2) < 1e-9 && std::fabs(s.y2 - y2) < 1e-9;
    });
  };
  EXPECT_TRUE(has(30, 60, 30, 55)); // upper whisker
  EXPECT_TRUE(has(30, 45, 30, 40)); // lower whisker
  EXPECT_TRUE(has(29, 60, 31, 60)); // caps at half the half-width
  EXPECT_TRUE(has(29, 40, 31, 40));
  EXPECT_TRUE(has(28, 50, 32, 50)); // median across the box
  auto m = c.of_kind(hg::op_kind::markers);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_DOUBLE_EQ(m[0]->markers.points[0].x, 30);
  EXPECT_DOUBLE_EQ(m[0]->markers.points[0].y, 48); // V(1.4)
  // Every figure lies between the push and the pop of the clip area.
  for (size_t i = 1; i + 1 < ops.size(); ++i)
    EXPECT_NE(ops[i].kind, hg::op_kind::clip_pop);
}

TEST(BoxPlots, NoFailuresDrawNothingAndOneFailureOnlyMedianAndMean) {
  // The first row has a count of 0 and DBL_MAX in its first statistic, and must leave no trace.
  // The second has all its values at 1.5, so box and whiskers would have no height; its median
  // runs from x 48 at y 50.
  box_case c({{DBL_MAX, 0, 0, 0, 0, 0, 0}, level(1, 1.5, 1.5)});
  draw_group_box_plots(&c.ctx);
  EXPECT_TRUE(c.boxes().empty());
  const auto l = c.lines();
  ASSERT_EQ(l.size(), 1u); // the median of the second level
  EXPECT_DOUBLE_EQ(l[0].y1, 50);
  EXPECT_DOUBLE_EQ(l[0].x1, 48);
  auto m = c.of_kind(hg::op_kind::markers);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_DOUBLE_EQ(m[0]->markers.points[0].x, 50);
}

TEST(BoxPlots, QuartilesBeyondTheFrameCutTheBoxOnly) {
  box_case c({{4.5, 4, 1.5, -1, -1.5, 4, 1.5}});  // quartiles at V = 100 and 0
  draw_group_box_plots(&c.ctx);
  auto b = c.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(std::max(b[0]->points[0].y, b[0]->points[2].y),
                   81); // cut at the frame top
  EXPECT_DOUBLE_EQ(std::min(b[0]->points[0].y, b[0]->points[2].y), 19);
  // The whisker ends stay where they are; the clip keeps them in.
  const auto l = c.lines();
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const segment &s) {
    return s.y1 == 110 || s.y2 == 110;
  }));
}

TEST(BoxPlots, WidthsFollowTheFailureCounts) {
  // The factor is deliberately 0.3333333 and not 1.0 / 3: for c0 = 2 the two differ by about 7e-8,
  // more than the 1e-9 allowed below.
  const double c0 = 2, third = 0.3333333 * c0;
  // Widths are interpolated between the smallest and largest count on the chosen scale. For ln n,
  // 10 between 5 and 20 gives ln 2 / ln 4 = 0.5, halfway from third to c0; for the square root the
  // share is about 0.414. BOXWIDTH is a full width, so 2 becomes a half-width of 1. Equal counts
  // leave no range to divide by and take c0.
  struct width_case {
    const char *what;
    double scale;
    double boxwidth;
    std::vector<double> counts;
    std::vector<double> expected;
  } cases[] = {
      {"n", 1, NAN, {5, 20, 12.5}, {third, c0, (third + c0) / 2}},
      {"ln n",
       0,
       NAN,
       {5, 20, 10},
       {third, c0, third + (c0 - third) * std::log(2.0) / std::log(4.0)}},
      {"n^0.5",
       0.5,
       NAN,
       {5, 20, 10},
       {third, c0,
        third + (c0 - third) * (std::sqrt(10.0) - std::sqrt(5.0)) /
                    (std::sqrt(20.0) - std::sqrt(5.0))}},
      {"BOXWIDTH$= sets the smallest", 1, 2, {5, 20}, {1, c0}},
      {"BOXWIDTH$= at c0 or more is ignored", 1, 4, {5, 20}, {third, c0}},
      {"negative scale", -1, NAN, {5, 20}, {c0, c0}},
      {"equal counts", 1, NAN, {7, 7}, {c0, c0}},
  };
  for (const width_case &wc : cases) {
    SCOPED_TRACE(wc.what);
    std::vector<std::array<double, 7>> rows;
    for (double n : wc.counts)
      rows.push_back(level(n));
    box_case c(rows);
    c.number_option(OPT_BOXWIDTHSCALE, wc.scale);
    // NAN stands for an option that is not given.
    if (!std::isnan(wc.boxwidth))
      c.number_option(OPT_BOXWIDTH, wc.boxwidth);
    // The drawing code takes the extreme counts from here, so they must agree with the rows.
    c.ctx.driver.failure_frequency[0] =
        *std::min_element(wc.counts.begin(), wc.counts.end());
    c.ctx.driver.failure_frequency[1] =
        *std::max_element(wc.counts.begin(), wc.counts.end());
    draw_group_box_plots(&c.ctx);
    auto b = c.boxes();
    ASSERT_EQ(b.size(), wc.expected.size());
    for (size_t i = 0; i < b.size(); ++i)
      EXPECT_NEAR(c.half_width(b[i]), wc.expected[i], 1e-9) << i;
  }
}

TEST(BoxPlots, FilledBoxesAndOnlyVisibleLevels) {
  box_case c({level(3), level(3), level(3)});
  // Only the middle level is visible; a left edge at 48 shows that it keeps its own position, 50,
  // and is not moved to the first.
  c.ctx.plot.levels.first_visible = 1;
  c.ctx.plot.levels.last_visible = 1;
  c.layout.box_fill_color = 0;
  draw_group_box_plots(&c.ctx);
  auto b = c.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0]->filled);
  EXPECT_DOUBLE_EQ(b[0]->points[0].x, 48);
}

} // namespace

namespace {

// The axes and boxes together on an Arrhenius panel; with DURVO_SAMPLE_DIR
// set the graph is also written as a PNG to look at.
TEST(BoxPlots, SitAtTheirLevelsOnTheRelationAxes) {
  box_case c({level(5, 2.0, 2.6), level(20, 1.5, 2.2), level(12, 1.1, 1.6)});
  c.ctx.relation.show_boxes = 1;
  c.ctx.flags.grid = 1;
  c.layout.first_column_title = 1;
  std::memcpy(c.ctx.response_info[0].name, "HOURS", 5);
  c.relation(1, {150, 170, 190});
  std::vector<double> ticks{0, 1, 2, 3};
  c.layout.vertical_ticks = ticks.data();
  c.layout.vertical_tick_count = 4;
  c.layout.first_column_axis = 1;
  c.ctx.log_base10 = 1;
  draw_relation_plot_axes(&c.ctx);
  // Must follow the axes call, which settles the final mapping. Writing into the existing elements
  // replaces the constructor's 100, 150 and 200 while the context's pointer stays valid.
  for (int32_t i = 0; i < 3; ++i) c.positions[static_cast<size_t>(i)] = relation_axis_position(&c.ctx, c.levels[static_cast<size_t>(i)]);
  c.number_option(OPT_BOXWIDTHSCALE, 1);
  c.ctx.driver.failure_frequency[0] = 5;
  c.ctx.driver.failure_frequency[1] = 20;
  draw_group_box_plots(&c.ctx);
  auto b = c.boxes();
  ASSERT_EQ(b.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const double mid = (b[i]->points[0].x + b[i]->points[1].x) / 2;
    EXPECT_NEAR(mid, c.H(relation_axis_position(&c.ctx, c.levels[i])), 1e-9);
    // The boxes may reach into the side pads but not past the frame, which lies one pad outside
    // the data area on each side.
    EXPECT_GT(b[i]->points[0].x, c.layout.plot_left - c.layout.horizontal_offset);
    EXPECT_LT(b[i]->points[1].x, c.layout.plot_left + c.layout.plot_width + c.layout.right_offset);
  }
  EXPECT_LT(b[0]->points[0].x, b[1]->points[0].x);  // hotter to the right
  if (const char* dir = std::getenv("DURVO_SAMPLE_DIR")) {
    std::string error;
    std::ofstream(std::string(dir) + "/relation_boxes.png", std::ios::binary)
        << hg::render_png(hg::current_entry()->list.content(), 100, error);
  }
}

}  // namespace
