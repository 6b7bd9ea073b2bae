// The display list with the fixed-width metrics: primitives, missing values,
// clip stack, text placement, legends and titles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/graphics/display_list.h"
#include "host/graphics/metrics.h"

namespace hg = host::graphics;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class DisplayList : public ::testing::Test {
 protected:
  void SetUp() override { hg::use_fixed_width_metrics(true); }
  void TearDown() override { hg::use_fixed_width_metrics(false); }
  hg::display_list dl;  // 6.4 by 4.8 inches
};

TEST_F(DisplayList, MissingCoordinatesBreakPolylinesAndDropMarkers) {
  hg::stroke s;
  dl.polyline({{0, 0}, {kNaN, 1}, {1, 1}, {2, 2}, {3, kNaN}, {4, 4}, {5, 5}, {6, 6}}, s);
  // The lone first point draws nothing; the rest are two runs.
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].points.size(), 2u);
  EXPECT_EQ(ops[1].points.size(), 3u);
  EXPECT_DOUBLE_EQ(ops[1].points[0].x, 4);

  hg::marker_run m;
  m.points = {{1, 1}, {kNaN, 2}, {3, std::numeric_limits<double>::infinity()}, {4, 4}};
  dl.markers(m);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[2].markers.points.size(), 2u);

  // Nothing at all when every point is missing, or an area has a missing corner.
  m.points = {{kNaN, kNaN}};
  dl.markers(m);
  dl.area({{0, 0}, {1, kNaN}, {1, 1}}, hg::rgb{}, nullptr);
  hg::text_run t;
  t.text = "x";
  t.x = kNaN;
  dl.text(t);
  EXPECT_EQ(ops.size(), 3u);
}

TEST_F(DisplayList, BoxesAndLineTypeZero) {
  hg::stroke s;
  hg::rgb red{1, 0, 0};
  dl.box(1, 2, 3, 4, &s, &red);
  dl.box(1, 2, 3, 4, nullptr, nullptr);  // neither outline nor fill: nothing
  s.line_type = 0;
  dl.line({0, 0}, {1, 1}, s);
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].closed && ops[0].filled && ops[0].stroked);
  EXPECT_EQ(ops[0].points.size(), 4u);
}

TEST_F(DisplayList, TextCornersFollowAnchorAndRotation) {
  // "ABCD" at height 10: 2.4 em of 0.48 in = 1.152 in, 18 horizontal units.
  struct row {
    double angle;
    hg::anchor place;
    hg::point c[4];
  };
  const row rows[] = {
      {0, hg::anchor::left, {{10, 20}, {28, 20}, {28, 30}, {10, 30}}},
      {0, hg::anchor::right, {{-8, 20}, {10, 20}, {10, 30}, {-8, 30}}},
      {0, hg::anchor::center, {{1, 20}, {19, 20}, {19, 30}, {1, 30}}},
      // Turned a quarter left: the text runs upwards, 1.152 in = 24 vertical
      // units; its height of 0.48 in is 7.5 horizontal units to the left.
      {90, hg::anchor::left, {{10, 20}, {10, 44}, {2.5, 44}, {2.5, 20}}},
      {90, hg::anchor::right, {{10, -4}, {10, 20}, {2.5, 20}, {2.5, -4}}},
  };
  for (const row& r : rows) {
    hg::text_run t;
    t.text = "ABCD";
    t.x = 10;
    t.y = 20;
    t.height = 10;
    t.angle = r.angle;
    t.place = r.place;
    hg::text_box b = dl.text(t);
    EXPECT_NEAR(b.width, 18, 1e-9);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(b.corner[i].x, r.c[i].x, 1e-9) << "angle " << r.angle << " corner " << i;
      EXPECT_NEAR(b.corner[i].y, r.c[i].y, 1e-9) << "angle " << r.angle << " corner " << i;
    }
  }
}

TEST_F(DisplayList, TextIsCleanedBeforeMeasuringAndDrawing) {
  hg::text_run t;
  t.text = std::string("a\xff\x01", 3);  // a broken byte and a control character
  t.height = 10;
  dl.text(t);
  ASSERT_EQ(dl.content().ops.size(), 1u);
  EXPECT_EQ(dl.content().ops[0].text.text, "a\xEF\xBF\xBD ");
}

TEST_F(DisplayList, ClipStackRefusesUnbalancedRemovalAndFinishClosesTheRest) {
  EXPECT_FALSE(dl.pop_clip());
  dl.push_clip({10, 10, 90, 90, false});
  dl.push_clip({40, 40, 60, 60, true});
  EXPECT_EQ(dl.open_clips(), 2);
  EXPECT_TRUE(dl.pop_clip());
  EXPECT_EQ(dl.finish(), 1);
  EXPECT_EQ(dl.open_clips(), 0);
  EXPECT_FALSE(dl.pop_clip());
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_TRUE(ops[1].clip.exclude);
  EXPECT_EQ(ops[2].kind, hg::op_kind::clip_pop);
  EXPECT_EQ(ops[3].kind, hg::op_kind::clip_pop);
}

TEST_F(DisplayList, LegendWrapsIntoColumnsThatFitItsWidth) {
  std::vector<hg::legend_entry> entries(3);
  entries[0].label = "A";
  entries[1].label = "BB";
  entries[2].label = "CCC";
  for (auto& e : entries) e.line = hg::stroke{};
  // "CCC" at height 3 is 4.05 units; each column has a 3-cell sample, a cell
  // before the label and one after it: 5 cells of 1.5625 plus the label.
  hg::legend_layout wide = dl.place_legend(entries, 0, 5, 100, 3);
  EXPECT_EQ(wide.columns, 3);
  EXPECT_EQ(wide.rows, 1);
  EXPECT_NEAR(wide.column_width, 5 * 1.5625 + 4.05, 1e-9);
  EXPECT_NEAR(wide.y1, 5 + 4.5 + 1.5, 1e-9);
  hg::legend_layout narrow = dl.place_legend(entries, 0, 5, 20, 3);
  EXPECT_EQ(narrow.columns, 1);
  EXPECT_EQ(narrow.rows, 3);
  EXPECT_NEAR(narrow.y1, 5 + 3 * 4.5 + 1.5, 1e-9);

  dl.draw_legend(entries, narrow, 3, "Group", true);
  int texts = 0, lines = 0;
  for (const auto& o : dl.content().ops) {
    if (o.kind == hg::op_kind::text) {
      ++texts;
      // Every label stays inside the legend's box.
      if (o.text.text != "Group") {
        EXPECT_GE(o.text.y, narrow.y0);
        EXPECT_LE(o.text.y + 3, narrow.y1 + 1e-9);
      }
    }
    if (o.kind == hg::op_kind::path && !o.closed) ++lines;
  }
  EXPECT_EQ(texts, 4);
  EXPECT_EQ(lines, 3);
}

TEST_F(DisplayList, TitlesAndByLinesLeaveTheirRoom) {
  auto r = dl.draw_titles({"Life data", "Second"}, {"lot=A"}, {"note"}, 4);
  EXPECT_NEAR(r.y1, 100 - 3 * 6 - 2, 1e-9);
  EXPECT_NEAR(r.y0, 6 * 0.8, 1e-9);
  auto same = hg::display_list::title_room(2, 1, 1, 4);
  EXPECT_DOUBLE_EQ(same.y1, r.y1);
  ASSERT_EQ(dl.content().ops.size(), 4u);
  EXPECT_TRUE(dl.content().ops[0].text.bold);
  EXPECT_EQ(dl.content().ops[0].text.place, hg::anchor::center);
}

TEST_F(DisplayList, TitlesWiderThanTheGraphAreDrawnSmaller) {
  const std::string wide(120, 'W');
  dl.draw_titles({wide, "Short"}, {}, {wide}, 4);
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 3u);
  for (const hg::op* o : {&ops[0], &ops[2]}) {
    const hg::text_box b = dl.measure(o->text);
    EXPECT_LT(o->text.height, 4);
    EXPECT_GE(std::fmin(b.corner[0].x, b.corner[3].x), 0);
    EXPECT_LE(std::fmax(b.corner[1].x, b.corner[2].x), 100);
  }
  EXPECT_DOUBLE_EQ(ops[1].text.height, 4);  // one that fits keeps its height
}

TEST(GraphicsNames, ColoursMarkersFontsAndUnits) {
  EXPECT_EQ(*hg::parse_color("cx3366CC"), (hg::rgb{0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0}));
  EXPECT_EQ(*hg::parse_color(" Red "), (hg::rgb{0xCC / 255.0, 0, 0}));
  EXPECT_FALSE(hg::parse_color("CX33GG00").has_value());
  EXPECT_FALSE(hg::parse_color("chartreuse-ish").has_value());

  hg::color_table colors;
  EXPECT_EQ(colors.index("BLACK"), 0);
  int blue = colors.index("blue");
  EXPECT_EQ(blue, 1);
  EXPECT_EQ(colors.index("BLUE    "), blue);
  EXPECT_EQ(colors.index("nope"), -1);
  EXPECT_EQ(colors.color(99), colors.color(0));

  hg::marker_shape shape;
  bool filled;
  hg::parse_marker("CIRCLEFILLED", shape, filled);
  EXPECT_EQ(shape, hg::marker_shape::circle);
  EXPECT_TRUE(filled);
  hg::parse_marker("squaref", shape, filled);
  EXPECT_EQ(shape, hg::marker_shape::square);
  EXPECT_TRUE(filled);

  EXPECT_EQ(hg::resolve_font("SWISSB").family, "DejaVu Sans");
  EXPECT_TRUE(hg::resolve_font("SWISSB").bold);
  EXPECT_EQ(hg::resolve_font("Times New Roman/bold/italic").family, "DejaVu Serif");
  EXPECT_TRUE(hg::resolve_font("Times New Roman/bold/italic").italic);
  EXPECT_EQ(hg::resolve_font("Courier").family, "DejaVu Sans Mono");

  hg::display_list dl;
  EXPECT_NEAR(dl.size_to_units(1, 3), 100 / 4.8, 1e-12);
  EXPECT_NEAR(dl.size_to_units(72, 5), 100 / 4.8, 1e-12);
  EXPECT_NEAR(dl.size_to_units(2.54, 2), 100 / 4.8, 1e-12);
  EXPECT_NEAR(dl.snap_to_cell(0.9 * dl.cell_height(), true), dl.cell_height(), 1e-12);
  EXPECT_TRUE(hg::dash_pattern(1).empty());
  EXPECT_FALSE(hg::dash_pattern(2).empty());
}

}  // namespace
