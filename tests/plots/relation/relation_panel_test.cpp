// The relation panel on the display list: rows of each response form sorted
// into point classes, runs of equal lifetimes labelled with their counts, the
// key of the classes drawn, READOUT without points, box plots at their own
// levels, and the PLOTFIT percentile lines with their one note.
#include <gtest/gtest.h>

#include <cfloat>

#include "frame/curve_point.h"
#include "plots/relation_axes.h"
#include "plots/relation_panel.h"
#include "relation_fixture.h"

namespace {

namespace hg = host::graphics;
using relation_test::relation_case;

// Stands for an absent bound in an interval row, which makes the row left- or right-censored, and
// for a percentile that a level does not have.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A relation panel with lifetimes mapped y = 20 + 10 v, one group record per
// stress level and rows kept in memory; without PPLOT the point classes sit
// at 0, 1 and 2 and the percentile lines follow.
struct panel_case : relation_case {
  // The records are chained through tree.left by address, so this vector must keep its size once
  // the constructor has linked them.
  std::vector<group_record> groups;
  // Owns the row values that the group records point to, one vector per level.
  std::vector<std::vector<double>> rows;
  // Records 0 to 2 style the point classes and 3 to 5 the percentile lines, so a test can plot at
  // most three percentiles.
  std::vector<plot_symbol_record> symbols = std::vector<plot_symbol_record>(6);
  std::vector<curve_point> percentiles;

  // The stress axis is scaled over `axis` when given, else over the levels.
  panel_case(int32_t code, std::vector<double> stress, int32_t form, int32_t width, std::vector<double> axis = {}) {
    // The axis is scaled first and the levels are put in afterwards. This lets a test include a
    // stress that the relation cannot place, such as 0 under a power relation, without that stress
    // entering the scaling. The assignment gives levels a new buffer, hence the pointer and the
    // count are set a second time.
    relation(code, axis.empty() ? stress : axis);
    levels = std::move(stress);
    ctx.row_level_values = levels.data();
    ctx.matrix_rows = static_cast<int32_t>(levels.size());
    // With the origin at 20 and a height of 60, the top edge at 80 corresponds to a value of 6.
    layout.vertical_mapping_scale = 10;
    ctx.response_form = form;
    // Must match the row layout passed to level_rows: one value for a single response, two for an
    // interval or a censored response, and one more when a frequency is present.
    ctx.doubles_per_row = width;
    ctx.rows_per_block = 100;
    groups.resize(levels.size());
    rows.resize(levels.size());
    for (size_t k = 0; k < groups.size(); ++k) {
      groups[k].fit_method = FIT_MLE;
      // The last level ends the list with a null link.
      groups[k].tree.left = k + 1 < groups.size() ? &groups[k + 1].tree : nullptr;
    }
    ctx.group_list = &groups[0];
    ctx.plotted_group_count = static_cast<int32_t>(groups.size());
    const char *shapes[] = {"CIRCLE  ", "TRIANGLE", "DIAMOND "};
    for (int i = 0; i < 6; ++i) {
      plot_symbol_record &s = symbols[static_cast<size_t>(i)];
      std::memcpy(s.marker_name1, shapes[i < 3 ? i : 0], 8);
      std::memcpy(s.marker_color, "BLACK   ", 8);
      std::memcpy(s.line_color, "BLUE    ", 8);
      s.marker_size = 1, s.scale = 1, s.line_type = 1;
    }
    ctx.plot.symbols.points = ctx.plot.symbols.classes = symbols.data();
    // The censored symbols are the same records as classes 1 and 2, so a change to one shows in
    // the other.
    ctx.plot.symbols.censored = symbols.data() + 1;
    ctx.plot.symbols.percentile_lines = symbols.data() + 3;
    ctx.plot.symbols.symbol_sets = 1;
    std::memcpy(ctx.flags.show_multiples_position, "NW      ", 8);
    layout.cell_aspect = 1;
  }
  // The row count is the vector's length divided by the row width: eight values at width 2 make
  // four rows. A length that is not a multiple of the width loses its tail.
  void level_rows(size_t k, std::vector<double> v) {
    rows[k] = std::move(v);
    groups[k].rows = rows[k].data();
    groups[k].rows_stored = static_cast<int32_t>(rows[k].size()) / ctx.doubles_per_row;
  }
  // PLOTFIT values, level-major.
  void plotfit(std::vector<double> percents, std::vector<double> values) {
    // The percents are moved into a member so that the pointer left in the context outlives this
    // call. In values the percent runs fastest: with percents 10 and 90, {1, 5, 2, 7, 3, 8} gives
    // 1, 2, 3 for the 10th and 5, 7, 8 for the 90th.
    ctx.relation.plotfit = 1;
    ctx.relation.plotfit_count = static_cast<int32_t>(percents.size());
    numbers.push_back(std::move(percents));
    ctx.relation.plotfit_percents = numbers.back().data();
    percentiles.assign(values.size(), curve_point{});
    for (size_t i = 0; i < values.size(); ++i) percentiles[i].value = values[i];
    ctx.plot.levels.percentiles = percentiles.data();
  }
  std::vector<const hg::op *> markers() const { return of_kind(hg::op_kind::markers); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto *o : of_kind(hg::op_kind::text)) out.push_back(o->text.text);
    return out;
  }
  // Percentile lines: open paths that start at the first level's stress.
  std::vector<const hg::op *> curves() const {
    // The second point must lie to the right of the first, which keeps out vertical strokes at the
    // first level. Because H() gets the raw stress, this works only under a relation that leaves
    // stress unchanged, and a run that begins at a later level is not found.
    std::vector<const hg::op *> out;
    const double x0 = H(levels[0]);
    for (const hg::op &o : ops())
      if (o.kind == hg::op_kind::path && !o.closed && o.points.size() >= 2 && std::fabs(o.points[0].x - x0) < 1e-9 &&
          o.points[1].x > o.points[0].x + 1e-9) {
        EXPECT_FALSE(o.smooth);  // straight between levels
        out.push_back(&o);
      }
    return out;
  }
  bool has_text(const std::string &t) const {
    const auto v = texts();
    return std::find(v.begin(), v.end(), t) != v.end();
  }
};

TEST(RelationPanel, IntervalRowsFallIntoTheirClassesAndTheKeyNamesThem) {
  panel_case c(2, {100, 200}, RESPONSE_INTERVAL, 2);
  c.ctx.relation.show_data_points = 1;
  c.ctx.flags.inset = 1;
  // Read in pairs: (missing, 5) is left-censored, (5, missing) right-censored, (5, 5) exact, and
  // (4, 6) an interval whose midpoint is 5. The four rows thus share one height, 20 + 10 * 5 = 70,
  // and only their marker shapes tell the classes apart.
  c.level_rows(0, {kNaN, 5, 5, kNaN, 5, 5, 4, 6});
  ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
  const auto m = c.markers();
  // Exact with the interval midpoint, right-, left-censored; then the key.
  ASSERT_EQ(m.size(), 6u);
  const double x = c.H(100), y = 70;
  ASSERT_EQ(m[0]->markers.points.size(), 2u);
  for (const auto &p : m[0]->markers.points) EXPECT_DOUBLE_EQ(p.y, y);
  EXPECT_DOUBLE_EQ(m[0]->markers.points[0].x, x);
  // The first three marker operations are the classes in drawing order and the last three are the
  // key from the bottom up, so class 0 pairs with key marker 5, class 1 with 4 and class 2 with 3.
  EXPECT_EQ(m[0]->markers.shape, m[5]->markers.shape);
  ASSERT_EQ(m[1]->markers.points.size(), 1u);
  EXPECT_EQ(m[1]->markers.shape, m[4]->markers.shape);
  EXPECT_DOUBLE_EQ(m[1]->markers.points[0].y, y);
  ASSERT_EQ(m[2]->markers.points.size(), 1u);
  EXPECT_EQ(m[2]->markers.shape, m[3]->markers.shape);
  EXPECT_NE(m[1]->markers.shape, m[2]->markers.shape);
  // Key entries from the bottom up: left-censored, right-censored, interval.
  const auto t = c.of_kind(hg::op_kind::text);
  std::vector<const hg::op *> key;
  for (const auto *o : t)
    if (o->text.text.find("Censored") != std::string::npos) key.push_back(o);
  ASSERT_EQ(key.size(), 3u);
  EXPECT_EQ(key[0]->text.text, "Left Censored");
  EXPECT_EQ(key[1]->text.text, "Right Censored");
  EXPECT_EQ(key[2]->text.text, "Interval Censored");
  EXPECT_LT(key[0]->text.y, key[1]->text.y);
  EXPECT_LT(key[1]->text.y, key[2]->text.y);
  EXPECT_LT(m[3]->markers.points[0].y, m[5]->markers.points[0].y);
}

TEST(RelationPanel, RunsOfEqualLifetimesAreCountedPerClass) {
  // Rows are (lifetime, censoring) pairs, or triples ending in a frequency. The censoring value is
  // 0 for exact, -1 for right-censored and -2 for left-censored. A run or a frequency of one gets
  // no label: the lone 1.5 in the first case and the frequency 1 in the third are absent from the
  // expected labels.
  struct run_case {
    const char *name;
    bool freq;
    std::vector<double> rows;
    std::vector<std::string> labels;
  } cases[] = {
      {"four right then two left", false, {2, -1, 2, -1, 2, -1, 2, -1, 1, -2, 1, -2, 1.5, 0}, {"4", "2"}},
      {"exact runs split by a gap", false, {1, 0, 1, 0, 2, 0, 2, 0, 2, 0}, {"2", "3"}},
      {"frequencies label their own rows", true, {1, 0, 3, 2, -1, 1, 2.5, -1, 2}, {"3", "2"}},
  };
  for (const run_case &rc : cases) {
    SCOPED_TRACE(rc.name);
    panel_case c(2, {100, 200}, RESPONSE_CENSORED, rc.freq ? 3 : 2);
    c.ctx.relation.show_data_points = 1;
    c.ctx.flags.show_multiples = 1;
    c.ctx.freq_count = rc.freq ? 1 : 0;
    c.level_rows(0, rc.rows);
    ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
    std::vector<std::string> numbers;
    for (const auto *o : c.of_kind(hg::op_kind::text))  // above the stress tick labels
      if (o->text.y > c.layout.plot_bottom) numbers.push_back(o->text.text);
    // Both lists are sorted, so the test fixes which counts appear but not the order in which they
    // are drawn.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> want = rc.labels;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(numbers, want);
  }
}

TEST(RelationPanel, ReadoutDrawsNoPointsAndNoKey) {
  panel_case c(2, {100, 200}, RESPONSE_CENSORED, 2);
  // Points and key are both asked for, and exact and right-censored rows are present, so their
  // absence can only come from READOUT.
  c.ctx.relation.show_data_points = 1;
  c.ctx.flags.readout = 1;
  c.ctx.flags.inset = 1;
  c.level_rows(0, {1, 0, 2, -1});
  c.level_rows(1, {1.5, 0});
  ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
  EXPECT_TRUE(c.markers().empty());
  EXPECT_FALSE(c.has_text("Uncensored"));
  EXPECT_FALSE(c.has_text("Right Censored"));
}

TEST(RelationPanel, ALevelOffTheRelationDrawsNothingAndTheOthersKeepTheirPlaces) {
  // Stress 0 has no place under the power relation.
  for (bool boxes : {false, true}) {
    SCOPED_TRACE(boxes ? "boxes" : "points");
    panel_case c(3, {0, 10, 100}, RESPONSE_SINGLE, 1, {10, 100});
    // Seven statistics for three levels, stored by statistic: the value for level i is at
    // statistic * 3 + i.
    std::vector<double> s(21, 0);
    enum { UE, UQ, MED, LQ, LE, CNT, MEAN };
    for (int i = 0; i < 3; ++i) {
      // The levels have identical summaries, and below identical rows, so the horizontal position
      // is the only thing that shows which level was drawn.
      s[UE * 3 + i] = 3, s[UQ * 3 + i] = 2.5, s[MED * 3 + i] = 2, s[LQ * 3 + i] = 1.5, s[LE * 3 + i] = 1;
      s[CNT * 3 + i] = 4, s[MEAN * 3 + i] = 2;
    }
    c.ctx.driver.level_summaries = s.data();
    (boxes ? c.ctx.relation.show_boxes : c.ctx.relation.show_data_points) = 1;
    for (size_t k = 0; k < 3; ++k) c.level_rows(k, {1, 2});
    ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
    std::vector<double> xs;
    for (const auto *m : c.markers())
      for (const auto &p : m->markers.points) xs.push_back(p.x);
    const double c10 = c.H(relation_axis_position(&c.ctx, 10)), c100 = c.H(relation_axis_position(&c.ctx, 100));
    if (boxes) {
      ASSERT_EQ(xs.size(), 2u);  // the means
    } else {
      // Two rows at each of the two levels that have a place on the axis.
      ASSERT_EQ(xs.size(), 4u);
    }
    for (double x : xs) EXPECT_TRUE(std::fabs(x - c10) < 1e-9 || std::fabs(x - c100) < 1e-9) << x;
    // Skipping the first level must not shift the others: if the second level were drawn with the
    // first one's index, these ends would not match.
    EXPECT_NEAR(xs.front(), c10, 1e-9);
    EXPECT_NEAR(xs.back(), c100, 1e-9);
  }
}

TEST(RelationPanel, PlotfitLinesThroughTheLevelsWithOneNoteForAllOutside) {
  panel_case c(2, {100, 150, 200}, RESPONSE_SINGLE, 1);
  // The 90th percentile climbs above the plot (v > 6) at two levels.
  c.plotfit({10, 90}, {1, 5, 2, 7, 3, 8});
  ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
  const auto l = c.curves();
  ASSERT_EQ(l.size(), 2u);
  ASSERT_EQ(l[0]->points.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(l[0]->points[k].x, c.H(100 + 50 * k), 1e-9);
    EXPECT_NEAR(l[0]->points[k].y, 20 + 10 * (1 + k), 1e-9);
  }
  // The value 8 maps to 20 + 10 * 8 = 100, beyond the top edge at 80, and the point stays in the
  // line as it is. The value 7, at 90, is outside too, yet the message is expected once.
  EXPECT_NEAR(l[1]->points[2].y, 100, 1e-9);
  const auto m = c.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), 199u), 1);
}

TEST(RelationPanel, OneLevelHasNoPercentileLine) {
  // A single level spans no range, so the axis gets its own limits here.
  panel_case c(2, {100}, RESPONSE_SINGLE, 1, {50, 150});
  c.plotfit({50}, {2});
  ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
  EXPECT_TRUE(c.curves().empty());
  EXPECT_TRUE(c.messages().empty());
}

TEST(RelationPanel, AMissingPercentileBreaksItsLine) {
  panel_case c(2, {100, 150, 200}, RESPONSE_SINGLE, 1);
  c.plotfit({50}, {1, kNaN, 3});
  ASSERT_EQ(draw_relation_plot_panel(&c.ctx), 0);
  EXPECT_TRUE(c.curves().empty());  // two one-point runs
  EXPECT_TRUE(c.messages().empty());
}

}  // namespace
