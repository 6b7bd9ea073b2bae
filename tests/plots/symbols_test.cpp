// Group symbols, line types and colours from options, host defaults and the
// graph style.
#include <gtest/gtest.h>

#include "plot_fixture.h"
#include "plots/symbols.h"

namespace {

struct symbol_case : plot_test::plot_case {
  explicit symbol_case(int32_t groups, bool style = false, int32_t kind = PLOT_KIND_PROBPLOT) {
    use_graphics(style);
    statement();
    ctx.plot_kind = kind;
    ctx.plotted_group_count = groups;
  }
  std::vector<int> line_types(const plot_symbol_record* r, int n) const {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(r[i].line_type);
    return out;
  }
  std::vector<int> markers(const plot_symbol_record* r, int n) const {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(r[i].marker_code);
    return out;
  }
};

TEST(GroupSymbols, HostDefaultsAndNoPlottingPositions) {
  {
    symbol_case c(3);
    ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
    const plot_symbols& s = c.ctx.plot.symbols;
    EXPECT_EQ(c.markers(s.points, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.markers(s.censored, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.line_types(s.points, 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(std::string(s.points[2].marker_color, 8), std::string(s.points[0].marker_color, 8));
    EXPECT_NE(c.layout.spare_symbol_record, nullptr);
    EXPECT_DOUBLE_EQ(c.layout.largest_marker_size, 1);
    EXPECT_DOUBLE_EQ(s.jitter, 0.1);
  }
  symbol_case c(3);
  c.ctx.flags.no_plotting_positions = 1;
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  const plot_symbols& s = c.ctx.plot.symbols;
  EXPECT_EQ(c.line_types(s.points, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c.markers(s.points, 3), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(s.points[1].lines_only, 'J');
}

TEST(GroupSymbols, StyleLinesRepeatAfterTwelve) {
  symbol_case c(14, true);
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  // The line types of GraphData1 ... GraphData12, then GraphData1 and 2 again.
  EXPECT_EQ(c.line_types(c.ctx.plot.symbols.points, 14),
            (std::vector<int>{1, 4, 8, 5, 14, 26, 15, 20, 41, 42, 2, 3, 1, 4}));
}

TEST(GroupSymbols, OptionListsRepeatTheirLastValue) {
  symbol_case c(4);
  c.names_option(OPT_PPOSSYMBOL, {"CIRCLE", "SQUARE"});
  c.names_option(OPT_CFIT, {"RED"});
  c.names_option(OPT_CENCOLOR, {"BLUE", "GREEN"});
  c.numbers_option(OPT_LFIT, {0, 99999});
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  const plot_symbols& s = c.ctx.plot.symbols;
  const int circle = host_gfx_symbol_code("CIRCLE  "), square = host_gfx_symbol_code("SQUARE  ");
  EXPECT_EQ(c.markers(s.points, 4), (std::vector<int>{circle, square, square, square}));
  EXPECT_EQ(c.markers(s.censored, 4), (std::vector<int>{circle, square, square, square}));
  EXPECT_EQ(c.line_types(s.points, 4), (std::vector<int>{1, 32767, 32767, 32767}));
  EXPECT_EQ(std::string(s.points[3].line_color, 8), "RED     ");
  EXPECT_EQ(std::string(s.censored[0].marker_color, 8), "BLUE    ");
  EXPECT_EQ(std::string(s.censored[3].marker_color, 8), "GREEN   ");
}

TEST(GroupSymbols, FailureModeLinesSkipTheCombinedValue) {
  symbol_case c(1);
  c.ctx.fmode.combine = 1;
  c.ctx.fmode.mode_count = 4;
  c.numbers_option(OPT_LFIT, {1, 2, 3});
  c.names_option(OPT_CFIT, {"BLACK", "RED"});
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  const plot_symbols& s = c.ctx.plot.symbols;
  EXPECT_EQ(c.line_types(s.fmode, 4), (std::vector<int>{2, 3, 3, 3}));
  EXPECT_EQ(c.markers(s.fmode, 4), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(std::string(s.fmode[0].line_color, 8), "RED     ");
  EXPECT_EQ(std::string(s.fmode[3].line_color, 8), "RED     ");
}

TEST(GroupSymbols, RelationPlotPercentileLinesAndPointClasses) {
  struct pct_case {
    int count;
    bool style;
    std::vector<int> types;
  } cases[] = {{1, false, {1}}, {2, false, {2, 1}}, {3, false, {2, 1, 3}}, {4, false, {1, 2, 3, 4}},
               {2, true, {1, 4}}};
  for (const pct_case& pc : cases) {
    SCOPED_TRACE(pc.count);
    symbol_case c(2, pc.style, PLOT_KIND_RPLOT);
    c.ctx.relation.plotfit = 1;
    c.ctx.relation.plotfit_count = pc.count;
    c.names_option(OPT_CENSYMBOL, {"X"});
    ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
    const plot_symbols& s = c.ctx.plot.symbols;
    EXPECT_EQ(c.line_types(s.percentile_lines, pc.count), pc.types);
    EXPECT_EQ(s.filled_count, 1);
    EXPECT_EQ(s.classes[1].marker_code, host_gfx_symbol_code("X       "));
    EXPECT_EQ(s.classes[2].marker_code, host_gfx_symbol_code("DIAMOND "));
  }
  symbol_case c(2, false, PLOT_KIND_RPLOT);
  c.ctx.relation.plotfit = 1;
  c.ctx.relation.plotfit_count = 2;
  c.numbers_option(OPT_LPLOTFIT, {7});
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  EXPECT_EQ(c.line_types(c.ctx.plot.symbols.percentile_lines, 2), (std::vector<int>{7, 7}));
}

}  // namespace
