// Template graphs as files: the render request drawn on the run's device and
// written beside the device graphs.
#pragma once
#include "host/graphics/service.h"
#include "host/graphs/renderer.h"

namespace host::graphs {

// Draws the graph of the request into its file. False when graphics are off
// or the graph cannot be drawn or written (that is logged).
bool draw_template_graph(const graph_request& r, graphics::written_graph& out);

}  // namespace host::graphs
