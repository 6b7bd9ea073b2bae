#include "host/graphs/service.h"

#include <algorithm>

#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/graphics/catalog.h"
#include "host/graphics/render.h"

namespace host::graphs {
namespace {

int shown(const std::string& s) { return static_cast<int>(std::min<size_t>(s.size(), 200)); }

void log(uint32_t number, std::string text) {
  session::current().log(graphics::kGraphicsGroup, number, message_severity(graphics::kGraphicsGroup, number),
                         std::move(text));
}

}  // namespace

bool draw_template_graph(const graph_request& g, graphics::written_graph& out) {
  graphics::device_settings d = graphics::current_device_settings();
  if (!d.graphics) return false;
  // Graphs are drawn one at a time: the last is made before the next is begun.
  wait_for_files_behind();
  graphics::scene s;
  std::string error;
  if (!render_template_graph(g, d.width_in, d.height_in, s, error)) {
    log(graphics::kMsgTemplateGraphFailed,
        format_message(graphics::kGraphicsGroup, graphics::kMsgTemplateGraphFailed, shown(g.name), g.name.c_str(),
                       shown(g.template_name), g.template_name.c_str(), error.c_str()));
    return false;
  }
  // Template graphs share the device graphs' folder and naming, in a catalogue of their own.
  const std::string entry = graphics::run_catalogs().unique_name("WORK", "GRAPHS", g.name);
  std::filesystem::path path = graphics::entry_path(session::current().settings().out_dir, "WORK", "GRAPHS", entry,
                                                    graphics::device_extension(d.kind));
  return graphics::render_to_file(std::make_shared<const graphics::scene>(std::move(s)), d, path,
                                  "WORK_GRAPHS_" + entry + "_", entry, out);
}

}  // namespace host::graphs
