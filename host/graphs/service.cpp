#include "host/graphs/service.h"

#include <algorithm>

#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/graphics/catalog.h"
#include "host/graphics/render.h"
#include "host/graphics/service.h"
#include "host/graphs/renderer.h"

namespace host::graphs {
namespace {

int shown(const std::string& s) { return static_cast<int>(std::min<size_t>(s.size(), 200)); }

void log(uint32_t number, std::string text) {
  session::current().log(graphics::kGraphicsGroup, number, message_severity(graphics::kGraphicsGroup, number),
                         std::move(text));
}

}  // namespace

void draw_template_graph(output::graph_item& g, const std::vector<const output::table_item*>& sources) {
  graphics::device_settings d = graphics::current_device_settings();
  if (!d.graphics) return;
  graph_request r{g.name, g.label, g.second_label, g.template_name, g.dyn, sources, session::current().by_line()};
  graphics::scene s;
  std::string error;
  if (!render_template_graph(r, d.width_in, d.height_in, s, error)) {
    log(graphics::kMsgTemplateGraphFailed,
        format_message(graphics::kGraphicsGroup, graphics::kMsgTemplateGraphFailed, shown(g.name), g.name.c_str(),
                       shown(g.template_name), g.template_name.c_str(), error.c_str()));
    return;
  }
  // Template graphs share the device graphs' folder and naming, in a catalogue of their own.
  const std::string entry = graphics::run_catalogs().unique_name("WORK", "GRAPHS", g.name);
  std::filesystem::path path = graphics::entry_path(session::current().settings().out_dir, "WORK", "GRAPHS", entry,
                                                    graphics::device_extension(d.kind));
  std::string bytes = graphics::render(s, d.kind, d.dpi, "WORK_GRAPHS_" + entry + "_", error);
  std::string p = path.string();
  if (bytes.empty() || !graphics::write_entry_file(path, bytes, error)) {
    log(graphics::kMsgGraphFailed, format_message(graphics::kGraphicsGroup, graphics::kMsgGraphFailed, shown(entry),
                                                  entry.c_str(), shown(p), p.c_str(), error.c_str()));
    return;
  }
  log(graphics::kMsgGraphWritten, format_message(graphics::kGraphicsGroup, graphics::kMsgGraphWritten, shown(entry),
                                                 entry.c_str(), shown(p), p.c_str()));
  g.device = graphics::device_extension(d.kind);
  g.files.push_back(p);
  if (d.kind == graphics::device_kind::svg) g.svg = std::move(bytes);
}

}  // namespace host::graphs
