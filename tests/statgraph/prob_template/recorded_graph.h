// A template graph of a whole run drawn again from its record (its dynamic
// variables and the phantom tables output before it) with the fixed-width
// metrics, so that end-to-end tests can look at the display list.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/graphics/metrics.h"
#include "host/graphs/renderer.h"
#include "host/output/document.h"
#include "mcf/mcf_support.h"

namespace recorded {

using mcf_testing::json;

inline host::output::table_item table_of(const json& t) {
  host::output::table_item out;
  out.name = t["name"].get<std::string>();
  for (const json& c : t["columns"]) {
    host::output::column col;
    col.name = c["name"].get<std::string>();
    col.label = c["label"].get<std::string>();
    const std::string type = c["type"].get<std::string>();
    col.type = type == "i32" ? host::output::column_type::i32
               : type == "double" ? host::output::column_type::f64
                                  : host::output::column_type::chars;
    out.columns.push_back(col);
  }
  for (const json& r : t["rows"]) {
    host::output::row row;
    for (size_t i = 0; i < r.size(); ++i) {
      const json& v = r[i];
      if (v.is_string())
        row.emplace_back(v.get<std::string>());
      else if (v.is_null())
        row.emplace_back(std::numeric_limits<double>::quiet_NaN());
      else if (out.columns[i].type == host::output::column_type::i32)
        row.emplace_back(v.get<int32_t>());
      else
        row.emplace_back(v.get<double>());
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The items of a run in order, inside output groups too.
inline void flatten(const json& items, std::vector<json>& out) {
  for (const json& it : items) {
    out.push_back(it);
    if (it["kind"] == "group") flatten(it["items"], out);
  }
}

// The scene of the run's graph number `which` (from 0, in output order).
inline host::graphics::scene draw(const mcf_testing::run_result& r, size_t which) {
  std::vector<json> items;
  for (const json& s : r.doc["steps"]) flatten(s["items"], items);
  std::map<std::string, host::output::table_item> latest;
  std::vector<host::output::table_item> keep;
  size_t seen = 0;
  host::graphics::scene out;
  for (const json& it : items) {
    if (it["kind"] == "table") latest[it["name"].get<std::string>()] = table_of(it);
    if (it["kind"] != "graph" || seen++ != which) continue;
    host::graphs::graph_request q;
    q.name = it["name"].get<std::string>();
    q.label = it["label"].get<std::string>();
    q.second_label = it["second_label"].get<std::string>();
    q.template_name = it["template"].get<std::string>();
    for (const auto& [k, v] : it["dynamics"].items()) q.dyn.emplace_back(k, v.get<std::string>());
    for (const json& name : it["data_sources"]) q.sources.push_back(&latest.at(name.get<std::string>()));
    host::graphics::use_fixed_width_metrics(true);
    std::string error;
    EXPECT_TRUE(host::graphs::render_template_graph(q, 6.4, 4.8, out, error)) << error;
    host::graphics::use_fixed_width_metrics(false);
    return out;
  }
  ADD_FAILURE() << "the run has no graph " << which;
  return out;
}

// The frames of the plot areas: closed, stroked, unfilled boxes of the frame's width.
inline std::vector<const host::graphics::op*> frames(const host::graphics::scene& s) {
  std::vector<const host::graphics::op*> out;
  for (const auto& o : s.ops)
    if (o.kind == host::graphics::op_kind::path && o.closed && !o.filled && o.stroked && o.points.size() == 4 &&
        o.line.width == 0.8)
      out.push_back(&o);
  return out;
}

// The text runs of a text, in order.
inline std::vector<const host::graphics::op*> texts(const host::graphics::scene& s, const std::string& text) {
  std::vector<const host::graphics::op*> out;
  for (const auto& o : s.ops)
    if (o.kind == host::graphics::op_kind::text && o.text.text == text) out.push_back(&o);
  return out;
}

inline std::vector<host::graphics::point> markers(const host::graphics::scene& s) {
  std::vector<host::graphics::point> out;
  for (const auto& o : s.ops)
    if (o.kind == host::graphics::op_kind::markers) out.insert(out.end(), o.markers.points.begin(), o.markers.points.end());
  return out;
}

}  // namespace recorded
