// The drawing routines of a probability plot against the display list: the
// fitted line and its curves, the points with caps and censored marks, the
// reference lines with their crossings, and the inset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "lifedist/std_quantiles.h"
#include "plots/fitted_line.h"
#include "plots/draw/graph_pages.h"
#include "plots/draw/inset.h"
#include "plots/plot_fixture.h"
#include "plots/plot_points.h"
#include "plots/draw/reference_lines.h"

namespace {

using host::graphics::op;
using host::graphics::op_kind;

// A Weibull plot: lifetimes in decimal logarithms from 1 to 4 across x 10..90,
// standardized quantiles -5..2 across y 10..80.
struct probplot_case : plot_test::plot_case {
  plot_symbol_record points{}, censored{};
  group_record g{};
  std::vector<curve_point> curve;
  std::vector<double> percents{1, 10, 50, 90, 99};
  std::vector<curve_point> pct = std::vector<curve_point>(5), srv = std::vector<curve_point>(5);
  dist_group_fit fit{};

  probplot_case() {
    ctx.analysis_pool = host_pool_create(8192, 8192, 4);
    use_graphics(false);
    open_entry();
    statement();
    ctx.log_natural = 1;
    ctx.dist_code = 2;
    ctx.distribution.std_quantile = sev_std_quantile;
    ctx.response_form = RESPONSE_CENSORED;
    ctx.doubles_per_row = 2;
    ctx.rows_per_block = 100;
    ctx.device_graphics_open = 1;
    ctx.alpha = 0.05;
    ctx.fit_method_code = FIT_MLE;
    ctx.axes.percents = percents.data();
    ctx.axes.percent_count = 5;
    layout.plot_left = 10, layout.plot_width = 80, layout.plot_bottom = 10, layout.plot_height = 70;
    layout.horizontal_offset = layout.vertical_offset = layout.right_offset = layout.vertical_axis_offset = 2;
    layout.horizontal_axis_min = 1, layout.horizontal_axis_max = 4;
    layout.vertical_axis_min = -5, layout.vertical_axis_max = 2;
    layout.horizontal_mapping_scale = 80.0 / 3, layout.horizontal_mapping_origin = 10 - 80.0 / 3;
    layout.vertical_mapping_scale = 10, layout.vertical_mapping_origin = 60;
    layout.text_height = layout.value_text_height = 3;
    layout.cell_aspect = 1;
    layout.horizontal_tick_length = layout.vertical_tick_length = 1;
    layout.first_shown_percent = 0, layout.last_shown_percent = 4;
    std::memcpy(layout.value_font, "SIMPLEX ", 8);
    std::memcpy(layout.data_font, "SIMPLEX ", 8);
    std::memcpy(layout.axis_colour_name, "BLACK   ", 8);
    for (plot_symbol_record* r : {&points, &censored}) {
      host_gfx_init_symbols(nullptr, 1, r);
      std::memcpy(r->line_color, "BLUE    ", 8);
      std::memcpy(r->marker_color, "BLUE    ", 8);
    }
    ctx.plot.group_points = &points;
    ctx.plot.group_censored = &censored;
    // Weibull scale e^6 (about 403), shape 2.
    g.parameters[0] = 6, g.parameters[1] = 0.5;
    g.fit_method = FIT_MLE;
    g.dist_fit = &fit;
    fit.percentile_points = pct.data();
    fit.survival_points = srv.data();
    for (int i = 0; i < 5; ++i) {
      pct[i].lower = 100 * (i + 1);
      pct[i].upper = 200 * (i + 1);
    }
    ctx.all_data = g;
  }
  ~probplot_case() { host_pool_free(ctx.analysis_pool); }

  std::vector<const op*> of(op_kind k) const {
    std::vector<const op*> out;
    for (const op& o : ops())
      if (o.kind == k) out.push_back(&o);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const op* o : of(op_kind::text)) out.push_back(o->text.text);
    return out;
  }
  void expect_no_nan() const {
    for (const op& o : ops()) {
      for (const auto& p : o.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      for (const auto& p : o.markers.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    int depth = 0;
    for (const op& o : ops()) depth += o.kind == op_kind::clip_push ? 1 : o.kind == op_kind::clip_pop ? -1 : 0;
    EXPECT_EQ(depth, 0);
  }
  int32_t line_width() const { return static_cast<gfx_context*>(layout.graphics_context)->state->line_width; }
};

TEST(ProbplotFittedLine, EndpointsCurvesAndWidth) {
  probplot_case c;
  c.number_option(OPT_WFIT, 3);
  c.pct[0].lower = 0;  // no logarithm: a gap in the curve
  ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.line_width(), 1);
  auto paths = c.of(op_kind::path);
  ASSERT_GE(paths.size(), 3u);
  // z = (t ln 10 - 6) / 0.5 at the axis ends t = 1 and 4.
  const auto& line = paths[0]->points;
  ASSERT_EQ(line.size(), 2u);
  const double ln10 = std::log(10.0);
  EXPECT_NEAR(line[0].x, 10, 1e-9);
  EXPECT_NEAR(line[0].y, 60 + 10 * (ln10 - 6) / 0.5, 1e-9);
  EXPECT_NEAR(line[1].x, 90, 1e-9);
  EXPECT_NEAR(line[1].y, 60 + 10 * (4 * ln10 - 6) / 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(paths[0]->line.width, 3 * 0.75);
  // The lower curve lost its first point; the upper has all five.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[1]->points.size(), 4u);
  EXPECT_EQ(paths[2]->points.size(), 5u);
  EXPECT_NEAR(paths[2]->points[0].x, 10 + (std::log10(200.0) - 1) * 80 / 3, 1e-9);
  EXPECT_NEAR(paths[2]->points[0].y, 60 + 10 * sev_std_quantile(0.01), 1e-9);
  c.expect_no_nan();
}

TEST(ProbplotFittedLine, DegenerateScaleAndEmptyRange) {
  for (bool rotate : {false, true}) {
    probplot_case c;
    c.ctx.flags.rotate = rotate;
    if (rotate) {
      // Lifetime vertical, probability horizontal.
      std::swap(c.layout.horizontal_axis_min, c.layout.vertical_axis_min);
      std::swap(c.layout.horizontal_axis_max, c.layout.vertical_axis_max);
    }
    c.g.parameters[1] = 0;
    c.layout.first_shown_percent = 3, c.layout.last_shown_percent = 2;
    ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
    auto paths = c.of(op_kind::path);
    ASSERT_EQ(paths.size(), 1u) << "empty curves draw nothing";
    const auto& p = paths[0]->points;
    ASSERT_EQ(p.size(), 2u);
    if (!rotate) {
      EXPECT_DOUBLE_EQ(p[0].x, p[1].x);  // constant lifetime 6 log10(e)
      EXPECT_NEAR(p[0].x, c.layout.horizontal_mapping_origin + 6 * 0.4342944819032518 * c.layout.horizontal_mapping_scale, 1e-9);
      EXPECT_NEAR(p[0].y, 10, 1e-9);
      EXPECT_NEAR(p[1].y, 80, 1e-9);
    } else {
      EXPECT_DOUBLE_EQ(p[0].y, p[1].y);
    }
  }
}

// The combined failure-mode curve is tabulated in lifetimes; on the log axis
// each point sits at its decimal logarithm, as the single line's ends do.
TEST(ProbplotFittedLine, CombinedModesCurveOnTheLogAxis) {
  probplot_case c;
  c.ctx.fmode.variable_count = 1;
  c.ctx.fmode.mode = FMODE_COMBINE;
  c.ctx.criteria.npoints = 2;
  std::vector<curve_point> tab(3);
  const double t[] = {10, 100, 1000}, F[] = {0.05, 0.3, 0.9};
  for (int i = 0; i < 3; ++i) {
    tab[i].abscissa = t[i];
    tab[i].value = F[i];
    tab[i].lower = F[i] / 2;
    tab[i].upper = (1 + F[i]) / 2;
  }
  c.ctx.driver.combined_curve = tab.data();
  c.ctx.driver.combined_count = 3;
  ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
  auto paths = c.of(op_kind::path);
  ASSERT_EQ(paths.size(), 3u);  // the estimate and its two limits
  for (const op* p : paths) {
    ASSERT_EQ(p->points.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p->points[i].x, 10 + (std::log10(t[i]) - 1) * 80 / 3, 1e-9) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(paths[0]->points[i].y, 60 + 10 * sev_std_quantile(F[i]), 1e-9) << i;
  c.expect_no_nan();
}

TEST(ProbplotPoints, WindowBatchesClipsAndCensoredMarks) {
  probplot_case c;
  c.ctx.rows_per_block = 2;
  c.ctx.flags.censored_marks_plotted = 1;
  c.ctx.flags.show_multiples = 1;
  std::memcpy(c.ctx.flags.show_multiples_position, "NW      ", 8);
  // F at 0 and 1 are not drawn; five inside.
  const double F[] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 1};
  for (double f : F) {
    curve_point p{};
    p.value = f;
    p.abscissa = 5;
    p.weight = f == 0.3 ? 3 : 1;
    c.curve.push_back(p);
  }
  c.g.curve_points = c.curve.data();
  c.g.curve_point_count = 7;
  c.g.points_in_memory = 1;
  // Twelve right-censored rows at one lifetime and a failure.
  std::vector<double> rows;
  for (int i = 0; i < 12; ++i) rows.insert(rows.end(), {5.5, -1});
  rows.insert(rows.end(), {5, 0});
  c.g.rows = rows.data();
  c.g.rows_stored = 13;
  c.g.right_censored_frequency = 12;
  ASSERT_EQ(draw_probplot_group_points(&c.ctx, &c.g), 0);

  size_t drawn = 0, marks = 0;
  const auto& list = c.ops();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind != op_kind::markers) continue;
    const bool clipped = i > 0 && list[i - 1].kind == op_kind::clip_push;
    const bool band = list[i].markers.points[0].y > 80;
    if (band) {
      marks += list[i].markers.points.size();
      EXPECT_FALSE(clipped) << "censored marks lie outside the plot area";
    } else {
      drawn += list[i].markers.points.size();
      EXPECT_TRUE(clipped) << "every batch of points is clipped";
    }
  }
  EXPECT_EQ(drawn, 5u);
  EXPECT_EQ(marks, 12u);
  auto t = c.texts();
  EXPECT_EQ(t, (std::vector<std::string>{"3", "12"}));
  c.expect_no_nan();
}

TEST(ProbplotPoints, CountLabelPositions) {
  probplot_case c;
  c.points.marker_size = 2;
  draw_count_label(&c.ctx, &c.points, 7, 50, 50, "XY      ");
  EXPECT_TRUE(c.ops().empty());
  draw_count_label(&c.ctx, &c.points, 7, 50, 50, "NE      ");
  draw_count_label(&c.ctx, &c.points, 7, 50, 50, "SW      ");
  auto lines = c.of(op_kind::path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_DOUBLE_EQ(lines[0]->points[0].x, 51);  // from the symbol's edge
  EXPECT_DOUBLE_EQ(lines[0]->points[1].y, 52);  // one tick length out
  EXPECT_DOUBLE_EQ(lines[1]->points[1].x, 48);
  auto texts = c.of(op_kind::text);
  EXPECT_GT(texts[0]->text.x, 51);
  EXPECT_LT(texts[1]->text.x, 48);
}

TEST(ProbplotReferenceLines, CrossingValuesAndMessages) {
  // HREF=100 and 1e6 (beyond the axis), VREF=50 (percent), with labels.
  std::vector<double> h{100, 1e6, 0}, v{50};
  {
  probplot_case c;
  std::vector<char> labels(3 * kReferenceLabelWidth, 0);
  std::memcpy(labels.data(), "A", 1);
  c.ctx.references.horizontal = {3, h.data(), labels.data()};
  c.ctx.references.vertical = {1, v.data(), nullptr};
  c.ctx.references.horizontal_intersect = c.ctx.references.vertical_intersect = 1;
  c.ctx.references.horizontal_label_position = c.ctx.references.vertical_label_position = 1;
  c.ctx.layout = LAYOUT_ALL_DATA;
  group_record* g = &c.ctx.all_data;
  draw_haxis_reference_lines(&c.ctx, g);
  draw_haxis_reference_lines(&c.ctx, g);
  // 1e6 outside: 510/47 once per call; 0 on the log axis: 510/123.
  EXPECT_EQ(c.messages(), (std::vector<uint32_t>{47, 123, 47, 123}));
  // The crossing label at t = 100: 100 (1 - exp(-exp((ln 100 - 6) / 0.5)))
  const double a = 100 * (1 - std::exp(-std::exp((std::log(100.0) - 6) / 0.5)));
  auto t = c.texts();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "A");
  EXPECT_NEAR(std::stod(t[1]), a, 0.01);
  const double z = (std::log(100.0) - 6) / 0.5;
  bool crossing = false;
  for (const op* o : c.of(op_kind::path))
    if (o->points.size() == 2 && std::fabs(o->points[0].y - (60 + 10 * z)) < 1e-9) crossing = true;
  EXPECT_TRUE(crossing);

  // VREF 50 percent meets the line at mu + sigma q(0.5): a lifetime of exp(that).
  c.ctx.references.horizontal = {};
  draw_vaxis_reference_lines(&c.ctx, g);
  const double u = 6 + 0.5 * sev_std_quantile(0.5);
  bool vertical = false;
  for (const op* o : c.of(op_kind::path))
    if (std::fabs(o->points[0].x - (c.layout.horizontal_mapping_origin + u * 0.4342944819032518 * c.layout.horizontal_mapping_scale)) < 1e-9)
      vertical = true;
  EXPECT_TRUE(vertical);
  }
  // Another panel's group writes no outside messages, and fit method NONE no crossings.
  probplot_case d;
  d.ctx.references.horizontal = {2, h.data(), nullptr};
  d.ctx.references.horizontal_intersect = 1;
  d.ctx.fit_method_code = FIT_NONE;
  d.ctx.layout = LAYOUT_ALL_DATA;
  draw_haxis_reference_lines(&d.ctx, &d.g);
  EXPECT_TRUE(d.messages().empty());
  EXPECT_EQ(d.of(op_kind::path).size(), 1u);
  EXPECT_EQ(d.line_width(), 1);
}

// HREF labels stacked by HREFLABPOS=, with labels as tall as 30 units so that
// the column runs out quickly: top0 = 82 - 30, the bottom row at 10 + 15.
TEST(ProbplotReferenceLines, StackedLabelPositions) {
  struct row {
    int32_t code;
    std::vector<double> y;
  } rows[] = {
      {1, {52, 52, 52, 52}}, {2, {52, 22, -8, 52}},  // one beyond the band, then from the top again
      {3, {25, 25, 25, 25}}, {4, {25, 55, 25, 55}}, {5, {52, 22, 52, 22}}, {6, {25, 55, 25, 55}},
  };
  std::vector<double> h{20, 50, 100, 200};
  std::vector<char> labels(4 * kReferenceLabelWidth, 0);
  for (int i = 0; i < 4; ++i) labels[i * kReferenceLabelWidth] = static_cast<char>('A' + i);
  for (const row& r : rows) {
    probplot_case c;
    c.layout.value_text_height = 30;
    c.ctx.references.horizontal = {4, h.data(), labels.data()};
    c.ctx.references.horizontal_label_position = r.code;
    draw_haxis_reference_lines(&c.ctx, nullptr);
    std::vector<double> y;
    for (const op* o : c.of(op_kind::text)) y.push_back(o->text.y);
    ASSERT_EQ(y.size(), 4u) << r.code;
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(y[i], r.y[i], 1e-4) << "code " << r.code << " label " << i;
  }
}

TEST(ProbplotReferenceLines, PercentFailingByFamily) {
  struct row {
    double u, normal, extreme, logistic;
  } rows[] = {
      // scipy: tests/reference/probplot_reference.py
      {-2.5, 0.6209665325776133, 7.880634482448418, 7.585818002124355},
      {-0.3, 38.20885778110474, 52.32763092854059, 42.555748318834105},
      {0.7, 75.8036347776927, 86.65132033419162, 66.81877721681661},
      {1.9, 97.12834401839982, 99.87516023653558, 86.98915256370022},
      // Far out on the right the extreme-value tail is all failed, not NaN.
      {800, 100, 100, 100},
  };
  for (const row& r : rows) {
    for (int32_t code : {0, 1, 11}) EXPECT_NEAR(fitted_percent_failing(code, r.u), r.normal, 1e-9) << code << " " << r.u;
    for (int32_t code : {2, 3, 4}) EXPECT_NEAR(fitted_percent_failing(code, r.u), r.extreme, 1e-9) << code << " " << r.u;
    for (int32_t code : {6, 7}) EXPECT_NEAR(fitted_percent_failing(code, r.u), r.logistic, 1e-9) << code << " " << r.u;
  }
}

}  // namespace

namespace {

// An INSET statement after the plot statement, with items, labels and options.
struct inset_statement {
  statement_node node{};
  std::vector<option_slot> slots = std::vector<option_slot>(18);
  std::vector<double> items;
  std::vector<char> labels;
  std::vector<char> texts;
  explicit inset_statement(probplot_case& c, std::vector<double> codes, std::vector<std::string> user_labels = {}) {
    std::strcpy(node.keyword, "INSET");
    node.highest_id = 17;
    node.slots = slots.data();
    items = std::move(codes);
    slots[1].given = 3;
    slots[1].value.count = static_cast<int32_t>(items.size());
    slots[1].list = items.data();
    if (!user_labels.empty()) {
      labels.assign(25 * user_labels.size(), 0);
      for (size_t i = 0; i < user_labels.size(); ++i) std::memcpy(&labels[25 * i], user_labels[i].data(), user_labels[i].size());
      slots[10].given = 3;
      slots[10].value.count = static_cast<int32_t>(user_labels.size());
      slots[10].list = labels.data();
    }
    c.node.next = &node;
  }
  void position(double x, double y, int unit_flag) {
    slots[15].given = slots[16].given = 1;
    slots[15].value.number = x;
    slots[16].value.number = y;
    hostabi::set_statement_flag(&node, unit_flag);
  }
};

std::vector<std::string> inset_labels(const proc_context& ctx) {
  std::vector<std::string> out;
  for (const inset_line* l = ctx.plot.inset->lines; l != nullptr; l = l->next)
    out.push_back(std::string(l->label, static_cast<size_t>(l->label_length)) + "=" +
                  std::string(l->value, static_cast<size_t>(l->value_length)));
  return out;
}

TEST(ProbplotInset, DefaultWeibullContentsAndBox) {
  probplot_case c;
  c.g.failure_frequency = 3;
  c.g.right_censored_frequency = 2;
  c.g.outcome.weibull_scale = 403.43;
  c.g.outcome.weibull_shape = 2;
  ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
  EXPECT_EQ(inset_labels(c.ctx), (std::vector<std::string>{"Scale=403.43", "Shape=2.00", "Uncensored=3",
                                                           "Right Censored=2", "Confidence=95%", "Fit=ML"}));
  const inset_contents& in = *c.ctx.plot.inset;
  ASSERT_EQ(draw_inset(&c.ctx, &c.g), 0);
  // NW: the offset 2 exceeds 2 % of the 84-unit area, so the gaps are 1.68.
  EXPECT_NEAR(in.box_x0, 8 + 1.68, 1e-12);
  EXPECT_NEAR(in.box_y1, 82 - 1.68, 1e-12);
  EXPECT_NEAR(in.box_x1 - in.box_x0, in.box_width + 2 * in.margin_x, 1e-12);
  ASSERT_EQ(draw_inset_background(&c.ctx), 0);
  EXPECT_EQ(c.texts().front(), "Scale");
  c.expect_no_nan();
}

TEST(ProbplotInset, RefusedItemsKeepLaterLabels) {
  {
  probplot_case c;
  // NUNITS='units' (refused on a probability plot), RSQUARE (refused for ML),
  // a lognormal group (not this plot's), then RIGHT='Suspended'.
  inset_statement s(c, {3, 100, 10, 53, 0, 53, 1, 100, 300}, {"units", "Suspended"});
  c.g.right_censored_frequency = 4;
  ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.messages(), (std::vector<uint32_t>{131, 165, 114}));
  EXPECT_EQ(inset_labels(c.ctx), (std::vector<std::string>{"Suspended=4"}));
  }

  // Every item refused: no inset.
  probplot_case d;
  inset_statement t(d, {3, 300});
  ASSERT_EQ(build_inset_contents(&d.ctx, &d.g), 0);
  EXPECT_EQ(d.ctx.plot.inset->inset_on, 0);
}

// A group whose fit failed shows its counts only, whatever the list asks for:
// no parameters of a fit it does not have, no level, no method.
TEST(ProbplotInset, GroupWithoutAFitShowsItsCountsOnly) {
  {
    probplot_case c;
    c.g.fit_status = 3;
    c.g.failure_frequency = 0;
    c.g.right_censored_frequency = 10;
    ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
    EXPECT_EQ(inset_labels(c.ctx), (std::vector<std::string>{"Uncensored=0", "Right Censored=10"}));
  }
  probplot_case c;
  c.g.fit_status = 3;
  c.g.total_frequency = 10;
  inset_statement s(c, {54, 2, 3, 54, 13, 300});
  ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
  EXPECT_EQ(inset_labels(c.ctx), (std::vector<std::string>{"N=10"}));
  EXPECT_TRUE(c.messages().empty());
}

// FONT=NONE on a device with text cells: the box and its lines sit on the
// cells; a box that does not fit leaves the cells for a font it can shrink.
TEST(ProbplotInset, CompactBoxOnTextCells) {
  struct row {
    double plot_width;
    bool fits;
  } rows[] = {{80, true}, {10, false}};
  for (const row& r : rows) {
    probplot_case c;
    c.use_graphics(false);
    c.layout.plot_width = r.plot_width;
    inset_statement s(c, {1, 13, 300});
    s.slots[4].given = 1;
    std::memcpy(s.slots[4].value.name, "NONE    ", 8);
    c.g.right_censored_frequency = 4;
    c.g.total_frequency = 12;
    ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
    const inset_contents& in = *c.ctx.plot.inset;
    ASSERT_EQ(in.compact, 1);
    const double h0 = in.line_height;
    ASSERT_EQ(draw_inset(&c.ctx, &c.g), 0);
    ASSERT_EQ(draw_inset_background(&c.ctx), 0);
    const gfx_state& st = *static_cast<gfx_context*>(c.layout.graphics_context)->state;
    const double cell = st.cell_height;
    if (r.fits) {
      EXPECT_TRUE(c.messages().empty());
      EXPECT_NEAR(in.cell_height, cell, 1e-9);
      EXPECT_NEAR(in.box_y1 - in.box_y0, 3 * cell, 1e-9);  // two lines and two half cells
      // Its top half a cell off the grid, the texts on it, a cell apart.
      const double k = (in.box_y1 - 0.5 * cell) / cell;
      EXPECT_NEAR(k, std::round(k), 1e-9);
      auto t = c.of(op_kind::text);
      ASSERT_EQ(t.size(), 4u);
      EXPECT_NEAR(t[0]->text.y - t[2]->text.y, cell, 1e-6);
      EXPECT_NEAR(t[0]->text.y / cell, std::round(t[0]->text.y / cell), 1e-6);
    } else {
      EXPECT_EQ(c.messages(), (std::vector<uint32_t>{111}));
      EXPECT_EQ(in.compact, 0);
      EXPECT_EQ(std::string(in.font, 8), "SIMPLEX ");
      // The widest label measured again in that font: rounded up, never cut.
      gfx_text_block b;
      host_gfx_init_text(&b);
      float corners[8] = {};
      b.box = corners;
      b.height = static_cast<float>(h0);
      std::memcpy(b.font, "SIMPLEX ", 8);
      b.text = "Right Censored";
      b.length = 14;
      host_gfx_measure_text(&b);
      EXPECT_EQ(in.label_width, std::ceil(b.width));
      EXPECT_GT(in.label_width, std::floor(b.width)) << "fractional widths: a truncation would cut the label";
      EXPECT_LE(in.box_x1, 10 + 10 + 2 + 1e-9);  // then narrowed into the area
    }
    c.expect_no_nan();
  }
}

TEST(ProbplotInset, UserPositions) {
  struct row {
    double x, y;
    int unit;  // flag 2 DATA, 3 PERCENT
    int32_t result;
    std::vector<uint32_t> messages;
  } rows[] = {
      {50, 50, 3, 0, {}},
      {0, 50, 3, 1, {134}},
      {100, 120, 2, 1, {144}},
      {0, 50, 2, 1, {141}},
  };
  for (const row& r : rows) {
    probplot_case c;
    inset_statement s(c, {1, 300});
    s.position(r.x, r.y, r.unit);
    ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
    EXPECT_EQ(draw_inset(&c.ctx, &c.g), r.result) << r.x << "," << r.y;
    EXPECT_EQ(c.messages(), r.messages);
    if (r.result == 0) {
      const inset_contents& in = *c.ctx.plot.inset;
      EXPECT_DOUBLE_EQ(in.box_x0, 8 + 0.5 * 84);  // lower-left at the middle of the area
      EXPECT_DOUBLE_EQ(in.box_y0, 8 + 0.5 * 74);
      EXPECT_EQ(std::string(in.reference_point, 8), "BL      ");
    } else {
      EXPECT_EQ(c.ctx.plot.inset->inset_on, 0);
    }
  }
}

// CFILL=BLANK, however it is written, keeps the box clear: the points and
// lines drawn between the placement and the box itself are clipped out of it.
TEST(ProbplotInset, BlankFillInAnyCaseClearsTheBox) {
  for (const char* blank : {"BLANK   ", "blank   ", "Blank   "}) {
    SCOPED_TRACE(blank);
    probplot_case c;
    inset_statement s(c, {1, 300});
    s.slots[8].given = 1;
    std::memcpy(s.slots[8].value.name, blank, 8);
    ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
    ASSERT_EQ(draw_inset(&c.ctx, &c.g), 0);
    ASSERT_EQ(draw_probplot_fitted_line(&c.ctx, &c.g), 0);
    ASSERT_EQ(draw_inset_background(&c.ctx), 0);
    const inset_contents& in = *c.ctx.plot.inset;
    const auto pushes = c.of(op_kind::clip_push);
    auto box = std::find_if(pushes.begin(), pushes.end(), [&](const op* o) {
      return o->clip.exclude && o->clip.x0 == in.box_x0 && o->clip.y1 == in.box_y1;
    });
    ASSERT_NE(box, pushes.end());
    // Open over the fitted line, closed before the box and its texts.
    const auto& all = c.ops();
    const size_t at = static_cast<size_t>(*box - all.data());
    auto first_line = std::find_if(all.begin() + static_cast<long>(at), all.end(),
                                   [](const op& o) { return o.kind == op_kind::path && o.points.size() == 2; });
    EXPECT_NE(first_line, all.end());
    EXPECT_EQ(c.texts().front(), "Right Censored");
    c.expect_no_nan();
  }
}

TEST(ProbplotInset, WideBoxShrinksAtItsRightEdge) {
  probplot_case c;
  c.layout.plot_width = 10;  // far narrower than the text block
  inset_statement s(c, {1, 300});
  s.slots[2].given = 1;
  std::memcpy(s.slots[2].value.name, "NE      ", 8);
  ASSERT_EQ(build_inset_contents(&c.ctx, &c.g), 0);
  const double h0 = c.ctx.plot.inset->line_height, top = 82 - 0.02 * 14 / 1;
  ASSERT_EQ(draw_inset(&c.ctx, &c.g), 0);
  const inset_contents& in = *c.ctx.plot.inset;
  EXPECT_LE(in.box_x1, 22 + 1e-9);
  EXPECT_GE(in.box_x0, 8 - 1e-9);
  EXPECT_LT(in.line_height, h0);
  EXPECT_NEAR(in.box_y1, top, 1e-9);  // keeps its top
}

}  // namespace

#include "plots/draw/annotate_plot.h"
#include "plots/draw/headings.h"

namespace {

TEST(ProbplotAnnotate, ConversionsAndRefusals) {
  struct row {
    int32_t kind;
    bool rotate;
    double x, y;
    char xsys, ysys;
    int32_t result;
    double cx, cy;
    std::vector<uint32_t> messages;
  } rows[] = {
      // X = 100 on the log lifetime axis is 2; Y = 50 percent the quantile of 0.5.
      {PLOT_KIND_PROBPLOT, false, 100, 50, '2', '2', 0, 2, sev_std_quantile(0.5), {}},
      {PLOT_KIND_PROBPLOT, false, 100, 0, '2', '2', 1, 2, 0, {682}},
      {PLOT_KIND_PROBPLOT, false, 100, 100, '2', '2', 1, 2, 100, {682}},
      {PLOT_KIND_PROBPLOT, false, -1, 50, '2', '2', 1, -1, 50, {681}},
      {PLOT_KIND_PROBPLOT, true, 50, 1000, '2', '2', 0, sev_std_quantile(0.5), 3, {}},
      // Percent of the graph or of the data area: copied as they are.
      {PLOT_KIND_PROBPLOT, false, 30, 40, '1', '3', 0, 30, 40, {}},
      {PLOT_KIND_PROBPLOT, false, 30, 40, '8', '2', 1, 30, 40, {684}},
      {PLOT_KIND_MCFPLOT, false, 1000, 7, '2', '2', 0, 3, 7, {}},
  };
  for (const row& r : rows) {
    probplot_case c;
    c.ctx.plot_kind = r.kind;
    c.ctx.flags.rotate = r.rotate;
    c.ctx.plot.lifetime.horizontal_log = r.kind == PLOT_KIND_MCFPLOT;
    double x = r.x, y = r.y;
    EXPECT_EQ(convert_annotate_coordinates(&c.ctx, &x, &y, r.xsys, r.ysys), r.result) << r.x << " " << r.y;
    if (r.result == 0) {
      EXPECT_NEAR(x, r.cx, 1e-12);
      EXPECT_NEAR(y, r.cy, 1e-12);
    }
    EXPECT_EQ(c.messages(), r.messages);
  }
  // Stress coordinates with PPLOT: the copy ends, keeping what it has.
  probplot_case c;
  c.ctx.plot_kind = PLOT_KIND_RPLOT;
  c.ctx.relation.probability_panel_wanted = 1;
  double x = 10, y = 5;
  EXPECT_EQ(convert_annotate_coordinates(&c.ctx, &x, &y, '2', '1'), 2);
  EXPECT_EQ(c.messages(), (std::vector<uint32_t>{683}));
}

// One-way panels, one row of short panels a page.
void panel_page(probplot_case& c, gfx_viewport* vp) {
  c.layout.viewport = vp;
  c.layout.top_gap = 1;
  c.layout.horizontal_text_margin = 1;
  c.layout.first_panel_left = 10, c.layout.first_panel_bottom = 10;
  c.layout.panel_height = 20;
  c.layout.cell_width = 1;
  c.ctx.layout = LAYOUT_ONE_VARIABLE;
  c.ctx.panels.rows = 1, c.ctx.panels.columns = 1;
}

TEST(ProbplotHeadings, StripsAndShrunkHeading) {
  gfx_viewport vp{0, 0, 100, 100};
  {
  probplot_case c;
  panel_page(c, &vp);
  // Neither strip flag: no heading, the top strip at the top of the viewport.
  char level[17] = "Fan A           ";
  draw_group_variable_headings(&c.ctx);
  EXPECT_TRUE(c.ops().empty());
  draw_group_label_strip_top(&c.ctx, level, 5);
  auto paths = c.of(op_kind::path);
  ASSERT_EQ(paths.size(), 4u);  // outlined, not filled
  EXPECT_DOUBLE_EQ(paths[0]->points[1].y, 100 - 1);
  ASSERT_EQ(c.texts(), (std::vector<std::string>{"Fan A"}));
  }

  // A 40-character label stacked beside one short row shrinks to fit 0.96 of it.
  probplot_case d;
  panel_page(d, &vp);
  d.layout.value_font_blank = 1;
  d.ctx.panels.side_strip = 1;
  std::string label(40, 'W');
  d.ctx.variables.group_label_given[0] = 1;
  d.ctx.variables.group_label[0] = label.c_str();
  d.ctx.variables.group_label_length[0] = 40;
  draw_group_variable_headings(&d.ctx);
  auto t = d.of(op_kind::text);
  ASSERT_EQ(t.size(), 40u);
  const double m = 1 * (2 + 2 + 20);
  const double e = 3 * 0.96 * m / (40 * 3);
  EXPECT_NEAR(t[0]->text.height, e, 1e-5);
  // Centred: the column's middle is the strip's.
  const double mid = (t.front()->text.y + t.back()->text.y + e) / 2;
  EXPECT_NEAR(mid, 8 + m / 2, 1e-4);
}

// Cells of two variables: a strip whose variable has no heading on the page
// names it; a labelled variable's heading does that, and its strips show the
// level alone.
TEST(ProbplotHeadings, CellStripsNameTheirVariable) {
  gfx_viewport vp{0, 0, 100, 100};
  struct strip_case {
    bool labelled;  // the second variable (top strips) has a label
    std::vector<std::string> texts;
  } cases[] = {{false, {"b = 2", "a = 1"}}, {true, {"2", "a = 1"}}};
  for (const strip_case& k : cases) {
    probplot_case c;
    panel_page(c, &vp);
    c.ctx.layout = LAYOUT_TWO_VARIABLES;
    statement_variables& v = c.ctx.variables;
    for (int i = 0; i < 2; ++i) {
      std::memset(v.group_info[i].name, ' ', sizeof v.group_info[i].name);
      v.group_info[i].name[0] = i == 0 ? 'a' : 'b';
      v.group_name_length[i] = 1;
    }
    v.group_label_given[1] = k.labelled;
    v.group_label[1] = "Batch";
    v.group_label_length[1] = 5;
    char column[17] = "2               ", row[17] = "1               ";
    draw_group_label_strip_top(&c.ctx, column, 1);
    draw_group_label_strip_side(&c.ctx, row, 1);
    EXPECT_EQ(c.texts(), k.texts);
  }
}

}  // namespace

#include "frame/host/data.h"
#include "host/data/data_set.h"

namespace {

namespace hd = host::data;

// An annotate data set of FUNCTION, X, Y, XSYS and YSYS (YSYS optional).
host_data_set* annotate_set(bool with_ysys, const std::vector<std::array<double, 2>>& xy, const char* ysys) {
  host_data_set* h = hd::create_temporary();
  hd::data_set& ds = hd::data_set::of(h);
  auto chars = [](const char* name, int len) {
    hd::variable v;
    v.name = name;
    v.type = hd::var_type::character;
    v.length = len;
    return v;
  };
  hd::variable x, y;
  x.name = "X";
  y.name = "Y";
  ds.set_identity("WORK", "ANNO", "");
  ds.add_variable(chars("FUNCTION", 8));
  ds.add_variable(x);
  ds.add_variable(y);
  ds.add_variable(chars("XSYS", 1));
  if (with_ysys) ds.add_variable(chars("YSYS", 1));
  for (const auto& p : xy) {
    std::byte* rec = ds.append_record();
    const auto& v = ds.variables();
    ds.set_chars(rec, 0, "LABEL");
    std::memcpy(rec + v[1].offset, &p[0], 8);
    std::memcpy(rec + v[2].offset, &p[1], 8);
    ds.set_chars(rec, 3, "2");
    if (with_ysys) ds.set_chars(rec, 4, ysys);
  }
  ds.complete = true;
  ds.prepare();
  ds.next_group();
  return h;
}

TEST(ProbplotAnnotate, CopyHoldsAxisUnits) {
  probplot_case c;
  c.ctx.plot_kind = PLOT_KIND_PROBPLOT;
  c.ctx.annotate_data_set = annotate_set(true, {{100, 50}, {1000, 90}}, "2");
  ASSERT_EQ(prepare_annotate_data(&c.ctx), 0);
  ASSERT_NE(c.ctx.annotate_copy, nullptr);
  hd::data_set& copy = hd::data_set::of(c.ctx.annotate_copy);
  ASSERT_EQ(copy.observations(), 2);
  const int fx = copy.find_variable("X") - 1, fy = copy.find_variable("Y") - 1, ff = copy.find_variable("FUNCTION") - 1;
  ASSERT_GE(fx, 0);
  EXPECT_NEAR(copy.number(copy.record(0), fx), 2, 1e-12);
  EXPECT_NEAR(copy.number(copy.record(1), fy), sev_std_quantile(0.9), 1e-12);
  EXPECT_EQ(copy.chars(copy.record(1), ff), "LABEL");
  host_ds_delete(c.ctx.annotate_copy, 1);
  hd::close_data_set(c.ctx.annotate_data_set);
}

TEST(ProbplotAnnotate, RefusedDataSetsLeaveNoCopy) {
  {
    probplot_case c;
    c.ctx.plot_kind = PLOT_KIND_PROBPLOT;
    c.ctx.annotate_data_set = annotate_set(false, {{100, 50}}, "");
    EXPECT_EQ(prepare_annotate_data(&c.ctx), 1);
    EXPECT_EQ(c.messages(), (std::vector<uint32_t>{680}));
    EXPECT_EQ(c.ctx.annotate_copy, nullptr);
    hd::close_data_set(c.ctx.annotate_data_set);
  }
  probplot_case c;
  c.ctx.plot_kind = PLOT_KIND_PROBPLOT;
  c.ctx.annotate_data_set = annotate_set(true, {{100, 50}, {100, 100}}, "2");
  EXPECT_EQ(prepare_annotate_data(&c.ctx), 1);
  EXPECT_EQ(c.messages(), (std::vector<uint32_t>{682}));
  EXPECT_EQ(c.ctx.annotate_copy, nullptr);
  hd::close_data_set(c.ctx.annotate_data_set);
}

}  // namespace

namespace {

TEST(ProbplotReferenceLines, OverlaidCellsCrossOncePerFittedCell) {
  probplot_case c;
  std::vector<double> h{100};
  c.ctx.references.horizontal = {1, h.data(), nullptr};
  c.ctx.references.horizontal_intersect = 1;
  c.ctx.flags.overlay = 1;
  c.ctx.layout = LAYOUT_TWO_VARIABLES;
  group_record a = c.g, b = c.g, failed = c.g;
  b.parameters[0] = 7;
  failed.fit_status = 1;
  group_record* cells[4] = {&a, nullptr, &failed, &b};
  c.ctx.group_matrix = cells;
  c.ctx.matrix_rows = c.ctx.matrix_columns = 2;
  draw_haxis_reference_lines(&c.ctx, &a);
  EXPECT_EQ(c.of(op_kind::path).size(), 3u);  // the line and the crossings of a and b
  // Without a matrix nothing is crossed and nothing breaks.
  c.ctx.group_matrix = nullptr;
  draw_haxis_reference_lines(&c.ctx, &a);
  EXPECT_EQ(c.of(op_kind::path).size(), 4u);
  // One group variable: the list alone, each fitted group once, though the
  // matrix holds the same groups.
  c.ctx.layout = LAYOUT_ONE_VARIABLE;
  c.ctx.group_matrix = cells;
  a.tree.left = &failed.tree, failed.tree.left = &b.tree, b.tree.left = nullptr;
  c.ctx.group_list = &a;
  draw_haxis_reference_lines(&c.ctx, &a);
  EXPECT_EQ(c.of(op_kind::path).size(), 4u + 3u);
}

}  // namespace

namespace {

TEST(ProbplotPoints, OnlyEstimatesInsideTheProbabilityWindow) {
  probplot_case c;
  // Just outside and just inside 1e-12 from either end; drawn points far off
  // the axis are left to the clip.
  for (double f : {1e-12, 2e-12, 0.5, 1 - 2e-12, 1 - 1e-12}) {
    curve_point p{};
    p.value = f;
    p.abscissa = 5;
    p.weight = 1;
    c.curve.push_back(p);
  }
  c.g.curve_points = c.curve.data();
  c.g.curve_point_count = c.g.rows_stored = static_cast<int32_t>(c.curve.size());
  c.g.points_in_memory = 1;
  ASSERT_EQ(draw_probplot_group_points(&c.ctx, &c.g), 0);
  std::vector<double> ys;
  for (const op* o : c.of(op_kind::markers))
    for (const auto& p : o->markers.points) ys.push_back(p.y);
  ASSERT_EQ(ys.size(), 3u);
  EXPECT_NEAR(ys[0], 60 + 10 * sev_std_quantile(2e-12), 1e-6);
  EXPECT_NEAR(ys[1], 60 + 10 * sev_std_quantile(0.5), 1e-9);
  EXPECT_NEAR(ys[2], 60 + 10 * sev_std_quantile(1 - 2e-12), 1e-6);
  EXPECT_EQ(c.line_width(), 1);
  c.expect_no_nan();
}


TEST(ProbplotDrawing, EachRoutineRestoresTheLineWidth) {
  // Wide fitted and reference lines; every routine leaves the width at 1.
  std::vector<double> h{100};
  using routine = void (*)(probplot_case&);
  const routine routines[] = {
      [](probplot_case& c) { draw_probplot_fitted_line(&c.ctx, &c.g); },
      [](probplot_case& c) {
        c.curve.assign(1, curve_point{});
        c.curve[0].value = 0.5, c.curve[0].abscissa = 2, c.curve[0].weight = 1;
        c.g.curve_points = c.curve.data();
        c.g.curve_point_count = c.g.rows_stored = 1;
        c.g.points_in_memory = 1;
        draw_probplot_group_points(&c.ctx, &c.g);
      },
      [](probplot_case& c) {
        c.ctx.flags.no_confidence_curves = 1;  // the early way out
        draw_probplot_fitted_line(&c.ctx, &c.g);
      },
      [](probplot_case& c) { draw_haxis_reference_lines(&c.ctx, &c.ctx.all_data); },
      [](probplot_case& c) {
        static std::vector<double> v{50};
        c.ctx.references.vertical = {1, v.data(), nullptr};
        c.ctx.references.vertical_intersect = 1;
        draw_vaxis_reference_lines(&c.ctx, &c.ctx.all_data);
      },
      [](probplot_case& c) {
        build_inset_contents(&c.ctx, &c.g);
        draw_inset(&c.ctx, &c.g);
        draw_inset_background(&c.ctx);
      },
      [](probplot_case& c) {
        // CFILL=BLANK: a clip area over the box from its placement to its drawing.
        inset_statement s(c, {1, 300});
        s.slots[8].given = 1;
        std::memcpy(s.slots[8].value.name, "BLANK   ", 8);
        build_inset_contents(&c.ctx, &c.g);
        c.node.next = nullptr;
        draw_inset(&c.ctx, &c.g);
        EXPECT_GT(c.ctx.plot.inset->clip_count, 0);
        draw_inset_background(&c.ctx);
      },
      [](probplot_case& c) {
        static gfx_viewport vp{0, 0, 100, 100};
        panel_page(c, &vp);
        char level[17] = "Fan A           ";
        draw_group_label_strip_top(&c.ctx, level, 5);
        draw_group_label_strip_side(&c.ctx, level, 5);
      },
  };
  int i = 0;
  for (routine r : routines) {
    probplot_case c;
    c.number_option(OPT_WFIT, 3);
    c.ctx.references.horizontal = {1, h.data(), nullptr};
    c.ctx.references.horizontal_intersect = 1;
    c.ctx.layout = LAYOUT_ALL_DATA;
    c.number_option(49, 2);  // WAXIS=
    r(c);
    EXPECT_EQ(c.line_width(), 1) << "routine " << i++;
    c.expect_no_nan();
  }
}

}  // namespace

namespace {

// SQUARE on a device wider than high: the plot area keeps its height, is as
// wide as high on the device, stays centred, and the mapping follows it.
TEST(ProbplotDrawing, SquareAreaOnAWideDevice) {
  probplot_case c;
  const gfx_context* gc = c.use_graphics(false);
  ASSERT_GT(gc->device->width, gc->device->height);
  const double centre = c.layout.plot_left + c.layout.plot_width / 2, height = c.layout.plot_height;
  plot_square_area(&c.layout);
  const plot_layout& l = c.layout;
  EXPECT_NEAR(l.plot_width * gc->device->width, l.plot_height * gc->device->height, 1e-9);
  EXPECT_DOUBLE_EQ(l.plot_height, height);
  EXPECT_NEAR(l.plot_left + l.plot_width / 2, centre, 1e-9);
  EXPECT_NEAR(l.horizontal_mapping_origin + l.horizontal_axis_min * l.horizontal_mapping_scale, l.plot_left, 1e-9);
  EXPECT_NEAR(l.horizontal_mapping_origin + l.horizontal_axis_max * l.horizontal_mapping_scale, l.plot_left + l.plot_width,
              1e-9);
}

}  // namespace
