/*
 * Turns JSON text into graph templates and finds the built-in ones by name. The first lookup
 * parses the built-in texts into a map that does not change afterwards. The parsing helpers report
 * trouble by throwing, and parse_graph_template turns that into the text it returns. A second
 * graph beside the first is parsed by the same function calling itself.
 */
#include "host/graphs/graph_template.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/core/options.h"

namespace host::graphs {

// The count is declared separately because the size of the array is not known from this
// declaration.
extern const char* const kBuiltinGraphTemplates[];
extern const int kBuiltinGraphTemplateCount;

namespace {

using nlohmann::json;

// Only kind is required; other absent keys keep a default, while a value of the wrong JSON type
// throws.
layer parse_layer(const json& j) {
  static const std::map<std::string, layer_kind> kinds = {
      {"markers", layer_kind::markers}, {"line", layer_kind::line},           {"step", layer_kind::step},
      {"ticks", layer_kind::ticks},     {"censor_marks", layer_kind::censor_marks}, {"reference", layer_kind::reference},
      {"boxes", layer_kind::boxes}};
  layer L;
  auto k = kinds.find(j.at("kind").get<std::string>());
  if (k == kinds.end()) throw std::runtime_error("unknown layer kind " + j.at("kind").get<std::string>());
  L.kind = k->second;
  L.x = j.value("x", "");
  // A single column may be given as plain text: "A" makes the same list as ["A"].
  if (j.contains("y")) {
    if (j["y"].is_array())
      L.y = j["y"].get<std::vector<std::string>>();
    else
      L.y = {j["y"].get<std::string>()};
  }
  L.x_label = j.value("x_label", "");
  L.y_label = j.value("y_label", "");
  L.risers = j.value("risers", "");
  L.unless = j.value("unless", "");
  // Unlike an unknown kind, an unknown style is no error: anything but limit is a curve.
  L.style = j.value("style", "curve") == "limit" ? layer_style::limit : layer_style::curve;
  L.transparency = j.value("transparency", "");
  L.rotated = j.value("rotated", false);
  L.except = j.value("except", "");
  L.when = j.value("when", "");
  L.break_by = j.value("break_by", "");
  L.end_label = j.value("end_label", "");
  L.label_name = j.value("label_name", "");
  L.scales = j.value("scales", true);
  return L;
}

// The bounds are texts, so a bare JSON number for min or max throws instead of being converted.
axis_spec parse_axis(const json& j) {
  axis_spec a;
  a.type = j.value("type", "linear");
  a.label = j.value("label", "");
  a.short_label = j.value("short_label", "");
  a.include_zero = j.value("include_zero", false);
  a.ticks = j.value("ticks", "");
  a.tick_labels = j.value("tick_labels", "");
  a.min = j.value("min", "");
  a.max = j.value("max", "");
  a.pad = j.value("pad", false);
  return a;
}

// Keys are upper case to match find_graph_template; a later template of the same name replaces an
// earlier one.
std::map<std::string, graph_template>& store() {
  static std::map<std::string, graph_template> s = [] {
    std::map<std::string, graph_template> m;
    for (int i = 0; i < kBuiltinGraphTemplateCount; ++i) {
      graph_template t;
      std::string err = parse_graph_template(kBuiltinGraphTemplates[i], t);
      // A broken built-in template is a defect of the host build, found by its tests.
      if (!err.empty()) std::fprintf(stderr, "host: graph template %d: %s\n", i, err.c_str());
      else m[upper(t.name)] = std::move(t);
    }
    return m;
  }();
  return s;
}

}  // namespace

std::string parse_graph_template(std::string_view json_text, graph_template& out) {
  try {
    json j = json::parse(json_text);
    graph_template t;
    t.name = j.at("name").get<std::string>();
    std::string layout = j.value("layout", "single");
    if (layout == "single") t.layout = graph_layout::single;
    else if (layout == "overlay") t.layout = graph_layout::overlay;
    else if (layout == "panel") t.layout = graph_layout::panel;
    else return "unknown layout " + layout;
    t.groups = j.value("groups", std::vector<std::string>{});
    if (j.contains("x_axis")) t.x = parse_axis(j["x_axis"]);
    if (j.contains("y_axis")) t.y = parse_axis(j["y_axis"]);
    t.grid = j.value("grid", "");
    t.minor_grid = j.value("minor_grid", "");
    t.legend_suffix = j.value("legend_suffix", std::map<std::string, std::string>{});
    if (j.contains("beside")) {
      auto side = std::make_shared<graph_template>();
      json g = j["beside"].at("graph");
      // A name is required by the parser, so the inner graph is given the outer one. Its errors
      // come back prefixed, as in "beside: unknown layout grid".
      g["name"] = t.name;
      if (std::string err = parse_graph_template(g.dump(), *side); !err.empty()) return "beside: " + err;
      t.beside = std::move(side);
      t.beside_source = j["beside"].at("source").get<std::string>();
    }
    t.legend = j.value("legend", false);
    t.inset = j.value("inset", false);
    t.legend_title = j.value("legend_title", std::vector<std::string>{});
    t.merge_sources = j.value("sources", "") == "merge";
    for (const json& l : j.value("layers", json::array())) t.layers.push_back(parse_layer(l));
    if (j.contains("layers_by")) {
      // The key "variable" names the dynamic variable; every other key is one of its values,
      // holding an array of layers. With "variable": "V", "A": [one layer] and "B": [two layers],
      // layers_by is V and layer_sets has A with one layer and B with two.
      for (const auto& [key, value] : j["layers_by"].items()) {
        if (key == "variable") {
          t.layers_by = value.get<std::string>();
          continue;
        }
        std::vector<layer> set;
        for (const json& l : value) set.push_back(parse_layer(l));
        t.layer_sets[key] = std::move(set);
      }
    }
    // Assigned last, so a failed parse leaves out as it was.
    out = std::move(t);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The pointer stays valid while the program runs, as nothing is added to or removed from the store
// once it is built.
const graph_template* find_graph_template(std::string_view name) {
  auto& s = store();
  auto it = s.find(upper(name));
  return it == s.end() ? nullptr : &it->second;
}

}  // namespace host::graphs
