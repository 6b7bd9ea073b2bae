// Reference-line rows of the probability plot, and the tick texts of its
// probability axis with the list formatter under them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lifedist/std_quantiles.h"
#include "statgraph/prob_template/rows_fixture.h"

namespace {

using prob_test::phantom;
using prob_test::rows_case;

// Owns the values and label bytes of one reference-line list. list() lends raw pointers into both
// members, so the refs object must outlive the call that reads the list and must not be changed in
// between.
struct refs {
  std::vector<double> values;
  std::string labels;  // 17 bytes a label
  // The count comes from the values alone, so labels must be empty, which gives a null pointer, or
  // hold 17 bytes for every value.
  reference_list list() const {
    return {static_cast<int32_t>(values.size()), values.data(), labels.empty() ? nullptr : labels.data()};
  }
};

// Pads with NUL bytes to the fixed 17-byte slot. The copy has no length check, so s must not
// exceed 17 characters. An empty s yields a slot of zeros, which keeps later labels aligned with
// their values.
std::string label17(const std::string& s) {
  std::string out(17, '\0');
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

// Numbers of the session's group 510 log entries in log order, repeats kept so that callers can
// count them.
std::vector<uint32_t> messages_510() {
  std::vector<uint32_t> out;
  for (const auto& e : host::session::current().log_entries())
    if (e.group == 510) out.push_back(e.number);
  return out;
}

TEST(ProbTemplateReferences, LifetimeCrossingsOnBothLogAxes) {
  // HREF=100 with INTERSECT on a Weibull plot, location 5 and scale 0.5.
  for (bool base10 : {false, true}) {
    SCOPED_TRACE(base10);
    rows_case c;
    c.ctx.log_natural = !base10;
    c.ctx.log_base10 = base10;
    c.g.parameters[0] = 5, c.g.parameters[1] = 0.5;
    refs h{{100, 200}, label17("Warranty") + label17("")};
    c.ctx.references.horizontal = h.list();
    c.ctx.references.horizontal_intersect = 1;
    c.open_phantom();
    ASSERT_EQ(add_reference_line_rows(&c.ctx, &c.b, &c.g), 0);
    phantom t{c.close_phantom()};
    ASSERT_EQ(t.size(), 2u);
    // The lifetime is put on the log scale in use and standardized by location and scale: base 10
    // gives (2 - 5) / 0.5 = -6, natural log (4.605 - 5) / 0.5 = about -0.79.
    const double y = ((base10 ? 2 : std::log(100.0)) - 5) / 0.5;
    EXPECT_EQ(t.num(0, "XRef"), 100);
    EXPECT_NEAR(t.num(0, "YRef"), y, 1e-12);
    EXPECT_EQ(t.text(0, "XRefLabel"), "Warranty");
    // The Weibull probability at that crossing, in percent: about 0.25 for base 10 and 36.5 for
    // natural log.
    const double pct = 100 * (1 - std::exp(-std::exp(y)));
    EXPECT_NEAR(std::stod(t.text(0, "YRefLabel")), pct, 0.005);  // two decimals
  }
}

TEST(ProbTemplateReferences, ListsChoicesAndRefusals) {
  struct kase {
    const char* what;
    refs life, href, prob, vref;
    bool rotate;
    int32_t result;
    size_t rows;
    // 124 needs to appear at least once, while 579 must appear exactly once or not at all.
    bool logs_124, logs_579;
  } cases[] = {
      {"LREF replaces HREF", {{100}, ""}, {{50}, ""}, {}, {}, false, 0, 1, false, false},
      {"PREF out of range skipped", {}, {}, {{0, 50, 100}, ""}, {}, false, 0, 1, true, false},
      {"VREF=100 skipped", {}, {}, {}, {{100}, ""}, false, 0, 0, true, false},
      {"ROTATE refuses VREF", {}, {}, {}, {{10}, ""}, true, 1, 0, false, true},
      {"ROTATE keeps LREF and PREF", {{100}, ""}, {}, {{10}, ""}, {}, true, 0, 2, false, false},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(k.what);
    rows_case c;
    c.ctx.flags.rotate = k.rotate;
    reference_lines& r = c.ctx.references;
    r.lifetime = k.life.list(), r.horizontal = k.href.list(), r.probability = k.prob.list(), r.vertical = k.vref.list();
    c.open_phantom();
    // A plain EXPECT, so that the refused case still closes its phantom and has its row count
    // checked.
    EXPECT_EQ(add_reference_line_rows(&c.ctx, &c.b, &c.g), k.result);
    phantom t{c.close_phantom()};
    EXPECT_EQ(t.size(), k.rows);
    const auto m = messages_510();
    EXPECT_EQ(std::count(m.begin(), m.end(), 124u) > 0, k.logs_124);
    EXPECT_EQ(std::count(m.begin(), m.end(), 579u), k.logs_579 ? 1 : 0);
    // No list here has labels and no intersection is requested, so both label columns must stay
    // blank in every row.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t.text(i, "XRefLabel") + t.text(i, "YRefLabel"), "");
  }
}

TEST(ProbTemplateReferences, ProbabilityCrossingOnALognormalPlot) {
  rows_case c;
  c.ctx.dist_code = 1;
  c.ctx.distribution.std_quantile = normal_std_quantile;
  c.g.parameters[0] = 4, c.g.parameters[1] = 1;
  refs p{{50}, label17("Median")};
  c.ctx.references.probability = p.list();
  c.ctx.references.vertical_intersect = 1;
  c.open_phantom();
  ASSERT_EQ(add_reference_line_rows(&c.ctx, &c.b, &c.g), 0);
  phantom t{c.close_phantom()};
  ASSERT_EQ(t.size(), 1u);
  // The 50% point has normal quantile 0, so the log lifetime is 4 + 1 * 0 and the line crosses at
  // exp(4), about 54.6. The given label stays on the probability side and the lifetime side gets
  // the computed number.
  EXPECT_NEAR(t.num(0, "XRef"), std::exp(4.0), 1e-9);
  EXPECT_NEAR(t.num(0, "YRef"), 0, 1e-15);
  EXPECT_EQ(t.text(0, "YRefLabel"), "Median");
  EXPECT_NEAR(std::stod(t.text(0, "XRefLabel")), std::exp(4.0), 0.01);
}

TEST(ProbTemplateTicks, NumberListsAndAxisTexts) {
  rows_case c;
  const double v[] = {1.5, 20};
  char* text = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(format_number_list(c.ctx.statement_pool, v, 2, &text, &size, nullptr, 0), 0);
  // Each number takes 13 bytes, 12 left-justified and a separator. The last separator's byte holds
  // the terminator, so 25 characters are readable.
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(std::string(text, size_t(bounded_strlen(text, int32_t(size)))), "1.5          20          ");
  // A format wider than its share stops at the end of the buffer.
  const double wide[] = {123456789, 987654321, 5};
  ASSERT_EQ(format_number_list(c.ctx.statement_pool, wide, 3, &text, &size, "%-12g", 4), 0);
  EXPECT_EQ(size, 12u);
  // Three shares of 4 bytes make 12, less than one formatted number needs with its terminator. A
  // length below 12 proves the terminator lies inside the buffer.
  EXPECT_LT(bounded_strlen(text, int32_t(size)), 12);

  std::vector<double> percents{1, 50, 99};
  c.ctx.axes.percents = percents.data();
  c.ctx.axes.percent_count = 3;
  c.ctx.distribution.std_quantile = normal_std_quantile;
  char* ticks = nullptr;
  char* labels = nullptr;
  uint32_t tl = 0, ll = 0;
  make_probability_axis_ticks(&c.ctx, &ticks, &tl, &labels, &ll);
  char expected[64];
  // Tick positions are quantiles of percent / 100. Their trailing blanks are trimmed, whereas the
  // quoted labels below keep their padding to 12 characters.
  std::snprintf(expected, sizeof expected, "%-12g %-12g %-12g", normal_std_quantile(0.01), 0.0, normal_std_quantile(0.99));
  std::string want = expected;
  while (want.back() == ' ') want.pop_back();
  EXPECT_EQ(std::string(ticks, tl), want);
  EXPECT_EQ(std::string(labels, ll), "'1           ' '50          ' '99          '");
}

}  // namespace
