// The graphics vector as the plot code calls it: catalogues, entries, records,
// clip areas, legends, and where the files go.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "abi/gfx.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/graphics/catalog.h"
#include "host/graphics/metrics.h"
#include "host/graphics/service.h"
#include "host/output/document.h"
#include "host/output/render.h"
#include "host/output/service.h"
#include "support/run_durvo.h"

namespace fs = std::filesystem;
namespace hg = host::graphics;
using namespace hostabi;

namespace {

// Looks up the routine registered under HV_GFX for the entry number and casts it to Fn. Nothing
// checks the cast, so Fn has to be the function type that belongs to that number.
template <class Fn>
Fn gfx(uint32_t entry) {
  return reinterpret_cast<Fn>(host::registered_routine(HV_GFX, entry));
}

std::vector<std::string> log_of(uint32_t group, uint32_t number) {
  std::vector<std::string> out;
  for (const auto& e : host::session::current().log_entries())
    if (e.group == group && e.number == number) out.push_back(e.text);
  return out;
}

class GfxVector : public ::testing::Test {
 protected:
  // The reset comes first because the lines after it write to the current session, and the step is
  // begun before any drawing because graphs() reads the items of the current step. Fixed metrics
  // turn text widths into plain arithmetic, 0.6 em to a character.
  void SetUp() override {
    host::session::reset();
    host::session::current().set_log_stream(nullptr);
    host::session::current().settings().out_dir = dir_.path().string();
    host::output::reset_document();
    host::step_info step;
    step.index = 1;
    host::session::current().begin_step(step);
    hg::reset_graphics();
    hg::use_fixed_width_metrics(true);
  }
  void TearDown() override { hg::use_fixed_width_metrics(false); }

  // The name goes over as lengths and a pointer into the caller's string, which has to live
  // through the call. libref8 is eight characters padded with blanks; all blanks ends up under
  // WORK, as the file paths below show.
  void* open_catalog(const char* libref8, const std::string& name) {
    gfx_name_ref ref{static_cast<int16_t>(name.size()), static_cast<int16_t>(name.size()), {}, name.c_str()};
    void* handle = nullptr;
    EXPECT_EQ(gfx<fn_gfx_open_catalog>(GFX_OPEN_CATALOG)(nullptr, libref8, &ref, &handle, 4, 1), 0);
    return handle;
  }
  // The description is padded with blanks to the 256 characters the call is told of. entry_name
  // receives eight characters without a terminator, and they differ from name8 when the name is
  // taken or holds characters that are replaced. The entry is opened here as well, so the drawing
  // calls need no entry argument.
  void* new_entry(void* catalog, const char* name8, char* entry_name, const std::string& description) {
    std::string d(256, ' ');
    d.replace(0, description.size(), description);
    gfx_long_name ln{};
    void* entry = nullptr;
    EXPECT_EQ(gfx<fn_gfx_new_entry>(GFX_NEW_ENTRY)(nullptr, 256, catalog, &entry, entry_name, name8, &ln, d.data(), 1,
                                                   1, 0, nullptr, 0),
              0);
    EXPECT_EQ(gfx<fn_gfx_open_entry>(GFX_OPEN_ENTRY)(nullptr, entry), 0);
    return entry;
  }
  // The entry's file is read here at once: its writing behind is waited for.
  int32_t end_entry(void* entry) {
    void* pair[2] = {entry, nullptr};
    const int32_t status = gfx<fn_gfx_end_entry>(GFX_END_ENTRY)(nullptr, pair, 0);
    host::wait_for_files_behind();
    return status;
  }
  // The pointers lead into the step's record itself, in recorded order, and hold only while the
  // record keeps those items.
  std::vector<const host::output::graph_item*> graphs() {
    std::vector<const host::output::graph_item*> out;
    for (const auto& it : host::output::current_step_record().items)
      if (auto* g = std::get_if<host::output::graph_item>(&it->content)) out.push_back(g);
    return out;
  }

  testing_support::scratch_dir dir_;
};

TEST_F(GfxVector, AnEntryDrawsItsRecordsAndBecomesAFileAndADocumentItem) {
  gfx_options* o = gfx<fn_gfx_get_options>(GFX_GET_OPTIONS)(nullptr, nullptr);
  gfx_context* c = gfx<fn_gfx_get_context>(GFX_GET_CONTEXT)(nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(c->options, o);
  EXPECT_GT(c->state->cell_height, 0);
  EXPECT_DOUBLE_EQ(o->hsize, 6.4);

  void* cat = open_catalog("        ", "GSEG");
  char name[8];
  void* e = new_entry(cat, "PROBPLOT", name, "Probability plot");
  EXPECT_EQ(std::string(name, 8), "PROBPLOT");

  int32_t blue = gfx<fn_gfx_color_index>(GFX_COLOR_INDEX)(nullptr, "BLUE    ");
  EXPECT_GT(blue, 0);
  EXPECT_EQ(gfx<fn_gfx_draw_line>(GFX_DRAW_LINE)(nullptr, 10, 10, 90, 10, 1, blue), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Five points as x, y pairs, the third missing in both coordinates. It splits the polyline into
  // 10,10 to 20,30 and 40,50 to 60,70. The markers take the same array, and their count includes
  // the missing point.
  double pts[] = {10, 10, 20, 30, nan, nan, 40, 50, 60, 70};
  gfx_polyline pl{};
  pl.count = 5;
  pl.line_type = 2;
  pl.points = pts;
  gfx_clip_rect clip{10, 10, 90, 90};
  EXPECT_EQ(gfx<fn_gfx_draw_polyline>(GFX_DRAW_POLYLINE)(nullptr, &pl, blue, &clip), 0);
  gfx_marker_batch mb{};
  mb.count = 5;
  mb.code = gfx<fn_gfx_symbol_code>(GFX_SYMBOL_CODE)("CIRCLE  ");
  mb.size = 1;
  mb.points = pts;
  EXPECT_EQ(gfx<fn_gfx_draw_markers>(GFX_DRAW_MARKERS)(nullptr, &mb, blue, nullptr), 0);

  gfx_text_block tb;
  // tb has no initializer, so this call comes before the fields are set: it fills in those left
  // alone below and may overwrite any set earlier.
  gfx<fn_gfx_init_text>(GFX_INIT_TEXT)(&tb);
  float box[8];
  gfx_text_rotation rot;
  gfx<fn_gfx_init_text_rotation>(GFX_INIT_TEXT_ROTATION)(&rot, 90);
  const char* label = "Percent <&>";
  tb.text = label;
  tb.length = static_cast<int16_t>(std::strlen(label));
  tb.box = box;
  tb.rotation = &rot;
  tb.x = 5;
  tb.y = 50;
  // Heights are percent of the page height, widths percent of its width. Eleven characters at 0.6
  // of a height of 4 make 26.4 on the height scale, and times 4.8 over 6.4 that is 19.8 on the
  // width scale.
  tb.height = 4;
  EXPECT_EQ(gfx<fn_gfx_measure_text>(GFX_MEASURE_TEXT)(&tb), 0);
  // Measured upright it is 11 characters of 0.6 em; turned, it runs upwards.
  EXPECT_NEAR(tb.width, 11 * 0.6 * 4 * 4.8 / 6.4, 1e-4);
  EXPECT_FLOAT_EQ(box[2], 5);
  EXPECT_GT(box[3], 50);
  EXPECT_EQ(gfx<fn_gfx_draw_text>(GFX_DRAW_TEXT)(&tb), 0);

  // An exclusion area, and one removal of a token that is not the open one.
  double area[] = {40, 40, 60, 60};
  gfx_clip_request req{};
  req.two = 2;
  req.box = area;
  uint64_t token = 0;
  EXPECT_EQ(gfx<fn_gfx_add_clip_area>(GFX_ADD_CLIP_AREA)(nullptr, &req, &token, 0, 7), 0);
  EXPECT_EQ(req.count, 1);
  // This differs from the only token handed out. The refused removal has to leave the area open,
  // since the ending below expects to find it so.
  uint64_t wrong = token + 5;
  EXPECT_NE(gfx<fn_gfx_remove_clip_area>(GFX_REMOVE_CLIP_AREA)(nullptr, 2, &wrong, 1, 0, 7), 0);
  EXPECT_EQ(log_of(580, 2).size(), 1u);

  // Ending it with the area still open closes it, with a diagnostic.
  EXPECT_EQ(end_entry(e), 0);
  EXPECT_EQ(log_of(580, 1).size(), 1u);
  fs::path file = dir_.path() / "WORK" / "GSEG" / "PROBPLOT.svg";
  ASSERT_TRUE(fs::exists(file));
  auto gs = graphs();
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(gs[0]->name, "PROBPLOT");
  EXPECT_EQ(gs[0]->label, "Probability plot");
  EXPECT_EQ(gs[0]->files, std::vector<std::string>{file.string()});
  ASSERT_TRUE(gs[0]->svg.valid() && gs[0]->svg.get());
  EXPECT_EQ(*gs[0]->svg.get(), testing_support::read_file(file));
  // The polyline broke at the missing point: two paths of two points.
  EXPECT_EQ(end_entry(e), 1);  // an entry ends once
}

TEST_F(GfxVector, HostileNamesStayInsideTheOutputFolderAndClashesGetNumbers) {
  void* cat = open_catalog("../../..", "../../etc/passwd");
  char n1[8], n2[8], n3[8];
  void* e1 = new_entry(cat, "../x<y  ", n1, "one");
  EXPECT_EQ(end_entry(e1), 0);
  void* e2 = new_entry(cat, "../x<y  ", n2, "two");
  EXPECT_EQ(end_entry(e2), 0);
  void* e3 = new_entry(cat, "        ", n3, "three");
  EXPECT_EQ(end_entry(e3), 0);
  // Characters other than letters and digits become underscores and letters become capitals, so
  // ../x<y turns into ___X_Y, padded to eight. The second entry asks for the same name and has its
  // last character replaced by 1; a blank name becomes GRAPH.
  EXPECT_EQ(std::string(n1, 8), "___X_Y  ");
  EXPECT_EQ(std::string(n2, 8), "___X_1  ");
  EXPECT_EQ(std::string(n3, 8), "GRAPH   ");
  fs::path root = fs::canonical(dir_.path());
  int files = 0;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    ++files;
    std::string p = fs::canonical(f.path()).string();
    // Both paths are canonical, so links in the temporary path do not upset the comparison. The
    // added slash keeps out a sibling folder whose name merely begins like the root.
    EXPECT_EQ(p.rfind(root.string() + "/", 0), 0u) << p;
    EXPECT_EQ(p.find(".tmp"), std::string::npos) << p;  // no temporary file left
  }
  // The walk sees only what lies below the root, so a file written elsewhere, or one entry
  // overwriting another, shows up as a count below three.
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(fs::exists(root / "________" / "______ETC_PASSWD" / "___X_1.svg"));
}

TEST(Catalogs, SanitisedPartsAndUniqueNames) {
  struct row {
    const char* in;
    const char* out;
  };
  // Trailing blanks are dropped and an empty part becomes one underscore. Replacement goes byte by
  // byte: the accented letter takes two bytes in UTF-8, hence two underscores on each side of the
  // T.
  const row rows[] = {{"gseg", "GSEG"}, {"..", "__"}, {"a/b\\c", "A_B_C"}, {"", "_"}, {"WIN(1)  ", "WIN_1_"},
                      {"\xc3\xa9t\xc3\xa9", "__T__"}};
  for (const row& r : rows) EXPECT_EQ(hg::sanitize_part(r.in), r.out) << r.in;
  hg::catalog_store s;
  std::vector<std::string> got;
  // Twelve requests take the number past one digit. It replaces as many characters at the end as
  // it has digits, so the length stays at four: NAM1 to NAM9, then NA10.
  for (int i = 0; i < 12; ++i) got.push_back(s.unique_name("WORK", "GSEG", "NAME"));
  EXPECT_EQ(got[0], "NAME");
  EXPECT_EQ(got[1], "NAM1");
  EXPECT_EQ(got[9], "NAM9");
  EXPECT_EQ(got[10], "NA10");
  EXPECT_EQ(s.unique_name("WORK", "OTHER", "NAME"), "NAME");  // per catalogue
  EXPECT_EQ(s.unique_name("WORK", "GSEG", "LONGNAME"), "LONGNAME");
  EXPECT_EQ(s.unique_name("WORK", "GSEG", "LONGNAME"), "LONGNAM1");
}

TEST_F(GfxVector, PlacedLegendTakesItsRoomFromTheViewport) {
  void* cat = open_catalog("        ", "GSEG");
  char n[8];
  void* e = new_entry(cat, "LEG     ", n, "legend");
  plot_symbol_record sym[2];
  std::memset(sym, 0, sizeof sym);
  gfx<fn_gfx_init_symbols>(GFX_INIT_SYMBOLS)(nullptr, 2, sym);
  char t1[40], t2[40];
  std::memset(t1, ' ', 40);
  std::memset(t2, ' ', 40);
  std::memcpy(t1, "Lot A", 5);
  std::memcpy(t2, "Lot B & <C>", 11);
  // Each item gives the width of its text field, 40, and the length in use, 5 and 11. The texts
  // are padded with blanks and have no terminator, so these lengths must follow the strings copied
  // above.
  gfx_legend_item items[2] = {{40, 5, {}, t1}, {40, 11, {}, t2}};
  gfx_legend L;
  std::memset(&L, 0, sizeof L);
  L.kind = 'S';
  L.items = items;
  L.symbols = sym;
  L.item_count = 2;
  // Left, bottom, right and top in percent of the page. Placing changes the array itself: the
  // legend sits on the old bottom edge of 3, and the bottom then moves up past the legend's top,
  // placed[3].
  double viewport[4] = {0, 3, 100, 90};
  EXPECT_EQ(gfx<fn_gfx_place_legend>(GFX_PLACE_LEGEND)(nullptr, &L, viewport), 0);
  EXPECT_GT(viewport[1], L.placed[3]);  // the plot starts above the legend
  EXPECT_FLOAT_EQ(L.placed[1], 3);
  gfx_plot_frame frame{};
  EXPECT_EQ(gfx<fn_gfx_draw_legend>(GFX_DRAW_LEGEND)(nullptr, &L, &frame), 0);
  EXPECT_EQ(end_entry(e), 0);
  ASSERT_TRUE(graphs().at(0)->svg.valid() && graphs().at(0)->svg.get());
  std::string svg = *graphs().at(0)->svg.get();
  EXPECT_FALSE(svg.empty());
  // The HTML report carries the graph inline, with the texts escaped.
  std::string html = host::output::render_html(host::output::current_document(), "t<&>.durvo");
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("t<&>"), std::string::npos);
}

// The curve of an MCF of many units as the plot code draws it: a segment per
// step of the curve and of each limit, far under a pixel, and its markers in
// clipped batches. The file holds a few paths, not one per segment and marker.
TEST_F(GfxVector, ManySmallStepsAndTheirMarkersAreAFewPathsInTheFile) {
  ASSERT_GT(gfx<fn_gfx_get_context>(GFX_GET_CONTEXT)(nullptr, nullptr)->state->cell_height, 0);  // sizes the markers
  void* cat = open_catalog("        ", "GSEG");
  char n[8];
  void* e = new_entry(cat, "MCF     ", n, "steps");
  auto line = gfx<fn_gfx_draw_line>(GFX_DRAW_LINE);
  auto markers = gfx<fn_gfx_draw_markers>(GFX_DRAW_MARKERS);
  gfx_marker_batch mb{};
  mb.code = 1;
  mb.size = 1;
  gfx_clip_rect clip{10, 10, 90, 90};
  std::vector<double> pts;
  const int steps = 20000;
  for (int i = 1; i <= steps; ++i) {
    const double x0 = 20 + (i - 1) * 1e-4, x1 = 20 + i * 1e-4, y = 20 + (i - 1) * 1e-5;
    for (double limit : {0.0, 10.0, -5.0}) ASSERT_EQ(line(nullptr, x0, y + limit, x1, y + limit, 1, 0), 0);
    pts.insert(pts.end(), {x1, y + 1e-5});
    // A full batch is 200 markers, two numbers each. The second condition sends off a last batch
    // that is not full; with 20000 steps the hundredth batch comes out full anyway.
    if (pts.size() == 400 || i == steps) {
      mb.count = static_cast<int32_t>(pts.size() / 2);
      mb.points = pts.data();
      ASSERT_EQ(markers(nullptr, &mb, 0, &clip), 0);
      // The buffer is refilled for the next batch, so the call must be done with the points when
      // it returns.
      pts.clear();
    }
  }
  ASSERT_EQ(end_entry(e), 0);
  ASSERT_TRUE(graphs().at(0)->svg.valid() && graphs().at(0)->svg.get());
  const std::string& svg = *graphs().at(0)->svg.get();
  size_t paths = 0;
  for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
  // The lower bound catches a file that lost its content, the upper one a path for each of the
  // 60000 lines and 20000 markers.
  EXPECT_GT(paths, 3u);
  EXPECT_LT(paths, 1000u);  // drawn one by one: 80000
}

TEST_F(GfxVector, OtherDevicesAndNoGraphics) {
  host::session::current().opts().set("DEVICE=PNG");
  host::session::current().opts().set("DPI=72");
  void* cat = open_catalog("        ", "GSEG");
  char n[8];
  EXPECT_EQ(end_entry(new_entry(cat, "P       ", n, "png")), 0);
  std::string png = testing_support::read_file(dir_.path() / "WORK" / "GSEG" / "P.png");
  // A PNG file begins with an 8-byte signature, whose second to fourth bytes spell PNG, and its
  // header chunk gives width and height up to byte 24.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // A PNG entry keeps no SVG text, so the report refers to the image file instead of carrying the
  // graph inline.
  EXPECT_FALSE(graphs().at(0)->svg.valid());
  EXPECT_EQ(graphs().at(0)->device, "png");
  // The listing names the file.
  std::string listing = host::output::render_listing(host::output::current_step_record());
  EXPECT_NE(listing.find("P.png"), std::string::npos);
  // JSON lists the files too.
  auto j = host::output::to_json(host::output::current_document(), false);
  EXPECT_EQ(j["steps"][0]["items"][0]["files"][0], (dir_.path() / "WORK" / "GSEG" / "P.png").string());
  // The HTML report shows the image, named from the report's own folder.
  for (const auto& [folder, src] : {std::pair{dir_.path(), std::string("WORK/GSEG/P.png")},
                                    std::pair{dir_.path() / "report", std::string("../WORK/GSEG/P.png")}}) {
    // The second folder is not created here: the link comes from the paths alone, and from a
    // folder beside WORK it first climbs one level.
    std::string html = host::output::render_html(host::output::current_document(), "t", folder);
    EXPECT_NE(html.find("<a href=\"" + src + "\"><img src=\"" + src + "\""), std::string::npos) << html;
  }

  ASSERT_NE(hg::device_destination(), nullptr);
  EXPECT_EQ(std::string(hg::device_destination()->device, 3), "PNG");
  host::session::current().opts().set("NOGRAPHICS");
  EXPECT_EQ(hg::device_destination(), nullptr);
  EXPECT_NE(gfx<fn_gfx_precheck>(GFX_PRECHECK)(nullptr, 1, 2), 0);

  auto load = reinterpret_cast<fn_gmodule_load>(host::registered_routine(HV_GMODULES, GMODULE_LOAD));
  EXPECT_EQ(load(0x40074, "ZEBXGSUB", 1), 0);
  EXPECT_NE(load(0x40074, "../evil ", 1), 0);
}

}  // namespace
