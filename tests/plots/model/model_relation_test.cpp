// The model relation plot as a unit: the percentile curves of a MODEL fit
// made by hand (a linear location in one stress, optionally with a
// three-level CLASS variable) and the drawing from a row store the test
// writes, read back from the display list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../relation/relation_fixture.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "util/text.h"
#include "plots/model_relation.h"
#include "plots/model_stress.h"
#include "regression/model.h"

namespace {

namespace hg = host::graphics;

// mu = 2 + 0.01 x (+ 0.5 at CLASS level 0, -0.25 at level 1, level 2 the
// reference), sigma = 0.5; a normal distribution on a linear lifetime axis.
struct model_case : relation_test::relation_case {
  model_state state{};
  lev_context lc{};
  lev_model m{};
  lev_cont_var cont_vars[2]{};
  lev_class_var cls{};
  lev_effect effects[3]{};
  lev_effect_work work[3]{};
  int32_t levels[1] = {0};
  double values[2] = {0, 0};
  int32_t temp_member[1] = {0};
  int32_t volt_member[1] = {1};
  int32_t crossed[2] = {0, 0};
  int32_t combinations[3] = {0, 1, 2};
  std::vector<char*> level_texts;
  char texts[3][8] = {"Lot A  ", "Lot B  ", "Lot C  "};
  double estimates[6] = {2, 0.5, -0.25, 0, 0.01, 0.5};
  int32_t param_index[6] = {0, 1, 2, -1, 3, 4};
  double cov_mean[8] = {60, 10, 10, 110};
  double own_estimates[3] = {0, 0, 0};
  plot_symbol_record classes[3]{};
  plot_symbol_record lines[2]{};
  double percents[2] = {10, 50};

  explicit model_case(bool with_class, bool with_volt = false) {
    cont_vars[0].info.number = 3;
    std::memcpy(cont_vars[0].info.name, "TEMP                            ", 32);
    m.cont_count = 1;
    m.cont_vars = cont_vars;
    m.effects = effects;
    m.effect_work = work;
    effects[0].first_column = 0;  // the intercept
    if (with_class) {
      cls.info.number = 4;
      std::memcpy(cls.info.name, "LOT                             ", 32);
      cls.level_count = 3;
      cls.formatted_width = 7;
      for (auto& t : texts) level_texts.push_back(t);
      cls.level_texts = level_texts.data();
      m.class_count = 1;
      m.class_vars = &cls;
      effects[1].first_column = 1;
      effects[1].class_count = effects[1].crossed_count = 1;
      effects[1].crossed = crossed;
      effects[1].class_members = crossed;
      effects[1].combinations = combinations;
      effects[1].combination_count = 3;
    }
    lev_effect& e = effects[with_class ? 2 : 1];
    e.first_column = 4;
    e.cont_count = 1;
    e.cont_members = temp_member;
    m.effect_count = with_class ? 3 : 2;
    if (!with_class) {
      // No CLASS columns: the slope sits in column 1 and sigma in column 2.
      effects[1].first_column = 1;
      estimates[1] = 0.01;
      estimates[2] = 0.5;
      param_index[1] = 1;
      param_index[2] = 2;
    }
    if (with_volt) {
      // mu = 2 + 0.01 temp - 0.02 volt, sigma 0.5; volt averages 50.
      cont_vars[1].info.number = 5;
      std::memcpy(cont_vars[1].info.name, "VOLT                            ", 32);
      m.cont_count = 2;
      effects[2].first_column = 2;
      effects[2].cont_count = 1;
      effects[2].cont_members = volt_member;
      m.effect_count = 3;
      const double e[4] = {2, 0.01, -0.02, 0.5};
      std::memcpy(estimates, e, sizeof e);
      for (int i = 0; i < 4; ++i) param_index[i] = i;
      const double stats[8] = {60, 50, 10, 40, 10, 40, 110, 60};  // means, firsts, minima, maxima
      std::memcpy(cov_mean, stats, sizeof stats);
    }
    lc.model = &m;
    lc.level_index = levels;
    lc.cont_values = values;
    state.model_context = &lc;
    state.estimates = estimates;
    state.param_index = param_index;
    state.cov_mean = cov_mean;
    state.model_columns = with_class ? 5 : with_volt ? 3 : 2;
    state.param_count = state.model_columns + 1;
    state.model_extra_parms = 1;
    state.response_form = RESPONSE_CENSORED;
    ctx.model_fit = &state;
    ctx.dist_code = 0;  // normal
    ctx.analysis.estimates.estimates = own_estimates;
    relation(2, {10, 110});
    ctx.plot.stress.minimum = 10;
    ctx.plot.stress.maximum = 110;
    ctx.criteria.pcntl_lower = ctx.criteria.pcntl_upper = 0.05;
    ctx.relation.plotfit = 1;
    ctx.relation.plotfit_count = 2;
    ctx.relation.plotfit_percents = percents;
    const char* shapes[3] = {"CIRCLE  ", "PLUS    ", "TRIANGLE"};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(classes[i].marker_name1, shapes[i], 8);
      std::memcpy(classes[i].marker_color, "BLACK   ", 8);
      classes[i].marker_size = 2;
      classes[i].scale = 1;
    }
    for (auto& L : lines) {
      std::memcpy(L.line_color, "BLUE    ", 8);
      L.line_type = 1;
    }
    ctx.plot.symbols.classes = classes;
    ctx.plot.symbols.percentile_lines = lines;
    layout.vertical_mapping_scale = 15;  // lifetimes 0..4 up the panel
    // The stress mapping the relation axes set.
    layout.horizontal_mapping_scale = layout.plot_width / (layout.stress_axis_max - layout.stress_axis_min);
    layout.horizontal_mapping_origin = layout.plot_left - layout.stress_axis_min * layout.horizontal_mapping_scale;
  }
  ~model_case() {
    if (ctx.relation.row_store != nullptr) host_ufile_close(ctx.relation.row_store, 1);
  }

  // Rows (x in graph units, y, class) straight into a fresh row store.
  int64_t store(const std::vector<std::vector<double>>& rows) {
    EXPECT_EQ(create_temporary_store(&ctx.relation.row_store), 0);
    for (const auto& r : rows) host_ufile_write(ctx.relation.row_store, r.data(), 24);
    return static_cast<int64_t>(rows.size());
  }
  std::vector<std::string> texts_drawn() const {
    std::vector<std::string> out;
    for (const hg::op* o : of_kind(hg::op_kind::text)) out.push_back(o->text.text);
    return out;
  }
};

const double kZ10 = -1.2815515655446004;

TEST(ModelPercentileCurves, RunAcrossTheTrimmedStressAxisAtTheFit) {
  model_case c(false);
  model_percentile_curves k{};
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 0, nullptr, 0, &k), 0);
  ASSERT_EQ(k.percent_count, 2);
  ASSERT_EQ(k.set_count, 1);
  ASSERT_EQ(k.point_count, 100);
  EXPECT_FALSE(k.class_levels || k.second_variable);
  const double* p10 = curve_points(&k, 0, 0);
  const double* p50 = curve_points(&k, 1, 0);
  // 15 to 104.1 in steps of 0.9: the last point one step short of 105.
  EXPECT_DOUBLE_EQ(p10[0], 15);
  EXPECT_NEAR(p10[2], 15.9, 1e-12);
  EXPECT_NEAR(p10[198], 104.1, 1e-12);
  for (int t : {0, 50, 99}) {
    const double x = p50[2 * t];
    EXPECT_NEAR(p50[2 * t + 1], 2 + 0.01 * x, 1e-12);
    EXPECT_NEAR(p10[2 * t + 1], 2 + 0.01 * x + 0.5 * kZ10, 1e-9);
  }
  // The statement's own estimates are back in place.
  EXPECT_EQ(c.ctx.analysis.estimates.estimates, c.own_estimates);
}

TEST(ModelPercentileCurves, OneCurvePerClassLevel) {
  model_case c(true);
  model_percentile_curves k{};
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 0, nullptr, 0, &k), 0);
  ASSERT_TRUE(k.class_levels);
  ASSERT_EQ(k.set_count, 3);
  const double shift[3] = {0.5, -0.25, 0};  // the last level is the reference
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(curve_points(&k, 1, j)[1], 2 + shift[j] + 0.01 * 15, 1e-12) << j;
}

TEST(ModelAtStress, LevelOutsideTheClassAndTransformsWithoutValueGiveNoFit) {
  model_case c(true);
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 1, 40, 0, nullptr), 0);
  EXPECT_NEAR(c.own_estimates[0], 2 - 0.25 + 0.4, 1e-12);
  EXPECT_DOUBLE_EQ(c.own_estimates[1], 0.5);
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 3, 40, 0, nullptr), 1);
  EXPECT_TRUE(is_missing_value(c.own_estimates[0]));
  // Arrhenius on the stress: absolute zero has no transform.
  c.state.relation_code[1] = 1;
  c.state.relation_var[1] = 3;
  c.state.relation_fn[1] = relation_arrhenius;
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 0, -273.15, 0, nullptr), 1);
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 0, 26.85, 0, nullptr), 0);
  EXPECT_NEAR(c.own_estimates[0], 2 + 0.5 + 0.01 * 1000 / 300, 1e-12);
}

TEST(ModelAtStress, LogscaleSumPastTheLargestExponentGivesScaleOne) {
  model_case c(false);
  lev_model lm{};
  lev_effect le{};
  lev_effect_work lw{};
  lev_context lsc{};
  int32_t li[1] = {0};
  double lv[1] = {0};
  lm.effect_count = 1;
  lm.effects = &le;
  lm.effect_work = &lw;
  lsc.model = &lm;
  lsc.level_index = li;
  lsc.cont_values = lv;
  c.state.has_logscale = 1;
  c.state.logscale_context = &lsc;
  c.state.logscale_columns = 1;
  c.estimates[2] = 800;  // the LOGSCALE intercept
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 0, 40, 0, nullptr), 0);
  EXPECT_DOUBLE_EQ(c.own_estimates[1], 1.0);
  c.estimates[2] = std::log(0.25);
  EXPECT_EQ(evaluate_model_at_stress(&c.ctx, 0, 40, 0, nullptr), 0);
  EXPECT_NEAR(c.own_estimates[1], 0.25, 1e-15);
}

TEST(ModelRelationPlot, PointsByClassCountLabelsAndKey) {
  model_case c(false);
  c.ctx.relation.plotfit = 0;
  c.ctx.flags.show_multiples = 1;
  c.ctx.flags.inset = 1;
  std::memcpy(c.ctx.flags.show_multiples_position, "NW      ", 8);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({40, 50, -1});  // five identical right-censored
  rows.push_back({30, 40, 0});
  rows.push_back({35, 45, -3});  // an interval is drawn as an exact point
  const int64_t n = c.store(rows);
  ASSERT_EQ(draw_model_relation_body(&c.ctx, nullptr, n), 0);
  size_t exact = 0, right = 0;
  for (const hg::op* o : c.of_kind(hg::op_kind::markers)) {
    if (o->markers.shape == c.of_kind(hg::op_kind::markers)[0]->markers.shape && o->markers.points.size() == 2) exact++;
    if (o->markers.points.size() == 5) right++;
  }
  EXPECT_EQ(exact, 1u);  // the exact and interval points share one batch
  EXPECT_EQ(right, 1u);  // the five repeats are five markers of one batch
  const auto t = c.texts_drawn();
  EXPECT_NE(std::find(t.begin(), t.end(), "5"), t.end());
  // The key names the classes drawn: right-censored first, then exact.
  std::vector<std::string> key;
  for (const std::string& s : t)
    if (s == "Right Censored" || s == "Uncensored" || s == "Left Censored") key.push_back(s);
  EXPECT_EQ(key, (std::vector<std::string>{"Right Censored", "Uncensored"}));
}

TEST(ModelRelationPlot, IntervalFormWithOnlyExactPointsHasOneKeyEntry) {
  model_case c(false);
  c.ctx.relation.plotfit = 0;
  c.ctx.flags.inset = 1;
  c.state.response_form = RESPONSE_INTERVAL;
  const int64_t n = c.store({{30, 40, 0}, {50, 60, 0}});
  ASSERT_EQ(draw_model_relation_body(&c.ctx, nullptr, n), 0);
  const auto t = c.texts_drawn();
  EXPECT_EQ(t, (std::vector<std::string>{"Interval Censored"}));
}

TEST(ModelRelationPlot, CurvesWithClassLabelsAtTheirLastPointInside) {
  model_case c(true);
  // A steep CLASS level leaves through the top: its label sits at its last
  // point inside the plot area.
  c.estimates[1] = 1.5;
  model_percentile_curves k{};
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 0, nullptr, 0, &k), 0);
  const int64_t n = c.store({});
  ASSERT_EQ(draw_model_relation_body(&c.ctx, &k, n), 0);
  std::vector<const hg::op*> curves;
  for (const hg::op& o : c.ops())
    if (o.kind == hg::op_kind::path && o.points.size() == 100) curves.push_back(&o);
  ASSERT_EQ(curves.size(), 6u);  // two percentiles by three levels
  EXPECT_TRUE(curves[0]->smooth);
  const double top = c.layout.plot_bottom + c.layout.plot_height;
  std::vector<const hg::op*> labels;
  for (const hg::op* o : c.of_kind(hg::op_kind::text))
    if (o->text.text == "Lot A") labels.push_back(o);
  ASSERT_EQ(labels.size(), 2u);
  // Its median, 3.5 + 0.01 x, reaches the top (4 on the axis) at x = 50;
  // its 10th percentile stays inside to the end of the curve.
  for (const hg::op* o : labels) EXPECT_LT(o->text.y, top);
  EXPECT_NEAR(labels[0]->text.x, c.H(104.1), 1e-4);  // text positions are floats
  EXPECT_LT(labels[1]->text.x, c.H(50));
  EXPECT_GT(labels[1]->text.x, c.H(49));
  const auto t = c.texts_drawn();
  EXPECT_NE(std::find(t.begin(), t.end(), "LOT"), t.end());  // the heading of the labels
}

TEST(ModelRelationPlot, SecondCovariateAtItsMeanOrAtGivenValues) {
  model_case c(false, true);
  model_percentile_curves k{};
  // Without values the other covariate stays at its mean and labels the curve.
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 0, nullptr, 0, &k), 0);
  ASSERT_TRUE(k.second_variable);
  ASSERT_EQ(k.set_count, 1);
  EXPECT_EQ(k.second_index, 1);
  EXPECT_NEAR(curve_points(&k, 1, 0)[1], 2 + 0.15 - 1.0, 1e-12);
  // VOLT=40 60: one curve set per value, labelled with it under the heading.
  const double volts[2] = {40, 60};
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 5, volts, 2, &k), 0);
  ASSERT_EQ(k.set_count, 2);
  EXPECT_NEAR(curve_points(&k, 1, 0)[1], 2 + 0.15 - 0.8, 1e-12);
  EXPECT_NEAR(curve_points(&k, 1, 1)[1], 2 + 0.15 - 1.2, 1e-12);
  const int64_t n = c.store({});
  ASSERT_EQ(draw_model_relation_body(&c.ctx, &k, n), 0);
  const auto t = c.texts_drawn();
  EXPECT_EQ(std::count(t.begin(), t.end(), "40"), 2);  // one per percentile
  EXPECT_EQ(std::count(t.begin(), t.end(), "60"), 2);
  EXPECT_EQ(std::count(t.begin(), t.end(), "VOLT"), 1);
  // Naming the stress itself gives identical curves and no labels.
  ASSERT_EQ(compute_model_percentile_curves(&c.ctx, 0, 3, volts, 2, &k), 0);
  EXPECT_FALSE(k.second_variable);
  EXPECT_EQ(k.set_count, 2);
  EXPECT_DOUBLE_EQ(curve_points(&k, 0, 0)[1], curve_points(&k, 0, 1)[1]);
}

}  // namespace
