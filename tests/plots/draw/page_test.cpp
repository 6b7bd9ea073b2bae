// One probability-plot page through the whole set-up on this host's document
// destination, rendered as PNG: registration, device graph, symbols, legend,
// text styles, layout, the entry with its titles, colours, frame, grid and
// axis labels. DURVO_KEEP_GRAPHS=dir keeps the picture there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <array>
#include <cmath>
#include <fstream>

#include "frame/host/gfx_entry.h"
#include "host/core/atomic_file.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "numerics/normal.h"
#include "plots/draw/colors.h"
#include "plots/draw/graph_setup.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/layout.h"
#include "plots/draw/legends.h"
#include "plots/plot_fixture.h"
#include "plots/draw/registration.h"
#include "plots/draw/symbols.h"
#include "plots/draw/text_styles.h"
#include "support/group_labels.h"
#include "support/scratch_dir.h"

using namespace hostabi;

namespace {

// Builds a three-supplier Weibull probability plot by hand in a fixture's context and takes it
// through the drawing calls to one PNG. The context x carries the state from call to call, so
// their order matters: registration and device graph come first, then symbols, legends, text
// styles and layout, and only then the graph entry. Titles, frame, grid, labels and legend are
// drawn while that entry is open. The test then waits for the file and checks its signature.
void put(char* field, size_t n, const std::string& s) {
  // Fields are blank-padded without a terminating zero, and a longer name is cut to n bytes:
  // "HOURS" in 32 bytes leaves 27 blanks.
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

// Log of the standard Weibull quantile: p = 0.5 gives log(0.6931) = -0.367. log1p keeps the
// precision for small p, and p must lie strictly between 0 and 1 for a finite result.
double weibull_quantile(double p) { return std::log(-std::log1p(-p)); }

TEST(PlotPage, ProbabilityPageAsPng) {
  plot_test::plot_case c;
  host::graphics::reset_graphics();
  testing_support::scratch_dir scratch;
  const std::filesystem::path out = scratch.path();
  host::session& s = host::session::current();
  s.settings().out_dir = out.string();
  s.opts().set("DEVICE", std::string_view("PNG"));
  s.opts().set("GSTYLE", std::string_view("1"));
  s.titles().assign({"Fan lifetimes"});

  output_object* root = nullptr;
  ASSERT_EQ(host_create_root_object(&root, 0, nullptr, nullptr), 0);
  out_args a;
  out_args_reset(&a);
  out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
  out_args_chars(&a, OUT_A_CLASS, "manager", 7);
  // The slot is kept because the created manager is read back from this argument after the call.
  int32_t slot = out_args_object(&a, OUT_A_OBJECT, nullptr);
  ASSERT_EQ(output_call(root, OUT_CREATE_OBJECT, &a), 0);
  graph_registration reg{};
  reg.manager = a.items[slot].object;
  reg.output_root = root;
  ASSERT_EQ(open_graph_registration(&reg), 0);

  proc_context& x = c.ctx;
  x.by_group_pool = x.statement_pool;
  x.plot_kind = PLOT_KIND_PROBPLOT;
  // The context holds only the address, so reg must stay alive until the entry has ended.
  x.plot.graph.registration = &reg;
  x.device_graphics_open = 1;
  statement_node proc{};
  x.proc_statement = &proc;
  c.statement();
  std::memset(x.axes.font, ' ', 8);

  // Three suppliers on a Weibull plot: lifetimes 10 to 10000 hours.
  std::vector<group_record> groups(3);
  testing_support::group_labels labels;
  const char* names[] = {"Supplier A", "Supplier B", "Supplier C"};
  for (int i = 0; i < 3; ++i) {
    labels.label(groups[i], names[i]);
    // Chains the groups 0, 1, 2 through tree.left, with null ending the list. The links point into
    // the vector, so it must not grow from here on.
    groups[i].tree.left = i < 2 ? &groups[i + 1].tree : nullptr;
  }
  x.group_list = &groups[0];
  x.layout = LAYOUT_ONE_VARIABLE;
  x.plotted_group_count = 3;
  x.flags.overlay = 1;
  x.flags.group_legend = 1;
  x.flags.grid = 1;
  x.flags.minor_log_grid = 1;
  x.plot.probability_grid = 1;
  x.log_natural = 1;
  x.plot.lifetime.horizontal_log = 1;
  put(x.variables.group_info[0].name, 32, "SUPPLIER");
  put(x.response_info[0].name, 32, "HOURS");
  put(x.distribution_name, 16, "Weibull");
  x.distribution_name[16] = '\0';
  x.panels.rows = x.panels.columns = 1;
  std::vector<double> percents{0.1, 0.5, 1, 2, 5, 10, 20, 30, 50, 70, 90, 99, 99.9};
  x.axes.percents = percents.data();
  x.axes.percent_count = static_cast<int32_t>(percents.size());
  x.distribution.std_quantile = weibull_quantile;
  std::vector<double> hticks{1, 2, 3, 4};
  plot_layout& l = c.layout;
  l.horizontal_ticks = hticks.data();
  l.horizontal_tick_count = 4;
  l.horizontal_axis_min = 1, l.horizontal_axis_max = 4;
  l.horizontal_division_count = 3;
  // The axis takes fractions where the percents list has percentages: 0.1 and 99.9 become 0.001
  // and 0.999, or about -6.91 and 1.93. The first and last of the 13 percents thus fall on the
  // axis ends.
  const double qlo = x.distribution.std_quantile(0.001), qhi = x.distribution.std_quantile(0.999);
  l.vertical_axis_min = qlo, l.vertical_axis_max = qhi;
  l.first_shown_percent = 0;
  l.last_shown_percent = static_cast<int32_t>(percents.size()) - 1;

  ASSERT_EQ(plot_open_device_graph(&x), 0);
  ASSERT_EQ(plot_setup_group_symbols(&x), 0);
  ASSERT_EQ(plot_build_legends(&x), 0);
  ASSERT_EQ(plot_setup_text_styles(&x), 0);
  // Room for four characters, as in "99.9", at 0.6 of the text height each. It has to follow the
  // text styles, which set that height.
  l.widest_vertical_tick_label = l.text_height * 0.6 * 4;
  ASSERT_EQ(plot_compute_layout(&x), 0);
  l.panel_column_number = 1;  // the driver's count of the page's columns

  char name[8];
  void* entry = plot_begin_graph_entry(&x, name);
  ASSERT_NE(entry, nullptr);
  plot_draw_graph_titles(&x);
  // The frame lines below read axis_color, so the colours are resolved before them.
  plot_resolve_colors(&x);
  draw_plot_frame(&x);
  draw_probability_grid_lines(&x);
  // The frame lines, as the axes would draw them.
  const double fl = l.plot_left - l.horizontal_offset, fb = l.plot_bottom - l.vertical_offset;
  const double fr = l.plot_left + l.plot_width + l.right_offset;
  const double ft = l.plot_bottom + l.plot_height + l.vertical_axis_offset;
  // Bottom, right, top and left edges, each starting where the last one ended, so the rectangle
  // closes.
  for (auto [x1, y1, x2, y2] : {std::array<double, 4>{fl, fb, fr, fb}, {fr, fb, fr, ft}, {fr, ft, fl, ft}, {fl, ft, fl, fb}})
    host_gfx_draw_line(nullptr, x1, y1, x2, y2, 1, x.plot.colors.axis_color);
  draw_horizontal_axis_label(&x);
  draw_vertical_axis_label(&x);
  ASSERT_EQ(host_gfx_draw_legend(nullptr, x.plot.group_legend, &x.plot_frame), 0);
  ASSERT_EQ(plot_end_graph_entry(&x, entry, name), 0);
  // Output may still be being written in the background, so the file is looked for only after this
  // wait.
  host::wait_for_files_behind();

  const std::filesystem::path png = out / "WORK" / "GSEG" / "DURVO.png";
  ASSERT_TRUE(std::filesystem::exists(png)) << png;
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // The letters follow a first byte that is not ASCII, hence the offset of 1. The buffer starts as
  // zeros, so a short read fails the comparison.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  if (const char* keep = std::getenv("DURVO_KEEP_GRAPHS"))
    std::filesystem::copy_file(png, std::filesystem::path(keep) / "probability_page.png",
                               std::filesystem::copy_options::overwrite_existing);
  close_graph_registration(&reg);
  s.opts().set("GSTYLE", std::string_view("0"));
}

}  // namespace
