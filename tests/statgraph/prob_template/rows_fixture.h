// A Weibull probability plot in a live host step: the device drawing records
// of the plot units and, beside them, the probability-plot phantom, so that
// one test can draw a group both ways and compare.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "abi/parser.h"
#include "frame/groups.h"
#include "frame/step/step.h"
#include "frame/host/gfx_draw.h"
#include "host/output/document.h"
#include "frame/curve_point.h"
#include "frame/dist_records.h"
#include "lifedist/std_quantiles.h"
#include "plots/plot_fixture.h"
#include "statgraph/prob_template.h"

namespace prob_test {

// Lifetimes in decimal logarithms from 0 to 4 across x 10..90, standardized
// quantiles -8..3 across y 10..80 (origin 60, 10 a unit... of a quantile).
struct rows_case : plot_test::plot_case {
  // The constructor hangs this record on the host state by address, so it has to live as long as
  // the fixture.
  parse_record record{};
  plot_symbol_record points{}, censored{};
  // An alias into the context: what a test sets through g is what the functions given &ctx see as
  // its all_data group.
  group_record& g = ctx.all_data;
  std::vector<curve_point> curve;
  std::vector<double> percents{1, 10, 50, 90, 99};
  // Five entries each, one per percent. The fit record keeps raw pointers to both arrays, so
  // resizing either would leave it dangling.
  std::vector<curve_point> pct = std::vector<curve_point>(5), srv = std::vector<curve_point>(5);
  dist_group_fit fit{};
  // The covariance is packed as location variance, covariance, scale variance: 0.04 is 0.2 squared
  // and 0.01 is 0.1 squared.
  double est[2] = {6, 0.5}, se[2] = {0.2, 0.1}, cov[3] = {0.04, 0.006, 0.01};
  prob_phantom_buffers b{};
  output_object* slot = nullptr;
  // The range starts inverted at the extremes of a double, so the first value seen replaces both
  // ends; if no value widens it, it stays as it is here.
  double vmin = 1.7976931348623157e308, vmax = -1.7976931348623157e308;
  double missing = host_missing_value();

  rows_case() {
    host::output::reset_document();
    hostabi::hang_parse_record(g_module.host->state, &record);
    host.session().begin_step({1, "", 1, "p.durvo"});
    EXPECT_EQ(::open_output_manager(&ctx), 0);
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
    layout.horizontal_axis_min = 0, layout.horizontal_axis_max = 4;
    layout.vertical_axis_min = -8, layout.vertical_axis_max = 3;
    // A device x is 10 + 20 times the decimal logarithm: a lifetime of 100 lands at 50, and the
    // axis ends 0 and 4 at 10 and 90.
    layout.horizontal_mapping_scale = 20, layout.horizontal_mapping_origin = 10;
    layout.vertical_mapping_scale = 10, layout.vertical_mapping_origin = 60;
    layout.text_height = layout.value_text_height = 3;
    layout.cell_aspect = 1;
    layout.horizontal_tick_length = layout.vertical_tick_length = 1;
    layout.first_shown_percent = 0, layout.last_shown_percent = 4;
    // These names are fixed fields of eight characters padded with blanks; no terminating zero is
    // copied.
    std::memcpy(layout.value_font, "SIMPLEX ", 8);
    std::memcpy(layout.data_font, "SIMPLEX ", 8);
    std::memcpy(layout.axis_colour_name, "BLACK   ", 8);
    for (plot_symbol_record* r : {&points, &censored}) {
      host_gfx_init_symbols(nullptr, 1, r);
      std::memcpy(r->line_color, "BLUE    ", 8);
      std::memcpy(r->marker_color, "BLUE    ", 8);
    }
    // The context points into this object from here on, so a fixture must not be copied or moved.
    ctx.plot.group_points = &points;
    ctx.plot.group_censored = &censored;
    // Weibull scale e^6 (about 403), shape 2; lifetimes 3 to 250.
    g.parameters[0] = 6, g.parameters[1] = 0.5;
    g.fit_method = FIT_MLE;
    g.dist_fit = &fit;
    fit.estimates = {2, est, se, cov};
    fit.percentile_points = pct.data();
    fit.survival_points = srv.data();
    // At 50 percent the quantile is about -0.367, giving a lifetime near 336 with limits near 202
    // and 504. At 99 percent the upper limit is near 1299, beyond the last decade of 1000, which
    // gives the curve tests a limit to clip.
    for (int i = 0; i < 5; ++i) {
      const double p = percents[i] / 100;
      pct[i].value = std::exp(6 + 0.5 * sev_std_quantile(p));
      pct[i].lower = pct[i].value * 0.6;
      pct[i].upper = pct[i].value * 1.5;
      srv[i].value = 1 - p;
      srv[i].abscissa = pct[i].value;
      srv[i].upper = 1 - p * 0.7;
      // The cap keeps survival above zero: at p = 0.9 the product is 1.08, so 0.999 is used and
      // the lower limit is 0.001.
      srv[i].lower = 1 - (p * 1.2 < 0.999 ? p * 1.2 : 0.999);
    }
    // The same two lifetimes twice: natural logarithms in data_range, plain lifetimes in
    // axis_data.
    ctx.driver.data_range[0] = std::log(3.0), ctx.driver.data_range[1] = std::log(250.0);
    ctx.driver.axis_data[0] = 3, ctx.driver.axis_data[1] = 250;
    b.response = ctx.response_info[0];
    EXPECT_EQ(make_group_texts(&ctx, &b), 0);
    clear_probability_curve_buffers(&b);
    // The point and reference cells start missing, so a cell no row writer fills shows as missing
    // and not as zero.
    b.plabel = b.pyval = b.pupper = b.plower = b.freq = b.censor = b.xref = b.yref = missing;
  }
  ~rows_case() {
    host_pool_free(ctx.analysis_pool);
    host.session().finish_step();
  }

  // Curve points in memory: lifetimes in data units with their plotting
  // positions and pointwise limits.
  void set_points(const std::vector<std::array<double, 4>>& rows) {
    // Each input row is lifetime, failure probability, lower limit, upper limit. {40, 0.2, 0.1,
    // 0.35} is stored with abscissa ln 40, about 3.689; a NaN probability is kept as it is.
    curve.assign(rows.size(), curve_point{});
    for (size_t i = 0; i < rows.size(); ++i) {
      curve[i].abscissa = std::log(rows[i][0]);
      curve[i].value = curve[i].pl_estimate = rows[i][1];
      curve[i].lower = rows[i][2];
      curve[i].upper = rows[i][3];
      curve[i].weight = 1;
    }
    // Taken after the assign, which may move the storage.
    g.curve_points = curve.data();
    g.curve_point_count = static_cast<int32_t>(curve.size());
    g.points_in_memory = 1;
  }

  void open_phantom() {
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(define_probability_phantom_columns(&ctx, &b), 0);
    phantom_begin_output(&ctx, &slot);
    b.index = 1;
  }
  // Ends the phantom's rows; its recorded table.
  const host::output::table_item* close_phantom() {
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The pointer returned
    // belongs to the current document, which the next fixture's constructor resets; it is null
    // when no table has the name.
    EXPECT_EQ(phantom_end(&ctx), 0);
    for (const auto& st : host::output::current_document().steps)
      for (const auto& it : st->items)
        if (auto* t = std::get_if<host::output::table_item>(&it->content); t != nullptr && t->name == "Phantom")
          return t;
    return nullptr;
  }

  // Matches come in recorded order and point into the recording, so collect them after the drawing
  // is done.
  std::vector<const host::graphics::op*> of(host::graphics::op_kind k) const {
    std::vector<const host::graphics::op*> out;
    for (const auto& o : ops())
      if (o.kind == k) out.push_back(&o);
    return out;
  }
  // Device coordinates back in axis units.
  double axis_x(double x) const { return (x - layout.horizontal_mapping_origin) / layout.horizontal_mapping_scale; }
  double axis_y(double y) const { return (y - layout.vertical_mapping_origin) / layout.vertical_mapping_scale; }
};

// A phantom table read by column name; missing cells are NaN.
struct phantom {
  // Borrowed from the document. The readers dereference it unchecked, so a test must rule out null
  // first.
  const host::output::table_item* t;
  int col(const std::string& name) const {
    for (size_t i = 0; i < t->columns.size(); ++i)
      if (t->columns[i].name == name) return static_cast<int>(i);
    return -1;
  }
  double num(size_t r, const std::string& name) const {
    const int c = col(name);
    // An unknown column or a row past the end also reads as NaN, so a misspelled name looks just
    // like a missing cell.
    if (c < 0 || r >= t->rows.size()) return NAN;
    const auto& v = t->rows[r][static_cast<size_t>(c)];
    // Tested before the double, because a missing value can itself be stored as one.
    if (host::output::cell_is_missing(v)) return NAN;
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const int32_t* i = std::get_if<int32_t>(&v)) return *i;
    return NAN;
  }
  std::string text(size_t r, const std::string& name) const {
    const int c = col(name);
    if (c < 0 || r >= t->rows.size()) return "";
    const auto& v = t->rows[r][static_cast<size_t>(c)];
    const std::string* s = std::get_if<std::string>(&v);
    if (s == nullptr) return "";
    // Trailing blanks are trimmed from a copy, so padded text compares equal to a plain literal.
    std::string out = *s;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  size_t size() const { return t->rows.size(); }
  // The rows whose column holds a value.
  std::vector<size_t> rows_with(const std::string& name) const {
    // Row numbers ascend. A text column yields none, because num gives NaN for strings.
    std::vector<size_t> out;
    for (size_t r = 0; r < size(); ++r)
      if (!std::isnan(num(r, name))) out.push_back(r);
    return out;
  }
};

}  // namespace prob_test
