// Template graphs as output: the render request drawn on the run's device,
// written beside the device graphs and kept in the document item.
#pragma once
#include <vector>

#include "host/output/document.h"

namespace host::graphs {

// Draws the graph of the request into its files and the item's inline SVG.
// A graph that cannot be drawn is logged; the request stays in the document.
void draw_template_graph(output::graph_item& g, const std::vector<const output::table_item*>& sources);

}  // namespace host::graphs
