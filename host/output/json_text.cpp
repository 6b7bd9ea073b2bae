/*
 * Turns output items and log entries into indented JSON by appending straight to one string.
 * append_item_json picks a writer by the kind of the item; the writers set out members through
 * object_text and lists through array_text, and a group calls append_item_json again for its
 * members. Kinds without a writer are built as a tree and pass through json_at, which shifts the
 * dumped text to the same depth. Both routes must agree on indent, member order and escaping, so a
 * change to an item's members has to be made in its tree form too.
 */
#include "host/output/json_text.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/output/render.h"

namespace host::output {
namespace {

using json = nlohmann::ordered_json;

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(2 * depth), ' '); }

// The members of an object `depth` levels down, one key at a time.
class object_text {
 public:
  // Nothing is written yet: the opening brace waits for the first key, so that an object without
  // members can come out as {}.
  object_text(std::string& out, int depth) : out_(out), depth_(depth) {}
  // Starts the next member: its value follows, `depth() + 1` levels down.
  std::string& key(std::string_view name) {
    out_ += first_ ? "{\n" : ",\n";
    first_ = false;
    indent(out_, depth_ + 1);
    append_json_string(out_, name);
    out_ += ": ";
    // This is the same string the caller holds. Exactly one value must be appended to it before
    // the next key() or end(), or the commas no longer fit.
    return out_;
  }
  int inner() const { return depth_ + 1; }
  // Members whose values are strings, in order.
  void texts(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    for (const auto& [name, value] : members) append_json_string(key(name), value);
  }
  // An item's object ends with its BY line, when it has one.
  void end_item(const std::string& by_line) {
    if (!by_line.empty()) append_json_string(key("by_line"), by_line);
    end();
  }
  void end() {
    // No key was written, so no brace is open yet. nlohmann too dumps an empty object as {} on one
    // line, even with an indent.
    if (first_) {
      out_ += "{}";
      return;
    }
    out_ += '\n';
    indent(out_, depth_);
    out_ += '}';
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

// An array `depth` levels down of `count` elements that `element(i, depth + 1)` writes.
template <typename Element>
void array_text(std::string& out, size_t count, int depth, const Element& element) {
  if (count == 0) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ",\n";
    indent(out, depth + 1);
    // The element starts behind its indent and writes no line end of its own. At depth 1 each
    // element stands behind 4 blanks and the closing bracket behind 2.
    element(i, depth + 1);
  }
  out += '\n';
  indent(out, depth);
  out += ']';
}

void dynamics_text(std::string& out, const dynamics& dyn, int depth) {
  // A name set twice keeps its first place and its last value, as the tree
  // would have it: rare enough to leave to the tree.
  for (size_t i = 0; i < dyn.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (dyn[i].first == dyn[j].first) {
        // Nothing has gone to out before this point, so the tree can still take over the whole
        // object. For a=1, b=2, a=3 it gives a=3, then b=2.
        json o = json::object();
        for (const auto& [k, v] : dyn) o[k] = v;
        out += json_at(o, depth);
        return;
      }
  object_text o(out, depth);
  for (const auto& [k, v] : dyn) append_json_string(o.key(k), v);
  o.end();
}

void bool_text(std::string& out, bool b) { out += b ? "true" : "false"; }

void table_text(std::string& out, const table_item& t, const std::string& by_line, int depth,
                const text_spill& spill) {
  object_text o(out, depth);
  o.texts({{"kind", "table"}, {"name", t.name}, {"label", t.label}, {"template", t.template_name}});
  dynamics_text(o.key("dynamics"), t.dyn, o.inner());
  array_text(o.key("columns"), t.columns.size(), o.inner(), [&](size_t i, int d) {
    const column& c = t.columns[i];
    object_text jc(out, d);
    jc.texts({{"name", c.name}, {"label", c.label}, {"type", column_type_name(c.type)}});
    jc.key("length") += std::to_string(c.length);
    if (!c.column_template.empty()) append_json_string(jc.key("template"), c.column_template);
    if (!c.dyn.empty()) dynamics_text(jc.key("dynamics"), c.dyn, jc.inner());
    jc.end();
  });
  array_text(o.key("rows"), t.rows.size(), o.inner(), [&](size_t i, int d) {
    const table_rows::row_ref r = t.rows[i];
    array_text(out, r.size(), d, [&](size_t c, int) { append_json_cell(out, r.ref(c)); });
    // Runs after each whole row. The separators depend on the index and on first_, never on what
    // out still holds, so the writing goes on correctly however much of the text remains there.
    if (spill) spill(out);
  });
  bool_text(o.key("continued"), t.continued);
  bool_text(o.key("shown"), t.shown);
  o.end_item(by_line);
}

void keyvalue_text(std::string& out, const keyvalue_item& k, const std::string& by_line, int depth) {
  object_text o(out, depth);
  o.texts({{"kind", "keyvalue"}, {"name", k.name}, {"title", k.title}, {"label", k.label}, {"template", k.template_name}});
  array_text(o.key("lines"), k.lines.size(), o.inner(), [&](size_t i, int d) {
    const keyvalue_line& l = k.lines[i];
    object_text jl(out, d);
    append_json_string(jl.key("label"), l.label);
    // A line without a value still has the member, as null, whereas "second" is left out when
    // there is none.
    if (l.has_value)
      append_json_cell(jl.key("value"), l.value);
    else
      jl.key("value") += "null";
    if (l.has_second) append_json_string(jl.key("second"), l.second);
    jl.end();
  });
  o.end_item(by_line);
}

void note_text(std::string& out, const note_item& n, const std::string& by_line, int depth) {
  object_text o(out, depth);
  o.texts({{"kind", "note"}, {"text", n.text}});
  o.end_item(by_line);
}

void group_text(std::string& out, const item& it, const group_item& g, int depth, const text_spill& spill) {
  object_text o(out, depth);
  o.texts({{"kind", "group"}, {"name", g.name}, {"label", g.label}});
  array_text(o.key("items"), g.items.size(), o.inner(),
             [&](size_t i, int d) { append_item_json(out, *g.items[i], d, spill); });
  // The BY line belongs to the item around the group, which is why both are passed in.
  o.end_item(it.by_line);
}

}  // namespace

std::string json_at(const json& v, int depth) {
  std::string s = v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string pad(static_cast<size_t>(2 * depth), ' ');
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    out += c;
    // dump() escapes line ends inside strings, so each one met here is a break in the layout. At
    // depth 2, every line but the first moves 4 blanks to the right; the first follows a key or an
    // indent already written.
    if (c == '\n') out += pad;
  }
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  // Printable ASCII but the quote and the backslash stands as it is; anything
  // else (escapes, UTF-8 to check) is left to nlohmann.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    // Bytes from 0x7F up stay false, so DEL and all UTF-8 text take the slower way.
    for (int c = 0x20; c <= 0x7E; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();
  for (char c : s) {
    // Without the cast, a byte above 0x7F could be a negative char and index outside the table.
    if (!kPlain[static_cast<unsigned char>(c)]) {
      // The whole string is dumped afresh, which is right only because the loop has appended
      // nothing so far. With the replace handler, invalid UTF-8 does not throw.
      out += json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
  }
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  out += s;
  out += '"';
}

void append_json_strings(std::string& out, const std::vector<std::string>& texts, int depth) {
  array_text(out, texts.size(), depth, [&](size_t i, int) { append_json_string(out, texts[i]); });
}

void append_json_cell(std::string& out, const cell_ref& c) {
  if (c.kind == cell_ref::i32) {
    out += std::to_string(c.i);
  } else if (c.kind == cell_ref::f64) {
    // JSON has no NaN or infinity, and the number writer below takes finite values only.
    if (is_missing(c.d) || !std::isfinite(c.d)) {
      out += "null";
      return;
    }
    std::array<char, 64> buf{};
    // The routine behind nlohmann's own dump, so the digits are the same: 1 comes out as 1.0. It
    // writes no terminating zero, hence the length from the returned end. Being in the detail
    // namespace, it may change with the library.
    const char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), c.d);
    out.append(buf.data(), static_cast<size_t>(end - buf.data()));
  } else {
    append_json_string(out, c.s);
  }
}

void append_item_json(std::string& out, const item& it, int depth, const text_spill& spill) {
  // Only tables and groups pass the spill on; the other kinds are appended in one go.
  if (const auto* t = std::get_if<table_item>(&it.content)) return table_text(out, *t, it.by_line, depth, spill);
  if (const auto* k = std::get_if<keyvalue_item>(&it.content)) return keyvalue_text(out, *k, it.by_line, depth);
  if (const auto* n = std::get_if<note_item>(&it.content)) return note_text(out, *n, it.by_line, depth);
  if (const auto* g = std::get_if<group_item>(&it.content)) return group_text(out, it, *g, depth, spill);
  // Matrices and graphs, for example, end up here.
  out += json_at(item_json(it), depth);
}

void append_log_entry_json(std::string& out, const log_entry& e, int depth) {
  object_text o(out, depth);
  o.key("step") += std::to_string(e.step);
  o.key("group") += std::to_string(e.group);
  o.key("number") += std::to_string(e.number);
  append_json_string(o.key("severity"), severity_name(e.level));
  append_json_string(o.key("text"), e.text);
  o.end();
}

}  // namespace host::output
