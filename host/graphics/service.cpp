/*
 * Holds the one graph being drawn and turns it into a file when it ends. begin_entry sizes a scene
 * from the host options, drawing fills its display list, and end_current_entry finishes and
 * compacts that list, gives the scene to render_to_file and passes the result to the graph_written
 * hook. The options are read afresh at both ends, so the size is fixed at the beginning while the
 * device kind and dpi are those in force at the end. The open entry and the destination record
 * live in one static state.
 */
#include "host/graphics/service.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "host/core/atomic_file.h"
#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/graphics/catalog.h"

namespace host::graphics {
namespace {

struct service_state {
  std::unique_ptr<open_entry> entry;
  gfx_destination_entry destination{};
  std::string destination_name = "DOCUMENT";
  std::string destination_device = "SVG";
};

service_state& state() {
  static service_state s;
  return s;
}

bool g_compact_as_drawn = false;

// The length passed before each text pointer to format_message, capped at 200: a name of 300
// characters counts as 200.
int shown(const std::string& s) { return static_cast<int>(std::min<size_t>(s.size(), 200)); }

void log(uint32_t number, std::string text) {
  session::current().log(kGraphicsGroup, number, message_severity(kGraphicsGroup, number), std::move(text));
}

}  // namespace

device_settings current_device_settings() {
  device_settings d;
  const options& o = session::current().opts();
  if (auto t = o.text("DEVICE")) parse_device(*t, d.kind);
  if (auto v = o.number("HSIZE")) d.width_in = *v;
  if (auto v = o.number("VSIZE")) d.height_in = *v;
  if (auto v = o.number("DPI")) d.dpi = *v;
  d.graphics = o.is_on("GRAPHICS");
  return d;
}

void compact_entries_as_drawn(bool on) { g_compact_as_drawn = on; }

graphics_hooks& hooks() {
  static graphics_hooks h;
  return h;
}

open_entry* current_entry() { return state().entry.get(); }

open_entry& begin_entry(std::string_view library, std::string_view catalog, std::string_view name,
                        std::string description, std::vector<std::string> by_lines) {
  // Graphs are drawn one at a time: the last is made before the next is begun.
  wait_for_files_behind();
  device_settings d = current_device_settings();
  scene s;
  s.width_in = d.width_in;
  s.height_in = d.height_in;
  // An eighth of a pixel of a PNG finer than 600 dots an inch.
  if (d.kind == device_kind::png && d.dpi > 600 && d.dpi <= 2400) s.tolerance_in = 1.0 / (8 * d.dpi);
  auto e = std::make_unique<open_entry>(open_entry{std::string(library), std::string(catalog), {}, std::move(description),
                                                   std::move(by_lines), display_list(s)});
  // Compacted as it is drawn: the entry is compacted when it ends anyway.
  if (g_compact_as_drawn) e->list.compact_as_drawn();
  // The unique name is settled before anything is drawn and copied into the scene, so the scene,
  // the ids and the file name agree.
  e->name = run_catalogs().unique_name(library, catalog, name);
  e->list.content().name = e->name;
  e->list.content().description = e->description;
  // An entry still open here is destroyed without being written. The returned reference lasts
  // until this entry is ended, replaced or reset.
  state().entry = std::move(e);
  return *state().entry;
}

int32_t end_current_entry() {
  // Taken out of the state first, so current_entry() is null from here on, even when writing
  // fails.
  std::unique_ptr<open_entry> e = std::move(state().entry);
  if (!e) return 1;
  int left = e->list.finish();
  e->list.compact();
  if (left > 0) log(kMsgClipsLeftOpen, format_message(kGraphicsGroup, kMsgClipsLeftOpen, shown(e->name), e->name.c_str(), left));
  device_settings d = current_device_settings();
  std::filesystem::path path = entry_path(session::current().settings().out_dir, e->library, e->catalog, e->name,
                                          device_extension(d.kind));
  // Ids in the SVG carry the catalogue and entry, unique within the run.
  std::string prefix = sanitize_part(e->library, 8) + "_" + sanitize_part(e->catalog) + "_" + e->name + "_";
  written_graph g;
  // The scene is moved out of the entry, so the display list must not be read after this; the name
  // and description are separate members and stay valid.
  if (!render_to_file(std::make_shared<const scene>(std::move(e->list.content())), d, path, prefix, e->name, g))
    return 1;
  if (hooks().graph_written != nullptr) hooks().graph_written(e->name, e->description, std::move(g));
  return 0;
}

bool render_to_file(std::shared_ptr<const scene> s, const device_settings& d, const std::filesystem::path& path,
                    std::string_view id_prefix, const std::string& name, written_graph& out) {
  std::string error;
  const std::string p = path.string();
  // The scene goes with the job: nothing here changes it once it is drawn.
  auto room = std::make_shared<std::string>(d.kind == device_kind::svg ? svg_room(*s) : std::string());
  // The job may run after this function has returned, so it owns what it uses, with the prefix
  // copied out of its string_view. The room is held by pointer because captures are const inside
  // the lambda; it is moved out, so the job can use it only once.
  auto make = [s, room, kind = d.kind, dpi = d.dpi, prefix = std::string(id_prefix)](std::string& why) {
    return std::make_shared<const std::string>(render(*s, kind, dpi, prefix, why, std::move(*room)));
  };
  made_text made;
  // A scene that cannot be rendered is refused before a job is handed over. Either call leaves its
  // reason in error, and out stays untouched on failure.
  if (!renderable(*s, d.kind, d.dpi, error) ||
      !write_entry_file(path, std::move(make), d.kind == device_kind::svg ? &made : nullptr, error)) {
    log(kMsgGraphFailed,
        format_message(kGraphicsGroup, kMsgGraphFailed, shown(name), name.c_str(), shown(p), p.c_str(), error.c_str()));
    return false;
  }
  log(kMsgGraphWritten, format_message(kGraphicsGroup, kMsgGraphWritten, shown(name), name.c_str(), shown(p), p.c_str()));
  out.device = device_extension(d.kind);
  out.file = p;
  if (d.kind == device_kind::svg) out.svg = std::move(made);
  return true;
}

gfx_destination_entry* device_destination() {
  service_state& s = state();
  device_settings d = current_device_settings();
  if (!d.graphics) return nullptr;
  s.destination = gfx_destination_entry{};
  // The procedure edits the name in place; it gets a fresh copy per list.
  s.destination_name = "DOCUMENT";
  s.destination_device = d.kind == device_kind::png ? "PNG" : d.kind == device_kind::pdf ? "PDF" : "SVG";
  // The record points into strings of the static state, so they are assigned before the pointers
  // are taken. The next call rewrites the same record and strings.
  s.destination.name = s.destination_name.data();
  s.destination.name_length = static_cast<int16_t>(s.destination_name.size());
  s.destination.device = s.destination_device.data();
  s.destination.device_length = static_cast<int16_t>(s.destination_device.size());
  s.destination.hsize = d.width_in;
  s.destination.vsize = d.height_in;
  s.destination.setting_80 = 1;
  return &s.destination;
}

void reset_graphics() {
  // Files still being written are waited for before the catalogues go; an open entry is dropped
  // without a file.
  wait_for_files_behind();
  state().entry.reset();
  run_catalogs().clear();
}

}  // namespace host::graphics
