// Group symbols, line types and colours from options, host defaults and the
// graph style.
#include <gtest/gtest.h>

#include "plot_fixture.h"
#include "plots/draw/symbols.h"

namespace {

// Each test builds a case, adds its options or flags to the context, then calls
// plot_setup_group_symbols and reads the records from ctx.plot.symbols. Options must be in place
// before that call, since it is what turns them into symbols. The second argument switches the
// graph style on.
struct symbol_case : plot_test::plot_case {
  explicit symbol_case(int32_t groups, bool style = false, int32_t kind = PLOT_KIND_PROBPLOT) {
    use_graphics(style);
    statement();
    ctx.plot_kind = kind;
    ctx.plotted_group_count = groups;
  }
  // The caller must keep n within the number of records behind the pointer; the same holds for
  // markers() below.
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
    // By default the groups differ by marker alone, while line type and colour are the same for
    // the three.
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
  // Without plotting positions there are no markers to tell the groups apart, so the line types
  // vary instead and the marker code becomes -1.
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

// Overlaid groups under a style take their colours from the data elements
// as well as their line types; options still win, and groups that each have
// their own panel, or no style, keep the host's one colour.
TEST(GroupSymbols, OverlaidGroupsTakeTheStylesColours) {
  struct colour_case {
    const char* what;
    bool style, overlay, ppos_color;
    std::vector<std::string> markers, lines;
  } cases[] = {
      {"style, overlay", true, true, false, {"CX2A5599", "CXA23A2E", "CX01665E", "CX9D3CDB"},
       {"CX2A5599", "CXA23A2E", "CX01665E", "CX9D3CDB"}},
      {"PPOSCOLOR= first", true, true, true, {"RED     ", "RED     ", "RED     ", "RED     "},
       {"RED     ", "RED     ", "RED     ", "RED     "}},
      {"panels", true, false, false, {"", "", "", ""}, {"", "", "", ""}},
      {"no style", false, true, false, {"", "", "", ""}, {"", "", "", ""}},
  };
  for (const colour_case& k : cases) {
    SCOPED_TRACE(k.what);
    symbol_case c(4, k.style);
    c.ctx.flags.overlay = k.overlay;
    // The single RED has to reach the fit lines as well as the markers and the censored marks,
    // because no other colour option is given.
    if (k.ppos_color) c.names_option(OPT_PPOSCOLOR, {"RED"});
    ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
    const plot_symbols& s = c.ctx.plot.symbols;
    // Cases that list no colour are compared with the first group's marker colour. They show that
    // the four groups share one colour, without fixing which one it is.
    const std::string host(s.points[0].marker_color, 8);
    for (int i = 0; i < 4; ++i) {
      const std::string marker = k.markers[i].empty() ? host : k.markers[i];
      EXPECT_EQ(std::string(s.points[i].marker_color, 8), marker) << i;
      EXPECT_EQ(std::string(s.censored[i].marker_color, 8), marker) << i;
      EXPECT_EQ(std::string(s.points[i].line_color, 8), k.lines[i].empty() ? host : k.lines[i]) << i;
    }
    if (k.style) {
      // Line types follow the style even in the panels case, where the colours do not: overlay
      // decides only about colour.
      EXPECT_EQ(c.line_types(s.points, 4), (std::vector<int>{1, 4, 8, 5}));
    }
  }
}

TEST(GroupSymbols, OptionListsRepeatTheirLastValue) {
  symbol_case c(4);
  c.names_option(OPT_PPOSSYMBOL, {"CIRCLE", "SQUARE"});
  c.names_option(OPT_CFIT, {"RED"});
  c.names_option(OPT_CENCOLOR, {"BLUE", "GREEN"});
  // Both values are outside the accepted range and are brought to its ends: 0 becomes 1 and 99999
  // becomes 32767, which then repeats for the remaining groups.
  c.numbers_option(OPT_LFIT, {0, 99999});
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  const plot_symbols& s = c.ctx.plot.symbols;
  // The lookup is given names padded with blanks to eight characters.
  const int circle = host_gfx_symbol_code("CIRCLE  "), square = host_gfx_symbol_code("SQUARE  ");
  EXPECT_EQ(c.markers(s.points, 4), (std::vector<int>{circle, square, square, square}));
  // No symbol option for censored points is set, so they take the PPOSSYMBOL list.
  EXPECT_EQ(c.markers(s.censored, 4), (std::vector<int>{circle, square, square, square}));
  EXPECT_EQ(c.line_types(s.points, 4), (std::vector<int>{1, 32767, 32767, 32767}));
  EXPECT_EQ(std::string(s.points[3].line_color, 8), "RED     ");
  EXPECT_EQ(std::string(s.censored[0].marker_color, 8), "BLUE    ");
  EXPECT_EQ(std::string(s.censored[3].marker_color, 8), "GREEN   ");
}

TEST(GroupSymbols, FailureModeLinesSkipTheCombinedValue) {
  {
    symbol_case c(1);
    c.ctx.fmode.combine = 1;
    c.ctx.fmode.mode_count = 4;
    // The first value of each list belongs to the combined curve. The modes start at the second,
    // so line types 1, 2, 3 give them 2, 3, 3, 3 and colours BLACK, RED leave every mode RED.
    c.numbers_option(OPT_LFIT, {1, 2, 3});
    c.names_option(OPT_CFIT, {"BLACK", "RED"});
    ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
    const plot_symbols& s = c.ctx.plot.symbols;
    EXPECT_EQ(c.line_types(s.fmode, 4), (std::vector<int>{2, 3, 3, 3}));
    EXPECT_EQ(c.markers(s.fmode, 4), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(std::string(s.fmode[0].line_color, 8), "RED     ");
    EXPECT_EQ(std::string(s.fmode[3].line_color, 8), "RED     ");
  }

  // Under a style the combined curve takes GraphData1 (solid) and the modes
  // the elements after it, so that none is drawn like the combined curve.
  symbol_case d(1, true);
  d.ctx.fmode.combine = 1;
  d.ctx.fmode.mode_count = 2;
  ASSERT_EQ(plot_setup_group_symbols(&d.ctx), 0);
  const plot_symbols& t = d.ctx.plot.symbols;
  EXPECT_EQ(t.points[0].line_type, 1);
  EXPECT_EQ(d.line_types(t.fmode, 2), (std::vector<int>{4, 8}));
  EXPECT_EQ(std::string(t.fmode[0].line_color, 8), "CXA23A2E");
  EXPECT_EQ(std::string(t.fmode[1].line_color, 8), "CX01665E");
  // The combined line's legend sample draws as the root's line.
  ASSERT_EQ(t.combined + 1, t.fmode);
  // The combined record sits directly before the first mode's record, so the two can be walked as
  // one array; its line type has to equal that of the group's own line.
  EXPECT_EQ(t.combined->line_type, t.points[0].line_type);
  EXPECT_EQ(t.combined->lines_only, 'J');
}

TEST(GroupSymbols, RelationPlotPercentileLinesAndPointClasses) {
  // With two or three percentiles the second one gets line type 1, the solid line; with one or
  // four the types simply count up from 1. Under a style the order of the data elements applies
  // instead, giving 1 and 4.
  struct pct_case {
    int count;
    bool style;
    std::vector<int> types;
  } cases[] = {{1, false, {1}}, {2, false, {2, 1}}, {3, false, {2, 1, 3}}, {4, false, {1, 2, 3, 4}},
               {2, true, {1, 4}}};
  for (const pct_case& pc : cases) {
    SCOPED_TRACE(pc.count);
    // Two groups throughout, while the count of percentiles varies: the number of percentile lines
    // comes from plotfit_count and not from the groups.
    symbol_case c(2, pc.style, PLOT_KIND_RPLOT);
    c.ctx.relation.plotfit = 1;
    c.ctx.relation.plotfit_count = pc.count;
    c.names_option(OPT_CENSYMBOL, {"X"});
    ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
    const plot_symbols& s = c.ctx.plot.symbols;
    EXPECT_EQ(c.line_types(s.percentile_lines, pc.count), pc.types);
    EXPECT_EQ(s.filled_count, 1);
    // CENSYMBOL= changes the right-censored class only; the left-censored class keeps its diamond.
    EXPECT_EQ(s.classes[1].marker_code, host_gfx_symbol_code("X       "));
    EXPECT_EQ(s.classes[2].marker_code, host_gfx_symbol_code("DIAMOND "));
  }
  symbol_case c(2, false, PLOT_KIND_RPLOT);
  c.ctx.relation.plotfit = 1;
  c.ctx.relation.plotfit_count = 2;
  c.numbers_option(OPT_LPLOTFIT, {7});
  ASSERT_EQ(plot_setup_group_symbols(&c.ctx), 0);
  // One LPLOTFIT= value serves both lines and replaces the default pair 2, 1.
  EXPECT_EQ(c.line_types(c.ctx.plot.symbols.percentile_lines, 2), (std::vector<int>{7, 7}));
}

}  // namespace
