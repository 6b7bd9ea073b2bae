// Colour indices from options, the graph style and the device colours; the
// filled plot area and band; the fill-pattern check.
#include <gtest/gtest.h>

#include "plot_fixture.h"
#include "plots/draw/colors.h"
#include "plots/draw/symbols.h"

namespace {

// The colour lookup takes a fixed 8-byte field, so the name is padded with blanks and has no
// terminator. Longer names are cut at 8 bytes; "CXF0F0F0" fills the field exactly.
int32_t index_of(const char* name) {
  char n[8];
  std::memset(n, ' ', 8);
  std::memcpy(n, name, std::min<size_t>(8, std::strlen(name)));
  return host_gfx_color_index(nullptr, n);
}

TEST(PlotColors, CascadeWithoutStyle) {
  plot_test::plot_case c;
  // The context is kept because the second half of the test changes its device's colour count.
  gfx_context* g = c.use_graphics(false);
  c.statement();
  plot_resolve_colors(&c.ctx);
  // A reference into the context, so the checks after the second resolve see the new values
  // without fetching them again.
  const plot_colors& k = c.ctx.plot.colors;
  EXPECT_EQ(k.axis_color, index_of("BLACK"));
  EXPECT_EQ(k.text_color, index_of("BLACK"));
  EXPECT_EQ(k.wall_color, index_of("RED"));  // device colour 3
  EXPECT_EQ(k.strip_top_color, index_of("RED"));
  EXPECT_EQ(k.band_color, k.wall_color);
  EXPECT_EQ(k.grid_color, k.axis_color);
  EXPECT_EQ(c.layout.box_fill_color, -1);
  EXPECT_EQ(std::string(k.second_color_name, 8), "BLUE    ");

  // A single-colour device uses it for the wall and strips too.
  g->device->color_count = 1;
  // Resolving again on the same context has to replace the earlier results, so the wall goes from
  // RED to BLACK.
  plot_resolve_colors(&c.ctx);
  EXPECT_EQ(k.wall_color, index_of("BLACK"));
  EXPECT_EQ(k.strip_side_color, index_of("BLACK"));
  EXPECT_EQ(std::string(k.second_color_name, 8), "BLACK   ");
}

TEST(PlotColors, StylesWithAndWithoutTheirElements) {
  plot_test::plot_case c;
  c.use_graphics(true);
  c.statement();
  plot_resolve_colors(&c.ctx);
  const plot_colors& k = c.ctx.plot.colors;
  EXPECT_EQ(k.wall_color, -1);  // the style's wall is the device background
  EXPECT_EQ(k.grid_color, index_of("LIGRAY"));
  EXPECT_EQ(k.band_color, index_of("CXF0F0F0"));
  EXPECT_EQ(k.href_color, index_of("GRAY"));

  // The graph style is host-wide state. It is changed before the graphics are set up again, and
  // DEFAULT is put back at the end so that later tests do not run under PLAIN.
  host::graphics::set_graph_style("PLAIN");
  c.use_graphics(true);
  // 77 is a marker: if the resolve skipped a colour because the style lacks that element, the
  // marker would survive and the comparisons below would fail.
  c.ctx.plot.colors.grid_color = 77;  // left by an earlier graph
  c.ctx.plot.colors.band_color = 77;
  plot_resolve_colors(&c.ctx);
  EXPECT_EQ(k.grid_color, k.axis_color);
  EXPECT_EQ(k.band_color, k.wall_color);
  EXPECT_EQ(k.strip_top_color, -1);
  host::graphics::set_graph_style("DEFAULT");
}

TEST(PlotColors, OptionsAndPercentileLines) {
  plot_test::plot_case c;
  c.use_graphics(true);
  c.statement();
  c.ctx.plot_kind = PLOT_KIND_RPLOT;
  c.ctx.plotted_group_count = 1;
  c.ctx.relation.plotfit = 1;
  c.ctx.relation.plotfit_count = 4;
  c.names_option(OPT_CAXIS, {"RED"});
  c.names_option(OPT_CPLOTFIT, {"RED", "BLUE"});
  // The symbol records are set up before the colours are resolved; the percentile lines checked at
  // the end are read after both steps.
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  plot_resolve_colors(&c.ctx);
  const plot_colors& k = c.ctx.plot.colors;
  EXPECT_EQ(k.axis_color, index_of("RED"));
  EXPECT_EQ(std::string(c.layout.axis_colour_name, 8), "RED     ");
  EXPECT_EQ(k.grid_color, index_of("LIGRAY"));
  const plot_symbol_record* lines = c.ctx.plot.symbols.percentile_lines;
  EXPECT_EQ(std::string(lines[0].line_color, 8), "RED     ");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(std::string(lines[i].line_color, 8), "BLUE    ");
}

TEST(PlotFrame, WallAndBandBoxes) {
  plot_test::plot_case c;
  c.use_graphics(false);
  c.open_entry();
  c.names_option(OPT_CFRAME, {"YELLOW"});
  c.ctx.flags.cenbin = 1;
  plot_layout& l = c.layout;
  // The wall's top edge is bottom + height + vertical offset = 10 + 50 + 1 = 61, which is also
  // where the band has to begin.
  l.plot_left = 20, l.plot_bottom = 10, l.plot_width = 60, l.plot_height = 50;
  l.horizontal_offset = 1, l.vertical_offset = 1, l.right_offset = 1, l.vertical_axis_offset = 5;
  plot_resolve_colors(&c.ctx);
  draw_plot_frame(&c.ctx);
  // The size is asserted first because the checks index both operations: the wall is drawn first
  // and the band second.
  ASSERT_EQ(c.ops().size(), 2u);
  const auto& wall = c.ops()[0];
  EXPECT_TRUE(wall.filled);
  double ymax = 0;
  for (const auto& p : wall.points) ymax = std::max(ymax, p.y);
  EXPECT_DOUBLE_EQ(ymax, 61);  // the band lies above the wall
  // Starts above the expected 61 so that the first smaller y replaces it.
  double band_low = 100;
  for (const auto& p : c.ops()[1].points) band_low = std::min(band_low, p.y);
  EXPECT_DOUBLE_EQ(band_low, 61);
}

TEST(PlotFrame, NothingFilledWithoutCframeOrStyle) {
  plot_test::plot_case d;
  d.use_graphics(false);
  d.open_entry();
  d.statement();
  plot_resolve_colors(&d.ctx);
  draw_plot_frame(&d.ctx);
  EXPECT_TRUE(d.ops().empty());
}

TEST(PlotFrame, FillPatternsTheDeviceCannotFill) {
  plot_test::plot_case c;
  // The pattern is an 8-byte blank-padded field, so exactly 8 bytes are copied and no terminator
  // is written.
  for (auto& f : c.ctx.plot.fill_patterns) std::memcpy(f.pattern, "X1      ", 8);
  plot_adjust_fill_patterns(&c.ctx);
  for (auto& f : c.ctx.plot.fill_patterns) EXPECT_EQ(std::string(f.pattern, 8), "E       ");
  // The second round shows that the adjustment is selective: this pattern has to come through
  // unchanged, where X1 was replaced in each record.
  for (auto& f : c.ctx.plot.fill_patterns) std::memcpy(f.pattern, "S       ", 8);
  plot_adjust_fill_patterns(&c.ctx);
  EXPECT_EQ(std::string(c.ctx.plot.fill_patterns[0].pattern, 8), "S       ");
}

}  // namespace
