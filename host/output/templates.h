// Table templates: titles, headers, number formats and hidden columns, kept as
// data (templates/*.json, built into the host) and found by name without
// regard to case. A table without a template gets the generic layout.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/document.h"

namespace host::output {

struct column_layout {
  std::string header;
  bool has_header = false;
  std::string format;  // BESTw., w.d, Ew., PVALUEw.d; empty: the table's or the type's
  bool hidden = false;
  // A hidden column that tells rows apart: a row whose value differs from
  // the first row's shows it after the row's first text, "Text (value)".
  bool qualifies_rows = false;
};

struct table_template {
  std::string name;
  std::vector<std::string> title;  // lines; {name} is replaced by the dynamic variable
  bool has_title = false;
  std::string number_format;                     // of double columns without their own
  std::map<std::string, column_layout> columns;  // by upper-case column name
  bool shown = true;
};

// Names are equal without regard to (ASCII) case.
bool names_match(std::string_view a, std::string_view b);

// The template of that name, or null.
const table_template* find_template(std::string_view name);
// Adds templates from a JSON text ({"templates": [...]}); an empty string on
// success, else what is wrong. The built-in ones are loaded at start-up.
std::string load_templates(std::string_view json_text, std::string_view origin);

// Title lines of a table: the template's with the dynamics filled in, else the
// dynamic titles (title, title0 .. title9), else the label. Empty lines dropped.
std::vector<std::string> table_title(const table_template* t, const dynamics& dyn, const std::string& label);
// The header of a column and its layout under the template (may be null).
column_layout layout_of(const table_template* t, const column& c);
// A cell under a format ("" gives the type's own form); missing is ".".
std::string format_cell(const cell_ref& value, column_type type, const std::string& format);
// The same with the format read once for all the cells of a column.
struct cell_format {
  bool given = false;  // a format was named, valid or not
  int width = 0, decimals = 0;
  // The kind of format as the per-cell path branches on it, without comparing
  // texts; an invalid format shows numbers as BEST10.
  enum class form_t : uint8_t { invalid, best, exponent, pvalue, fixed };
  form_t form = form_t::invalid;
  // PVALUEw.d: values below 10^-d show as the one text "<.0001".
  double pvalue_floor = 0;
  std::string below_floor;
};
cell_format read_cell_format(const std::string& format);
std::string format_cell(const cell_ref& value, column_type type, const cell_format& format);
// The same, put at the end of out.
void append_cell_text(std::string& out, const cell_ref& value, column_type type, const cell_format& format);
// The effective format of a double column.
std::string number_format_of(const table_template* t, const column_layout& l);

}  // namespace host::output
