#include "host/output/make_data_sets.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <system_error>

#include "host/core/atomic_file.h"
#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/data/data_set.h"

namespace host::output {
namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool valid_name(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

// A variable name the data-set reader accepts, made from a column name.
std::string variable_name(const std::string& column) {
  std::string v;
  for (char c : column) v += name_char(c) ? c : '_';
  if (v.empty() || std::isdigit(static_cast<unsigned char>(v[0]))) v.insert(v.begin(), '_');
  if (v.size() > 32) v.resize(32);
  return v;
}

struct variable {
  std::string name;  // as written
  std::string key;   // the column name, upper case
  std::string label;
  column_type type;
  int32_t length;
  std::string format;
  bool by = false;  // a BY variable of the rows' group, not a column
};

bool is_numeric(column_type t) { return t == column_type::i32 || t == column_type::f64; }

constexpr size_t kMaxLabel = 256;
constexpr int32_t kMaxCharacterLength = 32767;

// At most max bytes, never cutting a UTF-8 character.
std::string cut_utf8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// The ordinary missing value is an empty cell, which R, pandas and the
// data-set reader all read as a missing number; the special ones keep their
// kind: "._" or ".A" to ".Z".
std::string missing_text(double d) {
  const char kind = missing_kind(d);
  return kind == '.' ? std::string() : std::string(".") + kind;
}

std::string numeric_text(const cell_ref& c) {
  if (c.kind == cell_ref::i32) return std::to_string(c.i);
  if (c.kind == cell_ref::f64) {
    if (is_missing(c.d) || !std::isfinite(c.d)) return missing_text(c.d);
    return format_round_trip(c.d);
  }
  // A text where a number belongs (columns of one name with two types) is missing.
  return std::string();
}

std::string character_text(const cell_ref& c) {
  if (c.kind == cell_ref::text) return cut_utf8(c.s, kMaxCharacterLength);
  if (cell_is_missing(c)) return std::string();
  return numeric_text(c);
}

// Schema formats are those the data-set reader knows.
std::string schema_format(const std::string& f) {
  std::string u = upper(f);
  if (u.rfind("PVALUE", 0) == 0 || u.empty()) return std::string();
  return u;
}

// Whether the schema file says MAKE wrote it.
bool made_by_make(const std::filesystem::path& schema) {
  std::ifstream in(schema, std::ios::binary);
  if (!in) return false;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return false;
  const auto it = j.find(kMadeByKey);
  return it != j.end() && it->is_string() && it->get<std::string>() == kMadeByMake;
}

// The first of the member's files (any case) that MAKE did not make, or
// empty: a CSV file is MAKE's when the schema of its own spelling carries
// the mark, a schema file when it carries it.
std::filesystem::path foreign_member_file(const std::vector<std::filesystem::path>& files) {
  std::filesystem::path foreign_schema;
  for (const std::filesystem::path& f : files) {
    const std::string name = f.filename().string();
    const bool csv = upper(name).size() > 4 && upper(name).ends_with(".CSV");
    const std::filesystem::path schema =
        csv ? f.parent_path() / (name.substr(0, name.size() - 4) + ".schema.json") : f;
    std::error_code ec;
    const bool owned = std::filesystem::is_regular_file(schema, ec) && made_by_make(schema);
    if (owned) continue;
    if (csv) return f;
    if (foreign_schema.empty()) foreign_schema = f;
  }
  return foreign_schema;
}

}  // namespace

bool check_make_target(const make_target& target, std::string& why) {
  if (!valid_name(target.member, 32)) {
    why = "a member name is letters, digits and underscores, at most 32, not starting with a digit";
    return false;
  }
  if (library_folder(target.library).empty()) {
    why = "the library is not one of the run's libraries";
    return false;
  }
  return true;
}

std::filesystem::path library_folder(const std::string& library) {
  std::optional<std::string> folder = data::library_folder(upper(library));
  return folder ? std::filesystem::path(*folder) : std::filesystem::path();
}

std::string csv_field(std::string_view text, bool character) {
  bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos;
  // Blanks at the ends and a lone "." would not read back as the same text.
  if (character && !text.empty() && (text.front() == ' ' || text.back() == ' ' || text == "." || text.front() == '\t'))
    quote = true;
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

make_result write_make_data_set(const make_request& request, const std::vector<const table_item*>& pieces,
                                const table_template* tmpl) {
  make_result result;
  // Variables: the BY variables of the pieces' groups first, as their data set
  // names them (a row must say which BY group it belongs to), then the union of
  // the pieces' columns, in the order first seen. A column of the table's own
  // wins over a BY variable of the same name.
  std::vector<variable> vars;
  for (const table_item* p : pieces)
    for (const by_value& b : p->by) {
      std::string key = upper(b.name);
      bool own = false;
      for (const table_item* q : pieces)
        for (const column& c : q->columns) own = own || upper(c.name) == key;
      variable* found = nullptr;
      for (variable& v : vars)
        if (v.key == key) found = &v;
      if (own || found != nullptr) {
        if (found != nullptr && b.character) found->length = std::max<int32_t>(found->length, static_cast<int32_t>(b.text.size()));
        continue;
      }
      variable v;
      v.key = key;
      v.name = variable_name(b.name);
      v.label = cut_utf8(b.label, kMaxLabel);
      v.type = b.character ? column_type::text : column_type::f64;
      v.length = b.character ? std::max<int32_t>(static_cast<int32_t>(b.text.size()), 1) : 8;
      v.by = true;
      vars.push_back(std::move(v));
    }
  for (const table_item* p : pieces)
    for (const column& c : p->columns) {
      std::string key = upper(c.name);
      variable* found = nullptr;
      for (variable& v : vars)
        if (v.key == key) found = &v;
      if (found != nullptr) {
        if (!is_numeric(found->type)) found->length = std::max(found->length, c.length);
        continue;
      }
      variable v;
      v.key = key;
      v.name = variable_name(c.name);
      v.label = cut_utf8(c.label.empty() && v.name != c.name ? c.name : c.label, kMaxLabel);
      v.type = c.type;
      v.length = is_numeric(c.type) ? 8 : std::max(c.length, 1);
      if (c.type == column_type::f64) v.format = schema_format(number_format_of(tmpl, layout_of(tmpl, c)));
      vars.push_back(std::move(v));
    }
  // Names cut or mended may meet: later ones get a number.
  for (size_t i = 0; i < vars.size(); ++i)
    for (size_t j = 0, n = 2; j < i; ++j)
      if (upper(vars[j].name) == upper(vars[i].name)) {
        std::string suffix = std::to_string(n++);
        vars[i].name = vars[i].name.substr(0, 32 - suffix.size()) + suffix;
        j = static_cast<size_t>(-1);
      }
  if (!request.target.options.empty()) {
    std::vector<std::string> names;
    for (const variable& v : vars) names.push_back(v.name);
    std::vector<std::pair<int, std::string>> kept;
    if (!data::select_variables(names, request.target.options, kept, result.error)) return result;
    std::vector<variable> selected;
    for (const auto& [i, name] : kept) {
      selected.push_back(vars[static_cast<size_t>(i)]);
      selected.back().name = name;
    }
    vars = std::move(selected);
  }
  for (variable& v : vars)
    if (v.type == column_type::text || v.type == column_type::chars)
      for (const table_item* p : pieces)
        for (size_t k = 0; k < p->columns.size(); ++k)
          if (upper(p->columns[k].name) == v.key)
            for (const table_rows::row_ref r : p->rows)
              if (k < r.size())
                v.length = std::max<int32_t>(v.length, static_cast<int32_t>(character_text(r.ref(k)).size()));

  std::string csv;
  for (size_t i = 0; i < vars.size(); ++i) csv += (i ? "," : "") + csv_field(vars[i].name, true);
  csv += "\r\n";
  for (const table_item* p : pieces) {
    std::vector<int> where(vars.size(), -1);
    for (size_t i = 0; i < vars.size(); ++i)
      for (size_t k = 0; k < p->columns.size(); ++k)
        if (upper(p->columns[k].name) == vars[i].key) where[i] = static_cast<int>(k);
    std::vector<const by_value*> by(vars.size(), nullptr);
    for (size_t i = 0; i < vars.size(); ++i)
      if (vars[i].by)
        for (const by_value& b : p->by)
          if (upper(b.name) == vars[i].key) by[i] = &b;
    for (const table_rows::row_ref r : p->rows) {
      const size_t line_start = csv.size();
      for (size_t i = 0; i < vars.size(); ++i) {
        if (i) csv += ',';
        int k = where[i];
        bool character = !is_numeric(vars[i].type);
        if (vars[i].by) {
          if (by[i] != nullptr) csv += character ? csv_field(by[i]->text, true) : numeric_text(cell(by[i]->number));
        } else if (k >= 0 && static_cast<size_t>(k) < r.size()) {
          csv += character ? csv_field(character_text(r.ref(static_cast<size_t>(k))), true)
                           : numeric_text(r.ref(static_cast<size_t>(k)));
        }
      }
      // Readers skip a blank line, so a row of one empty cell needs a text:
      // NA, which R, pandas and the data-set reader read as a missing number,
      // or a quoted blank.
      if (csv.size() == line_start && !vars.empty()) csv += is_numeric(vars.front().type) ? "NA" : "\"\"";
      csv += "\r\n";
      result.observations++;
    }
  }

  for (variable& v : vars) v.length = std::min(v.length, kMaxCharacterLength);
  nlohmann::ordered_json schema_vars = nlohmann::ordered_json::array();
  for (const variable& v : vars) {
    nlohmann::ordered_json j = {{"name", v.name},
                                {"type", is_numeric(v.type) ? "numeric" : "character"},
                                {"length", v.length},
                                {"label", v.label}};
    if (!v.format.empty()) j["format"] = v.format;
    schema_vars.push_back(std::move(j));
  }
  std::string schema =
      nlohmann::ordered_json({{"label", cut_utf8(request.target.options.label.value_or(pieces.front()->label), kMaxLabel)},
                               {kMadeByKey, kMadeByMake},
                               {"variables", schema_vars}})
          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
      "\n";
  result.variables = static_cast<int>(vars.size());

  std::filesystem::path folder = library_folder(request.target.library);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    result.error = "the library's folder " + folder.string() + " does not exist";
    return result;
  }
  // Member files are named in lower case, as programs name data sets. The
  // reader finds members without regard to case, so the member's files in any
  // other case are this data set's old version: they go once the new ones are
  // in place, or the member would have two files.
  std::string stem = request.target.member;
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::filesystem::path csv_path = folder / (stem + ".csv");
  const std::filesystem::path schema_path = folder / (stem + ".schema.json");
  std::vector<std::filesystem::path> existing, older;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string f = e.path().filename().string();
    std::string u = upper(f);
    if (u != upper(stem + ".csv") && u != upper(stem + ".schema.json")) continue;
    existing.push_back(e.path());
    if (f != csv_path.filename().string() && f != schema_path.filename().string()) older.push_back(e.path());
  }
  // A data set the user wrote (or the step's input) is never replaced.
  if (const std::filesystem::path foreign = foreign_member_file(existing); !foreign.empty()) {
    result.foreign_file = foreign.string();
    return result;
  }
  // Both files are complete under temporary names before either replaces its target.
  staged_file schema_file(schema_path);
  staged_file csv_file(csv_path);
  std::string err;
  if (!schema_file.open(err) || !schema_file.write(schema, err) || !schema_file.finish(err) || !csv_file.open(err) ||
      !csv_file.write(csv, err) || !csv_file.finish(err) || !schema_file.commit(err) || !csv_file.commit(err)) {
    result.error = err;
    return result;
  }
  for (const std::filesystem::path& p : older) {
    // On a file system that ignores case the old name is the new file.
    if (std::filesystem::equivalent(p, csv_path, ec) || std::filesystem::equivalent(p, schema_path, ec)) continue;
    if (!std::filesystem::remove(p, ec) && ec) {
      result.error = "the older file " + p.filename().string() + " of the data set could not be removed: " + ec.message();
      return result;
    }
  }
  return result;
}

}  // namespace host::output
