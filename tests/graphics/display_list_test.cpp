// The display list with the fixed-width metrics: primitives, missing values,
// clip stack, text placement, legends and titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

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

// Distance in inches (6.4 by 4.8) from q to the nearest segment of the runs.
double distance_to_path(const hg::op& o, hg::point q) {
  double best = 1e300;
  size_t next = 0;
  for (size_t i = 1; i < o.points.size(); ++i) {
    if (next < o.breaks.size() && o.breaks[next] == i) {
      ++next;
      continue;
    }
    const double ax = o.points[i - 1].x * 0.064, ay = o.points[i - 1].y * 0.048;
    const double dx = o.points[i].x * 0.064 - ax, dy = o.points[i].y * 0.048 - ay;
    const double qx = q.x * 0.064 - ax, qy = q.y * 0.048 - ay, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp((qx * dx + qy * dy) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(qx - t * dx, qy - t * dy));
  }
  return best;
}

TEST_F(DisplayList, LinesOfOneStrokeShareOnePathAndSolidOnesJoinWhereTheyMeet) {
  hg::stroke solid, dashed, red;
  dashed.line_type = 2;
  red.color = {1, 0, 0};
  dl.line({10, 10}, {20, 10}, solid);
  dl.push_clip({0, 0, 50, 50, false});
  dl.pop_clip();                       // an area with nothing drawn under it
  dl.line({20, 10}, {20, 20}, solid);  // continues the first: a corner
  dl.line({50, 50}, {60, 60}, solid);  // elsewhere: a run of its own
  dl.line({30, 30}, {40, 40}, dashed);
  dl.line({40, 40}, {50, 50}, dashed);  // its dashes start again: not joined
  dl.line({0, 0}, {5, 5}, red);
  hg::marker_run m;
  m.points = {{5, 5}};
  dl.markers(m);
  dl.line({5, 5}, {9, 9}, red);  // drawn over the marker: a path of its own
  dl.compact();
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[0].points, (std::vector<hg::point>{{10, 10}, {20, 10}, {20, 20}, {50, 50}, {60, 60}}));
  EXPECT_EQ(ops[0].breaks, std::vector<uint32_t>{3});
  EXPECT_EQ(ops[1].points.size(), 4u);
  EXPECT_EQ(ops[1].breaks, std::vector<uint32_t>{2});
  EXPECT_EQ(ops[2].line, red);
  EXPECT_EQ(ops[3].kind, hg::op_kind::markers);
  EXPECT_EQ(ops[4].points, (std::vector<hg::point>{{5, 5}, {9, 9}}));
}

// The step curves of a large MCF: three interleaved traces (the curve and its
// limits) of many steps far smaller than a pixel, each drawn as a horizontal
// segment that starts at the height the last one ended plus the step.
TEST_F(DisplayList, StepsAndVerticesWithinTheToleranceAreNotKept) {
  struct row {
    const char* what;
    double dx, dy;    // per step, graph units
    size_t at_most;   // points kept
  };
  const row rows[] = {
      {"rises far under a pixel", 1e-3, 2e-5, 40},
      {"rises of a pixel: every segment kept apart", 0.2, 0.5, 3 * 2 * 300},
  };
  for (const row& r : rows) {
    hg::display_list d;
    hg::stroke s;
    const int n = r.dx < 0.01 ? 10000 : 300;
    std::vector<hg::point> drawn;
    for (int i = 1; i <= n; ++i)
      for (int k = 0; k < 3; ++k) {
        const double base = 10 + 20 * k, x0 = 5 + (i - 1) * r.dx, x1 = 5 + i * r.dx;
        const hg::point a{x0, base + (i - 1) * r.dy}, b{x1, base + (i - 1) * r.dy};
        d.line(a, b, s);
        drawn.push_back(a);
        drawn.push_back(b);
      }
    d.compact();
    const auto& ops = d.content().ops;
    ASSERT_EQ(ops.size(), 1u) << r.what;
    EXPECT_LE(ops[0].points.size(), r.at_most) << r.what;
    double worst = 0;
    for (const hg::point& q : drawn) worst = std::max(worst, distance_to_path(ops[0], q));
    EXPECT_LE(worst, 2 * d.content().tolerance_in) << r.what;
  }

  // A line that turns back keeps its turning point; a visible corner stays.
  hg::stroke s;
  dl.polyline({{0, 0}, {50, 0}, {10, 0}}, s);
  dl.polyline({{0, 50}, {25, 50}, {50, 50}, {80, 51}}, s);
  // A wobble well under the tolerance is a straight line.
  std::vector<hg::point> wobble;
  for (int i = 0; i <= 1000; ++i) wobble.push_back({i / 10.0, 90 + (i % 2) * 1e-4});
  dl.polyline(wobble, s);
  dl.compact();
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].points, (std::vector<hg::point>{{0, 0}, {50, 0}, {10, 0}, {0, 50}, {50, 50}, {80, 51},
                                                     {0, 90}, {100, 90}}));
  EXPECT_EQ(ops[0].breaks, (std::vector<uint32_t>{3, 6}));
}

// Limit marks of an MCF without interpolation: short segments on one line
// that overlap each other become one.
TEST_F(DisplayList, OverlappingSegmentsOnOneLineBecomeOne) {
  hg::stroke s;
  for (int i = 0; i < 1000; ++i) {
    const double x = 20 + i * 0.01;
    dl.line({x - 1, 40 + i * 1e-6}, {x + 1, 40 + i * 1e-6}, s);  // upper limit
    dl.line({x - 1, 30}, {x + 1, 30}, s);                        // lower limit
  }
  dl.line({20, 30.5}, {22, 30.5}, s);  // half a unit off the line: its own
  dl.line({25, 30}, {26, 30}, s);      // inside the lower one's extent: nothing new
  dl.compact();
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].breaks, (std::vector<uint32_t>{2, 4}));
  ASSERT_EQ(ops[0].points.size(), 6u);
  EXPECT_DOUBLE_EQ(ops[0].points[0].x, 19);
  EXPECT_NEAR(ops[0].points[1].x, 30.99, 1e-9);
  EXPECT_EQ(ops[0].points[2], (hg::point{19, 30}));
  EXPECT_NEAR(ops[0].points[3].x, 30.99, 1e-9);
}

TEST_F(DisplayList, RepeatedMarkersAreDrawnOnceUntilAnotherColourIsDrawn) {
  hg::marker_run m;
  for (int i = 0; i < 1000; ++i) m.points.push_back({50.3 + i * 1e-7, 50.3});
  m.points.push_back({51.3, 50.3});
  dl.markers(m);
  hg::stroke s;
  dl.line({0, 0}, {100, 100}, s);  // of their colour: it changes nothing they show
  dl.markers(m);
  hg::marker_run big = m;
  big.size = 3;
  dl.markers(big);  // another size
  hg::text_run t;
  t.text = "x";
  t.color = {0, 0, 1};
  dl.text(t);
  dl.markers(m);  // the blue text may have covered them: drawn again
  dl.push_clip({0, 0, 100, 100, false});
  dl.markers(m);  // under another clip area: drawn again
  dl.pop_clip();
  dl.push_clip({0, 0, 100, 100, false});
  dl.markers(m);  // the same area opened again: nothing new
  dl.pop_clip();
  dl.compact();
  const auto& ops = dl.content().ops;
  std::vector<std::pair<hg::op_kind, size_t>> kinds;
  for (const hg::op& o : ops) kinds.emplace_back(o.kind, o.markers.points.size());
  using k = hg::op_kind;
  EXPECT_EQ(kinds, (std::vector<std::pair<k, size_t>>{{k::markers, 2},
                                                      {k::path, 0},
                                                      {k::markers, 2},
                                                      {k::text, 0},
                                                      {k::markers, 2},
                                                      {k::clip_push, 0},
                                                      {k::markers, 2},
                                                      {k::clip_pop, 0}}));
}

// A device entry compacts each primitive as it is drawn; what it holds once
// compacted must be what a list compacted only at its end holds.
TEST_F(DisplayList, CompactingAsDrawnGivesTheListCompactedAtTheEnd) {
  using draw = void (*)(hg::display_list&);
  struct row {
    const char* what;
    draw script;
  };
  const row rows[] = {
      {"lines of strokes, clips and markers between them",
       [](hg::display_list& d) {
         hg::stroke solid, dashed, red;
         dashed.line_type = 2;
         red.color = {1, 0, 0};
         d.line({10, 10}, {20, 10}, solid);
         d.push_clip({0, 0, 50, 50, false});
         d.pop_clip();
         d.line({20, 10}, {20, 20}, solid);
         d.line({30, 30}, {40, 40}, dashed);
         d.line({40, 40}, {50, 50}, dashed);
         hg::marker_run m;
         m.points = {{5, 5}, {5, 5}, {6, 6}};
         d.markers(m);
         d.line({5, 5}, {9, 9}, red);
         d.markers(m);
         d.push_clip({10, 10, 90, 90, true});
         d.line({0, 0}, {5, 5}, solid);
         d.markers(m);
       }},
      {"step traces past the compaction's batch",
       [](hg::display_list& d) {
         hg::stroke s;
         hg::marker_run m;
         for (int i = 1; i <= 3000; ++i) {
           for (int k = 0; k < 3; ++k) {
             const double base = 10 + 20 * k, x0 = 5 + (i - 1) * 0.02, x1 = 5 + i * 0.02;
             d.line({x0, base + (i - 1) * 0.01}, {x1, base + (i - 1) * 0.01}, s);
           }
           if (i % 7 == 0) {
             m.points = {{5 + i * 0.02, 10 + i * 0.01}};
             d.markers(m);
           }
         }
       }},
      {"polylines, curves, areas, boxes and texts",
       [](hg::display_list& d) {
         hg::stroke s;
         d.polyline({{0, 0}, {50, 0}, {10, 0}, {kNaN, 1}, {3, 3}, {4, 4}}, s);
         d.polyline({{0, 50}, {25, 60}, {50, 50}, {80, 51}}, s, true);
         d.line({80, 51}, {90, 52}, s);
         d.area({{1, 1}, {2, 1}, {2, 2}}, {0, 1, 0}, &s);
         const hg::rgb fill{0, 0, 1};
         d.box(10, 10, 20, 20, &s, &fill);
         hg::text_run t;
         t.text = "x";
         d.text(t);
         d.line({90, 52}, {95, 53}, s);
       }},
  };
  for (const row& r : rows) {
    hg::display_list at_end, as_drawn;
    as_drawn.compact_as_drawn();
    r.script(at_end);
    r.script(as_drawn);
    EXPECT_EQ(at_end.finish(), as_drawn.finish()) << r.what;
    at_end.compact();
    as_drawn.compact();
    const auto& a = at_end.content().ops;
    const auto& b = as_drawn.content().ops;
    ASSERT_EQ(a.size(), b.size()) << r.what;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].kind, b[i].kind) << r.what << " op " << i;
      EXPECT_EQ(a[i].points, b[i].points) << r.what << " op " << i;
      EXPECT_EQ(a[i].breaks, b[i].breaks) << r.what << " op " << i;
      EXPECT_EQ(std::tie(a[i].closed, a[i].smooth, a[i].stroked, a[i].filled),
                std::tie(b[i].closed, b[i].smooth, b[i].stroked, b[i].filled))
          << r.what << " op " << i;
      EXPECT_EQ(a[i].line, b[i].line) << r.what << " op " << i;
      EXPECT_EQ(a[i].fill, b[i].fill) << r.what << " op " << i;
      EXPECT_EQ(a[i].markers.points, b[i].markers.points) << r.what << " op " << i;
      EXPECT_EQ(a[i].text.text, b[i].text.text) << r.what << " op " << i;
      EXPECT_EQ(a[i].clip, b[i].clip) << r.what << " op " << i;
    }
  }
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

// The vertex tests compare squares where they leave no doubt: each answer is
// the one the distance itself gives, also at exact ties, a unit in the last
// place either side, and where squares underflow, overflow or are not numbers.
TEST(DisplayListDistance, TestsByTheSquaresAgreeWithTheDistance) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::tuple<double, double, double>> cases = {
      {3, 4, 5},       {0, 0, 0},         {0, 0, 1e-3},   {1e-3, 0, 1e-3},   {0.3, 0.4, 0.5},   {1e-160, 0, 1e-160},
      {1e-200, 1e-200, 1e-150}, {1e200, 1e200, 1e150}, {1e160, 0, 1e160}, {3, 4, -5},  {3, 4, nan}, {nan, 0, 1},
      {inf, 0, 1e100}, {inf, nan, 1},     {0, -inf, inf}, {-3, -4, 5},       {1, 1, std::sqrt(2.0)},
  };
  // Limits a unit in the last place either side of each distance, and of a
  // spread of offsets near a drawing's tolerance.
  for (double dx = -0.0031; dx < 0.0031; dx += 0.00037)
    for (double dy = -0.0029; dy < 0.0029; dy += 0.00041) cases.push_back({dx, dy, std::hypot(dx, dy)});
  const size_t given = cases.size();
  for (size_t k = 0; k < given; ++k) {
    const auto [dx, dy, limit] = cases[k];
    cases.push_back({dx, dy, std::nextafter(limit, inf)});
    cases.push_back({dx, dy, std::nextafter(limit, -inf)});
  }
  for (const auto& [dx, dy, limit] : cases) {
    const double d = std::hypot(dx, dy);
    EXPECT_EQ(hg::within_distance(dx, dy, limit), d <= limit) << dx << " " << dy << " " << limit;
    EXPECT_EQ(hg::within_distance(dx, dy, limit, true), d < limit) << dx << " " << dy << " " << limit;
  }
}
