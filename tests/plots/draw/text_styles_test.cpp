// Fonts, heights, tick-label decimals and widths, offsets and strips of a
// device plot, against this host's graphics context (fixed-width metrics).
#include <gtest/gtest.h>

#include <string>

#include "plots/plot_fixture.h"
#include "plots/draw/text_styles.h"

using namespace hostabi;

namespace {

// Checks what plot_setup_text_styles writes into the layout for given options, flags, ticks and
// host settings. Each case builds a fresh styled_plot, changes its context, calls run and compares
// the layout's fields. Many expected values are formulas over other layout fields, such as
// text_height and cell_height, so they follow the host's metrics instead of fixing them. The
// graphics context is shared between tests, so whatever a case changes must be done before run and
// be undone by restore_host_text.
std::string font(const char* f8) { return std::string(f8, 8); }

// Takes the place of the interface's style-font entry. It returns 0 and leaves both output
// arguments untouched, so the style supplies no font.
int32_t no_style_fonts(const gfx_context*, const char*, int32_t, char*, double*) { return 0; }

// Lets the host measure the text, so an expected width follows the font and height the layout
// chose. font8 must hold eight blank-padded bytes; it needs no terminator, but text does.
double label_width(const char* text, const char* font8, double h) {
  gfx_text_block b;
  host_gfx_init_text(&b);
  std::memcpy(b.font, font8, 8);
  b.height = static_cast<float>(h);
  b.text = text;
  b.length = static_cast<int16_t>(std::strlen(text));
  host_gfx_measure_text(&b);
  return b.width;
}

// One plot ready for plot_setup_text_styles, with a known host text font and height. It is set up
// by the constructor, adjusted by the test and then run once.
struct styled_plot {
  plot_test::plot_case c;
  gfx_context* g = nullptr;
  // The layout keeps raw pointers into these vectors, so they live as long as the plot does.
  std::vector<double> hticks, vticks;

  explicit styled_plot(bool style) {
    c.open_entry();
    g = c.use_graphics(style);
    // Needs g, so it comes after use_graphics. Restoring here as well as in the destructor gives
    // each case the same start.
    restore_host_text();
    c.statement();
    std::memset(c.ctx.axes.font, ' ', 8);
    set_ticks({0, 50, 100}, {-3, -1});
  }
  // The vectors are moved into the members before data() is taken, so the layout never points at
  // the arguments. Both lists must be non-empty and ascending, because their first and last values
  // become the axis limits.
  void set_ticks(std::vector<double> h, std::vector<double> v) {
    hticks = std::move(h);
    vticks = std::move(v);
    plot_layout& l = c.layout;
    l.horizontal_ticks = hticks.data();
    l.horizontal_tick_count = static_cast<int32_t>(hticks.size());
    l.horizontal_axis_min = hticks.front();
    l.horizontal_axis_max = hticks.back();
    l.vertical_ticks = vticks.data();
    l.vertical_tick_count = static_cast<int32_t>(vticks.size());
    l.vertical_axis_min = vticks.front();
    l.vertical_axis_max = vticks.back();
  }
  // The host's own text font and height switched off, so the cascade reaches
  // the style and the cell.
  void without_host_text() {
    std::memset(g->options->text_font, ' ', 8);
    // Zero is the normal setting that restore_host_text puts back, so a negative height is what
    // switches it off.
    g->options->text_height = -1;
  }
  void hardware_font() { g->state->flags |= 0x04; }
  // The session's context outlives a test: what one test switched off comes
  // back for the next.
  void restore_host_text() {
    std::memcpy(g->options->text_font, "SIMPLEX ", 8);
    g->options->text_height = 0;
    g->state->flags &= static_cast<uint8_t>(~0x04);
    host_gfx_get_context(nullptr, nullptr);
  }
  ~styled_plot() { restore_host_text(); }
  // A failed ASSERT returns from run only; the caller goes on to its own expectations.
  void run() { ASSERT_EQ(plot_setup_text_styles(&c.ctx), 0); }
};

// The blocks step down the order of precedence: statement options win over the host's text
// settings, those over the style, and with none of them the font is blank and the height is the
// cell's.
TEST(TextStyles, FontAndHeightCascade) {
  {
    SCOPED_TRACE("host text font and height");
    styled_plot p(false);
    p.run();
    const plot_layout& l = p.c.layout;
    EXPECT_EQ(font(l.label_font), "SIMPLEX ");
    EXPECT_EQ(font(l.value_font), "SIMPLEX ");
    EXPECT_EQ(font(l.data_font), "SIMPLEX ");
    EXPECT_EQ(font(l.fourth_font), "        ");
    EXPECT_EQ(l.value_font_blank, 0);
    EXPECT_EQ(l.cell_snapping, 0);
    // The restored host height is 0 in its own unit, so the host's conversion supplies the
    // expected value.
    EXPECT_DOUBLE_EQ(l.text_height, host_gfx_size_to_units(nullptr, p.g->options->text_unit, 2, p.g->options->text_height));
    EXPECT_DOUBLE_EQ(l.value_text_height, l.text_height);
  }
  {
    SCOPED_TRACE("style fonts and heights");
    styled_plot p(true);
    p.without_host_text();
    p.run();
    const plot_layout& l = p.c.layout;
    EXPECT_EQ(font(l.label_font), "SIMPLEX ");
    EXPECT_EQ(font(l.data_font), "SIMPLEX ");
    EXPECT_DOUBLE_EQ(l.text_height, 3.0);  // GraphLabelText
    EXPECT_DOUBLE_EQ(l.value_text_height, 2.6);  // GraphValueText
  }
  {
    SCOPED_TRACE("FONT=, HEIGHT=, INHEIGHT=, INFONT=");
    styled_plot p(true);
    std::memcpy(p.c.ctx.axes.font, "COMPLEX ", 8);
    p.c.number_option(OPT_HEIGHT, 5);
    p.c.number_option(OPT_INHEIGHT, 2);
    p.run();
    const plot_layout& l = p.c.layout;
    EXPECT_EQ(font(l.label_font), "COMPLEX ");
    EXPECT_EQ(font(l.value_font), "COMPLEX ");
    EXPECT_EQ(font(l.data_font), "SIMPLEX ");  // the host's text font before the style's
    EXPECT_DOUBLE_EQ(l.text_height, 5);
    EXPECT_DOUBLE_EQ(l.value_text_height, 2);
    // A fifth of the text height: 0.2 * 5 = 1.
    EXPECT_DOUBLE_EQ(l.title_gap, 0.2 * 5);
  }
  {
    SCOPED_TRACE("nothing given: blank value font, the cell height");
    styled_plot p(false);
    p.without_host_text();
    p.run();
    const plot_layout& l = p.c.layout;
    EXPECT_EQ(l.value_font_blank, 1);
    EXPECT_EQ(font(l.data_font), "        ");
    EXPECT_DOUBLE_EQ(l.text_height, p.g->state->cell_height);
  }
}

TEST(TextStyles, HardwareFontSnapsUnlessInGroupPanels) {
  struct row {
    int32_t layout;
    bool style;
    uint8_t snapping;
    const char* value_font;
  };
  // The locale's font for group panels: its second alternative under GSTYLE.
  for (const row& r : {row{LAYOUT_ALL_DATA, false, 1, "        "}, row{LAYOUT_ONE_VARIABLE, false, 0, "SIMPLEX "},
                       row{LAYOUT_ONE_VARIABLE, true, 0, "SWISS   "}}) {
    SCOPED_TRACE(r.layout * 10 + r.style);
    styled_plot p(r.style);
    // With the style's fonts gone and the host's text font blanked, only the locale's font is left
    // for the group panels.
    p.c.host.iface()->vectors[HV_GFX][GFX_STYLE_FONT] = reinterpret_cast<void*>(no_style_fonts);
    p.without_host_text();
    p.hardware_font();
    p.c.ctx.layout = r.layout;
    p.run();
    const plot_layout& l = p.c.layout;
    EXPECT_EQ(l.cell_snapping, r.snapping);
    EXPECT_EQ(font(l.value_font), r.value_font);
    // In group panels the chosen font is also written back to the context; when snapping, the
    // context's font stays blank.
    EXPECT_EQ(font(p.c.ctx.axes.font), r.layout == LAYOUT_ALL_DATA ? "        " : r.value_font);
    if (r.snapping) {
      EXPECT_EQ(font(l.data_font), "SIMPLEX ");
      EXPECT_DOUBLE_EQ(l.title_gap, 0);
      EXPECT_DOUBLE_EQ(l.label_width_unit, l.cell_width);
      EXPECT_GE(l.horizontal_tick_label_gap, 0.25);
    }
  }
}

TEST(TextStyles, OffsetsAndGaps) {
  {
    SCOPED_TRACE("HOFFSET=-1 on a hardware-font device");
    styled_plot p(false);
    p.without_host_text();
    p.hardware_font();
    // Negative options do not reach the layout as they are. HOFFSET=-1 gives half a cell scaled by
    // the aspect, VOFFSET=-1 gives half a cell at the top and 0 at the bottom, and INTERTILE=-3
    // gives no gap.
    p.c.number_option(OPT_HOFFSET, -1);
    p.c.number_option(OPT_VOFFSET, -1);
    p.c.number_option(OPT_INTERTILE, -3);
    p.run();
    const plot_layout& l = p.c.layout;
    const double S = 0.5 * l.cell_height;
    EXPECT_DOUBLE_EQ(l.horizontal_offset, S * l.cell_aspect);
    EXPECT_DOUBLE_EQ(l.vertical_axis_offset, S);
    EXPECT_DOUBLE_EQ(l.vertical_offset, 0);
    EXPECT_DOUBLE_EQ(l.horizontal_panel_gap, 0);
    EXPECT_DOUBLE_EQ(l.right_offset, l.horizontal_offset);
    EXPECT_DOUBLE_EQ(l.horizontal_offset_copy[1], l.horizontal_offset);
  }
  {
    SCOPED_TRACE("CENBIN band above, then beside with ROTATE");
    for (bool rotate : {false, true}) {
      styled_plot p(false);
      p.c.ctx.flags.cenbin = 1;
      p.c.ctx.flags.rotate = rotate;
      p.c.number_option(OPT_VOFFSET, 2);
      p.run();
      const plot_layout& l = p.c.layout;
      const double h = l.text_height;
      // The band takes 1.25 text heights from one side only. With h = 3 the top offset is 2 + 3.75
      // = 5.75 and the right one stays 1; ROTATE makes them 2 and 4.75.
      EXPECT_DOUBLE_EQ(l.vertical_axis_offset, rotate ? 2 : 2 + 1.25 * h);
      EXPECT_DOUBLE_EQ(l.right_offset, rotate ? 1 + 1.25 * h : 1);
      EXPECT_DOUBLE_EQ(l.horizontal_tick_length, std::min(0.4 * l.cell_height, 1.0));
      EXPECT_DOUBLE_EQ(l.vertical_tick_label_gap, 0.5 * l.cell_height);
    }
  }
}

TEST(TextStyles, TickLabelDecimalsAndExponents) {
  // Marks rows whose decimals are not compared; a real count is not negative.
  constexpr int32_t kAny = -99;
  struct row {
    std::vector<double> ticks;
    bool log;
    bool rotate;
    int32_t decimals;
    char exponent;
    const char* widest;
  };
  // Labels drop the leading zero, so 0.125 needs three decimals as ".125", and the cap of two
  // leaves three characters, as wide as ".25". On the log axis a tick of -7 brings exponent
  // labels, while -5 to 5 does not. Taken literally, 1e-12 would ask for twelve decimals.
  const row rows[] = {
      {{0.125, 0.25}, false, false, 2, ' ', ".25"},  // capped without ROTATE
      {{0.125, 0.25}, false, true, 3, ' ', ".125"},
      {{-7, -4, -1, 2}, true, false, kAny, 'E', nullptr},
      {{-5, 0, 5}, true, false, kAny, ' ', nullptr},
      {{0, 1e-12, 2}, false, false, 0, ' ', "2"},  // a value near 0 counts as 0
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.ticks.front() * 100 + r.rotate);
    styled_plot p(false);
    p.set_ticks(r.ticks, {0, 1});
    p.c.ctx.plot.lifetime.horizontal_log = r.log;
    p.c.ctx.flags.rotate = r.rotate;
    p.run();
    const plot_layout& l = p.c.layout;
    if (r.decimals != kAny) {
      EXPECT_EQ(l.horizontal_tick_decimals, r.decimals);
    }
    EXPECT_EQ(l.exponent_labels, r.exponent);
    if (r.widest != nullptr) {
      // No INHEIGHT= is given here, so the value text has the same height as text_height.
      EXPECT_DOUBLE_EQ(l.widest_horizontal_tick_label, label_width(r.widest, l.value_font, l.text_height));
    }
    EXPECT_GT(l.first_horizontal_label_width, 0);
  }
}

TEST(TextStyles, StripsOfGroupPanels) {
  struct row {
    int32_t layout;
    uint8_t side, top, label0, label1;
    double side_cells, top_cells;  // in units of K = 1.6 h J and W = 1.6 h
    bool side_gap, top_gap;        // the panel gap added
  };
  // A given group label adds a second band and the panel gap to its strip. The last row has both
  // strip flags at 0 and still gets strips, since two group variables need them; its label belongs
  // to the second variable, so only the top strip grows to two bands.
  const row rows[] = {
      {LAYOUT_ONE_VARIABLE, 1, 0, 0, 0, 1, 0, false, false},
      {LAYOUT_ONE_VARIABLE, 1, 1, 1, 0, 2, 2, true, true},
      {LAYOUT_TWO_VARIABLES, 0, 0, 0, 1, 1, 2, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.layout * 100 + r.side * 10 + r.label0);
    styled_plot p(false);
    p.c.ctx.layout = r.layout;
    p.c.ctx.panels.side_strip = r.side;
    p.c.ctx.panels.top_strip = r.top;
    p.c.ctx.variables.group_label_given[0] = r.label0;
    p.c.ctx.variables.group_label_given[1] = r.label1;
    p.run();
    const plot_layout& l = p.c.layout;
    // With h = 3 and an aspect of 0.5, W is 4.8 and K is 2.4, so a two-band side strip takes 4.8
    // plus clearance and gap.
    const double W = 1.6 * l.text_height, K = W * l.cell_aspect;
    // A strip without bands is exactly 0 wide: neither the clearance nor the gap is added.
    const double side = r.side_cells > 0 ? r.side_cells * K + l.horizontal_text_clearance +
                                               (r.side_gap ? l.horizontal_panel_gap : 0)
                                         : 0;
    const double top =
        r.top_cells > 0 ? r.top_cells * W + l.vertical_text_clearance + (r.top_gap ? l.vertical_panel_gap : 0) : 0;
    EXPECT_DOUBLE_EQ(l.side_strip_width, side);
    EXPECT_DOUBLE_EQ(l.top_strip_height, top);
  }
  // Same layout as the last row above, which had a side strip of one band; overlaying the groups
  // removes it.
  styled_plot overlay(false);
  overlay.c.ctx.layout = LAYOUT_TWO_VARIABLES;
  overlay.c.ctx.flags.overlay = 1;
  overlay.run();
  EXPECT_DOUBLE_EQ(overlay.c.layout.side_strip_width, 0);
}

}  // namespace
