// Relation-panel axes on the display list: the side pads that make room for
// the outermost boxes, the stress mapping under each relation, stress ticks
// with their grid lines and thinned labels, and the axis labels.
#include <gtest/gtest.h>

#include "plots/relation_axes.h"
#include "relation_fixture.h"

namespace {

using relation_test::relation_case;
using relation_test::segment;

// Ticks hanging below the frame's bottom: (x, length), left to right.
std::vector<std::pair<double, double>> stress_ticks(const relation_case &c) {
  std::vector<std::pair<double, double>> out;
  for (const segment &s : c.lines())
    if (s.x1 == s.x2 && s.y1 == c.fb() && s.y2 < c.fb())
      out.push_back({s.x1, c.fb() - s.y2});
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> texts(const relation_case &c) {
  std::vector<std::string> out;
  for (const auto *o : c.of_kind(relation_test::hg::op_kind::text))
    out.push_back(o->text.text);
  return out;
}

TEST(RelationAxes, BoxRoomWidensThePadsAndFindsTheVisibleLevels) {
  struct pad_case {
    std::vector<double> levels;
    double lower, upper;
    int32_t first, last;
    double half_width, widening;
  } cases[] = {
      // Gap 25 at scale 1.2 gives 12 / 2.5, capped at 2; the end boxes sit on
      // the data edge, 1 from the frame, and need 2.5.
      {{100, 125, 150}, 100, 150, 0, 2, 2.0, 1.5},
      // Scale 0.12: half-width 25 * 0.12 / 2.5 = 1.2, and 13 of room.
      {{100, 125, 150}, 0, 500, 0, 2, 1.2, 0},
      // Levels off the axis are not visible; one visible level has no gap.
      {{50, 120, 600}, 100, 150, 1, 1, 0, 0},
  };
  for (const pad_case &pc : cases) {
    SCOPED_TRACE(pc.lower);
    relation_case c;
    c.ctx.relation.show_boxes = 1;
    c.relation(2, pc.levels, pc.lower, pc.upper);
    draw_relation_plot_axes(&c.ctx);
    const plot_layout &l = c.layout;
    EXPECT_EQ(c.ctx.plot.levels.first_visible, pc.first);
    EXPECT_EQ(c.ctx.plot.levels.last_visible, pc.last);
    EXPECT_NEAR(l.box_half_width, pc.half_width, 1e-12);
    EXPECT_NEAR(l.horizontal_offset, 1 + pc.widening, 1e-12);
    EXPECT_NEAR(l.right_offset, 1 + pc.widening, 1e-12);
    EXPECT_NEAR(l.plot_left, 20 + pc.widening, 1e-12);
    EXPECT_NEAR(l.plot_width, 60 - 2 * pc.widening, 1e-12);
    // The mapping follows the final data area.
    EXPECT_NEAR(c.H(pc.lower), l.plot_left, 1e-9);
    EXPECT_NEAR(c.H(pc.upper), l.plot_left + l.plot_width, 1e-9);
  }
}

TEST(RelationAxes, PointsNeedThreeQuartersOfASymbol) {
  relation_case c;
  c.ctx.relation.show_data_points = 1;
  c.relation(2, {100, 150}, 100, 150);
  draw_relation_plot_axes(&c.ctx);
  EXPECT_NEAR(c.layout.horizontal_offset, 1.5, 1e-12); // 0.75 x 2 - 1
  EXPECT_DOUBLE_EQ(c.layout.box_half_width, 0);
}

TEST(RelationAxes, StressTicksUnderEveryRelation) {
  struct tick_case {
    int32_t code;
    std::vector<double> levels;
    double lower = std::nan(""), upper = std::nan("");
  } cases[] = {{1, {80, 120, 160}},
               {2, {80, 120, 160}},
               {3, {150, 400, 1000}},
               {4, {80, 120, 160}},
               {5, {0.2, 0.5, 0.8}, 0.1, 0.9}};
  for (const tick_case &tc : cases) {
    SCOPED_TRACE(tc.code);
    relation_case c;
    c.relation(tc.code, tc.levels, tc.lower, tc.upper);
    draw_relation_plot_axes(&c.ctx);
    const plot_layout &l = c.layout;
    const int32_t n = l.stress_tick_count;
    ASSERT_GE(n, 2);
    auto t = stress_ticks(c);
    std::vector<double> full;
    for (auto &p : t)
      if (p.second == 1.5)
        full.push_back(p.first);
    ASSERT_EQ(full.size(), static_cast<size_t>(n));
    // Every tick at its transformed stress; higher stresses to the right,
    // also for the decreasing Arrhenius transforms.
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(c.H(relation_axis_position(&c.ctx, l.stress_ticks[n + i])),
                  c.H(l.stress_ticks[i]), 1e-6);
      EXPECT_NEAR(full[static_cast<size_t>(i)], c.H(l.stress_ticks[i]), 1e-9);
    }
    EXPECT_NEAR(full.front(), l.plot_left, 1e-9);
    EXPECT_NEAR(full.back(), l.plot_left + l.plot_width, 1e-9);
    if (tc.code == 1 || tc.code == 4) {
      EXPECT_LT(l.horizontal_mapping_scale, 0);
    }
    // Each level falls inside the axis in increasing order.
    for (size_t i = 1; i < tc.levels.size(); ++i)
      EXPECT_LT(c.H(relation_axis_position(&c.ctx, tc.levels[i - 1])),
                c.H(relation_axis_position(&c.ctx, tc.levels[i])));
  }
}

TEST(RelationAxes, PowerRelationMinorTicksAndGridLines) {
  relation_case c;
  c.ctx.flags.grid = 1;
  c.ctx.flags.minor_log_grid = 1;
  c.relation(3, {150, 400}, 150, std::nan("")); // ticks at 150 and 1000
  c.layout.horizontal_offset = c.layout.right_offset = 0;
  draw_relation_plot_axes(&c.ctx);
  std::vector<double> minor;
  for (auto &p : stress_ticks(c))
    if (p.second == 0.75)
      minor.push_back(p.first);
  ASSERT_EQ(minor.size(), 8u);
  for (int k = 2; k <= 9; ++k)
    EXPECT_NEAR(minor[static_cast<size_t>(k - 2)], c.H(std::log10(100.0 * k)),
                1e-9);
  // Grid lines: the minor ones only; the two ticks lie on the frame.
  int grid = 0;
  for (const segment &s : c.lines())
    if (s.line_type == 35)
      ++grid;
  EXPECT_EQ(grid, 8);
  EXPECT_EQ(texts(c), (std::vector<std::string>{"150", "1000", "TEMP"}));
}

TEST(RelationAxes, CrowdedStressLabelsKeepTheEndsAndEveryOther) {
  relation_case c;
  c.ctx.flags.no_stress_label = 1;
  // 21 ticks 3 apart, labels 3.375 wide with gap 0.5: one neighbour is too
  // close, two are far enough.
  c.ctx.relation.stress_tick_count_given = 1;
  c.ctx.relation.stress_tick_count = 20;
  c.relation(2, {100, 200}, 100, 200);
  draw_relation_plot_axes(&c.ctx);
  EXPECT_EQ(texts(c),
            (std::vector<std::string>{"100", "110", "120", "130", "140", "150",
                                      "160", "170", "180", "190", "200"}));
}

TEST(RelationAxes, WideStressLabelIsReplacedOnceAndShrunk) {
  {
    relation_case c;
    host_variable_info &v = c.ctx.variables.group_info[0];
    const std::string long_label(60, 'L'); // 67.5 wide
    std::memcpy(v.label, long_label.data(), long_label.size());
    v.label_length = static_cast<int16_t>(long_label.size());
    c.ctx.flags.no_stress_ticks = 1;
    c.relation(2, {100, 200}, 100, 200);
    draw_relation_plot_axes(&c.ctx);
    draw_relation_plot_axes(&c.ctx);
    EXPECT_EQ(c.messages(), std::vector<uint32_t>{41});
    auto t = c.of_kind(relation_test::hg::op_kind::text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->text.text, "TEMP");
    EXPECT_DOUBLE_EQ(t[0]->text.height, 2.5);
  }
  // A name too wide on its own is shrunk to the data area.
  relation_case n;
  std::memset(n.ctx.variables.group_info[0].name, 'N', 32); // 36 wide
  n.ctx.flags.no_stress_ticks = 1;
  n.layout.plot_width = 30;
  n.relation(2, {100, 200}, 100, 200);
  draw_relation_plot_axes(&n.ctx);
  EXPECT_TRUE(n.messages().empty());
  auto u = n.of_kind(relation_test::hg::op_kind::text);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_LT(u[0]->text.height, 2.5);
  EXPECT_NEAR(u[0]->text.x, n.layout.plot_left,
              1e-6); // as wide as the data area
}

TEST(RelationAxes, LifetimeLabelRunsUpTheLeft) {
  for (bool stacked : {false, true}) {
    SCOPED_TRACE(stacked);
    relation_case c;
    std::memcpy(c.ctx.response_info[0].name, "HOURS", 5);
    c.layout.first_column_title = 1;
    c.layout.value_font_blank = stacked;
    c.ctx.flags.no_stress_ticks = c.ctx.flags.no_stress_label = 1;
    c.relation(2, {100, 200}, 100, 200);
    draw_relation_plot_axes(&c.ctx);
    auto t = c.of_kind(relation_test::hg::op_kind::text);
    if (!stacked) {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0]->text.text, "HOURS");
      EXPECT_DOUBLE_EQ(t[0]->text.angle, 90);
      continue;
    }
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0]->text.text, "H");
    EXPECT_GT(t[0]->text.y, t[4]->text.y); // the first character on top
  }
}

} // namespace
