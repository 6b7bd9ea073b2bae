// Graph templates: which phantom columns make the layers of a graph, its axes,
// legend, inset and panels. Kept as data (templates/*.json, built into the
// host) and found by name without regard to case.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::graphs {

enum class layer_kind { markers, line, step, ticks, censor_marks, reference, boxes };
enum class layer_style { curve, limit };

struct layer {
  layer_kind kind = layer_kind::markers;
  std::string x;
  // One column; two for ticks; boxes: lower end, lower quartile, median,
  // upper quartile, upper end and mean.
  std::vector<std::string> y;
  std::string x_label, y_label;  // reference labels
  std::string risers;            // step: a value that is "1" draws the risers
  std::string unless;            // a dynamic variable that is "1" leaves the layer out
  layer_style style = layer_style::curve;
  std::string transparency;  // a {dynamic} from 0 (opaque) to 1 (not drawn)
  bool rotated = false;      // ticks and censor marks: the lifetime is the vertical axis
  std::string except;        // rows where this column holds a value belong to other layers
  std::string when;          // a dynamic variable that must be a nonzero number for the layer to be drawn
  // line: a new line wherever this column's text changes, and the text of
  // end_label at each line's end, as "name = text" when label_name (which may
  // hold {dynamics}) is not empty.
  std::string break_by, end_label, label_name;
  // false: the vertical axis is scaled without this layer (curves that run
  // far beyond the data are cut at the frame), unless no other layer has values.
  bool scales = true;
};

struct axis_spec {
  std::string type = "linear";  // or a {dynamic}
  std::string label, short_label;
  bool include_zero = false;
  // Ticks given by the graph: positions and their labels as texts of blank-
  // separated (labels: quoted) items; and the dynamic variables of the bounds.
  std::string ticks, tick_labels;
  std::string min, max;
  // The frame stands off data at an autoscaled end (stress levels, whose
  // boxes and points would be cut in half there).
  bool pad = false;
};

enum class graph_layout { single, overlay, panel };

struct graph_template {
  std::string name;
  graph_layout layout = graph_layout::single;
  std::vector<std::string> groups;  // the columns that tell groups apart
  axis_spec x, y;
  std::string grid;
  std::string minor_grid;  // "ON": the minor lines of a log axis too (with the grid)
  bool legend = false, inset = false;
  // Columns whose labels (the group variables' names), those present, title the legend.
  std::vector<std::string> legend_title;
  // Every data source is one table of its own columns: the rows follow one
  // another, missing in the columns of the others.
  bool merge_sources = false;
  std::vector<layer> layers;
  // Layers chosen by the value of a dynamic variable (the overlay's interpolation).
  std::string layers_by;
  std::map<std::string, std::vector<layer>> layer_sets;
  // Legend texts of a group column get this after the group's value.
  std::map<std::string, std::string> legend_suffix;
  // A second graph drawn beside this one, and the data source (by name) that
  // only it draws.
  std::shared_ptr<const graph_template> beside;
  std::string beside_source;
};

// The template of that name, or null.
const graph_template* find_graph_template(std::string_view name);
// Parses one template (JSON text); an empty string on success, else what is wrong.
std::string parse_graph_template(std::string_view json_text, graph_template& out);

}  // namespace host::graphs
