// The rows of the probability-plot phantom against what the device plot draws
// from the same estimates: data points and censored marks, Turnbull points,
// the fitted line with its confidence curves, the combined failure-mode
// curve; the reference rows and the probability-axis tick texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lifedist/turnbull.h"
#include "numerics/error_families.h"
#include "plots/fitted_line.h"
#include "plots/plot_points.h"
#include "statgraph/prob_template/rows_fixture.h"
#include "support/group_labels.h"

namespace {

using host::graphics::op_kind;
using prob_test::phantom;
using prob_test::rows_case;

constexpr double kTol = 1e-12;
const double kZ975 = 1.959963984540054;

double sev_q(double p) { return std::log(-std::log(1 - p)); }

TEST(ProbTemplateRows, RightCensoredPointsAreTheDevicePoints) {
  rows_case c;
  c.ctx.criteria.npintervals = 2;
  c.ctx.flags.censored_marks_plotted = 1;
  // The third point has no plotting position: a row without a probability.
  c.set_points({{10, 0.05, 0.02, 0.12}, {40, 0.2, 0.1, 0.35}, {70, NAN, NAN, NAN}, {120, 0.5, 0.3, 0.7}});
  std::vector<double> rows = {std::log(15.0), 1, std::log(60.0), 0, std::log(300.0), 1};
  c.g.rows = rows.data();
  c.g.rows_stored = 3;
  c.g.right_censored_frequency = 2;
  c.open_phantom();
  ASSERT_EQ(add_probability_point_rows(&c.ctx, &c.b, &c.g, &c.vmin, &c.vmax), 0);
  phantom t{c.close_phantom()};
  ASSERT_NE(t.t, nullptr);
  ASSERT_EQ(draw_probplot_group_points(&c.ctx, &c.g), 0);

  ASSERT_EQ(t.size(), 6u);  // four points, two censored marks
  auto markers = c.of(op_kind::markers);
  ASSERT_EQ(markers.size(), 2u);
  const auto& pts = markers[0]->markers.points;
  // The marks' rows repeat the last point's values; the points are the others.
  std::vector<size_t> drawn;
  for (size_t r : t.rows_with("YPPlot"))
    if (std::isnan(t.num(r, "Censor"))) drawn.push_back(r);
  ASSERT_EQ(pts.size(), drawn.size());
  // Each point's caps: the upper limit's, then the lower limit's.
  auto caps = c.of(op_kind::path);
  ASSERT_EQ(caps.size(), 2 * drawn.size());
  for (size_t k = 0; k < drawn.size(); ++k) {
    const size_t r = drawn[k];
    EXPECT_NEAR(c.axis_x(pts[k].x), std::log10(t.num(r, "XPPlot")), kTol);
    EXPECT_NEAR(c.axis_y(pts[k].y), t.num(r, "YPPlot"), kTol);
    EXPECT_NEAR(c.axis_y(caps[2 * k]->points[0].y), t.num(r, "Yupper"), kTol);
    EXPECT_NEAR(c.axis_y(caps[2 * k + 1]->points[0].y), t.num(r, "Ylower"), kTol);
    EXPECT_DOUBLE_EQ(t.num(r, "Pupper"), c.curve[r].upper);
  }
  EXPECT_DOUBLE_EQ(t.num(0, "Plabel"), 0.05);
  EXPECT_NEAR(t.num(0, "YPPlot"), sev_q(0.05), kTol);
  EXPECT_TRUE(std::isnan(t.num(2, "Plabel")) && std::isnan(t.num(2, "YPPlot")));
  // The marks: the censored rows' lifetimes where the device puts them.
  const auto marks = t.rows_with("Censor");
  const auto& cpts = markers[1]->markers.points;
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(cpts.size(), 2u);
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(c.axis_x(cpts[k].x), std::log10(t.num(marks[k], "Censor")), kTol);
  EXPECT_NEAR(t.num(marks[1], "Censor"), 300, 1e-9);
  // The range: the limits widen it; the point without a position does not.
  EXPECT_NEAR(c.vmin, sev_q(0.02), kTol);
  EXPECT_NEAR(c.vmax, sev_q(0.7), kTol);
}

TEST(ProbTemplateRows, TurnbullPointsAreTheDevicePoints) {
  rows_case c;
  c.ctx.response_form = RESPONSE_INTERVAL;
  c.ctx.criteria.npintervals = 1;
  c.ctx.freq_count = 1;
  const int n = 4;
  std::vector<double> block(11 * n, 0.0);
  c.g.interval_block = block.data();
  c.g.interval_count = n;
  const double right[] = {10, 20, 40, 80}, F[] = {0.1, 0.4, 1.0, 0.95};
  for (int j = 0; j < n; ++j) {
    turnbull_array_of(&c.g, TB_RIGHT)[j] = std::log(right[j]);
    turnbull_array_of(&c.g, TB_MASS)[j] = F[j];
    turnbull_array_of(&c.g, TB_BAND_LOWER)[j] = F[j] * 0.5;
    turnbull_array_of(&c.g, TB_BAND_UPPER)[j] = F[j] + (1 - F[j]) * 0.5;
    turnbull_array_of(&c.g, TB_LOWER)[j] = F[j] * 0.8;  // pointwise: not asked for
  }
  c.open_phantom();
  ASSERT_EQ(add_probability_point_rows(&c.ctx, &c.b, &c.g, &c.vmin, &c.vmax), 0);
  phantom t{c.close_phantom()};
  ASSERT_EQ(draw_probplot_group_points(&c.ctx, &c.g), 0);
  // n - 1 rows, each one failing; the point at F = 1 has no probability.
  ASSERT_EQ(t.size(), 3u);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(t.num(r, "Freq"), 1);
  EXPECT_TRUE(std::isnan(t.num(2, "YPPlot")));
  EXPECT_TRUE(std::isnan(t.num(0, "Plabel")));  // not written for interval data
  const auto& pts = c.of(op_kind::markers)[0]->markers.points;
  auto caps = c.of(op_kind::path);
  ASSERT_EQ(pts.size(), 2u);
  ASSERT_EQ(caps.size(), 4u);
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_NEAR(c.axis_x(pts[r].x), std::log10(t.num(r, "XPPlot")), kTol);
    EXPECT_NEAR(c.axis_y(pts[r].y), t.num(r, "YPPlot"), kTol);
    EXPECT_NEAR(c.axis_y(caps[2 * r]->points[0].y), t.num(r, "Yupper"), kTol);
    EXPECT_NEAR(c.axis_y(caps[2 * r + 1]->points[0].y), t.num(r, "Ylower"), kTol);
  }
}

// The fitted line and its confidence curves: horizontal ones (percentile
// limits) or vertical ones (probability limits), as the device draws them.
TEST(ProbTemplateRows, FittedCurvesAreTheDeviceCurves) {
  for (int pintervals : {3, 4}) {
    SCOPED_TRACE(pintervals);
    rows_case c;
    c.ctx.criteria.pintervals = pintervals;
    c.open_phantom();
    ASSERT_EQ(add_fitted_curve_rows(&c.ctx, &c.b, &c.g, &c.vmin, &c.vmax), 0);
    phantom t{c.close_phantom()};
    ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
    ASSERT_EQ(t.size(), 7u);  // two end rows about five grid rows
    // Lifetimes 3 to 250 on a log axis: the ends are whole decades.
    EXPECT_EQ(t.num(0, "Xvalue2"), 1);
    EXPECT_EQ(t.num(6, "Xvalue2"), 1000);
    auto paths = c.of(op_kind::path);
    ASSERT_EQ(paths.size(), 3u);
    const auto& line = paths[0]->points;
    const double slope = (c.axis_y(line[1].y) - c.axis_y(line[0].y)) / (c.axis_x(line[1].x) - c.axis_x(line[0].x));
    auto on_line = [&](double x) { return c.axis_y(line[0].y) + slope * (std::log10(x) - c.axis_x(line[0].x)); };
    for (size_t r : {size_t{0}, size_t{6}}) EXPECT_NEAR(t.num(r, "Yvalue2"), on_line(t.num(r, "Xvalue2")), 1e-11);
    const char* xs[2] = {pintervals == 3 ? "Xlower2" : "Xvalue2", pintervals == 3 ? "Xupper2" : "Xvalue2"};
    const char* ys[2] = {pintervals == 3 ? "Yvalue2" : "Ylower2", pintervals == 3 ? "Yvalue2" : "Yupper2"};
    int clipped = 0;
    for (int side = 0; side < 2; ++side) {
      const auto& curve = paths[1 + side]->points;
      ASSERT_EQ(curve.size(), 5u);
      for (size_t k = 0; k < 5; ++k) {
        const double x = t.num(k + 1, xs[side]), y = t.num(k + 1, ys[side]);
        if (std::isnan(x)) {
          ++clipped;  // past the end lifetime: missing, not cut to the end
          EXPECT_GT(std::pow(10.0, c.axis_x(curve[k].x)), 1000);
          continue;
        }
        EXPECT_NEAR(c.axis_x(curve[k].x), std::log10(x), kTol);
        EXPECT_NEAR(c.axis_y(curve[k].y), y, kTol);
      }
    }
    EXPECT_EQ(clipped, pintervals == 3 ? 1 : 0);
    // The grid widens the range with its fitted values only.
    EXPECT_NEAR(c.vmin, sev_q(0.01), kTol);
    EXPECT_NEAR(c.vmax, sev_q(0.99), kTol);
    // The end row at 1: Wald limits of the fitted probability and lifetime.
    const double w = (0 - 6) / 0.5;
    const double se_w = std::sqrt(0.04 + 2 * w * 0.006 + w * w * 0.01) / 0.5;
    EXPECT_NEAR(t.num(0, "Ylower2"), w - kZ975 * se_w, 1e-8);
    EXPECT_NEAR(t.num(0, "Yupper2"), w + kZ975 * se_w, 1e-8);
    const double se_t = std::sqrt(0.04 + 2 * w * 0.006 + w * w * 0.01);
    EXPECT_TRUE(std::isnan(t.num(0, "Xlower2")));  // below the lower end
    EXPECT_NEAR(t.num(0, "Xupper2"), std::exp(kZ975 * se_t), 1e-6);
  }
}

// Three Weibull failure modes of which the second was dropped: the combined
// curve with its limits as the device draws it, then two rows per active mode.
TEST(ProbTemplateRows, CombinedFailureModeCurveIsTheDeviceCurve) {
  rows_case c;
  c.ctx.fmode.variable_count = 1;
  c.ctx.fmode.mode = FMODE_COMBINE;
  c.ctx.fmode.plot_modes = 1;
  testing_support::mode_list listed({"bearing", "seal", "shaft"});
  listed.into(c.ctx.fmode);
  c.ctx.distribution.family_value = extreme_value_family_value;
  c.ctx.criteria.npoints = 20;
  int32_t active[] = {1, 0, 1};
  double location[] = {5.5, 9, 6}, scale[] = {0.6, 1, 0.4}, covariance[] = {0.03, 0.004, 0.01, 0, 0, 0, 0.05, 0.002, 0.02};
  analysis_driver_state& d = c.ctx.driver;
  d.mode_count = 3;
  d.mode_active = active;
  d.mode_location = location;
  d.mode_scale = scale;
  d.mode_covariance = covariance;
  c.open_phantom();
  ASSERT_EQ(add_fitted_curve_rows(&c.ctx, &c.b, &c.g, &c.vmin, &c.vmax), 0);
  phantom t{c.close_phantom()};
  ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
  const int n = d.combined_count;
  ASSERT_EQ(n, 21);
  ASSERT_EQ(t.size(), size_t(n) + 4);
  auto paths = c.of(op_kind::path);
  ASSERT_GE(paths.size(), 3u);
  // The device leaves a missing point out of its path: compare in order.
  const char* cols[] = {"Yvalue2", "Ylower2", "Yupper2"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(cols[k]);
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      const double y = t.num(size_t(i), cols[k]);
      if (std::isnan(y)) continue;
      ASSERT_LT(at, paths[k]->points.size());
      // Xvalue2 is a lifetime; the device's log axis holds its decimal logarithm.
      EXPECT_NEAR(c.axis_x(paths[k]->points[at].x), std::log10(t.num(size_t(i), "Xvalue2")), 1e-9);
      EXPECT_NEAR(c.axis_y(paths[k]->points[at].y), y, kTol);
      ++at;
    }
    EXPECT_EQ(at, paths[k]->points.size());
  }
  double running = -INFINITY;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(t.text(size_t(i), "OverlayGroup"), "Combined");
    EXPECT_DOUBLE_EQ(t.num(size_t(i), "Xvalue2"), d.combined_curve[i].abscissa);
    // The lower limit never falls back.
    const double lo = t.num(size_t(i), "Ylower2");
    if (!std::isnan(lo)) {
      EXPECT_GE(lo, running - kTol);
      running = lo;
    }
  }
  // An upper limit of 1 is written missing.
  EXPECT_TRUE(std::isnan(t.num(size_t(n - 1), "Yupper2")));
  // The modes' lines: bearing and shaft, at the first and last abscissa.
  const double x0 = d.combined_curve[0].abscissa, x1 = d.combined_curve[n - 1].abscissa;
  const struct { const char* name; double mu, sigma; } modes[] = {{"bearing", 5.5, 0.6}, {"shaft", 6, 0.4}};
  for (int m = 0; m < 2; ++m)
    for (int e = 0; e < 2; ++e) {
      const size_t r = size_t(n + 2 * m + e);
      const double x = e == 0 ? x0 : x1;
      EXPECT_EQ(t.text(r, "OverlayGroup"), modes[m].name);
      EXPECT_DOUBLE_EQ(t.num(r, "Xvalue2"), x);
      EXPECT_NEAR(t.num(r, "Yvalue2"), (std::log(x) - modes[m].mu) / modes[m].sigma, 1e-12);
      EXPECT_TRUE(std::isnan(t.num(r, "Ylower2")));
    }
}

TEST(ProbTemplateRows, FailedFitWritesOneEmptyCurveRow) {
  rows_case c;
  c.g.fit_status = 1;
  c.open_phantom();
  ASSERT_EQ(add_fitted_curve_rows(&c.ctx, &c.b, &c.g, &c.vmin, &c.vmax), 0);
  phantom t{c.close_phantom()};
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(std::isnan(t.num(0, "Xvalue2")) && std::isnan(t.num(0, "Yvalue2")));
  EXPECT_EQ(c.vmin, 1.7976931348623157e308);
}

}  // namespace
