// Opening device graphs per destination and the catalogue entry of each graph,
// against this host's graphics service; a few host calls are watched or
// answered by the test to see what the procedure hands over.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/host/gfx_entry.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "plots/draw/graph_setup.h"
#include "plots/plot_fixture.h"
#include "plots/draw/registration.h"
#include "support/scratch_dir.h"

using namespace hostabi;

namespace {

// What one catalogue call handed over, copied into strings so that the checks do not depend on the
// caller's buffers after the call.
struct catalog_call {
  std::string libref, catalog;
};
struct entry_call {
  std::string name8;
  std::string long_name;
  int32_t name_given;
  std::string description;
};
// The recordings are globals because the host's vectors hold plain function pointers, which cannot
// carry a test object. fresh() empties them.
std::vector<catalog_call> g_catalogs;
std::vector<entry_call> g_entries;
std::vector<std::string> g_sequence;
// The host's own functions, saved in SetUp so that the watchers can pass their calls on.
fn_gfx_open_catalog g_open_catalog;
fn_gfx_new_entry g_new_entry;
fn_gfx_draw_titles g_draw_titles;
fn_gfx_end_entry g_end_entry;
double g_viewport[4];
// A nonzero value replaces the host's answer to ending an entry; 0 lets the host's own return code
// through.
int32_t g_end_answer;

// Reads exactly n bytes, so the field needs no terminator, and drops the blanks that pad it. An
// all-blank field gives an empty string.
std::string trimmed(const char* s, size_t n) {
  std::string t(s, n);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Records the call, then forwards it unchanged, so the catalogue is still opened by the host. The
// libref is a padded 8-byte field, while the catalogue name comes with its own length.
int32_t watch_open_catalog(void* u, const char* libref8, const gfx_name_ref* c, void** h, int32_t a, int32_t b) {
  g_catalogs.push_back({trimmed(libref8, 8), std::string(c->chars, static_cast<size_t>(c->length))});
  return g_open_catalog(u, libref8, c, h, a, b);
}
int32_t watch_new_entry(void* u, int32_t size, void* cat, void** entry, char* entry_name8, const char* name8,
                        const gfx_long_name* ln, const char* d256, int32_t one, int32_t given, int32_t zero,
                        const host_text* by, int32_t by_count) {
  // The 8-byte name is recorded with its padding so that tests can check the blanks too; the
  // 256-byte description is trimmed.
  g_entries.push_back({std::string(name8, 8), std::string(ln->chars, static_cast<size_t>(ln->length)), given,
                       trimmed(d256, 256)});
  g_sequence.push_back("new");
  return g_new_entry(u, size, cat, entry, entry_name8, name8, ln, d256, one, given, zero, by, by_count);
}
int32_t watch_draw_titles(void* u, const host_text* by, int32_t n) {
  g_sequence.push_back("titles");
  return g_draw_titles(u, by, n);
}
// Answers in place of the host: it copies the test's four values out and reports success without
// forwarding the call.
int32_t answer_viewport(void*, double* v, int32_t, const host_text*) {
  std::copy(g_viewport, g_viewport + 4, v);
  return 0;
}
// The host's function runs first even when the test wants a failure, so the entry is still ended
// there and only the answer differs.
int32_t answer_end_entry(void* u, void** pair, int32_t zero) {
  g_sequence.push_back("end");
  int32_t rc = g_end_entry(u, pair, zero);
  return g_end_answer != 0 ? g_end_answer : rc;
}
// Recorded but not forwarded: the tests need only its place in the sequence.
int32_t watch_set_label(const char*, host_text) {
  g_sequence.push_back("label");
  return 0;
}
fn_gmodule_load g_load_module;
// Refuses this one module by name and passes other loads on, so the device graphics can still be
// opened while annotation cannot.
int32_t refuse_annotate_module(uint32_t code, const char* name8, int32_t mode) {
  return std::memcmp(name8, "ZEBXGANO", 8) == 0 ? kStatusNotAvailable : g_load_module(code, name8, mode);
}

// A destination list of the given names, as the output manager hands it over.
struct destinations {
  // Declared first because members are initialised in declaration order, and the sizes of the two
  // vectors below are taken from this one after the move.
  std::vector<std::string> names;
  std::vector<gfx_destination_entry> entries;
  std::vector<out_destination_element> elements;
  out_destination_list list{};
  explicit destinations(std::vector<std::string> n) : names(std::move(n)), entries(names.size()), elements(names.size()) {
    // The list is a chain of raw pointers: elements point to entries, and entries point to the
    // characters in names. The vectors therefore must not grow afterwards. The characters are
    // writable, which the in-place upper-casing relies on.
    for (size_t i = 0; i < names.size(); ++i) {
      entries[i].name = names[i].data();
      entries[i].name_length = static_cast<int16_t>(names[i].size());
      elements[i].entry = &entries[i];
    }
    list.count = static_cast<int16_t>(names.size());
    list.elements = elements.data();
  }
};

class GraphSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Graphics state is shared by the whole process, so each test starts from a reset, with
    // fixed-width metrics that make text sizes predictable.
    host::graphics::reset_graphics();
    host::graphics::use_fixed_width_metrics(true);
    host::session::current().settings().out_dir = out_dir_.path().string();
    c_.ctx.by_group_pool = c_.ctx.statement_pool;
    c_.ctx.plot_kind = PLOT_KIND_PROBPLOT;
    c_.statement();
    ASSERT_EQ(host_create_root_object(&root_, 0, nullptr, nullptr), 0);
    out_args a;
    out_args_reset(&a);
    out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
    out_args_chars(&a, OUT_A_CLASS, "manager", 7);
    // Keeps the index of the argument that receives the new manager; the object is read from that
    // slot after the call succeeds.
    int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
    ASSERT_EQ(output_call(root_, OUT_CREATE_OBJECT, &a), 0);
    manager_ = a.items[out].object;
    fresh();

    // The originals are read from the table before the watchers are written into it. In the other
    // order a watcher would save itself and call itself without end.
    auto& v = c_.host.iface()->vectors[HV_GFX];
    g_open_catalog = reinterpret_cast<fn_gfx_open_catalog>(v[GFX_OPEN_CATALOG]);
    g_new_entry = reinterpret_cast<fn_gfx_new_entry>(v[GFX_NEW_ENTRY]);
    g_draw_titles = reinterpret_cast<fn_gfx_draw_titles>(v[GFX_DRAW_TITLES]);
    g_end_entry = reinterpret_cast<fn_gfx_end_entry>(v[GFX_END_ENTRY]);
    v[GFX_OPEN_CATALOG] = reinterpret_cast<void*>(watch_open_catalog);
    v[GFX_NEW_ENTRY] = reinterpret_cast<void*>(watch_new_entry);
    v[GFX_DRAW_TITLES] = reinterpret_cast<void*>(watch_draw_titles);
    v[GFX_END_ENTRY] = reinterpret_cast<void*>(answer_end_entry);
    v[GFX_SET_ENTRY_LABEL] = reinterpret_cast<void*>(watch_set_label);
    // Only saved here; the test of missing modules puts the refusing function in the table itself.
    g_load_module = reinterpret_cast<fn_gmodule_load>(c_.host.iface()->vectors[HV_GMODULES][GMODULE_LOAD]);
  }
  // A statement without GOUT= and a newly opened registration.
  void fresh() {
    // Eight slots serve option ids 0 to 7, matching highest_id, and are all marked as not given.
    // The GOUT= ids 4 and 5 fall inside this range.
    proc_slots_.assign(8, option_slot{});
    proc_.highest_id = 7;
    proc_.slots = proc_slots_.data();
    c_.ctx.proc_statement = &proc_;
    // Closes the previous registration before the record is zeroed, since its pointers would be
    // lost otherwise. On the first call, from SetUp, the record is still all zero.
    close();
    reg_ = {};
    reg_.manager = manager_;
    reg_.output_root = root_;
    ASSERT_EQ(open_graph_registration(&reg_), 0);
    // Kept aside because use() overwrites the pointer in the registration.
    host_destinations_ = reg_.destinations;
    c_.ctx.plot.graph.registration = &reg_;
    // Set again for each run because a failed open sets it to 0.
    c_.ctx.device_graphics_open = 1;
    g_catalogs.clear();
    g_entries.clear();
    g_sequence.clear();
    g_end_answer = 0;
  }
  // The registration closes the destination list the host gave it.
  void close() {
    // Puts the host's own list back before closing. A list installed by use() belongs to the test
    // body and may already have been destroyed by then.
    if (host_destinations_ != nullptr) reg_.destinations = host_destinations_;
    close_graph_registration(&reg_);
    host_destinations_ = nullptr;
  }
  void TearDown() override {
    // The registration is closed while the graphics state it was opened against still exists; the
    // reset comes after.
    close();
    host::graphics::reset_graphics();
  }

  // Stores a pointer only, so the list must outlive the graphs drawn with it.
  void use(destinations& d) { reg_.destinations = &d.list; }
  // Gives both parts of GOUT= as blank-padded 8-byte names. The copy uses the full length of the
  // argument, so neither name may exceed 8 characters.
  void gout(const char* lib, const char* cat) {
    for (auto [id, v] : {std::pair{4, lib}, std::pair{5, cat}}) {
      option_slot& s = proc_slots_[static_cast<size_t>(id)];
      s.given = 1;
      std::memset(s.value.name, ' ', 8);
      std::memcpy(s.value.name, v, std::strlen(v));
    }
  }
  void text_option(int32_t id, const std::string& t) {
    // The slot keeps a pointer to these characters. A deque does not move its existing elements on
    // push_back, so texts given earlier stay valid; a vector could move them.
    texts_.push_back(t);
    option_slot& s = c_.slots[static_cast<size_t>(id)];
    s.given = 1;
    s.value.count = static_cast<int32_t>(t.size());
    s.list = texts_.back().data();
  }
  // Opens destination i and draws one empty graph there.
  int32_t draw_on(int32_t i) {
    reg_.destination_index = i;
    // A failed or skipped open returns its code at once, before an entry is begun; otherwise the
    // result is that of ending the entry.
    int32_t rc = plot_open_device_graph(&c_.ctx);
    if (rc != 0) return rc;
    char name[8];
    void* entry = plot_begin_graph_entry(&c_.ctx, name);
    plot_draw_graph_titles(&c_.ctx);
    return plot_end_graph_entry(&c_.ctx, entry, name);
  }

  plot_test::plot_case c_;
  statement_node proc_{};
  std::vector<option_slot> proc_slots_;
  std::deque<std::string> texts_;
  graph_registration reg_{};
  out_destination_list* host_destinations_ = nullptr;
  output_object* root_ = nullptr;
  output_object* manager_ = nullptr;
  testing_support::scratch_dir out_dir_;
};

TEST_F(GraphSetup, CataloguePerDestination) {
  struct row {
    std::vector<std::string> names;
    bool gout;
    std::vector<int32_t> results;
    std::vector<std::string> catalogs;  // "libref/catalog" opened, in order
  };
  // Without GOUT=, DOCUMENT gets GSEG and the other destinations get a catalogue of their own
  // upper-cased name. With GOUT=, all three use LIB.CAT. A repeated destination is skipped, and no
  // catalogue is opened for it.
  const row rows[] = {
      {{"DOCUMENT", "win2", "Win3"}, false, {0, 0, 0}, {"/GSEG", "/WIN2", "/WIN3"}},
      {{"DOCUMENT", "WIN2", "WIN3"}, true, {0, 0, 0}, {"LIB/CAT", "LIB/CAT", "LIB/CAT"}},
      {{"DOCUMENT", "DOCUMENT"}, false, {0, kSkipDestination}, {"/GSEG"}},
  };
  for (const row& r : rows) {
    // Each row needs empty recordings and a new registration, or the catalogues of the row before
    // would be counted again.
    fresh();
    if (r.gout) gout("LIB", "CAT");
    destinations d(r.names);
    use(d);
    for (size_t i = 0; i < r.names.size(); ++i) EXPECT_EQ(draw_on(static_cast<int32_t>(i)), r.results[i]) << i;
    std::vector<std::string> got;
    for (const catalog_call& k : g_catalogs) got.push_back(k.libref + "/" + k.catalog);
    EXPECT_EQ(got, r.catalogs);
    // The names are upper-cased in place for their catalogues.
    EXPECT_EQ(std::string(d.entries[1].name, 4), r.names.size() == 3 ? "WIN2" : "DOCU");
  }
}

TEST_F(GraphSetup, ViewportMovesInByOneCellExceptAtTheEdges) {
  // Installed in this test alone, so the others get the host's own viewport.
  c_.host.iface()->vectors[HV_GFX][GFX_VIEWPORT_AFTER_TITLES] = reinterpret_cast<void*>(answer_viewport);
  destinations d({"DOCUMENT"});
  use(d);
  struct row {
    double in[4], out_cells[4];  // out = in + cells x (cell width, cell height)
  };
  // The values are left, bottom, right and top. In the first row left 0 and right and top 100
  // stay, but the bottom moves up one cell height although it is at 0. In the second row each side
  // moves inwards: left 5 becomes 5 + cell width, and top 80 becomes 80 - cell height.
  const row rows[] = {
      {{0, 0, 100, 100}, {0, 1, 0, 0}},
      {{5, 10, 90, 80}, {1, 1, -1, -1}},
  };
  for (const row& r : rows) {
    std::copy(r.in, r.in + 4, g_viewport);
    ASSERT_EQ(plot_open_device_graph(&c_.ctx), 0);
    // The cell size is read from the opened context, so the expected values do not depend on
    // particular metrics.
    const gfx_state* s = c_.ctx.plot.graph.context->state;
    const double cell[4] = {s->cell_width, s->cell_height, s->cell_width, s->cell_height};
    for (int k = 0; k < 4; ++k) {
      EXPECT_DOUBLE_EQ(c_.ctx.plot.graph.viewport[k], r.in[k] + r.out_cells[k] * cell[k]) << k;
      // Reads the viewport's four coordinates in sequence from x0; the layout has to agree with
      // the graph on each of them.
      EXPECT_DOUBLE_EQ((&c_.layout.viewport->x0)[k], c_.ctx.plot.graph.viewport[k]);
    }
  }
  EXPECT_EQ(c_.layout.graphics_context, c_.ctx.plot.graph.context);
  EXPECT_EQ(c_.ctx.plot.graph.context->state->data_set, c_.ctx.input_data_set);
  EXPECT_EQ(c_.ctx.plot.graph.context->options->fetched, reg_.options->fetched);
}

TEST_F(GraphSetup, EntryNamesAndDescriptions) {
  destinations d({"DOCUMENT"});
  use(d);
  ASSERT_EQ(plot_open_device_graph(&c_.ctx), 0);
  char name[8];

  // Without NAME= the entry is named by message 510/37; the description follows the plot kind.
  struct kind_row {
    int32_t kind;
    const char* description;
  };
  // The order of the rows matters: ANALYZE has no description of its own and shows "MCF plot" only
  // because the MCFPLOT row ran just before it.
  for (const kind_row& k : {kind_row{PLOT_KIND_RPLOT, "Relation plot"}, kind_row{PLOT_KIND_MCFPLOT, "MCF plot"},
                            kind_row{PLOT_KIND_ANALYZE, "MCF plot"},  // another kind keeps the one before
                            kind_row{PLOT_KIND_PROBPLOT, "Probability plot"}}) {
    c_.ctx.plot_kind = k.kind;
    void* e = plot_begin_graph_entry(&c_.ctx, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_entries.back().description, k.description);
    EXPECT_EQ(g_entries.back().name8, "DURVO   ");
    EXPECT_EQ(g_entries.back().name_given, 0);
    ASSERT_EQ(plot_end_graph_entry(&c_.ctx, e, name), 0);
  }

  // NAME= of 10 characters: the first 8 as the name, all 10 as the long name.
  text_option(28, "FANSPLOT12");
  // Option 26 supplies the description, which takes the place of the text chosen by plot kind.
  text_option(26, "Fans, by supplier");
  void* e = plot_begin_graph_entry(&c_.ctx, name);
  EXPECT_EQ(g_entries.back().name8, "FANSPLOT");
  EXPECT_EQ(g_entries.back().long_name, "FANSPLOT12");
  EXPECT_EQ(g_entries.back().name_given, 1);
  EXPECT_EQ(g_entries.back().description, "Fans, by supplier");
  // The caller's buffer and the registration have to hold the same entry name, since the graph is
  // registered under it.
  EXPECT_EQ(std::string(reg_.entry_name, 8), std::string(name, 8));
  const char* chars = nullptr;
  int32_t n = host_text_chars(reg_.graph_name, &chars);
  EXPECT_EQ(std::string(chars, static_cast<size_t>(n)), "FANSPLOT");
  ASSERT_EQ(plot_end_graph_entry(&c_.ctx, e, name), 0);

  // A short NAME= has no long name.
  text_option(28, "FANS");
  e = plot_begin_graph_entry(&c_.ctx, name);
  EXPECT_EQ(g_entries.back().name8, "FANS    ");
  EXPECT_EQ(g_entries.back().long_name, "");
  plot_end_graph_entry(&c_.ctx, e, name);
}

TEST_F(GraphSetup, GraphSequenceAndUnfinishedGraphs) {
  destinations d({"DOCUMENT"});
  use(d);
  ASSERT_EQ(draw_on(0), 0);
  // The label follows the end of the entry, so it is set only once the host has accepted the
  // graph.
  EXPECT_EQ(g_sequence, (std::vector<std::string>{"new", "titles", "end", "label"}));
  ASSERT_EQ(host::graphics::current_entry(), nullptr);

  // A graph the host cannot finish is neither labelled nor registered.
  g_sequence.clear();
  g_end_answer = 1;
  EXPECT_EQ(draw_on(0), 1);
  EXPECT_EQ(g_sequence, (std::vector<std::string>{"new", "titles", "end"}));
  // The messages of both draws are collected here, so a single 39 also shows that the first,
  // successful draw issued none.
  EXPECT_EQ(c_.messages(), (std::vector<uint32_t>{39}));
}

TEST_F(GraphSetup, ModulesThatDoNotLoad) {
  destinations d({"DOCUMENT"});
  use(d);
  // No device graphics in the session: -1 with messages 510/8 and 510/9.
  host::session::current().opts().set("NOGRAPHICS");
  EXPECT_EQ(plot_open_device_graph(&c_.ctx), -1);
  EXPECT_EQ(c_.ctx.device_graphics_open, 0);
  EXPECT_EQ(c_.messages(), (std::vector<uint32_t>{8, 9}));
  // The open gives up on the missing device before it gets as far as the catalogue.
  EXPECT_TRUE(g_catalogs.empty());
  // This session option outlives the call, so it is set back; the second half needs an open that
  // succeeds.
  host::session::current().opts().set("GRAPHICS");

  // The annotate module missing: the graphs are drawn without annotation.
  c_.ctx.device_graphics_open = 1;
  c_.ctx.annotate_given = 1;
  c_.host.iface()->vectors[HV_GMODULES][GMODULE_LOAD] = reinterpret_cast<void*>(refuse_annotate_module);
  EXPECT_EQ(plot_open_device_graph(&c_.ctx), 0);
  EXPECT_EQ(c_.ctx.annotate_given, 0);
  // The messages selected by 129 are kept apart from the default ones, where 679 is added behind
  // the 8 and 9 left by the first half.
  EXPECT_EQ(c_.messages(129), (std::vector<uint32_t>{53}));
  EXPECT_EQ(c_.messages(), (std::vector<uint32_t>{8, 9, 679}));
  // One catalogue in total: the refused annotate module did not stop the second open from reaching
  // it.
  EXPECT_EQ(g_catalogs.size(), 1u);
}

}  // namespace
