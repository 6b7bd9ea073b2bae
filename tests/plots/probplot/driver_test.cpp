// The driver's pages against the display list: each graph begins with its
// titles and is ended, labelled and registered in that order; cells of two
// group variables land on pages of rows and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/host/gfx_entry.h"
#include "host/core/atomic_file.h"
#include "host/data/data_set.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "plots/plot_fixture.h"
#include "plots/prob_plot_driver.h"
#include "plots/draw/registration.h"
#include "support/group_labels.h"
#include "support/scratch_dir.h"

using namespace hostabi;
using host::graphics::op_kind;

namespace {

void put(char* field, size_t n, const std::string& s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

double weibull_quantile(double p) { return std::log(-std::log1p(-p)); }

// What the hooks saw, in order: host calls, and per finished graph its texts.
std::vector<std::string> g_calls;
std::vector<std::vector<std::string>> g_pages;
std::vector<bool> g_titles_first;
std::vector<std::vector<host::graphics::marker_shape>> g_shapes;  // per finished graph, its marker runs
proc_context* g_ctx;
fn_gfx_new_entry g_new_entry;
fn_gfx_draw_titles g_draw_titles;
fn_gfx_end_entry g_end_entry;
fn_gfx_set_entry_label g_set_label;

// The graphs registered for the current destination so far.
int32_t registered() {
  graph_registration* r = g_ctx->plot.graph.registration;
  if (r == nullptr) return -1;
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_POSITIONAL, r->destination_key);
  int32_t slot = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  if (out_find_item(r->lists, a.count, a.items) != 0 || a.items[slot].object == nullptr) return 0;
  output_object* list = a.items[slot].object;
  out_args_reset(&a);
  int32_t q = out_args_i32(&a, OUT_A_ITEM_COUNT, 0);
  if (out_get_attribute(list, a.count, a.items) != 0) return 0;
  return a.items[q].i32;
}
void note(const char* what) { g_calls.push_back(what + std::to_string(registered())); }

int32_t watch_new_entry(void* u, int32_t size, void* cat, void** entry, char* entry_name8, const char* name8,
                        const gfx_long_name* ln, const char* d256, int32_t one, int32_t given, int32_t zero,
                        const host_text* by, int32_t by_count) {
  note("new");
  return g_new_entry(u, size, cat, entry, entry_name8, name8, ln, d256, one, given, zero, by, by_count);
}
int32_t watch_draw_titles(void* u, const host_text* by, int32_t n) {
  note("titles");
  const bool empty = host::graphics::current_entry()->list.content().ops.empty();
  int32_t rc = g_draw_titles(u, by, n);
  const auto& ops = host::graphics::current_entry()->list.content().ops;
  g_titles_first.push_back(empty && !ops.empty() && ops.front().kind == op_kind::text &&
                           ops.front().text.text == "Cell lifetimes");
  return rc;
}
int32_t watch_end_entry(void* u, void** pair, int32_t zero) {
  note("end");
  std::vector<std::string> texts;
  for (const auto& o : host::graphics::current_entry()->list.content().ops)
    if (o.kind == op_kind::text && o.text.text.size() == 2 && (o.text.text[0] == 'A' || o.text.text[0] == 'B'))
      texts.push_back(o.text.text);
  g_pages.push_back(texts);
  std::vector<host::graphics::marker_shape> shapes;
  for (const auto& o : host::graphics::current_entry()->list.content().ops)
    if (o.kind == op_kind::markers) shapes.push_back(o.markers.shape);
  g_shapes.push_back(shapes);
  return g_end_entry(u, pair, zero);
}
int32_t watch_set_label(const char* name8, host_text t) {
  note("label");
  return g_set_label(name8, t);
}

struct driver_case : plot_test::plot_case {
  testing_support::scratch_dir scratch;
  std::filesystem::path out = scratch.path();
  output_object* root = nullptr;
  statement_node proc{};
  std::vector<double> percents{1, 10, 50, 90, 99};
  std::vector<double> hticks{1, 2, 3};
  std::vector<group_record> cells = std::vector<group_record>(12);
  std::vector<group_record*> matrix = std::vector<group_record*>(12);
  testing_support::level_table rows{{"A1", "A2", "A3"}}, columns{{"B1", "B2", "B3", "B4"}};

  driver_case() {
    host::graphics::reset_graphics();
    host::graphics::use_fixed_width_metrics(true);
    host::session& s = host::session::current();
    s.settings().out_dir = out.string();
    s.opts().set("DEVICE", std::string_view("SVG"));
    s.titles().assign({"Cell lifetimes"});
    EXPECT_EQ(host_create_root_object(&root, 0, nullptr, nullptr), 0);
    out_args a;
    out_args_reset(&a);
    out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
    out_args_chars(&a, OUT_A_CLASS, "manager", 7);
    int32_t slot = out_args_object(&a, OUT_A_OBJECT, nullptr);
    EXPECT_EQ(output_call(root, OUT_CREATE_OBJECT, &a), 0);

    proc_context& x = ctx;
    g_ctx = &x;
    x.output_manager = a.items[slot].object;
    x.output_root = root;
    x.by_group_pool = x.statement_pool;
    x.plot_kind = PLOT_KIND_PROBPLOT;
    x.device_graphics_open = 1;
    x.proc_statement = &proc;
    statement();
    std::memset(x.axes.font, ' ', 8);
    x.log_natural = 1;
    x.plot.lifetime.horizontal_log = 1;
    put(x.response_info[0].name, 32, "HOURS");
    put(x.distribution_name, 16, "Weibull");
    x.distribution_name[16] = '\0';
    x.axes.percents = percents.data();
    x.axes.percent_count = static_cast<int32_t>(percents.size());
    x.distribution.std_quantile = weibull_quantile;
    x.flags.no_plotting_positions = 1;
    layout.horizontal_ticks = hticks.data();
    layout.horizontal_tick_count = 3;
    layout.horizontal_axis_min = 1, layout.horizontal_axis_max = 3;
    layout.horizontal_division_count = 2;
    layout.vertical_axis_min = weibull_quantile(0.01), layout.vertical_axis_max = weibull_quantile(0.99);
    layout.first_shown_percent = 0, layout.last_shown_percent = 4;

    // A 3 x 4 matrix of cells without fits: rows A1..A3, columns B1..B4.
    x.layout = LAYOUT_TWO_VARIABLES;
    x.matrix_rows = 3, x.matrix_columns = 4;
    for (int i = 0; i < 12; ++i) {
      cells[i].fit_method = FIT_NONE;
      cells[i].tree.left = i < 11 ? &cells[i + 1].tree : nullptr;
      matrix[i] = &cells[i];
    }
    x.group_list = &cells[0];
    x.plotted_group_count = 12;
    x.group_matrix = matrix.data();
    rows.rows_of(x);
    columns.columns_of(x);
    put(x.variables.group_info[0].name, 32, "A");
    put(x.variables.group_info[1].name, 32, "B");

    auto& v = host.iface()->vectors[HV_GFX];
    g_new_entry = reinterpret_cast<fn_gfx_new_entry>(v[GFX_NEW_ENTRY]);
    g_draw_titles = reinterpret_cast<fn_gfx_draw_titles>(v[GFX_DRAW_TITLES]);
    g_end_entry = reinterpret_cast<fn_gfx_end_entry>(v[GFX_END_ENTRY]);
    g_set_label = reinterpret_cast<fn_gfx_set_entry_label>(v[GFX_SET_ENTRY_LABEL]);
    v[GFX_NEW_ENTRY] = reinterpret_cast<void*>(watch_new_entry);
    v[GFX_DRAW_TITLES] = reinterpret_cast<void*>(watch_draw_titles);
    v[GFX_END_ENTRY] = reinterpret_cast<void*>(watch_end_entry);
    v[GFX_SET_ENTRY_LABEL] = reinterpret_cast<void*>(watch_set_label);
    g_calls.clear(), g_pages.clear(), g_titles_first.clear(), g_shapes.clear();
  }
  ~driver_case() {
    host::session& s = host::session::current();
    s.titles().assign({});
    host::graphics::reset_graphics();
  }
};

TEST(ProbplotDriver, CellPagesInOrderEachTitledEndedLabelledRegistered) {
  driver_case c;
  c.ctx.panels.rows = 2, c.ctx.panels.columns = 3;
  ASSERT_EQ(draw_probability_plot(&c.ctx), 0);
  // Rows 0-1 by columns 0-2, rows 0-1 by column 3, row 2 by columns 0-2, row 2
  // by column 3: top strips on each page's first row, side strips on its first
  // column, nothing for the slots past the last row or column.
  EXPECT_EQ(g_pages, (std::vector<std::vector<std::string>>{
                           {"B1", "A1", "B2", "B3", "A2"}, {"B4", "A1", "A2"}, {"B1", "A3", "B2", "B3"}, {"B4", "A3"}}));
  // Each graph: its titles before anything is drawn; registered only after it
  // is ended and labelled.
  std::vector<std::string> expected;
  for (int k = 0; k < 4; ++k)
    for (const char* step : {"new", "titles", "end", "label"}) expected.push_back(step + std::to_string(k));
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(registered(), -1) << "the registration is closed";
  EXPECT_EQ(g_titles_first, std::vector<bool>(4, true));
  EXPECT_TRUE(c.messages().empty());
}

}  // namespace

namespace {

host_data_set* g_deleted = nullptr;
fn_ds_delete g_ds_delete;
int32_t watch_ds_delete(host_data_set* ds, int32_t mode) {
  g_deleted = ds;
  return g_ds_delete(ds, mode);
}

// A store read that fails under the second panel ends the statement with
// 1020; the graph finished before it is still handed on, and the annotate copy
// goes as on a normal return.
TEST(ProbplotDriver, FailingPanelStillSubmitsFinishedGraphsAndDropsTheCopy) {
  driver_case c;
  c.ctx.layout = LAYOUT_ONE_VARIABLE;
  c.ctx.panels.rows = c.ctx.panels.columns = 1;
  c.ctx.flags.no_plotting_positions = 0;
  c.cells[2].tree.left = nullptr;  // three groups, each its own graph
  std::vector<curve_point> points(1);
  points[0].value = 0.5, points[0].abscissa = 2, points[0].weight = 1;
  c.cells[0].curve_points = points.data();
  c.cells[0].curve_point_count = c.cells[0].rows_stored = 1;
  c.cells[0].points_in_memory = 1;
  // The second group's estimates live in a store that cannot be read.
  c.cells[1].curve_point_count = 1;
  c.cells[1].estimate_store = reinterpret_cast<host_utility_file>(&points);
  auto& u = c.host.iface()->vectors[HV_UFILE];
  u[UFILE_READ] = reinterpret_cast<void*>(+[](host_utility_file, void*, int64_t) -> int32_t { return kStatusUfileIo; });
  u[UFILE_REWIND] = reinterpret_cast<void*>(+[](host_utility_file, int32_t) -> int32_t { return 0; });
  host_data_set* copy = host::data::create_temporary();
  c.ctx.annotate_copy = copy;
  auto& d = c.host.iface()->vectors[HV_DATA];
  g_ds_delete = reinterpret_cast<fn_ds_delete>(d[DS_DELETE]);
  d[DS_DELETE] = reinterpret_cast<void*>(watch_ds_delete);
  g_deleted = nullptr;

  EXPECT_EQ(draw_probability_plot(&c.ctx), 1020);
  EXPECT_EQ(c.messages(), (std::vector<uint32_t>{22}));
  EXPECT_EQ(g_deleted, copy);
  EXPECT_EQ(c.ctx.annotate_copy, nullptr);
  // The first graph was ended, labelled and registered, and reached its file;
  // the second was ended on the way out.
  size_t files = 0;
  host::wait_for_files_behind();
  for (const auto& e : std::filesystem::recursive_directory_iterator(c.out))
    if (e.path().extension() == ".svg") ++files;
  EXPECT_GE(files, 1u);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string("end0")), 1);
  EXPECT_EQ(registered(), -1) << "the registration is closed";
}

}  // namespace

namespace {

// OVERLAY of three groups: one graph, each group's points with the symbol of
// its own record, in list order.
TEST(ProbplotDriver, OverlayDrawsEachGroupWithItsOwnRecord) {
  driver_case c;
  c.ctx.layout = LAYOUT_ONE_VARIABLE;
  c.ctx.flags.overlay = 1;
  c.ctx.flags.no_plotting_positions = 0;
  c.cells[2].tree.left = nullptr;
  std::vector<curve_point> points(3);
  for (int i = 0; i < 3; ++i) {
    points[i].value = 0.2 * (i + 1), points[i].abscissa = std::log(100.0), points[i].weight = 1;  // 100 hours
    c.cells[i].curve_points = &points[i];
    c.cells[i].curve_point_count = c.cells[i].rows_stored = 1;
    c.cells[i].points_in_memory = 1;
  }
  ASSERT_EQ(draw_probability_plot(&c.ctx), 0);
  ASSERT_EQ(g_shapes.size(), 1u);
  ASSERT_EQ(g_shapes[0].size(), 3u);
  EXPECT_NE(g_shapes[0][0], g_shapes[0][1]);
  EXPECT_NE(g_shapes[0][1], g_shapes[0][2]);
  EXPECT_NE(g_shapes[0][0], g_shapes[0][2]);
}

}  // namespace
