// The group, percentile and failure-mode legends: their records as the host
// gets them, and their place taken from the viewport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/options.h"
#include "plots/draw/colors.h"
#include "plots/draw/legends.h"
#include "plots/plot_fixture.h"
#include "plots/draw/symbols.h"
#include "support/group_labels.h"

namespace {

// Item texts come with a length, so they are read by it and no terminator is assumed.
std::string item(const gfx_legend* L, int i) {
  return std::string(L->items[i].text, static_cast<size_t>(L->items[i].length));
}
std::string title(const gfx_legend* L) { return std::string(L->title, static_cast<size_t>(L->title_length)); }

void put(char* field, size_t n, const std::string& s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

struct legend_plot {
  plot_test::plot_case c;
  // Sized once to four records and not grown, because the group list and the cell matrix keep
  // pointers to them.
  std::vector<group_record> groups = std::vector<group_record>(4);
  testing_support::group_labels labels;
  gfx_viewport viewport{0, 10, 100, 90};

  legend_plot() {
    c.use_graphics(false);
    c.statement();
    // The legends take their room from this viewport, so its lower edge rises from 10 when one is
    // placed.
    c.layout.viewport = &viewport;
    c.ctx.flags.group_legend = 1;
  }
  // One group variable with these levels.
  void levels(const std::vector<std::string>& values, const std::string& name, const std::string& label) {
    // Links the records in level order through tree.left, ends the chain with null and makes the
    // first record the head. It takes one to four values, as there are four records.
    c.ctx.layout = LAYOUT_ONE_VARIABLE;
    c.ctx.plotted_group_count = static_cast<int32_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      labels.label(groups[i], values[i]);
      groups[i].tree.left = i + 1 < values.size() ? &groups[i + 1].tree : nullptr;
    }
    c.ctx.group_list = &groups[0];
    variable(c.ctx.variables.group_info[0], name, label);
  }
  static void variable(host_variable_info& v, const std::string& name, const std::string& label) {
    put(v.name, sizeof v.name, name);
    put(v.label, sizeof v.label, label);
    v.label_length = static_cast<int16_t>(label.size());
  }
  int32_t build() {
    // The symbols come first because the legends point at the symbol records. A failure here
    // becomes -1, which keeps it apart from the 1 that plot_build_legends returns when it has no
    // room.
    if (plot_setup_group_symbols(&c.ctx) != 0) return -1;
    return plot_build_legends(&c.ctx);
  }
};

TEST(Legends, GroupLegendOfOneVariable) {
  legend_plot p;
  p.levels({"Supplier A", "B", "C"}, "SUPPLIER", std::string(60, 'L'));
  p.c.names_option(legend_option_id::OPT_PPLEGEND, {"LEGEND2"});
  p.c.names_option(OPT_CTEXT, {"BLUE"});
  p.c.names_option(OPT_CFRAME, {"YELLOW"});
  ASSERT_EQ(p.build(), 0);
  const gfx_legend* L = p.c.ctx.plot.group_legend;
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->item_count, 3);
  EXPECT_EQ(item(L, 0), "Supplier A");
  EXPECT_EQ(item(L, 2), "C");
  EXPECT_EQ(L->items[1].buffer_length, 40);
  EXPECT_EQ(title(L), std::string(40, 'L'));  // a 60-character label cut to 40
  EXPECT_EQ(L->kind, 'B');                    // points and their fitted lines
  // The legend refers to the plot's own symbol records, so points and legend entries cannot
  // differ.
  EXPECT_EQ(L->symbols, p.c.ctx.plot.symbols.points);
  // The number is taken from the end of the name LEGEND2; without PPLEGEND= the field is -1.
  EXPECT_EQ(L->legend_number, 2);
  EXPECT_EQ(std::string(L->text_color, 8), "BLUE    ");
  EXPECT_EQ(std::string(L->frame_color, 8), "YELLOW  ");
  EXPECT_EQ(std::string(L->blanks_504, 8), "        ");
  EXPECT_EQ(L->minus1_176, -1);
  EXPECT_EQ(L->minus1_178, -1);
  EXPECT_EQ(L->minus1_416, -1);
  EXPECT_EQ(L->flag_192, 0x08);
  EXPECT_EQ(L->b_512, 'B');
  EXPECT_EQ(L->e_513, 'E');
  // The host took its room from the bottom of the viewport.
  EXPECT_GT(p.viewport.y0, 10);
  EXPECT_EQ(p.c.ctx.plot.percentile_legend, nullptr);
  EXPECT_EQ(p.c.ctx.plot.mode_legend, nullptr);
}

// A level shown whole (two cut to 16 bytes would read alike) is not cut to
// the item's 40 bytes; a title too long for them ends at a character.
TEST(Legends, WholeLevelsAndTitlesEndingAtACharacter) {
  legend_plot p;
  // 49 characters, so a cut at the item's 40 bytes would be noticed.
  const std::string north = "assembly_plant_number_0001_of_the_northern_region";
  std::string label(39, 'L');
  // The two bytes form one UTF-8 character and fall on bytes 40 and 41 of the label. A plain cut
  // at 40 would keep half of it, so the title ends at 39. The literal is split because "b" and "e"
  // are hexadecimal digits and would otherwise be read as part of the escape.
  label.append("\xC3\x9C" "ber");
  p.levels({north, "B"}, "PLANT", label);
  ASSERT_EQ(p.build(), 0);
  const gfx_legend* L = p.c.ctx.plot.group_legend;
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(item(L, 0), north);
  EXPECT_EQ(item(L, 1), "B");
  EXPECT_EQ(title(L), std::string(39, 'L'));
}

TEST(Legends, KindsTitlesAndNames) {
  {
    SCOPED_TRACE("NOPPOS draws lines; no legend name; the name when there is no label");
    legend_plot p;
    p.levels({"1", "2"}, "TEMP", "");
    p.c.ctx.flags.no_plotting_positions = 1;
    ASSERT_EQ(p.build(), 0);
    const gfx_legend* L = p.c.ctx.plot.group_legend;
    EXPECT_EQ(L->kind, 'L');
    EXPECT_EQ(L->legend_number, -1);
    EXPECT_EQ(title(L), "TEMP");
  }
  {
    SCOPED_TRACE("NOFITLINE, or no fit: the points' markers alone");
    for (bool no_line : {true, false}) {
      legend_plot p;
      p.levels({"1", "2"}, "TEMP", "");
      p.c.ctx.flags.no_fit_line = no_line;
      // Each cause is tried alone: first a fitted model with its line switched off, then no fit
      // with the option left off. Either one reduces the entries to markers.
      p.c.ctx.fit_method_code = no_line ? FIT_MLE : FIT_NONE;
      ASSERT_EQ(p.build(), 0);
      EXPECT_EQ(p.c.ctx.plot.group_legend->kind, 'S');
    }
  }
  {
    SCOPED_TRACE("no group variable: blank items, empty title");
    legend_plot p;
    // Without levels() there is still one group, hence one item. Its length is 0, but its text
    // field is blank-filled.
    ASSERT_EQ(p.build(), 0);
    const gfx_legend* L = p.c.ctx.plot.group_legend;
    EXPECT_EQ(L->item_count, 1);
    EXPECT_EQ(L->items[0].length, 0);
    EXPECT_EQ(std::string(L->items[0].text, 40), std::string(40, ' '));
    EXPECT_EQ(L->title_length, 0);
  }
  {
    SCOPED_TRACE("NOPPLEGEND");
    legend_plot p;
    p.c.ctx.flags.group_legend = 0;
    ASSERT_EQ(p.build(), 0);
    EXPECT_EQ(p.c.ctx.plot.group_legend, nullptr);
    // No legend means no room taken, so the lower edge stays where it was.
    EXPECT_DOUBLE_EQ(p.viewport.y0, 10);
  }
}

TEST(Legends, CellsOfTwoVariables) {
  legend_plot p;
  proc_context& x = p.c.ctx;
  x.layout = LAYOUT_TWO_VARIABLES;
  testing_support::level_table rows{{"Plant 1", "Plant 2"}}, cols{{"Day", "Night"}};
  // Plant 2 has no night shift.
  group_record* matrix[4] = {&p.groups[0], &p.groups[1], &p.groups[2], nullptr};
  rows.rows_of(x);
  cols.columns_of(x);
  x.matrix_rows = x.matrix_columns = 2;
  x.group_matrix = matrix;
  x.plotted_group_count = 3;
  legend_plot::variable(x.variables.group_info[0], "PLANT", "Assembly plant");
  legend_plot::variable(x.variables.group_info[1], "SHIFT", "");
  ASSERT_EQ(p.build(), 0);
  const gfx_legend* L = x.plot.group_legend;
  ASSERT_EQ(L->item_count, 3);
  // Row and column levels are joined by two blanks. The title is joined in the same way, taking
  // each variable's label if it has one and its name if not, hence "Assembly plant  SHIFT".
  EXPECT_EQ(item(L, 0), "Plant 1  Day");
  EXPECT_EQ(item(L, 1), "Plant 1  Night");
  EXPECT_EQ(item(L, 2), "Plant 2  Day");
  EXPECT_EQ(title(L), "Assembly plant  SHIFT");
}

TEST(Legends, PercentileAndFailureModeLegends) {
  for (int32_t count : {1, 2}) {
    legend_plot p;
    proc_context& x = p.c.ctx;
    x.plot_kind = PLOT_KIND_RPLOT;
    // The group legend is switched off so that the percentile legend is tested alone.
    x.flags.group_legend = 0;
    x.relation.plotfit = 1;
    x.relation.relation_legend = 1;
    const double percents[] = {10, 50};
    x.relation.plotfit_percents = percents;
    // With a count of 1 the second percent in the array is ignored and the title is in the
    // singular.
    x.relation.plotfit_count = count;
    x.plotted_group_count = 1;
    ASSERT_EQ(p.build(), 0);
    const gfx_legend* L = x.plot.percentile_legend;
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->kind, 'L');
    EXPECT_EQ(L->item_count, count);
    EXPECT_EQ(item(L, 0), "10");
    if (count == 2) {
      EXPECT_EQ(item(L, 1), "50");
    }
    EXPECT_EQ(title(L), count == 1 ? "Percentile" : "Percentiles");
    EXPECT_EQ(L->symbols, x.plot.symbols.percentile_lines);
  }

  for (bool labelled : {false, true}) {
    legend_plot p;
    proc_context& x = p.c.ctx;
    x.flags.group_legend = 0;
    x.fmode.combine = x.fmode.plot_modes = x.fmode.mode_legend = 1;
    // Declared before the build and alive until the checks are done, because the context is
    // pointed at this list.
    testing_support::mode_list modes({"Wear", "Crack"});
    modes.into(x.fmode);
    legend_plot::variable(x.fmode.variable, "CAUSE", labelled ? "Cause of failure" : "");
    ASSERT_EQ(p.build(), 0);
    const gfx_legend* L = x.plot.mode_legend;
    ASSERT_NE(L, nullptr);
    // The combined curve has its entry before the modes, with the root's line.
    ASSERT_EQ(L->item_count, 3);
    EXPECT_EQ(item(L, 0), "Combined");
    EXPECT_EQ(item(L, 1), "Wear");
    EXPECT_EQ(item(L, 2), "Crack");
    // The buffer length follows the field the title is taken from: 256 for the variable's label,
    // 32 for its name.
    EXPECT_EQ(L->title_buffer_length, labelled ? 256 : 32);
    EXPECT_EQ(title(L), labelled ? "Cause of failure" : "CAUSE");
    EXPECT_EQ(L->symbols, x.plot.symbols.combined);
    // The combined record lies directly before the failure-mode records, so one pointer serves all
    // three items: 0 is the combined curve, 1 is Wear and 2 is Crack. Moving either member would
    // break this.
    EXPECT_EQ(L->symbols + 1, x.plot.symbols.fmode);
    EXPECT_EQ(L->symbols[0].line_type, x.plot.symbols.points[0].line_type);
    EXPECT_NE(L->symbols[0].line_type, L->symbols[1].line_type);
  }
}

// Two modes alike in their first 16 bytes are shown whole, however long:
// neither is cut to the item's 40 bytes.
TEST(Legends, FailureModesShownWhole) {
  legend_plot p;
  proc_context& x = p.c.ctx;
  x.flags.group_legend = 0;
  x.fmode.combine = x.fmode.plot_modes = x.fmode.mode_legend = 1;
  // Both begin with the 16 bytes "bearing_failure_" and first differ at byte 24. At 48 characters
  // each they are also longer than the item's 40 bytes.
  const std::string inner = "bearing_failure_of_the_inner_race_after_overload",
                    outer = "bearing_failure_of_the_outer_race_after_overload";
  testing_support::mode_list modes({inner, outer});
  modes.into(x.fmode);
  legend_plot::variable(x.fmode.variable, "CAUSE", "");
  ASSERT_EQ(p.build(), 0);
  const gfx_legend* L = x.plot.mode_legend;
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L->item_count, 3);
  EXPECT_EQ(item(L, 1), inner);
  EXPECT_EQ(item(L, 2), outer);
}

TEST(Legends, NoRoomForTheRecord) {
  legend_plot p;
  p.levels({"A", "B"}, "G", "");
  // The symbols are built while the pool still has room, so the shortage below can only strike the
  // legend.
  ASSERT_EQ(plot_setup_group_symbols(&p.c.ctx), 0);
  host_pool_free(p.c.ctx.statement_pool);
  // Set before the new pool is created, so that a request for the legend record exceeds the
  // 500-byte limit.
  host::session::current().opts().set("MEMMAXREQUEST", std::string_view("500"));
  p.c.ctx.statement_pool = host_pool_create(8192, 8192, 4);
  EXPECT_EQ(plot_build_legends(&p.c.ctx), 1);
  // After the failure the pointer has to be null, so that a null check is enough to tell that
  // there is no legend to draw.
  EXPECT_EQ(p.c.ctx.plot.group_legend, nullptr);
}

}  // namespace
