// The pages of the device MCF plot against the display lists of the graphs
// they finish: panels per page, which panel draws the time axis, level
// strips, overlays with their legend, and the difference.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "frame/host/gfx_entry.h"
#include "mcf/mcf_plot_axes.h"
#include "plots/plot_fixture.h"
#include "support/group_labels.h"
#include "support/scratch_dir.h"
#include "util/text.h"

using namespace hostabi;
using host::graphics::op_kind;

namespace {

void put(char* field, size_t n, const std::string& s) {
  copy_blank_padded(s.data(), static_cast<int32_t>(s.size()), field, static_cast<int32_t>(n));
}

// What each finished graph held.
struct graph_seen {
  std::vector<std::string> texts;
  int markers = 0;  // marker batches: one per curve, one per set of end marks
  int legends = 0;
  int count(const std::string& t) const { return static_cast<int>(std::count(texts.begin(), texts.end(), t)); }
};
std::vector<graph_seen> g_graphs;
fn_gfx_end_entry g_end_entry;
fn_gfx_draw_legend g_draw_legend;
int g_legends = 0;

int32_t watch_end_entry(void* u, void** pair, int32_t zero) {
  graph_seen seen;
  for (const auto& o : host::graphics::current_entry()->list.content().ops) {
    if (o.kind == op_kind::text) seen.texts.push_back(o.text.text);
    if (o.kind == op_kind::markers) ++seen.markers;
  }
  seen.legends = g_legends;
  g_legends = 0;
  g_graphs.push_back(seen);
  return g_end_entry(u, pair, zero);
}
int32_t watch_draw_legend(void* u, gfx_legend* legend, const gfx_plot_frame* frame) {
  ++g_legends;
  return g_draw_legend(u, legend, frame);
}


struct pages_case : plot_test::plot_case {
  testing_support::scratch_dir scratch;
  statement_node proc{};
  mcf_statement m{};
  mcf_plot p{};
  std::vector<mcf_group> groups = std::vector<mcf_group>(9);
  std::vector<std::vector<mcf_estimate>> records = std::vector<std::vector<mcf_estimate>>(9);
  std::vector<group_record*> matrix;
  testing_support::group_labels labels;
  testing_support::level_table rows{{"A1", "A2", "A3"}}, columns{{"B1", "B2", "B3"}};

  pages_case() {
    host::graphics::reset_graphics();
    host::graphics::use_fixed_width_metrics(true);
    host::session& s = host::session::current();
    s.settings().out_dir = scratch.path().string();
    s.opts().set("DEVICE", std::string_view("SVG"));
    open_output_manager();
    ctx.by_group_pool = ctx.statement_pool;
    ctx.plot_kind = PLOT_KIND_MCFPLOT;
    ctx.device_graphics_open = 1;
    ctx.proc_statement = &proc;
    ctx.rows_per_block = 200;
    ctx.response_form = 1;
    ctx.alpha = 0.05;
    statement();
    put(ctx.response_info[0].name, 32, "DAYS");
    m.alpha = 0.05;
    m.limits = 1;
    m.censor_marks = 1;
    m.inset_on = 1;
    m.grid = 1;
    m.interpolation = 1;
    m.panel_rows = m.panel_columns = 1;
    std::memset(m.font_name, ' ', 8);
    put(m.group_var_info[0].name, 32, "A");
    put(m.group_var_info[1].name, 32, "B");
    // Every group: events at 20 and 60 of two units that end at 100.
    for (size_t i = 0; i < groups.size(); ++i) fill(groups[i], records[i], "G" + std::to_string(i + 1));
    fill(m.root, root_records, "");

    auto& v = host.iface()->vectors[HV_GFX];
    g_end_entry = reinterpret_cast<fn_gfx_end_entry>(v[GFX_END_ENTRY]);
    g_draw_legend = reinterpret_cast<fn_gfx_draw_legend>(v[GFX_DRAW_LEGEND]);
    v[GFX_END_ENTRY] = reinterpret_cast<void*>(watch_end_entry);
    v[GFX_DRAW_LEGEND] = reinterpret_cast<void*>(watch_draw_legend);
    g_graphs.clear();
    g_legends = 0;
  }
  ~pages_case() {
    if (ctx.analysis_pool != nullptr) host_pool_free(ctx.analysis_pool);
    host::graphics::reset_graphics();
  }
  std::vector<mcf_estimate> root_records;

  void fill(mcf_group& g, std::vector<mcf_estimate>& r, const std::string& name) {
    const double missing = host_missing_value();
    r = {{20, 1, 0.5, 0.1, nullptr, {}}, {60, 1, 1.0, 0.2, nullptr, {}}, {100, missing, 1.0, 0.2, nullptr, {}},
         {100, missing, 1.0, 0.2, nullptr, {}}};
    labels.label(g.base, name);
    g.records = r.data();
    g.row_count = static_cast<int32_t>(r.size());
    g.unit_total = 2;
    g.event_count = g.event_weight = 2;
    g.event_time_min = 20, g.event_time_max = 60, g.end_time_min = g.end_time_max = 100;
    g.mcf_min = 0.5, g.mcf_max = 1, g.limit_min = 0.3, g.limit_max = 1.4;
  }

  // The first n groups as the list of one group variable.
  void one_variable(int32_t n) {
    ctx.layout = LAYOUT_ONE_VARIABLE;
    ctx.group_variable_count = 1;
    for (int32_t i = 0; i < n; ++i) groups[i].base.tree.left = i + 1 < n ? &groups[i + 1].base.tree : nullptr;
    ctx.group_list = &groups[0].base;
    ctx.plotted_group_count = n;
  }
  // Levels A1..A3 by B1..B3; the cells named in `empty` have no data.
  void two_variables(std::vector<int> empty) {
    ctx.layout = LAYOUT_TWO_VARIABLES;
    ctx.group_variable_count = 2;
    ctx.matrix_rows = ctx.matrix_columns = 3;
    matrix.assign(9, nullptr);
    rows.rows_of(ctx);
    columns.columns_of(ctx);
    // The first-level records carry the cells as their children.
    std::vector<mcf_group*> cells;
    for (int i = 0; i < 9; ++i)
      if (std::find(empty.begin(), empty.end(), i) == empty.end()) matrix[i] = &groups[i].base;
    for (int r = 0; r < 3; ++r) {
      mcf_group* previous = nullptr;
      for (int c = 0; c < 3; ++c) {
        if (matrix[r * 3 + c] == nullptr) continue;
        mcf_group* g = &groups[r * 3 + c];
        if (previous == nullptr)
          first_level[r].base.child_root = &g->base.tree;
        else
          previous->base.tree.left = &g->base.tree;
        previous = g;
      }
      first_level[r].base.tree.left = r < 2 ? &first_level[r + 1].base.tree : nullptr;
    }
    ctx.group_list = &first_level[0].base;
    ctx.group_matrix = matrix.data();
    ctx.plotted_group_count = 9 - static_cast<int32_t>(empty.size());
  }
  mcf_group first_level[3]{};

  int32_t draw() {
    EXPECT_EQ(mcf_compute_axis_ranges(&ctx, &m, &p), 0);
    return mcf_draw_device_pages(&ctx, &m, &p);
  }
  std::vector<int> markers() const {
    std::vector<int> out;
    for (const auto& g : g_graphs) out.push_back(g.markers);
    return out;
  }
  // Texts of the graphs that are group levels (strips and legend entries are drawn by the host);
  // a cell strip's "A = A1" counts as its level.
  std::vector<std::vector<std::string>> levels() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : g_graphs) {
      std::vector<std::string> v;
      for (std::string t : g.texts) {
        if (const size_t named = t.find(" = "); named != std::string::npos) t = t.substr(named + 3);
        if (t.size() == 2 && (t[0] == 'G' || t[0] == 'A' || t[0] == 'B') && std::isdigit(static_cast<unsigned char>(t[1])))
          v.push_back(t);
      }
      out.push_back(v);
    }
    return out;
  }
};

const std::string kMcfLabel = "Mean Cumulative Function";

TEST(McfPlotPages, StackedPanelsOfOneGroupVariable) {
  pages_case c;
  c.one_variable(5);
  c.m.panel_rows = 2, c.m.panels_stacked = 1;
  // What an earlier plot statement left for the shared helpers comes back.
  c.ctx.flags.rotate = 1;
  c.ctx.panels.rows = 7;
  ASSERT_EQ(c.draw(), 0);
  EXPECT_EQ(c.ctx.flags.rotate, 1);
  EXPECT_EQ(c.ctx.panels.rows, 7);
  ASSERT_EQ(g_graphs.size(), 3u);
  EXPECT_EQ(c.levels(), (std::vector<std::vector<std::string>>{{"G1", "G2"}, {"G3", "G4"}, {"G5"}}));
  // A curve and the end marks per panel.
  EXPECT_EQ(c.markers(), (std::vector<int>{4, 4, 2}));
  for (const auto& g : g_graphs) {
    // Only the page's lowest panel labels the time axis, the lone last
    // panel included; the axis labels go once on every page.
    EXPECT_EQ(g.count("100"), 1);
    EXPECT_EQ(g.count("DAYS"), 1);
    EXPECT_EQ(g.count(kMcfLabel), 1);
    // Each panel has its inset.
    EXPECT_GE(g.count("Units"), 1);
  }
  EXPECT_EQ(g_graphs[0].count("Units"), 2);
  EXPECT_TRUE(c.messages().empty());
}

TEST(McfPlotPages, SideBySidePanelsStopTimeLabelsShortOfTheNext) {
  pages_case c;
  c.one_variable(3);
  c.m.panel_columns = 2, c.m.panels_side_by_side = 1;
  c.m.inset_on = 0;
  ASSERT_EQ(c.draw(), 0);
  ASSERT_EQ(g_graphs.size(), 2u);
  EXPECT_EQ(c.levels(), (std::vector<std::vector<std::string>>{{"G1", "G2"}, {"G3"}}));
  // Both panels of the first page label the time axis; the left one stops
  // short of its neighbour's first label.
  EXPECT_EQ(g_graphs[0].count("80"), 2);
  EXPECT_EQ(g_graphs[0].count("100"), 1);
  EXPECT_EQ(g_graphs[1].count("100"), 1);
}

TEST(McfPlotPages, CellPagesOfTwoGroupVariables) {
  pages_case c;
  c.two_variables({4});  // (A2, B2) has no data
  c.m.panel_rows = c.m.panel_columns = 2;
  c.m.panels_stacked = c.m.panels_side_by_side = 1;
  c.m.inset_on = 0;
  ASSERT_EQ(c.draw(), 0);
  ASSERT_EQ(g_graphs.size(), 4u);
  // Column strips on the first panel row, row strips on the first column.
  EXPECT_EQ(c.levels(), (std::vector<std::vector<std::string>>{
                            {"B1", "A1", "B2", "A2"}, {"B3", "A1", "A2"}, {"B1", "A3", "B2"}, {"B3", "A3"}}));
  // Neither variable has a label, so no heading: each strip names its variable.
  EXPECT_EQ(g_graphs[0].count("B = B1"), 1);
  EXPECT_EQ(g_graphs[0].count("A = A1"), 1);
  // Curves only where there are data: the empty cell still gets its axes.
  EXPECT_EQ(c.markers(), (std::vector<int>{6, 4, 4, 2}));
  EXPECT_EQ(g_graphs[0].count("80"), 2);  // the lower row's two panels
  EXPECT_EQ(g_graphs[2].count("80"), 2);  // the last row's, alone on its page
  EXPECT_EQ(g_graphs[3].count("80"), 1);
  EXPECT_EQ(g_graphs[1].count("80"), 1);
  for (const auto& g : g_graphs) EXPECT_EQ(g.count(kMcfLabel), 1);
}

TEST(McfPlotPages, OverlaysDrawEveryGroupOnOneGraphWithoutInset) {
  {
    pages_case c;
    c.one_variable(2);
    c.m.overlay = 1;
    c.m.legend_on = 1;
    host::session::current().opts().set("GSTYLE", std::string_view("1"));
    ASSERT_EQ(c.draw(), 0);
    ASSERT_EQ(g_graphs.size(), 1u);
    // Two curves with their end marks, and the legend's two symbols.
    EXPECT_EQ(c.markers(), (std::vector<int>{6}));
    EXPECT_EQ(g_graphs[0].legends, 1);
    EXPECT_EQ(g_graphs[0].count("Units"), 0) << "no inset on an overlay";
    EXPECT_EQ(g_graphs[0].count("100"), 1);
    // Stepped curves: each entry shows its marker on its line, and the
    // style tells the two groups apart by colour.
    EXPECT_EQ(c.ctx.plot.group_legend->kind, 'B');
    const plot_symbol_record* s = c.ctx.plot.symbols.points;
    EXPECT_NE(std::string(s[0].marker_color, 8), std::string(s[1].marker_color, 8));
  }
  {
    pages_case c;
    c.two_variables({4, 8});
    c.m.overlay = 1;
    ASSERT_EQ(c.draw(), 0);
    ASSERT_EQ(g_graphs.size(), 1u);
    EXPECT_EQ(c.markers(), (std::vector<int>{14}));
    EXPECT_EQ(g_graphs[0].legends, 0);
  }
}

TEST(McfPlotPages, DifferenceIsOneGraphWithBothGroupsInItsInset) {
  pages_case c;
  c.one_variable(2);
  c.m.difference = 1;
  c.m.censor_marks = 0;
  c.m.root.diff_units1 = 3, c.m.root.diff_units2 = 4;
  c.ctx.layout = LAYOUT_ALL_DATA;  // as the difference leaves it
  ASSERT_EQ(c.draw(), 0);
  ASSERT_EQ(g_graphs.size(), 1u);
  const graph_seen& g = g_graphs[0];
  EXPECT_EQ(g.markers, 1);
  EXPECT_EQ(g.count("MCF Difference"), 1);
  EXPECT_EQ(g.count(kMcfLabel), 0);
  for (const char* label : {"Units, Group 1", "Events, Group 1", "Units, Group 2", "Events, Group 2"})
    EXPECT_EQ(g.count(label), 1) << label;
  EXPECT_EQ(g.count("3"), 1);
  EXPECT_EQ(g.count("4"), 1);
}

}  // namespace

namespace {

TEST(McfPlotPages, APlotAreaTooSmallEndsTheGraphsWithItsMessage) {
  pages_case c;
  c.one_variable(2);
  c.number_option(77, 40);  // HEIGHT= leaves no room for the plot
  EXPECT_EQ(c.draw(), 2000);
  EXPECT_TRUE(g_graphs.empty());
  EXPECT_EQ(c.messages(), std::vector<uint32_t>{34});
  EXPECT_EQ(c.ctx.plot.graph.registration, nullptr) << "the registration is closed";
}

}  // namespace
