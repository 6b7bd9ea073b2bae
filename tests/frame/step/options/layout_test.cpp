// The plot layout on fixed measured inputs: pages, margins, the data area,
// label thinning, the frame, the mappings, and the too-small refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/context.h"
#include "plots/draw/layout.h"
#include "frame/plot_layout.h"
#include "support/module_host.h"

namespace {

class Layout : public ::testing::Test {
 protected:
  testing_support::part_host host;
  proc_context ctx{};
  plot_layout l{};
  gfx_viewport viewport{0, 0, 100, 100};
  statement_node node{};
  std::vector<option_slot> slots = std::vector<option_slot>(131);

  void SetUp() override {
    node.highest_id = 130;
    node.slots = slots.data();
    ctx.current_statement = &node;
    ctx.plot_layout_record = &l;
    ctx.plot_kind = PLOT_KIND_PROBPLOT;
    ctx.panels.rows = ctx.panels.columns = 1;
    l.viewport = &viewport;
    l.cell_width = 1;
    l.cell_height = 2;
    l.cell_aspect = 1;
    l.text_height = 2;
    l.vertical_offset = 1;
    l.vertical_tick_length = 1;
    l.vertical_tick_label_gap = 0.5;
    l.top_gap = 1;
    l.vertical_text_clearance = 0.5;
    l.vertical_axis_offset = 2;
    l.horizontal_offset = 2;
    l.right_offset = 2;
    l.horizontal_text_margin = 1;
    l.label_width_unit = 2;
    l.horizontal_text_clearance = 0.5;
    l.widest_vertical_tick_label = 4;
    l.widest_horizontal_tick_label = 4;
    l.horizontal_tick_label_gap = 0.5;
    l.horizontal_tick_length = 1;
    l.horizontal_panel_gap = 1;
    l.vertical_panel_gap = 1;
    l.horizontal_axis_min = 0;
    l.horizontal_axis_max = 10;
    l.vertical_axis_min = -2;
    l.vertical_axis_max = 2;
    l.horizontal_division_count = 5;
    l.vertical_division_count = 4;
  }
  std::vector<int> messages() {
    std::vector<int> out;
    for (const auto& e : host.session().log_entries()) out.push_back(static_cast<int>(e.number));
    return out;
  }
};

TEST_F(Layout, PageCounts) {
  struct row {
    int layout, groups, columns_levels, rows, columns, pages;
  };
  const row table[] = {
      {LAYOUT_ALL_DATA, 1, 0, 1, 1, 1},   {LAYOUT_ONE_VARIABLE, 5, 0, 2, 1, 3},
      {LAYOUT_ONE_VARIABLE, 5, 0, 1, 2, 3}, {LAYOUT_ONE_VARIABLE, 5, 0, 1, 1, 5},
      {LAYOUT_ONE_VARIABLE, 4, 0, 2, 1, 2}, {LAYOUT_TWO_VARIABLES, 3, 4, 2, 3, 4},
      {LAYOUT_TWO_VARIABLES, 2, 2, 2, 2, 1},
  };
  for (const row& r : table)
    EXPECT_EQ(plot_page_count(r.layout, r.groups, r.columns_levels, r.rows, r.columns), r.pages)
        << r.layout << " " << r.groups << " " << r.rows << "x" << r.columns;

  // Through the layout itself: a single graph draws both axes.
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_EQ(l.page_count, 1);
  EXPECT_TRUE(l.first_column_title && l.first_column_axis && l.last_row_title && l.last_row_axis);
}

TEST_F(Layout, MarginsDataAreaFrameAndMappings) {
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.bottom_margin, 8);  // 1 + 1 + 0.5 + 2 + 1, and the axis label's 2 + 0.5
  EXPECT_DOUBLE_EQ(l.top_margin, 3);
  EXPECT_DOUBLE_EQ(l.plot_left, 11);
  EXPECT_DOUBLE_EQ(l.plot_width, 86);
  EXPECT_DOUBLE_EQ(l.plot_height, 89);
  EXPECT_DOUBLE_EQ(l.plot_bottom, 8);
  EXPECT_DOUBLE_EQ(l.horizontal_mapping_scale, 8.6);
  EXPECT_DOUBLE_EQ(l.horizontal_mapping_origin, 11);
  EXPECT_DOUBLE_EQ(l.vertical_mapping_scale, 22.25);
  EXPECT_DOUBLE_EQ(l.vertical_mapping_origin, 52.5);
  EXPECT_EQ(l.horizontal_label_skip, 0);
  EXPECT_EQ(l.vertical_label_skip, 0);
  const float frame[4][2] = {{9, 7}, {9, 99}, {99, 99}, {99, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ctx.plot_frame.corner[i][0], frame[i][0]);
    EXPECT_FLOAT_EQ(ctx.plot_frame.corner[i][1], frame[i][1]);
  }

  // Suppressed labels give their room back; a zero axis offset adds 0.3 h / J on top.
  ctx.flags.no_horizontal_label = ctx.flags.no_vertical_label = 1;
  l.vertical_axis_offset = 0;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.bottom_margin, 5.5);
  EXPECT_DOUBLE_EQ(l.top_margin, 1 + 0.6);
  EXPECT_DOUBLE_EQ(l.plot_left, 8.5);

  // A viewport moved right moves the data area and narrows it alike.
  ctx.flags = plot_flags{};
  l.vertical_axis_offset = 2;
  viewport.x0 = 10;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.plot_left, 21);
  EXPECT_DOUBLE_EQ(l.plot_width, 76);

  // A long last label shrinks the width to end at the margin; a flat axis maps to 0.
  viewport.x0 = 0;
  l.widest_horizontal_tick_label = 8;  // needs 5, room 3
  l.vertical_axis_max = l.vertical_axis_min;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.plot_width, 84);
  EXPECT_EQ(l.vertical_mapping_scale, 0);
  EXPECT_EQ(l.vertical_mapping_origin, 0);
}

TEST_F(Layout, LabelSkipAtExactSpacingAndPanels) {
  viewport.x1 = 104;  // width 90: 20 divisions of 4.5 = label 4 + gap 0.5
  l.horizontal_division_count = 20;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  ASSERT_DOUBLE_EQ(l.plot_width, 90);
  EXPECT_EQ(l.horizontal_label_skip, 0);
  l.widest_horizontal_tick_label = 4.6;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_EQ(l.horizontal_label_skip, 1);
  l.widest_horizontal_tick_label = std::nan("");  // an unmeasured label labels every tick
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_EQ(l.horizontal_label_skip, 0);

  // Two columns and two rows share the room.
  viewport.x1 = 100;
  l.widest_horizontal_tick_label = 4;
  ctx.panels.rows = ctx.panels.columns = 2;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.plot_width, (86 - 5) / 2.0);
  EXPECT_DOUBLE_EQ(l.plot_height, (89 - 4) / 2.0);
}

TEST_F(Layout, TooSmallAreaIsRefused) {
  viewport.x1 = 20;
  ctx.panels.columns = 6;
  slots[68].given = 1;  // NCOLS= on the statement
  EXPECT_EQ(plot_compute_layout(&ctx), 2000);
  EXPECT_EQ(messages(), (std::vector<int>{34, 35}));

  // Without NROWS= or NCOLS= the advice is left out; a height under one cell fails too.
  slots[68].given = 0;
  ctx.panels.columns = 1;
  viewport.x1 = 100;
  viewport.y1 = 10;
  EXPECT_EQ(plot_compute_layout(&ctx), 2000);
  EXPECT_EQ(messages(), (std::vector<int>{34, 35, 34}));
}

TEST_F(Layout, WholeCellHeightOfAnMcfAxis) {
  ctx.plot_kind = PLOT_KIND_MCFPLOT;
  l.cell_snapping = 1;
  l.vertical_division_count = 5;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.plot_height, 88);  // 11 cells of 2 for each of 4 steps
  EXPECT_NEAR(l.spare_height, 1, 1e-7);
  EXPECT_NEAR(l.plot_bottom, 8.5, 1e-7);

  // A single interval has no whole-cell step: the height stays, nothing divides by zero.
  viewport.y0 = 0;
  l.vertical_division_count = 1;
  ASSERT_EQ(plot_compute_layout(&ctx), 0);
  EXPECT_DOUBLE_EQ(l.plot_height, 89);
}

}  // namespace
