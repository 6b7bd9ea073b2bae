// Grid lines and axis labels on the display list (fixed-width metrics).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plots/draw/colors.h"
#include "plots/draw/grid_labels.h"
#include "plots/plot_fixture.h"
#include "plots/draw/text_styles.h"

using host::graphics::op;
using host::graphics::op_kind;

namespace {

// Makes the probability axis linear so that positions can be worked out by hand: 10 percent is
// 0.1, which lies at y = 10 + 0.1 x 50 = 15, or at x = 20 + 0.1 x 60 = 26 when rotated.
double identity_quantile(double p) { return p; }

// Fills a fixed field without a terminator: short strings are padded with blanks and long ones are
// cut at n bytes.
void put(char* field, size_t n, const std::string& s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

// A panel at (20, 10), 60 wide and 50 high; both axes map [0, 1] onto it.
struct panel {
  plot_test::plot_case c;
  // The vectors and the viewport live in the panel because the context and layout hold raw
  // pointers into them. A copied panel would still point into the first one.
  std::vector<double> percents{0.1, 1, 5, 10, 50, 90, 99.9};
  std::vector<double> ticks{1, 2, 3};
  gfx_viewport viewport{0, 5, 100, 95};

  // Graphics, entry and statement come first, then the geometry; the colours are resolved last,
  // once the graphics context and the statement's options exist.
  explicit panel(bool style = false) {
    c.use_graphics(style);
    c.open_entry();
    c.statement();
    plot_layout& l = c.layout;
    l.plot_left = 20, l.plot_bottom = 10, l.plot_width = 60, l.plot_height = 50;
    l.horizontal_offset = l.vertical_offset = l.right_offset = l.vertical_axis_offset = 1;
    l.horizontal_mapping_scale = 60, l.horizontal_mapping_origin = 20;
    l.vertical_mapping_scale = 50, l.vertical_mapping_origin = 10;
    l.viewport = &viewport;
    c.ctx.axes.percents = percents.data();
    c.ctx.axes.percent_count = static_cast<int32_t>(percents.size());
    // Both bounds are indices into percents and the last is inclusive, hence size - 1.
    l.first_shown_percent = 0;
    l.last_shown_percent = static_cast<int32_t>(percents.size()) - 1;
    c.ctx.distribution.std_quantile = identity_quantile;
    plot_resolve_colors(&c.ctx);
    set_ticks(ticks);
  }
  void set_ticks(std::vector<double> t) {
    // Both axes share this one list. Replacing it can change its storage, so the pointers and
    // counts are set again each time.
    ticks = std::move(t);
    c.layout.horizontal_ticks = c.layout.vertical_ticks = ticks.data();
    c.layout.horizontal_tick_count = c.layout.vertical_tick_count = static_cast<int32_t>(ticks.size());
  }
  // Picks the two-point paths, which leaves out boxes and other longer paths. The pointers lead
  // into the display list, so take them after the drawing is finished.
  std::vector<const op*> lines() const {
    std::vector<const op*> out;
    for (const op& o : c.ops())
      if (o.kind == op_kind::path && o.points.size() == 2) out.push_back(&o);
    return out;
  }
  std::vector<const op*> texts() const {
    std::vector<const op*> out;
    for (const op& o : c.ops())
      if (o.kind == op_kind::text) out.push_back(&o);
    return out;
  }
  // The y of the horizontal lines (x of vertical ones), in drawing order.
  std::vector<double> positions(bool vertical) const {
    // The first point is enough, because a horizontal line has the same y at both ends and a
    // vertical one the same x.
    std::vector<double> out;
    for (const op* o : lines()) out.push_back(vertical ? o->points[0].x : o->points[0].y);
    return out;
  }
  // Index 0 is the lifetime variable, or the start of an interval; index 1 is the end of the
  // interval. An empty label has length 0, which makes the labels fall back on the name.
  void response(const std::string& name, const std::string& label, int k = 0) {
    host_variable_info& v = c.ctx.response_info[k];
    put(v.name, sizeof v.name, name);
    put(v.label, sizeof v.label, label);
    v.label_length = static_cast<int16_t>(label.size());
  }
};

TEST(GridLines, ProbabilityEntriesOnAndOffTheFrame) {
  struct row {
    bool rotate;
    double pad;
    size_t lines;
  };
  // Without a pad the first and last entries lie on the frame and are left out.
  for (const row& r : {row{true, 0, 5}, row{true, 1, 7}, row{false, 0, 5}, row{false, 1, 7}}) {
    // Tells the four rows apart in a failure message: 0 and 1 are unrotated without and with a
    // pad, 10 and 11 are rotated.
    SCOPED_TRACE(r.rotate * 10 + r.pad);
    panel p;
    p.c.ctx.plot.probability_grid = 1;
    p.c.ctx.flags.rotate = r.rotate;
    (r.rotate ? p.c.layout.horizontal_offset : p.c.layout.vertical_offset) = r.pad;
    draw_probability_grid_lines(&p.c.ctx);
    auto at = p.positions(r.rotate);
    ASSERT_EQ(at.size(), r.lines);
    // With a pad all seven entries are drawn, starting at 0.1 percent. Without one the two end
    // entries go, which leaves five starting at 1 percent: x = 20.6 when rotated, y = 10.5 when
    // not.
    const double first = r.pad > 0 ? 0.1 : 1;
    EXPECT_DOUBLE_EQ(at.front(), r.rotate ? 20 + first / 100 * 60 : 10 + first / 100 * 50);
    for (const op* o : p.lines()) {
      // The panel has no style here, so this is the line type used when neither LGRID= nor a style
      // chooses one.
      EXPECT_EQ(o->line.line_type, 35);
      if (r.rotate) {
        EXPECT_DOUBLE_EQ(o->points[1].y, 61);  // up to the frame top
      }
    }
  }
}

TEST(GridLines, MinorProbabilityLinesBelowTenPercent) {
  panel p;
  p.c.ctx.plot.probability_grid = 1;
  p.c.ctx.flags.mpgrid = 1;
  // The new list has a different length, so the pointer, the count and the last shown index all
  // have to follow it.
  p.percents = {1, 5, 10, 20, 30};
  p.c.ctx.axes.percent_count = 5;
  p.c.ctx.axes.percents = p.percents.data();
  p.c.layout.last_shown_percent = 4;
  draw_probability_grid_lines(&p.c.ctx);
  std::vector<double> want;
  // Up to 10 percent there is a line at each whole percent, merged in order with the labelled 1, 5
  // and 10; 2 percent lies at y = 11. Above 10 only the labelled 20 and 30 remain.
  for (double q : {1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 20., 30.}) want.push_back(10 + q / 100 * 50);
  auto got = p.positions(false);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(GridLines, LifetimeTicksAndMinorDecades) {
  struct row {
    std::vector<double> ticks;
    double hoffset;
    std::vector<double> at;  // axis units of the lines, in order
  };
  const double l2 = std::log10(2.0), l9 = std::log10(9.0);
  // The end ticks are left out because they are first and last in the list. The mapping is not
  // limited to the panel: tick 2 is expected at 20 + 2 x 60 = 140.
  const row rows[] = {
      {{1, 2, 3}, 1, {1, 2, 3}},
      {{1, 2, 3}, 0, {2}},  // no pad: neither frame tick
  };
  for (const row& r : rows) {
    panel p;
    p.set_ticks(r.ticks);
    p.c.ctx.flags.grid = 1;
    p.c.layout.horizontal_offset = r.hoffset;
    draw_probability_grid_lines(&p.c.ctx);
    auto got = p.positions(true);
    ASSERT_EQ(got.size(), r.at.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], 20 + r.at[i] * 60);
  }

  // MLGRID between decades at and below 0: eight lines in each decade and
  // none on the decade lines themselves.
  panel p;
  // The ticks are base 10 logarithms, standing for 0.01, 0.1 and 1.
  p.set_ticks({-2, -1, 0});
  p.c.ctx.flags.grid = p.c.ctx.flags.minor_log_grid = 1;
  p.c.ctx.log_base10 = 1;
  draw_probability_grid_lines(&p.c.ctx);
  auto got = p.positions(true);
  // The three tick lines are drawn first, then 2 decades x 8 minor lines, for the multiples 2 to
  // 9.
  ASSERT_EQ(got.size(), 3u + 16u);
  std::vector<double> minor(got.begin() + 3, got.end());
  // The first minor line stands for 0.02: log10(2) - 2 = -1.699, so x = 20 - 1.699 x 60 = -81.94.
  // The eighth stands for 0.09, at -42.75, still below the line for 0.1.
  EXPECT_NEAR(minor.front(), 20 + (l2 - 2) * 60, 1e-9);
  EXPECT_NEAR(minor[7], 20 + (l9 - 2) * 60, 1e-9);
  for (double x : minor)
    for (double t : {-2., -1., 0.}) EXPECT_GT(std::fabs(x - (20 + t * 60)), 1e-6);
}

TEST(GridLines, StyleOptionsBandAndWidth) {
  {
    SCOPED_TRACE("the style's line type and colour; the band stops the lines");
    panel p(true);
    p.c.ctx.flags.grid = 1;
    p.c.ctx.flags.censored_marks_plotted = 1;
    // Raises the frame top to 10 + 50 + 6 = 66, so that lines stopping at the band differ from
    // lines running to the frame.
    p.c.layout.vertical_axis_offset = 6;
    draw_probability_grid_lines(&p.c.ctx);
    ASSERT_FALSE(p.lines().empty());
    for (const op* o : p.lines()) {
      EXPECT_EQ(o->line.line_type, 1);
      EXPECT_EQ(o->line.color, *host::graphics::parse_color("LIGRAY"));
      EXPECT_DOUBLE_EQ(o->points[1].y, 61);  // B + Ht + VOFFSET, not the frame top 66
    }
  }
  {
    SCOPED_TRACE("a style without grid lines: the axis colour, not one left from before");
    // Has to precede the panel, whose constructor sets up the graphics and resolves the colours.
    host::graphics::set_graph_style("PLAIN");
    panel p(true);
    // The marker is written after the constructor's resolve and the colours are then resolved
    // again, so a grid colour that was merely left alone would show as 77.
    p.c.ctx.plot.colors.grid_color = 77;
    plot_resolve_colors(&p.c.ctx);
    p.c.ctx.flags.grid = 1;
    draw_probability_grid_lines(&p.c.ctx);
    // Set back before the assertions, because a failed ASSERT leaves the test at once and PLAIN
    // would stay in force for later tests.
    host::graphics::set_graph_style("DEFAULT");
    ASSERT_FALSE(p.lines().empty());
    EXPECT_EQ(p.lines().front()->line.color, *host::graphics::parse_color("BLACK"));
    EXPECT_EQ(p.lines().front()->line.line_type, 35);
  }
  {
    SCOPED_TRACE("LGRID= clamped, WAXIS=, width set back");
    panel p(true);
    p.c.ctx.flags.grid = 1;
    // 99 is beyond the highest line type and comes out as 46.
    p.c.number_option(OPT_LGRID, 99);
    p.c.number_option(OPT_WAXIS, 3);
    draw_probability_grid_lines(&p.c.ctx);
    const op* o = p.lines().front();
    EXPECT_EQ(o->line.line_type, 46);
    // One unit of WAXIS= is 0.75 wide on the display list, so 3 gives 2.25.
    EXPECT_DOUBLE_EQ(o->line.width, 3 * 0.75);
    const gfx_context* g = static_cast<const gfx_context*>(p.c.layout.graphics_context);
    // Both copies of the line width have to be back at 1, or whatever is drawn after the grid
    // would inherit the axis width.
    EXPECT_EQ(g->state->line_width, 1);
    EXPECT_EQ(g->state->head->line_width, 1);
  }
  {
    SCOPED_TRACE("WAXIS= below 1 draws the thinnest line, as the axes do");
    panel p(false);
    p.c.ctx.flags.grid = 1;
    p.c.number_option(OPT_WAXIS, -2);
    draw_probability_grid_lines(&p.c.ctx);
    ASSERT_FALSE(p.lines().empty());
    // -2 is raised to 1 before scaling, which gives 1 x 0.75.
    EXPECT_DOUBLE_EQ(p.lines().front()->line.width, 0.75);
  }
}

// Adds what the labels need on top of the panel: text height and font, a page of one row and one
// column, and a distribution name. The first panel coincides with the plot area, so centring can
// be checked against the same numbers.
struct labelled_page : panel {
  labelled_page() {
    plot_layout& l = c.layout;
    l.text_height = 3;
    std::memcpy(l.value_font, "SIMPLEX ", 8);
    l.first_panel_left = 20, l.first_panel_bottom = 10;
    l.panel_width = 60, l.panel_height = 50;
    l.panel_column_number = 1;
    c.ctx.panels.rows = c.ctx.panels.columns = 1;
    put(c.ctx.distribution_name, 16, "Weibull");
    // The name is 16 padded bytes followed by a terminator, so the blanks after "Weibull" are
    // present and the expected texts show that they are trimmed.
    c.ctx.distribution_name[16] = '\0';
  }
  // Joins the texts in drawing order, so a label reads the same whether it is drawn in one piece
  // or several.
  std::string drawn() const {
    std::string s;
    for (const op* o : texts()) s += o->text.text;
    return s;
  }
};

TEST(AxisLabels, HorizontalLabelTexts) {
  struct row {
    bool rotate, interval, threshold, mcf;
    std::string label;
    std::string want;
  };
  // A variable label replaces the whole composed text, distribution name included. Without one the
  // text is the distribution and the variable, or both interval variables in brackets, with the
  // threshold note last. An MCF plot leaves the distribution out, and a rotated plot has the
  // percent axis here.
  const row rows[] = {
      {false, false, false, false, "", "Weibull HOURS"},
      {false, false, true, false, "", "Weibull HOURS - Threshold"},
      {false, true, false, false, "", "Weibull (START, END)"},
      {false, true, true, false, "", "Weibull (START, END) - Threshold"},
      {false, false, false, true, "", "HOURS"},
      {false, false, false, false, "Hours of use", "Hours of use"},
      {true, false, false, false, "", "Percent"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.want);
    labelled_page p;
    p.response(r.interval ? "START" : "HOURS", r.label);
    // Set for every row, but it shows only where the interval form is on.
    p.response("END", "", 1);
    p.c.ctx.flags.rotate = r.rotate;
    p.c.ctx.interval_form = r.interval;
    p.c.ctx.threshold_in_force = r.threshold;
    p.c.ctx.plot_kind = r.mcf ? PLOT_KIND_MCFPLOT : PLOT_KIND_PROBPLOT;
    draw_horizontal_axis_label(&p.c.ctx);
    EXPECT_EQ(p.drawn(), r.want);
    EXPECT_TRUE(p.c.messages().empty());
  }
}

TEST(AxisLabels, TextsThatDoNotFitAreReplacedWithOneNote) {
  labelled_page p;
  p.c.ctx.flags.rotate = 1;
  p.c.layout.panel_width = 30;
  const std::string wide(40, 'W');
  // Room for the 40 characters and the terminator copied with them; the slot's count gives the
  // length without it.
  char text[41];
  std::memcpy(text, wide.c_str(), 41);
  option_slot& s = p.c.slots[OPT_PAXISLABEL];
  s.given = 1;
  s.value.count = 40;
  s.list = text;
  // Two pages: the note once.
  draw_horizontal_axis_label(&p.c.ctx);
  draw_horizontal_axis_label(&p.c.ctx);
  auto t = p.texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]->text.text, "Percent");
  // The second page replaces the text again but adds no second message 41.
  EXPECT_EQ(p.c.messages(), (std::vector<uint32_t>{41}));
  // Centred on the panel it spans: 1 + 30 + 1 from the frame's left.
  gfx_text_block b;
  // Measures the replacement text in the label's own font and height, so the expected position
  // follows the metrics. The span is 1 + 30 + 1 = 32 and starts at 20 - 1 = 19.
  host_gfx_init_text(&b);
  std::memcpy(b.font, "SIMPLEX ", 8);
  b.height = 3;
  b.text = "Percent";
  b.length = 7;
  host_gfx_measure_text(&b);
  EXPECT_NEAR(t[0]->text.x, 20 - 1 + (32 - b.width) / 2, 1e-4);

}

// A lifetime label wider than the span is replaced by the variable's name; a
// name still too wide is shrunk to fit.
TEST(AxisLabels, LongLifetimeLabelReplacedThenShrunk) {
  labelled_page q;
  q.response(std::string(30, 'N'), std::string(60, 'L'));
  q.c.layout.panel_width = 20;
  draw_horizontal_axis_label(&q.c.ctx);
  auto u = q.texts();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0]->text.text, std::string(30, 'N'));
  // The name is kept whole and its height drops below the usual 3. Message 41 reports the
  // replacement; the shrinking adds no message of its own.
  EXPECT_LT(u[0]->text.height, 3);
  EXPECT_EQ(q.c.messages(), (std::vector<uint32_t>{41}));
}

TEST(AxisLabels, VerticalLabels) {
  {
    SCOPED_TRACE("stacked over two rows; too long, replaced by the name");
    labelled_page p;
    p.c.ctx.flags.rotate = 1;
    p.c.ctx.panels.rows = 2;
    p.c.layout.panel_height = 20;
    // With this flag the letters stand upright, one above the other. The cases after this block
    // leave it off and get one text turned by 90 degrees.
    hostabi::set_statement_flag(p.c.statement(), kFlagTurnVerticalLabels);
    // Thirty stacked letters of height 3 need 90, more than the two rows offer; the four of LIFE
    // need 12.
    p.response("LIFE", std::string(30, 'L'));
    draw_vertical_axis_label(&p.c.ctx);
    auto t = p.texts();
    ASSERT_EQ(t.size(), 4u);  // L, I, F, E one above the other
    EXPECT_EQ(t[0]->text.text, "L");
    EXPECT_EQ(t[3]->text.text, "E");
    EXPECT_GT(t[0]->text.y, t[3]->text.y);
    EXPECT_DOUBLE_EQ(t[0]->text.y - t[1]->text.y, 3);
    // Centred on both rows: m = 2 (1 + 1 + 20) + gap.
    const double m = 2 * 22 + p.c.layout.vertical_panel_gap;
    // A text's y is its lower edge, so the stack reaches from the last letter's y to the first
    // letter's y + 3, and the midpoint of that range has to be the middle of the span.
    EXPECT_NEAR((t[3]->text.y + t[0]->text.y + 3) / 2, 10 - 1 + m / 2, 1e-6);
  }
  struct row {
    int32_t kind;
    bool difference;
    const char* want;
  };
  // The difference setting is tried on both MCF rows; the probability plot has the percent axis
  // here.
  for (const row& r : {row{PLOT_KIND_MCFPLOT, true, "MCF Difference"}, row{PLOT_KIND_MCFPLOT, false, "Mean Cumulative Function"},
                       row{PLOT_KIND_PROBPLOT, false, "Percent"}}) {
    SCOPED_TRACE(r.want);
    labelled_page p;
    p.c.ctx.plot_kind = r.kind;
    p.c.ctx.plot.mcf_difference = r.difference;
    draw_vertical_axis_label(&p.c.ctx);
    auto t = p.texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->text.text, r.want);
    EXPECT_DOUBLE_EQ(t[0]->text.angle, 90);
  }
}

TEST(AxisLabels, TitleLine) {
  struct row {
    int32_t kind;
    const char* want;
  };
  // The relation name is set in each row but appears only in the relation plot's title. The MCF
  // plot draws no title text.
  for (const row& r : {row{PLOT_KIND_RPLOT, "Weibull-Arrhenius Relation Plot"}, row{PLOT_KIND_PROBPLOT, "Weibull Probability Plot"},
                       row{PLOT_KIND_MCFPLOT, ""}}) {
    labelled_page p;
    p.c.ctx.plot_kind = r.kind;
    put(p.c.ctx.relation.relation_name, 20, "Arrhenius");
    draw_group_title_line(&p.c.ctx);
    EXPECT_EQ(p.drawn(), r.want);
  }
}

}  // namespace
