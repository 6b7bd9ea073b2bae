/*
 * Keeps the table templates in one process-wide map and turns them into what a table shows: title
 * lines, column layouts and cell texts. JSON goes in through load_templates, which checks each
 * format text but stores it unparsed; the first find_template call loads the built-in texts the
 * same way. A caller then passes the found template, or null, to table_title, layout_of and
 * number_format_of. The chosen format text goes through read_cell_format once per column, and
 * append_cell_text applies the result to each cell.
 */
#include "host/output/templates.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/core/options.h"

namespace host::output {

// The template texts built into the host (generated from templates/*.json).
extern const char* const kBuiltinTemplates[];
// Parallel to kBuiltinTemplates: index i names the source of text i, and kBuiltinTemplateCount
// bounds both.
extern const char* const kBuiltinTemplateNames[];
extern const int kBuiltinTemplateCount;

namespace {

// Created on first use, so it is ready whenever it is called. Map nodes stay put when others are
// added, so a pointer from find_template survives later loads; reloading the same name changes the
// template behind that pointer.
std::map<std::string, table_template>& store() {
  static std::map<std::string, table_template> s;
  return s;
}

void load_builtins() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  for (int i = 0; i < kBuiltinTemplateCount; ++i) {
    std::string err = load_templates(kBuiltinTemplates[i], kBuiltinTemplateNames[i]);
    // A broken built-in template is a defect of the host build, found by its tests.
    if (!err.empty()) std::fprintf(stderr, "host: template file %s: %s\n", kBuiltinTemplateNames[i], err.c_str());
  }
}

// The cast to unsigned char is needed because std::tolower is undefined for negative char values,
// such as bytes of UTF-8 text.
std::string lower_name(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return u;
}

// The result points into dyn, so it is good only while dyn lives unchanged. If several names
// differ only in case, the first one met wins.
const std::string* find_dynamic(const dynamics& dyn, std::string_view name) {
  for (const auto& [k, v] : dyn)
    if (names_match(k, name)) return &v;
  return nullptr;
}

// With name = "Age", "Table of {NAME}" becomes "Table of Age". An unknown name is replaced by
// nothing, while a '{' with no '}' after it is kept as it stands. Inserted values are not scanned
// again, so braces inside them stay literal.
std::string expand_line(const std::string& line, const dynamics& dyn) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '{') {
      size_t close = line.find('}', i);
      if (close != std::string::npos) {
        const std::string* v = find_dynamic(dyn, std::string_view(line).substr(i + 1, close - i - 1));
        if (v != nullptr) out += *v;
        i = close;
        continue;
      }
    }
    out += line[i];
  }
  return out;
}

// An empty string counts as blank; a tab does not.
bool all_blank(const std::string& s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Width and decimals of a format such as "BEST12.", "10.4", "E10.", "PVALUE6.4".
bool parse_format(const std::string& f, std::string& kind, int& width, int& decimals) {
  // For "PVALUE6.4", i stops at 6, the dot is at 7, width is 6 and decimals is 4. "BEST12." ends
  // with its dot, so decimals stays 0.
  size_t i = 0;
  while (i < f.size() && std::isalpha(static_cast<unsigned char>(f[i]))) ++i;
  kind = upper(f.substr(0, i));
  size_t dot = f.find('.', i);
  if (dot == std::string::npos) return false;
  width = 0;
  decimals = 0;
  auto w = std::from_chars(f.data() + i, f.data() + dot, width);
  // The number must fill the whole stretch up to the dot, so "BEST." and "8x.2" are both refused.
  if (w.ec != std::errc() || w.ptr != f.data() + dot) return false;
  if (dot + 1 < f.size()) {
    auto d = std::from_chars(f.data() + dot + 1, f.data() + f.size(), decimals);
    if (d.ec != std::errc() || d.ptr != f.data() + f.size()) return false;
  }
  // from_chars accepts a minus sign, hence the test for negative decimals. On this return width
  // and decimals already hold the refused numbers, so callers must go by the result.
  if (width < 1 || width > 32 || decimals < 0 || decimals > 16) return false;
  return kind.empty() || kind == "BEST" || kind == "E" || kind == "PVALUE";
}

}  // namespace

// Changes only a to z, independent of the locale; other bytes must match exactly.
bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

// Stops at the first fault. Templates earlier in the array are already stored by then and stay;
// the faulty one is not. A later template whose name differs only in case replaces the earlier
// one.
std::string load_templates(std::string_view json_text, std::string_view origin) {
  // The false turns exceptions off, so malformed text comes back as a discarded value, tested
  // next.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("templates") || !doc["templates"].is_array())
    return "not a JSON object with a \"templates\" array";
  for (const auto& t : doc["templates"]) {
    if (!t.is_object() || !t.contains("name") || !t["name"].is_string()) return "a template has no name";
    table_template tt;
    tt.name = t["name"].get<std::string>();
    if (t.contains("title")) {
      if (!t["title"].is_array()) return "title of " + tt.name + " is not a list";
      for (const auto& line : t["title"]) {
        if (!line.is_string()) return "title of " + tt.name + " holds a non-text";
        tt.title.push_back(line.get<std::string>());
      }
      tt.has_title = true;
    }
    std::string kind;
    // These only receive parse_format's results; the check matters here, and read_cell_format
    // parses the stored text again.
    int w = 0, d = 0;
    if (t.contains("number_format")) {
      if (!t["number_format"].is_string() || !parse_format(t["number_format"].get<std::string>(), kind, w, d))
        return "number_format of " + tt.name + " is not a format";
      tt.number_format = t["number_format"].get<std::string>();
    }
    if (t.contains("shown")) {
      if (!t["shown"].is_boolean()) return "shown of " + tt.name + " is not true or false";
      tt.shown = t["shown"].get<bool>();
    }
    if (t.contains("columns")) {
      if (!t["columns"].is_object()) return "columns of " + tt.name + " is not an object";
      for (const auto& [cname, c] : t["columns"].items()) {
        if (!c.is_object()) return "column " + cname + " of " + tt.name + " is not an object";
        column_layout l;
        if (c.contains("header")) {
          if (!c["header"].is_string()) return "header of " + cname + " is not a text";
          l.header = c["header"].get<std::string>();
          l.has_header = true;
        }
        if (c.contains("format")) {
          if (!c["format"].is_string() || !parse_format(c["format"].get<std::string>(), kind, w, d))
            return "format of " + cname + " in " + tt.name + " is not a format";
          l.format = c["format"].get<std::string>();
        }
        if (c.contains("hidden")) {
          if (!c["hidden"].is_boolean()) return "hidden of " + cname + " is not true or false";
          l.hidden = c["hidden"].get<bool>();
        }
        if (c.contains("qualifies_rows")) {
          if (!c["qualifies_rows"].is_boolean()) return "qualifies_rows of " + cname + " is not true or false";
          l.qualifies_rows = c["qualifies_rows"].get<bool>();
        }
        // layout_of looks columns up by upper(c.name), so the key must be made the same way.
        tt.columns[upper(cname)] = l;
      }
    }
    // Taken before tt is moved from, as the move may empty its name.
    std::string key = lower_name(tt.name);
    store()[key] = std::move(tt);
  }
  (void)origin;
  return std::string();
}

const table_template* find_template(std::string_view name) {
  load_builtins();
  auto it = store().find(lower_name(name));
  return it == store().end() ? nullptr : &it->second;
}

// A template with an empty title list still has a title, so it suppresses both the dynamic titles
// and the label. The result can be empty.
std::vector<std::string> table_title(const table_template* t, const dynamics& dyn, const std::string& label) {
  std::vector<std::string> lines;
  if (t != nullptr && t->has_title) {
    for (const std::string& l : t->title) lines.push_back(expand_line(l, dyn));
  } else {
    // The order here is the order of the lines, whatever order dyn holds them in.
    static const char* const kTitles[] = {"title",  "title0", "title1", "title2", "title3", "title4",
                                          "title5", "title6", "title7", "title8", "title9"};
    for (const char* n : kTitles)
      if (const std::string* v = find_dynamic(dyn, n)) lines.push_back(*v);
    if (lines.empty()) lines.push_back(label);
  }
  std::vector<std::string> kept;
  for (std::string& l : lines)
    if (!all_blank(l)) kept.push_back(std::move(l));
  return kept;
}

column_layout layout_of(const table_template* t, const column& c) {
  column_layout l;
  if (t != nullptr) {
    auto it = t->columns.find(upper(c.name));
    if (it != t->columns.end()) l = it->second;
  }
  // Tests has_header rather than an empty text, so a template can set a header to "" on purpose.
  // The flag stays false when the label or name is filled in.
  if (!l.has_header) l.header = c.label.empty() ? c.name : c.label;
  return l;
}

std::string number_format_of(const table_template* t, const column_layout& l) {
  if (!l.format.empty()) return l.format;
  if (t != nullptr) return t->number_format;
  return std::string();
}

cell_format read_cell_format(const std::string& format) {
  cell_format f;
  f.given = !format.empty();
  std::string kind;  // "", BEST, E or PVALUE
  // On a refused format, given stays true and form stays invalid, which append_cell_text shows as
  // BEST10.
  if (!f.given || !parse_format(format, kind, f.width, f.decimals)) return f;
  using form_t = cell_format::form_t;
  f.form = kind == "BEST"     ? form_t::best
           : kind == "E"      ? form_t::exponent
           : kind == "PVALUE" ? form_t::pvalue
                              : form_t::fixed;
  if (f.form == form_t::pvalue) {
    // For PVALUE6.4 the floor is 10^-4 = 0.0001, and its text "0.0001" becomes "<.0001".
    f.pvalue_floor = std::pow(10.0, -f.decimals);
    const std::string s = format_fixed(f.pvalue_floor, f.width, f.decimals);
    // "<.0001": the leading zero gives way to the sign.
    f.below_floor = '<' + s.substr(s.size() > 1 && s[0] == '0' ? 1 : 0);
  }
  return f;
}

// Parses the format on each call; for many cells, read it once and use the overload below.
std::string format_cell(const cell_ref& value, column_type type, const std::string& format) {
  return format_cell(value, type, read_cell_format(format));
}

std::string format_cell(const cell_ref& value, column_type type, const cell_format& format) {
  std::string s;
  append_cell_text(s, value, type, format);
  return s;
}

void append_cell_text(std::string& out, const cell_ref& value, column_type type, const cell_format& format) {
  if (value.kind == cell_ref::text) {
    out += value.s;
    return;
  }
  // An integer in an integer column ignores the format. In a column of another type it does so
  // only if no format is given; otherwise it goes on as a double. The longest 32-bit value,
  // -2147483648, takes 11 of the 16 characters.
  if (value.kind == cell_ref::i32) {
    if (!format.given || type == column_type::i32) {
      char digits[16];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, value.i).ptr);
      return;
    }
  }
  const double v = value.kind == cell_ref::i32 ? static_cast<double>(value.i) : value.d;
  if (is_missing(v) || std::isnan(v)) {
    out += '.';
    return;
  }
  // Written in place: a long table formats every cell through here.
  char buf[kNumberTextRoom];
  char* end = buf;
  switch (format.form) {
    // Reached with no format as well as with a refused one.
    case cell_format::form_t::invalid: end = put_best(buf, v, 10); break;
    case cell_format::form_t::best: end = put_best(buf, v, format.width); break;
    case cell_format::form_t::exponent: end = put_exponent(buf, v, format.width); break;
    case cell_format::form_t::pvalue:
      // Under PVALUE6.4, 0.00005 gives "<.0001", while a value equal to the floor goes on to the
      // fixed form.
      if (v < format.pvalue_floor) {
        out += format.below_floor;
        return;
      }
      [[fallthrough]];
    case cell_format::form_t::fixed: end = put_fixed(buf, v, format.width, format.decimals); break;
  }
  out.append(buf, static_cast<size_t>(end - buf));
}

}  // namespace host::output
