// The annotate interpreter on small data sets made here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

#include "host/data/data_set.h"
#include "host/graphics/annotate.h"
#include "host/graphics/metrics.h"

namespace hg = host::graphics;
namespace hd = host::data;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct obs {
  const char* function;
  double x, y;
  const char* xsys = "2";
  const char* ysys = "2";
  const char* text = "";
  const char* color = "";
  const char* position = "";
  double angle = 0;
};

// FUNCTION, X, Y, XSYS, YSYS, TEXT, COLOR, POSITION, ANGLE.
void fill(hd::data_set& ds, const std::vector<obs>& rows) {
  auto chars = [](const char* name, int len) {
    hd::variable v;
    v.name = name;
    v.type = hd::var_type::character;
    v.length = len;
    return v;
  };
  hd::variable x, y, angle;
  x.name = "x";
  y.name = "Y";
  angle.name = "ANGLE";
  ds.set_identity("WORK", "ANNO", "");
  ds.add_variable(chars("function", 8));
  ds.add_variable(x);
  ds.add_variable(y);
  ds.add_variable(chars("XSYS", 1));
  ds.add_variable(chars("YSYS", 1));
  ds.add_variable(chars("TEXT", 40));
  ds.add_variable(chars("COLOR", 8));
  ds.add_variable(chars("POSITION", 1));
  ds.add_variable(angle);
  for (const obs& o : rows) {
    std::byte* rec = ds.append_record();
    const auto& v = ds.variables();
    auto put = [&](int i, const char* s) { ds.set_chars(rec, i, s); };
    put(0, o.function);
    std::memcpy(rec + v[1].offset, &o.x, 8);
    std::memcpy(rec + v[2].offset, &o.y, 8);
    put(3, o.xsys);
    put(4, o.ysys);
    put(5, o.text);
    put(6, o.color);
    put(7, o.position);
    std::memcpy(rec + v[8].offset, &o.angle, 8);
  }
}

class Annotate : public ::testing::Test {
 protected:
  void SetUp() override { hg::use_fixed_width_metrics(true); }
  void TearDown() override { hg::use_fixed_width_metrics(false); }
  hg::display_list dl;
  hg::color_table colors;
  // Data area from (10, 20) to (90, 80); axes 0..1000 and 0..10.
  hg::annotate_frame frame{10, 20, 90, 80, 0, 1000, 0, 10, std::nullopt};
};

TEST_F(Annotate, CoordinateSystemsAndFunctions) {
  hd::data_set ds;
  fill(ds, {{"MOVE", 0, 0},
            {"DRAW", 500, 5, "2", "2", "", "RED"},
            {"LABEL", 50, 50, "1", "1", "Mid <&>", "BLUE", "6"},
            {"SYMBOL", 10, 10, "3", "3", "TRIANGLE"},
            {"POLY", 0, 0},
            {"POLYCONT", 1000, 0},
            {"POLYCONT", 1000, 10},
            {"MOVE", 100, 1},
            {"BAR", 200, 2}});
  hg::annotate_result r = hg::draw_annotate(dl, colors, ds, frame);
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.drawn, 5);
  EXPECT_EQ(r.skipped, 0);
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 5u);
  // DRAW from the pen (axis origin) to the data point.
  EXPECT_DOUBLE_EQ(ops[0].points[0].x, 10);
  EXPECT_DOUBLE_EQ(ops[0].points[1].x, 50);
  EXPECT_DOUBLE_EQ(ops[0].points[1].y, 50);
  EXPECT_EQ(ops[0].line.color, *hg::parse_color("RED"));
  // LABEL at the centre of the data area, starting there.
  EXPECT_EQ(ops[1].text.text, "Mid <&>");
  EXPECT_DOUBLE_EQ(ops[1].text.x, 50);
  EXPECT_EQ(ops[1].text.place, hg::anchor::left);
  // SYMBOL in percent of the whole graph.
  EXPECT_EQ(ops[2].markers.points[0].x, 10);
  EXPECT_EQ(ops[2].markers.shape, hg::marker_shape::triangle);
  // The polygon ended at the next function, filled.
  EXPECT_TRUE(ops[3].filled);
  EXPECT_EQ(ops[3].points.size(), 3u);
  // BAR from the pen to the point, outlined.
  EXPECT_TRUE(ops[4].closed);
  EXPECT_FALSE(ops[4].filled);
  EXPECT_DOUBLE_EQ(ops[4].points[0].x, 18);
  EXPECT_DOUBLE_EQ(ops[4].points[2].x, 26);
}

TEST_F(Annotate, MissingAndUnknownValuesDrawNothingUndefined) {
  hd::data_set ds;
  fill(ds, {{"MOVE", 0, 0},
            {"DRAW", kNaN, 5},       // breaks the line
            {"DRAW", 500, 5},        // no pen after the break: nothing
            {"DRAW", 600, 6},        // from (500, 5)
            {"LABEL", 1, 1, "7"},    // unknown system
            {"SYMBOL", kNaN, 1},
            {"POLY", 0, 0},
            {"POLYCONT", 1, kNaN},   // the whole polygon goes
            {"POLYCONT", 2, 2},
            {"SPLAT", 1, 1},
            {"LABEL", 10, 1, "2", "2", "/etc/passwd"}});  // only ever a text
  hg::annotate_result r = hg::draw_annotate(dl, colors, ds, frame);
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_DOUBLE_EQ(ops[0].points[0].x, 50);
  EXPECT_EQ(ops[1].text.text, "/etc/passwd");
  EXPECT_EQ(r.drawn, 2);
  EXPECT_EQ(r.skipped, 7);
}

// A CSV file gives XSYS, YSYS and POSITION of bare digits as numbers: they
// mean what their digits do. With the graph's bounds nothing gets past them.
TEST_F(Annotate, NumericCodesAndTheGraphsBounds) {
  hd::data_set ds;
  auto variable = [](const char* name, bool chars) {
    hd::variable v;
    v.name = name;
    if (chars) {
      v.type = hd::var_type::character;
      v.length = 8;
    }
    return v;
  };
  ds.set_identity("WORK", "ANNO", "");
  for (const char* n : {"FUNCTION", "X", "Y", "XSYS", "YSYS", "TEXT", "POSITION"})
    ds.add_variable(variable(n, std::strcmp(n, "FUNCTION") == 0 || std::strcmp(n, "TEXT") == 0));
  struct row {
    double x, y, xsys, ysys, position;
  } rows[] = {{30, 30, 3, 3, 6}, {500, 5, 2, 2, kNaN}, {500, 5, 7.5, 2, 5}};
  for (const row& r : rows) {
    std::byte* rec = ds.append_record();
    const auto& v = ds.variables();
    ds.set_chars(rec, 0, "LABEL");
    ds.set_chars(rec, 5, "note");
    const double values[] = {r.x, r.y, r.xsys, r.ysys, r.position};
    for (int i = 0; i < 5; ++i) std::memcpy(rec + v[static_cast<size_t>(i < 4 ? i + 1 : 6)].offset, &values[i], 8);
  }
  hg::annotate_frame f = frame;
  f.bounds = std::array<double, 4>{0, 0, 100, 90};
  hg::annotate_result r = hg::draw_annotate(dl, colors, ds, f);
  EXPECT_EQ(r.drawn, 2);
  EXPECT_EQ(r.skipped, 1);  // a system of 7.5 is none
  const auto& ops = dl.content().ops;
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].kind, hg::op_kind::clip_push);
  EXPECT_DOUBLE_EQ(ops[0].clip.y1, 90);
  EXPECT_FALSE(ops[0].clip.exclude);
  // Percent of the graph (not 12.4 in data units), starting at the point.
  EXPECT_DOUBLE_EQ(ops[1].text.x, 30);
  EXPECT_EQ(ops[1].text.place, hg::anchor::left);
  // Data units, centred (a missing position is the default 5).
  EXPECT_DOUBLE_EQ(ops[2].text.x, 50);
  EXPECT_EQ(ops[2].text.place, hg::anchor::center);
  EXPECT_EQ(ops[3].kind, hg::op_kind::clip_pop);
}

TEST_F(Annotate, DataSetWithoutCoordinatesIsRefused) {
  hd::data_set ds;
  hd::variable v;
  v.name = "FUNCTION";
  v.type = hd::var_type::character;
  ds.add_variable(v);
  EXPECT_FALSE(hg::draw_annotate(dl, colors, ds, frame).error.empty());
}

}  // namespace
