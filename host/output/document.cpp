/*
 * Turns the recorded output of a run into ordered JSON and holds the one document that record
 * lives in. to_json walks the steps, items_json walks a list of items, and item_json picks the
 * form for an item's content through item_visitor. A group leads back to items_json, so nesting in
 * the record becomes nesting in the JSON. Keys appear in the order they are assigned, so moving an
 * assignment changes the text produced.
 */
#include "host/output/document.h"

#include <bit>
#include <cmath>

#include "host/core/interface.h"
#include "host/core/session.h"

namespace host::output {
namespace {

using json = nlohmann::ordered_json;

// A missing, infinite or NaN double becomes null, since JSON has no number for it; which kind of
// missing value it was is lost here.
json cell_json(const cell_ref& c) {
  if (c.kind == cell_ref::i32) return c.i;
  if (c.kind == cell_ref::f64) {
    if (is_missing(c.d) || !std::isfinite(c.d)) return nullptr;
    return c.d;
  }
  return std::string(c.s);
}

json row_json(const table_rows::row_ref& r) {
  json jr = json::array();
  for (size_t c = 0; c < r.size(); ++c) jr.push_back(cell_json(r.ref(c)));
  return jr;
}

json dynamics_json(const dynamics& dyn) {
  json o = json::object();
  // Should a name come twice, it keeps its first place and takes the last value.
  for (const auto& [k, v] : dyn) o[k] = v;
  return o;
}

// Declared ahead because the visitor's group case calls it, while its body needs item_json, which
// uses the visitor.
json items_json(const std::vector<std::unique_ptr<item>>& items);

// Writes into the caller's object through the reference, which must outlive the visit. std::visit
// needs an overload for each alternative of item::content, so a new kind of item does not compile
// until it has one here.
struct item_visitor {
  json& o;
  void operator()(const table_item& t) const {
    o["kind"] = "table";
    o["name"] = t.name;
    o["label"] = t.label;
    o["template"] = t.template_name;
    o["dynamics"] = dynamics_json(t.dyn);
    json cols = json::array();
    for (const column& c : t.columns) {
      json jc = {{"name", c.name}, {"label", c.label}, {"type", column_type_name(c.type)}, {"length", c.length}};
      // Template and dynamics are left out when empty, so a reader must treat both keys as
      // optional.
      if (!c.column_template.empty()) jc["template"] = c.column_template;
      if (!c.dyn.empty()) jc["dynamics"] = dynamics_json(c.dyn);
      cols.push_back(std::move(jc));
    }
    o["columns"] = std::move(cols);
    json rows = json::array();
    for (const table_rows::row_ref r : t.rows) rows.push_back(row_json(r));
    o["rows"] = std::move(rows);
    o["continued"] = t.continued;
    o["shown"] = t.shown;
  }
  void operator()(const keyvalue_item& k) const {
    o["kind"] = "keyvalue";
    o["name"] = k.name;
    o["title"] = k.title;
    o["label"] = k.label;
    o["template"] = k.template_name;
    json lines = json::array();
    for (const keyvalue_line& l : k.lines) {
      // A line without a value and a line whose value is missing both give null.
      json jl = {{"label", l.label}, {"value", l.has_value ? cell_json(l.value) : json(nullptr)}};
      if (l.has_second) jl["second"] = l.second;
      lines.push_back(std::move(jl));
    }
    o["lines"] = std::move(lines);
  }
  void operator()(const note_item& n) const {
    o["kind"] = "note";
    o["text"] = n.text;
  }
  void operator()(const matrix_item& m) const {
    o["kind"] = "matrix";
    o["name"] = m.name;
    o["label"] = m.label;
    o["title"] = m.title;
    o["template"] = m.template_name;
    o["row_labels"] = m.row_labels;
    o["column_labels"] = m.column_labels;
    json rows = json::array();
    for (const auto& r : m.values) {
      json jr = json::array();
      // Goes through cell_json so that missing matrix values become null as they do in tables.
      for (double v : r) jr.push_back(cell_json(v));
      rows.push_back(std::move(jr));
    }
    o["values"] = std::move(rows);
  }
  void operator()(const graph_item& g) const {
    o["kind"] = "graph";
    o["name"] = g.name;
    o["label"] = g.label;
    o["second_label"] = g.second_label;
    o["template"] = g.template_name;
    o["data_sources"] = g.data_sources;
    o["dynamics"] = dynamics_json(g.dyn);
    if (!g.device.empty()) {
      o["device"] = g.device;
      o["files"] = g.files;
    }
  }
  void operator()(const group_item& g) const {
    o["kind"] = "group";
    o["name"] = g.name;
    o["label"] = g.label;
    o["items"] = items_json(g.items);
  }
};

json items_json(const std::vector<std::unique_ptr<item>>& items) {
  json a = json::array();
  // Each pointer is dereferenced unchecked: the list must hold no null.
  for (const auto& it : items) a.push_back(item_json(*it));
  return a;
}

}  // namespace

const char* severity_name(severity s) {
  switch (s) {
    case severity::note:
      return "note";
    case severity::warning:
      return "warning";
    case severity::error:
      return "error";
    // Leaves the switch for the shared return, which also serves a value outside the enumeration.
    case severity::text:
      break;
  }
  return "text";
}

nlohmann::ordered_json item_json(const item& it) {
  json o = json::object();
  std::visit(item_visitor{o}, it.content);
  if (!it.by_line.empty()) o["by_line"] = it.by_line;
  return o;
}

nlohmann::ordered_json log_entry_json(const log_entry& e) {
  return {{"step", e.step}, {"group", e.group}, {"number", e.number}, {"severity", severity_name(e.level)}, {"text", e.text}};
}

const char* column_type_name(column_type t) {
  switch (t) {
    case column_type::i32:
      return "i32";
    case column_type::f64:
      return "double";
    case column_type::chars:
      return "characters";
    case column_type::text:
      return "text";
  }
  return "double";
}

document& current_document() {
  static document d;
  return d;
}

void reset_document() {
  static uint64_t runs = 0;
  // Assigns into the same static object, so references to the document stay good while pointers to
  // its old steps and items dangle. The assignment also zeroes serial, hence the number is set
  // afterwards: 1 after the first reset, 2 after the second.
  current_document() = document{};
  current_document().serial = ++runs;
}

char missing_kind(double d) {
  if (!is_missing(d)) return '.';
  // The kind is kept complemented in bits 40 to 47 of the double: a byte of 0xBE there inverts to
  // 0x41, 'A', and 0xD2 inverts to 0x2D, the underscore kind.
  const unsigned c = static_cast<unsigned char>(~(std::bit_cast<uint64_t>(d) >> 40));
  if (c == 0x2D) return '_';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  return '.';
}

nlohmann::ordered_json to_json(const document& doc, bool with_log) {
  json steps = json::array();
  // Items already released from a step are no longer in its list and so do not appear.
  for (const auto& s : doc.steps) {
    steps.push_back({{"index", s->index},
                     {"titles", s->titles},
                     {"procedure_title", s->procedure_title},
                     {"status", s->status},
                     {"items", items_json(s->items)}});
  }
  json out = {{"format", "durvomatics-output"}, {"version", 1}, {"steps", std::move(steps)}};
  if (with_log) {
    json log = json::array();
    // The log comes from the current session, not from doc, so it belongs with doc only while that
    // session's run is the one doc records.
    for (const log_entry& e : session::current().log_entries()) log.push_back(log_entry_json(e));
    out["log"] = std::move(log);
  }
  return out;
}

}  // namespace host::output
