// Probability-plot axes on the display list: ticks and labels of the lifetime
// and probability axes in both layouts, thinning and the neighbour-panel
// rules, minor ticks, and the censored counts of CENBIN bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "host/graphics/render.h"
#include "lifedist/std_quantiles.h"
#include "plot_fixture.h"
#include "plots/probability_axes.h"
#include "plots/draw/text_styles.h"

namespace {

namespace hg = host::graphics;

// One two-point path from the display list, endpoints kept in drawing order. That order matters:
// ticks_off tells a tick from a frame side by which end touches the frame.
struct segment {
  double x1, y1, x2, y2;
};

// One text op. The anchor is how the tests split labels by axis: labels of the left axis carry
// hg::anchor::right, those below the panel do not.
struct label {
  std::string text;
  double x, y, height, angle;
  hg::anchor place;
};

// A panel 60 x 60 at (20, 20) with unit pads, text height 2.5.
struct axes_case : plot_test::plot_case {
  // Backing storage for ctx.axes.percents, which is a bare pointer. It has to stay alive and
  // unresized until the drawing is done; the same holds for `ticks` and the layout's tick
  // pointers.
  std::vector<double> percents;
  std::vector<double> ticks;

  // The drawing needs all three calls first: a graphics context in the layout, an open entry to
  // collect the ops, and a current statement in which options such as WAXIS= can be looked up.
  axes_case() {
    use_graphics(false);
    open_entry();
    statement();
    plot_layout& l = layout;
    l.plot_left = 20;
    l.plot_bottom = 20;
    l.plot_width = 60;
    l.plot_height = 60;
    // With these pads the frame runs from 19 to 81 both ways, one unit outside the data area 20 to
    // 80. The expected coordinates in the tests build on 19 and 81.
    l.horizontal_offset = l.vertical_offset = l.right_offset = l.vertical_axis_offset = 1;
    l.vertical_tick_length = l.horizontal_tick_length = 1.5;
    l.vertical_tick_label_gap = l.horizontal_tick_label_gap = 0.5;
    l.horizontal_panel_gap = l.vertical_panel_gap = 3;
    l.text_height = 2.5;
    l.label_width_unit = 2.5;
    std::memcpy(l.value_font, "SIMPLEX ", 8);
    l.first_column_axis = l.last_row_axis = 1;
    // A single panel that is both first and last on its page, so the neighbour-panel rules stay
    // out of play until a test changes these fields.
    ctx.panels.rows = ctx.panels.columns = 1;
    ctx.plot.page_start = ctx.plot.page_end = 1;
    ctx.plot.colors.axis_color = 0;
    ctx.plot.colors.text_color = 0;
  }

  // The lifetime axis in decades (log10 tick values) along `horizontal`.
  void decades(std::vector<double> t, bool horizontal = true) {
    // Moved into the member before its address is taken, since the layout stores only the pointer.
    // The list must be non-empty and ascending with at least two values, because its ends become
    // the axis limits.
    ticks = std::move(t);
    ctx.log_base10 = 1;
    ctx.flags.linear_ticks = 0;
    map(horizontal, ticks.front(), ticks.back());
    if (horizontal) {
      layout.horizontal_ticks = ticks.data();
      layout.horizontal_tick_count = static_cast<int32_t>(ticks.size());
    } else {
      layout.vertical_ticks = ticks.data();
      layout.vertical_tick_count = static_cast<int32_t>(ticks.size());
    }
  }
  // The probability axis through q over the percent list.
  void probability(std_quantile_fn q, std::vector<double> p, bool vertical = true) {
    // Percentages are divided by 100 before they reach q. The first and last entries become the
    // axis limits, so they must lie strictly between 0 and 100 and differ.
    percents = std::move(p);
    ctx.distribution.std_quantile = q;
    ctx.axes.percents = percents.data();
    ctx.axes.percent_count = static_cast<int32_t>(percents.size());
    layout.first_shown_percent = 0;
    // Both shown-percent fields are inclusive indexes, hence count - 1 for the last.
    layout.last_shown_percent = ctx.axes.percent_count - 1;
    // map takes a horizontal flag, so the vertical flag is inverted here.
    map(!vertical, q(percents.front() / 100), q(percents.back() / 100));
  }
  // Sets the linear mapping position = origin + value * scale so that lo lands on the near edge of
  // the data area and hi on the far edge. For lo = 1, hi = 3 over width 60 from 20, the scale is
  // 30 and the origin -10, so value 2 lands at 50. The panel size is read now: a test that resizes
  // the panel must do so before this call or call it again. lo and hi must differ.
  void map(bool horizontal, double lo, double hi) {
    plot_layout& l = layout;
    if (horizontal) {
      l.horizontal_axis_min = lo;
      l.horizontal_axis_max = hi;
      l.horizontal_mapping_scale = l.plot_width / (hi - lo);
      l.horizontal_mapping_origin = l.plot_left - lo * l.horizontal_mapping_scale;
    } else {
      l.vertical_axis_min = lo;
      l.vertical_axis_max = hi;
      l.vertical_mapping_scale = l.plot_height / (hi - lo);
      l.vertical_mapping_origin = l.plot_bottom - lo * l.vertical_mapping_scale;
    }
  }
  // Graph position of an axis value (log10 or quantile where the axis uses one), from the same
  // mapping the drawing reads.
  double H(double v) const { return layout.horizontal_mapping_origin + v * layout.horizontal_mapping_scale; }
  double V(double v) const { return layout.vertical_mapping_origin + v * layout.vertical_mapping_scale; }

  // Straight lines only: a path with more points is skipped. Drawing order is kept, which the
  // frame test compares.
  std::vector<segment> lines() const {
    std::vector<segment> out;
    for (const hg::op& o : ops())
      if (o.kind == hg::op_kind::path && o.points.size() == 2)
        out.push_back({o.points[0].x, o.points[0].y, o.points[1].x, o.points[1].y});
    return out;
  }
  std::vector<label> labels() const {
    std::vector<label> out;
    for (const hg::op& o : ops())
      if (o.kind == hg::op_kind::text)
        out.push_back({o.text.text, o.text.x, o.text.y, o.text.height, o.text.angle, o.text.place});
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const label& t : labels()) out.push_back(t.text);
    return out;
  }
  // The ticks hanging off the frame's bottom (x, length) or left side (y,
  // length), in order along the axis.
  std::vector<std::pair<double, double>> ticks_off(bool bottom) const {
    // The frame edge, not the edge of the data area: 19 in the default panel. It is exact in
    // binary, so the equality test below is reliable.
    const double edge = bottom ? layout.plot_bottom - layout.vertical_offset : layout.plot_left - layout.horizontal_offset;
    std::vector<std::pair<double, double>> out;
    for (const segment& s : lines()) {
      const double along1 = bottom ? s.x1 : s.y1, along2 = bottom ? s.x2 : s.y2;
      const double across1 = bottom ? s.y1 : s.x1, across2 = bottom ? s.y2 : s.x2;
      // A tick starts on the frame edge and ends outside it. The left frame side, (19,19) to
      // (19,81), also starts on the bottom edge but runs inward, so across2 < edge rejects it.
      if (along1 == along2 && across1 == edge && across2 < edge) out.push_back({along1, edge - across2});
    }
    // Pairs compare by position first, so major and minor ticks, whatever order they were drawn
    // in, come out mixed along the axis.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::pair<double, double>> bottom_ticks() const { return ticks_off(true); }
  std::vector<std::pair<double, double>> left_ticks() const { return ticks_off(false); }

  // Writes the graph as a PNG when DURVO_SAMPLE_DIR names a folder, to look at.
  void sample(const char* name) const {
    const char* dir = std::getenv("DURVO_SAMPLE_DIR");
    if (dir == nullptr) return;
    std::string error;
    std::string png = hg::render_png(hg::current_entry()->list.content(), 100, error);
    std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary) << png;
  }
};

// Returns the normal quantile's values through a function with its own address, so a pointer
// comparison with normal_std_quantile does not match it. The expected tick positions of the normal
// plot serve for both.
double lognormal_quantile(double p) { return normal_std_quantile(p); }

TEST(ProbabilityAxes, DecadeAxisTicksAndLabels) {
  axes_case c;
  c.decades({1, 2, 3});  // 10 to 1000
  // No percent list is set up in this case, so the left axis ticks are switched off and every
  // label found belongs to the lifetime axis.
  c.ctx.flags.no_vertical_ticks = 1;
  draw_probplot_axes(&c.ctx);
  auto t = c.bottom_ticks();
  // Three decade ticks plus eight minor ones (2 to 9 times the decade) in each of two decades.
  ASSERT_EQ(t.size(), 3u + 16u);
  int full = 0;
  for (double v :
       {10., 20., 30., 40., 50., 60., 70., 80., 90., 100., 200., 300., 400., 500., 600., 700., 800., 900., 1000.}) {
    SCOPED_TRACE(v);
    const double x = c.H(std::log10(v));
    // Searched with a tolerance, since both the tick and the expected place come from rounded
    // logarithms.
    auto it = std::find_if(t.begin(), t.end(), [&](auto& p) { return std::fabs(p.first - x) < 1e-9; });
    ASSERT_NE(it, t.end());
    // The ticks at 50 and 500 get full length like the decades but no label, so five ticks are
    // long while three labels appear.
    const bool major = v == 10 || v == 100 || v == 1000 || v == 50 || v == 500;
    EXPECT_DOUBLE_EQ(it->second, major ? 1.5 : 0.75);
    full += major;
  }
  EXPECT_EQ(full, 5);
  EXPECT_EQ(c.texts(), (std::vector<std::string>{"10", "100", "1000"}));
  const label l = c.labels()[1];
  // Down from the frame at 19: tick length 1.5, gap 0.5, then the text height 2.5, giving 14.5.
  EXPECT_DOUBLE_EQ(l.y, 19 - 1.5 - 0.5 - 2.5);
  // The fixed-width metrics make a digit 0.45 of the height wide. "100" is 3.375 wide, so it
  // starts 1.6875 left of its tick at 50.
  EXPECT_NEAR(l.x, c.H(2) - 1.5 * 2.5 * 0.45, 1e-6);  // centred on its tick
}

TEST(ProbabilityAxes, MinorLogTicksBelowOneAndFromAUserMinimum) {
  {
    // Decades below 1: no minor tick may land on the next decade's line.
    axes_case c;
    c.decades({-2, -1, 0, 1});
    c.ctx.flags.no_vertical_ticks = 1;
    draw_probplot_axes(&c.ctx);
    for (double t : {-1., 0.}) {
      const double x = c.H(t);
      auto ticks = c.bottom_ticks();
      // Exactly one tick near each decade: a minor step that ran on to ten times the decade would
      // put a second one there.
      EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(), [&](auto& p) { return std::fabs(p.first - x) < 1e-6; }), 1)
          << t;
    }
    EXPECT_EQ(c.bottom_ticks().size(), 4u + 3 * 8u);
  }
  // A user minimum of 30: the minor ticks start at 40.
  axes_case u;
  // The first tick is log10(30), not a whole decade, so the minor ticks of that decade must begin
  // from the value itself.
  u.decades({std::log10(30.0), 2, 3});
  u.ctx.flags.no_vertical_ticks = 1;
  draw_probplot_axes(&u.ctx);
  auto t = u.bottom_ticks();
  ASSERT_EQ(t.size(), 3u + 6u + 8u);  // 40 to 90, 200 to 900
  // Index 0 is the tick at 30, so index 1 is the first minor one.
  EXPECT_NEAR(t[1].first, u.H(std::log10(40.0)), 1e-9);
}

TEST(ProbabilityAxes, LinearLifetimeTicksWithLabelSkip) {
  struct linear_case {
    int32_t divisions;
    size_t ticks;
  } cases[] = {{9, 10}, {40, 14}};  // s = 6.67: all ticks; s = 1.5: only the labelled ones
  for (const linear_case& k : cases) {
    axes_case c;
    c.ctx.flags.linear_ticks = 1;
    c.ctx.flags.no_vertical_ticks = 1;
    c.layout.horizontal_division_count = k.divisions;
    // Two unlabelled ticks between labelled ones, so every third tick is labelled: values 0, 30,
    // 60 and so on at a step of 10.
    c.layout.horizontal_label_skip = 2;
    c.layout.horizontal_tick_step = 10;
    // The axis ends at step times divisions, which puts the last tick on the edge of the data
    // area.
    c.map(true, 0, 10.0 * k.divisions);
    draw_probplot_axes(&c.ctx);
    auto t = c.bottom_ticks();
    ASSERT_EQ(t.size(), k.ticks);
    const double s = 60.0 / k.divisions;
    for (const auto& [x, len] : t) {
      // Recovers the tick number from its position: with nine divisions, x = 40 gives 20 / 6.67 =
      // 3. Rounding absorbs the error of the division.
      const long n = std::lround((x - 20) / s);
      // With 40 divisions only multiples of three are drawn (0 to 39, 14 ticks), so all of those
      // are full length.
      EXPECT_DOUBLE_EQ(len, n % 3 == 0 ? 1.5 : 0.75) << n;
    }
    auto text = c.texts();
    EXPECT_EQ(text.front(), "0");
    EXPECT_EQ(text[1], "30");
    // Integer division counts the labelled ticks: 9 / 3 + 1 = 4 and 40 / 3 + 1 = 14.
    EXPECT_EQ(text.size(), static_cast<size_t>(k.divisions / 3 + 1));
  }
}

TEST(ProbabilityAxes, LookAheadThinning) {
  // r = 1: a label fits where half the distance to a neighbour is at least 1.
  struct thin_case {
    std::vector<double> y;
    std::vector<bool> labelled;
  } cases[] = {
      {{0, 2, 4, 6}, {true, true, true, true}},               // even room
      {{0, 1, 2, 3, 4}, {true, false, true, false, true}},    // every other one
      {{0, 2, 2.5, 6}, {true, false, true, true}},            // j leaves the room to j + 1
      {{0, 2, 2.5, 3, 8}, {true, true, false, false, true}},  // j + 1 and j + 2 crowd each other: j keeps it
      {{0, 0.5, 5}, {true, false, true}},                     // too close to the first
  };
  for (const thin_case& k : cases) {
    const int32_t last = static_cast<int32_t>(k.y.size()) - 1;
    // The caller carries the position of the last label drawn; the function is handed it on each
    // call.
    double previous = k.y[0];
    std::vector<bool> got;
    for (int32_t j = 0; j <= last; ++j) {
      bool on = label_fits_between(k.y.data(), 0, last, j, previous, 1, 1.110223024625157e-13);
      got.push_back(on);
      // Moves only when a label is accepted. In {0, 1, 2, 3, 4} the entry at 1 is refused, so 2 is
      // measured from 0 and half the distance is exactly 1, which fits.
      if (on) previous = k.y[static_cast<size_t>(j)];
    }
    EXPECT_EQ(got, k.labelled) << ::testing::PrintToString(k.y);
  }
}

// The probability axis of each distribution: a tick at every entry, at the
// standardized quantile; labels thinned where the entries crowd. The normal
// plot has a linear lifetime axis, the others decades.
TEST(ProbabilityAxes, ProbabilityAxisOfEachDistribution) {
  const std::vector<double> pct = {0.1, 0.5, 1, 2, 5, 10, 20, 30, 50, 70, 90, 99, 99.9};
  using texts = std::vector<std::string>;
  // Tick y of each entry from scipy (tests/reference/plots_probability_axes.py).
  using positions = std::vector<double>;
  // The ends of the list fix the mapping, so the first and last positions are 20 and 80. For 50
  // percent, ln(-ln 0.5) = -0.3665 lies 0.7399 of the way from -6.9073 to 1.9326, giving 64.3947.
  const positions weibull_y = {20.000000000000, 30.937519408394, 35.659266924644, 40.398306399888, 46.722428366241,
                               51.608193619156, 56.701649589162, 59.885008432428, 64.394680672672, 68.142277534574,
                               72.543270989680, 77.247943186610, 80.000000000000};
  // The entries .5 and 1 are 2.42 apart, under 1.05 text heights (2.625), while 1 and 2 are 2.65
  // apart. Look-ahead therefore drops .5 in favour of 1, as the expected labels show.
  const positions normal_y = {20.000000000000, 24.993828472949, 27.415796190490, 30.062189112455, 34.031747804184,
                              37.558687128601, 41.829534317924, 44.909115618964, 50.000000000000, 55.090884381036,
                              62.441312871399, 72.584203809510, 80.000000000000};
  // Here 20 and 30 are the crowded pair, 2.34 apart, so the label 20 gives way to 30.
  const positions logistic_y = {20.000000000000, 27.008139157822, 30.040757212027, 33.095590811440, 37.210611610526,
                                40.456192606713, 43.978527953220, 46.319699102363, 50.000000000000, 53.680300897637,
                                59.543807393287, 69.959242787973, 80.000000000000};
  // `lifetime` and `probability` hold the labels that survive thinning, while `y` has a tick for
  // every percentage, labelled or not.
  struct dist_case {
    const char* name;
    std_quantile_fn q;
    bool decades;
    texts lifetime, probability;
    positions y;
  } cases[] = {
      {"weibull",
       sev_std_quantile,
       true,
       {"10", "100", "1000"},
       {".1", ".5", "1", "2", "5", "10", "20", "30", "50", "70", "90", "99", "99.9"},
       weibull_y},
      {"normal",
       normal_std_quantile,
       false,
       {"0", "25", "50", "75", "100"},
       {".1", "1", "2", "5", "10", "20", "30", "50", "70", "90", "99", "99.9"},
       normal_y},
      {"logistic",
       logistic_std_quantile,
       true,
       {"10", "100", "1000"},
       {".1", ".5", "1", "2", "5", "10", "30", "50", "70", "90", "99", "99.9"},
       logistic_y},
      {"lognormal",
       lognormal_quantile,
       true,
       {"10", "100", "1000"},
       {".1", "1", "2", "5", "10", "20", "30", "50", "70", "90", "99", "99.9"},
       normal_y},
  };
  for (const dist_case& k : cases) {
    SCOPED_TRACE(k.name);
    axes_case c;
    if (k.decades) {
      c.decades({1, 2, 3});
    } else {
      c.ctx.flags.linear_ticks = 1;
      c.layout.horizontal_division_count = 4;
      c.layout.horizontal_tick_step = 25;
      c.map(true, 0, 100);
    }
    c.probability(k.q, pct);
    draw_probplot_axes(&c.ctx);
    auto ticks = c.left_ticks();
    // Thinning removes labels, not ticks, so the count equals the full percent list even where
    // labels are missing.
    ASSERT_EQ(ticks.size(), pct.size());
    for (size_t i = 0; i < pct.size(); ++i) EXPECT_NEAR(ticks[i].first, k.y[i], 1e-9) << pct[i];
    texts bottom, left;
    for (const label& l : c.labels()) {
      if (l.place == hg::anchor::right) {
        left.push_back(l.text);
        // Right-anchored labels all end at 17: the frame at 19 less the tick and the gap.
        EXPECT_DOUBLE_EQ(l.x, 19 - 1.5 - 0.5);
      } else {
        bottom.push_back(l.text);
      }
    }
    EXPECT_EQ(bottom, k.lifetime);
    EXPECT_EQ(left, k.probability);
    c.sample(k.name);
  }
}

// The label decimals as the text styles measure them, then the axes: the
// percentages stay plain whatever notation the lifetimes need, and one
// lifetime axis never mixes plain and exponent labels.
TEST(ProbabilityAxes, PlainPercentsAndOneNotationPerLifetimeAxis) {
  struct notation_case {
    const char* what;
    std::vector<double> decades;  // empty: a linear axis 0 .. 1.25E9
    bool exponent;                // every lifetime label in exponent notation
  } cases[] = {
      {"decades to 1E7: the plot's exponent flag", {4, 5, 6, 7}, true},
      {"decades from 1E-5: only the first needs an exponent", {-5, -4, -3, -2, -1, 0, 1, 2}, true},
      {"linear to 1.25E9: only the largest do", {}, true},
      {"decades 10 to 1000", {1, 2, 3}, false},
  };
  for (const notation_case& k : cases) {
    SCOPED_TRACE(k.what);
    axes_case c;
    // Declared outside the branch because the layout keeps a pointer to its data until the drawing
    // below.
    std::vector<double> linear = {0, 2.5e8, 5e8, 7.5e8, 1e9, 1.25e9};
    if (!k.decades.empty()) {
      c.decades(k.decades);
      c.ctx.plot.lifetime.horizontal_log = 1;
    } else {
      c.ctx.flags.linear_ticks = 1;
      c.layout.horizontal_ticks = linear.data();
      c.layout.horizontal_tick_count = 6;
      c.layout.horizontal_division_count = 5;
      c.layout.horizontal_tick_step = 2.5e8;
      c.map(true, 0, 1.25e9);
    }
    c.probability(sev_std_quantile, {1, 10, 50, 90, 99});
    // Has to follow the tick and percent setup, whose values it measures, and precede the drawing,
    // which uses the resulting formats.
    ASSERT_EQ(plot_setup_text_styles(&c.ctx), 0);
    // A wide panel, so that no lifetime label is thinned away.
    c.layout.plot_width = 300;
    // The scale was computed for width 60, so the same limits are mapped again. For decades 4 to 7
    // it grows from 20 to 100 units per decade.
    c.map(true, c.layout.horizontal_axis_min, c.layout.horizontal_axis_max);
    draw_probplot_axes(&c.ctx);
    std::vector<std::string> lifetimes, percents;
    for (const label& l : c.labels()) (l.place == hg::anchor::right ? percents : lifetimes).push_back(l.text);
    EXPECT_EQ(percents, (std::vector<std::string>{"1", "10", "50", "90", "99"}));
    ASSERT_FALSE(lifetimes.empty());
    // Checks both directions: where an exponent is expected every label needs one, except zero,
    // which is written plainly; otherwise none may have one.
    for (const std::string& t : lifetimes)
      EXPECT_EQ(t.find('E') != std::string::npos || t == "0", k.exponent) << t;
  }
}

TEST(ProbabilityAxes, ShortPanelThinsLabelsAndKeepsTheEnds) {
  axes_case c;
  // Set before probability(), which derives the vertical scale from the height. Thirteen labels at
  // 2.625 apart would need 31.5 units, so 20 forces thinning.
  c.layout.plot_height = 20;
  c.decades({1, 2, 3});
  // Leaves only percentages among the texts, so front and back are the two ends of the probability
  // axis.
  c.ctx.flags.no_horizontal_ticks = 1;
  c.probability(sev_std_quantile, {0.1, 0.5, 1, 2, 5, 10, 20, 30, 50, 70, 90, 99, 99.9});
  draw_probplot_axes(&c.ctx);
  auto text = c.texts();
  EXPECT_EQ(text.front(), ".1");
  EXPECT_EQ(text.back(), "99.9");
  EXPECT_LT(text.size(), 13u);
  auto l = c.labels();
  // Labels come in ascending order, and neighbours must be at least 1.05 text heights apart, the
  // last pair included.
  for (size_t i = 1; i < l.size(); ++i) EXPECT_GE(l[i].y - l[i - 1].y, 2.5 * 1.05 - 1e-9) << l[i].text;
}

TEST(ProbabilityAxes, LabelsSnapToCharacterCells) {
  axes_case c;
  c.layout.cell_snapping = 1;
  c.decades({1, 2, 3});
  c.probability(sev_std_quantile, {0.1, 1, 10, 50, 90, 99.9});
  draw_probplot_axes(&c.ctx);
  const gfx_state& g = *static_cast<gfx_context*>(c.layout.graphics_context)->state;
  // Distance of v / cell from the nearest whole number. The tolerance is wide because text
  // positions are stored as floats.
  auto on_cell = [](double v, double cell) { return std::fabs(v / cell - std::round(v / cell)) < 1e-4; };
  // Checked before the loop, which would pass on an empty list.
  ASSERT_EQ(c.labels().size(), 3u + 6u);
  for (const label& l : c.labels()) {
    SCOPED_TRACE(l.text);
    EXPECT_TRUE(on_cell(l.x, g.cell_width));
    EXPECT_TRUE(on_cell(l.y, g.cell_height));
  }
}

TEST(ProbabilityAxes, MinorPercentTicks) {
  axes_case c;
  c.ctx.flags.no_horizontal_ticks = 1;
  c.ctx.flags.mpgrid = 1;
  c.probability(normal_std_quantile, {1, 5, 20, 30});
  draw_probplot_axes(&c.ctx);
  std::vector<double> minor;
  for (const auto& [y, len] : c.left_ticks())
    if (len < 1.5) minor.push_back(y);
  // Whole percentages strictly between the entries: three from 1 to 5 and fourteen from 5 to 20.
  ASSERT_EQ(minor.size(), 3u + 14u);  // 2, 3, 4 and 6 to 19; none between 20 and 30
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(minor[static_cast<size_t>(i)], c.V(normal_std_quantile((i + 2) / 100.0)), 1e-9);
  EXPECT_LT(minor.back(), c.V(normal_std_quantile(0.2)));
}

TEST(ProbabilityAxes, NeighbourPanels) {
  {
    // Side by side: the label that reaches past the frame and the gap goes.
    axes_case c;
    // Two columns with page_end at 0 put another panel to the right. The frame ends at 80 and the
    // gap at 81, while "100000", centred on 80 and 6.75 wide, would reach 83.4.
    c.ctx.panels.columns = 2;
    c.ctx.plot.page_end = 0;
    c.ctx.flags.no_vertical_ticks = 1;
    c.layout.right_offset = 0;
    c.layout.horizontal_panel_gap = 1;
    c.decades({1, 2, 3, 4, 5});
    draw_probplot_axes(&c.ctx);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"10", "100", "1000", "10000"}));
    c.ctx.plot.page_end = 1;  // the last panel of the page may reach out
    // A new entry empties the display list, so the count below covers the second drawing only. The
    // layout and its mapping are kept.
    c.open_entry();
    draw_probplot_axes(&c.ctx);
    EXPECT_EQ(c.texts().size(), 5u);
  }
  // Stacked: a label that would reach into the panel above goes.
  axes_case s;
  // The panel is not the first on its page. With no offset or gap above the data area, the label
  // at the top tick, 90, has no room to stick out.
  s.ctx.panels.rows = 2;
  s.ctx.plot.page_start = 0;
  s.ctx.flags.no_horizontal_ticks = 1;
  s.layout.vertical_axis_offset = 0;
  s.layout.vertical_panel_gap = 0;
  s.probability(normal_std_quantile, {10, 50, 90});
  draw_probplot_axes(&s.ctx);
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"10", "50"}));
}

TEST(ProbabilityAxes, FrameBandBorderAndLineWidth) {
  {
    axes_case c;
    c.ctx.flags.no_horizontal_ticks = c.ctx.flags.no_vertical_ticks = 1;
    c.ctx.flags.censored_marks_plotted = 1;
    c.ctx.flags.inborder = 1;
    // A local that the layout points to; its four corners reappear below as the border lines.
    gfx_viewport v{2, 3, 98, 97};
    c.layout.viewport = &v;
    c.number_option(49, 3.7);  // WAXIS=
    draw_probplot_axes(&c.ctx);
    std::vector<std::vector<double>> got;
    for (const segment& s : c.lines()) got.push_back({s.x1, s.y1, s.x2, s.y2});
    // Compared in drawing order: far frame sides, band line, the border as a closed loop, then the
    // two axis lines. The band line coincides with the top side because the pad above the data
    // area is 1.
    const std::vector<std::vector<double>> want = {
        {81, 19, 81, 81}, {19, 81, 81, 81}, {19, 81, 81, 81},  // far sides; band line at B + Ht + 1
        {2, 3, 98, 3},    {98, 3, 98, 97},  {98, 97, 2, 97},  {2, 97, 2, 3}, {19, 19, 81, 19}, {19, 19, 19, 81}};
    EXPECT_EQ(got, want);
    // WAXIS=3.7 counts as 3, and each unit of line width is 0.75, so every op is 2.25 wide.
    for (const hg::op& o : c.ops()) EXPECT_DOUBLE_EQ(o.line.width, 3 * 0.75);
    const auto* g = static_cast<gfx_context*>(c.layout.graphics_context);
    // The wider line must not outlast the axes, or whatever is drawn next would inherit it; both
    // the state and its head are back at 1.
    EXPECT_EQ(g->state->line_width, 1);
    EXPECT_EQ(g->state->head->line_width, 1);
  }
  axes_case n;
  n.ctx.flags.no_horizontal_ticks = n.ctx.flags.no_vertical_ticks = 1;
  n.ctx.flags.no_frame = 1;
  // CENBIN without any bins set adds no separators.
  n.ctx.flags.cenbin = 1;
  draw_probplot_axes(&n.ctx);
  EXPECT_EQ(n.lines().size(), 2u);  // the axis lines only
}

TEST(ProbabilityAxes, RotatedLayout) {
  {
    axes_case c;
    c.ctx.flags.linear_ticks = 1;
    c.layout.vertical_division_count = 30;  // s = 2: labels on every second tick
    c.layout.vertical_tick_step = 5;
    c.map(false, 0, 150);
    // The last argument puts the percentages along the bottom. There .1 and .14 are about 2.4
    // apart, while their labels need half of each width, 2.8 in all.
    c.probability(sev_std_quantile, {0.1, 0.14, 0.5, 1, 5, 50, 99}, false);
    draw_probplot_axes_rotated(&c.ctx);
    EXPECT_EQ(c.left_ticks().size(), 31u);
    std::vector<std::string> left, bottom;
    for (const label& l : c.labels()) (l.place == hg::anchor::right ? left : bottom).push_back(l.text);
    // Thirty divisions give 31 ticks; every second one, from 0 to 150, has a label.
    ASSERT_EQ(left.size(), 16u);
    EXPECT_EQ(left[1], "10");
    EXPECT_EQ(left.back(), "150");
    // The tick at .14 is drawn although its label is not.
    EXPECT_EQ(c.bottom_ticks().size(), 7u);
    // .14 would overlap .1 and is left out; .5 clears it.
    EXPECT_EQ(bottom, (std::vector<std::string>{".1", ".5", "1", "5", "50", "99"}));
  }
  // Decades on the left: labels by look-ahead thinning.
  axes_case d;
  d.ctx.flags.no_horizontal_ticks = 1;
  // With `horizontal` false the decades fill the vertical ticks and mapping.
  d.decades({0, 1, 2}, false);
  draw_probplot_axes_rotated(&d.ctx);
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"1", "10", "100"}));
  EXPECT_EQ(d.left_ticks().size(), 3u + 16u);
  d.sample("rotated");
}

TEST(ProbabilityAxes, CensoredCountsInBins) {
  {
    axes_case c;
    c.ctx.flags.no_horizontal_ticks = c.ctx.flags.no_vertical_ticks = 1;
    c.ctx.flags.cenbin = 1;
    c.layout.vertical_axis_offset = 4;  // a band 3 high above the data area
    c.map(true, 0, 30);
    // One more boundary than counts: bin i lies between bounds[i] and bounds[i + 1]. The scale is
    // 2 units per value, so the middle bin is only 1 wide.
    double bounds[] = {0, 10, 10.5, 30};
    int32_t counts[] = {1, 12345, 0};
    c.ctx.plot.lifetime.bin_boundaries = bounds;
    c.ctx.plot.lifetime.bin_boundary_count = 4;
    c.ctx.plot.lifetime.bin_counters = counts;
    draw_probplot_axes(&c.ctx);
    auto l = c.labels();
    // Three labels for three bins: the bin with count 0 has one as well.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].text, "1");
    EXPECT_DOUBLE_EQ(l[0].height, 2.5);
    // Centred in the bin 0 to 10: its middle, 5, maps to 30, and half a digit is 0.5625, so the
    // text starts at 29.4375.
    EXPECT_NEAR(l[0].x, c.H(5) - 0.45 * 2.5 / 2, 1e-6);
    // The band runs from 81 to 84. Its middle, 82.5, less half the text height gives 81.25.
    EXPECT_DOUBLE_EQ(l[0].y, 1 + 1.5 - 1.25 + 80);
    // The narrow bin (1 unit wide) shrinks its five digits to fit.
    EXPECT_EQ(l[1].text, "12345");
    // Five digits take 2.25 times the height, so a width of 1 leaves a height of about 0.444.
    EXPECT_NEAR(5 * 0.45 * l[1].height, 0.5 * 2, 1e-5);
    int separators = 0;
    for (const segment& s : c.lines())
      if (s.x1 == s.x2 && s.y1 == 84 && s.y2 == 81) ++separators;
    // One separator per boundary, the outer two included, each running from the top of the band at
    // 84 down to 81.
    EXPECT_EQ(separators, 4);
    c.sample("cenbin");
  }
  // Rotated with TURNVLABELS: the digits of 12 stand one above the other.
  axes_case r;
  r.ctx.flags.no_horizontal_ticks = r.ctx.flags.no_vertical_ticks = 1;
  r.ctx.flags.cenbin = 1;
  r.map(false, 0, 30);
  double rb[] = {0, 30};
  int32_t rc[] = {12};
  r.ctx.plot.lifetime.bin_boundaries = rb;
  r.ctx.plot.lifetime.bin_boundary_count = 2;
  r.ctx.plot.lifetime.bin_counters = rc;
  hostabi::set_statement_flag(&r.node, 28);  // TURNVLABELS
  draw_probplot_axes_rotated(&r.ctx);
  auto rl = r.labels();
  // One text op per digit, not one op for the whole count.
  ASSERT_EQ(rl.size(), 2u);
  EXPECT_EQ(rl[0].text, "1");
  EXPECT_EQ(rl[1].text, "2");
  EXPECT_DOUBLE_EQ(rl[0].y - rl[1].y, 2.5);
  // The offset equals the 1 unit pad, so the band has no width and the 2.5 wide cell is centred on
  // 81, starting at 79.75.
  EXPECT_DOUBLE_EQ(rl[0].x, 1 + (1 - 1 - 2.5) / 2 + 80);

  // Without it the count is turned by 90 degrees.
  r.node = statement_node{};
  // Resetting the node also cleared its slot pointer and highest id, so they are attached again
  // before the drawing looks up options.
  r.statement();
  r.open_entry();
  draw_probplot_axes_rotated(&r.ctx);
  ASSERT_EQ(r.labels().size(), 1u);
  EXPECT_EQ(r.labels()[0].angle, 90);
  EXPECT_EQ(r.labels()[0].text, "12");
}

}  // namespace
