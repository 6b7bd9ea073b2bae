// Draws one template graph (a single graph, an overlay or a page of panels)
// from its phantom tables and dynamic variables into a display list, which
// the device back ends render like any device graph.
#pragma once
#include <string>
#include <vector>

#include "host/graphics/scene.h"
#include "host/core/table_record.h"

namespace host::graphs {

struct graph_request {
  std::string name, label, second_label, template_name;
  dynamics dyn;
  std::vector<const table_item*> sources;  // slot 0 the plot data, slot 1 the inset values
  std::string by_line;  // the BY group's values, under the title
};

// The graph as a scene of that size; false with the reason when the template
// is not known or the plot data are missing.
bool render_template_graph(const graph_request& r, double width_in, double height_in, graphics::scene& out,
                           std::string& error);

}  // namespace host::graphs
