// Destinations: the recorded document as a listing (plain text), as one
// self-contained HTML file, and as JSON.
#pragma once
#include <string>
#include <vector>

#include "host/output/document.h"

namespace host::output {

// What a table shows: its title lines, the headers and cells of the columns
// that are not hidden, and which of them are numbers.
struct shown_table {
  std::vector<std::string> title;
  std::vector<std::string> headers;
  std::vector<bool> numeric;
  std::vector<std::vector<std::string>> cells;
};
shown_table show_table(const table_item& t);
shown_table show_keyvalue(const keyvalue_item& k);
shown_table show_matrix(const matrix_item& m);

std::string render_listing(const step_record& step);
std::string render_listing(const document& doc);
std::string render_html(const document& doc, const std::string& title);
std::string render_json(const document& doc);

// Text made safe for HTML: markup characters escaped, broken UTF-8 replaced.
std::string html_escape(const std::string& s);
// Columns of a UTF-8 text as a terminal shows it.
size_t display_width(const std::string& s);

}  // namespace host::output
