// What a table shows of its record: rows told apart by a hidden column that
// qualifies them, and rows that only separate blocks shown blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output/render.h"
#include "host/output/templates.h"

namespace {

using namespace host::output;

const double kDot = std::bit_cast<double>(uint64_t{0xFFFFD10000000000ull});
const double kUnderscore = std::bit_cast<double>(uint64_t{0xFFFFD20000000000ull});

TEST(ShownTables, AHiddenQualifyingColumnNamesTheRowsThatDiffer) {
  ASSERT_EQ(load_templates(R"({"templates": [{"name": "test.qualified", "columns": {
                  "Group": {"hidden": true, "qualifies_rows": true}, "Note": {"hidden": true}}}]})",
                           "test"),
            "");
  table_item t;
  t.template_name = "TEST.Qualified";
  t.columns = {{"Description", "", column_type::chars, 24, "", {}},
               {"Value", "", column_type::f64, 8, "", {}},
               {"Group", "", column_type::chars, 10, "", {}},
               {"Note", "", column_type::chars, 4, "", {}}};
  t.rows = {{std::string("Observations Used "), 10.0, std::string("220       "), std::string("a")},
            {std::string("Log Likelihood"), -1.5, std::string("220"), std::string("b")},
            {std::string("Log Likelihood"), -19.0, std::string("All groups"), std::string("c")}};
  const shown_table s = show_table(t);
  ASSERT_EQ(s.headers, (std::vector<std::string>{"Description", "Value"}));
  ASSERT_EQ(s.cells.size(), 3u);
  EXPECT_EQ(s.cells[0][0], "Observations Used ");
  // Same group as the first row; the Note differs but does not qualify.
  EXPECT_EQ(s.cells[1][0], "Log Likelihood");
  EXPECT_EQ(s.cells[2][0], "Log Likelihood (All groups)");
  EXPECT_EQ(s.cells[2][1], "-19") << "numbers untouched";
}

TEST(ShownTables, SeparatorRowsShowBlankAndOtherMissingValuesAsDots) {
  table_item t;
  t.columns = {{"Parameter", "", column_type::chars, 12, "", {}},
               {"Estimate", "", column_type::f64, 8, "", {}},
               {"Stderr", "", column_type::f64, 8, "", {}}};
  t.rows = {{std::string("EV Location"), 4.5, 0.1},
            {std::string("            "), kUnderscore, kUnderscore},
            {std::string("EV Scale"), kDot, kUnderscore},
            {std::string(""), kDot, kDot}};
  const shown_table s = show_table(t);
  ASSERT_EQ(s.cells.size(), 4u);
  EXPECT_EQ(s.cells[1], (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(s.cells[2][1], ".") << "a row with a text is no separator";
  EXPECT_EQ(s.cells[2][2], ".");
  EXPECT_EQ(s.cells[3], (std::vector<std::string>{"", ".", "."})) << "ordinary missing values still print";
}

}  // namespace

namespace host::output {
namespace {

// Rows of any length, empty cells and rows with no cells keep their places in
// the one text the cells are kept in.
TEST(ShownTables, CellsKeepTheirRowsWhateverTheirLengths) {
  const std::vector<std::vector<std::string>> rows = {{"a", "", "ccc"}, {}, {""}, {"", "dd"}, {"e"}};
  shown_cells cells;
  for (const auto& r : rows) cells.add_row(r);
  ASSERT_EQ(cells.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(cells[r].size(), rows[r].size()) << "row " << r;
    EXPECT_TRUE(cells[r] == rows[r]) << "row " << r;
  }
  EXPECT_FALSE(cells[0] == rows[3]);
  EXPECT_FALSE(cells[3] == (std::vector<std::string>{"", "d"}));
}

// A ragged matrix shows each row with the cells it has.
TEST(ShownTables, AMatrixRowShortOfTheOthersKeepsItsOwnCells) {
  matrix_item m;
  m.row_labels = {"A", "B"};
  m.values = {{1.0, 2.0}, {3.0}};
  const shown_table s = show_matrix(m);
  ASSERT_EQ(s.cells.size(), 2u);
  EXPECT_EQ(s.cells[0].size(), 3u);
  ASSERT_EQ(s.cells[1].size(), 2u);
  EXPECT_EQ(s.cells[1][0], "B");
  EXPECT_NE(s.cells[1][1].find('3'), std::string_view::npos);
}

}  // namespace
}  // namespace host::output

namespace host::output {
namespace {

std::vector<std::vector<std::string>> all_cells(const shown_cells& c) {
  std::vector<std::vector<std::string>> out(c.size());
  for (size_t r = 0; r < c.size(); ++r)
    for (size_t i = 0; i < c[r].size(); ++i) out[r].emplace_back(c[r][i]);
  return out;
}

// Formatted in parts side by side, a table shows exactly what it shows in turn:
// qualifiers against the first row, separator rows, short rows, more parts than rows.
TEST(ShownTables, PartsSideBySideShowWhatTurnByTurnShows) {
  ASSERT_EQ(load_templates(R"({"templates": [{"name": "test.parts", "columns": {
                  "Group": {"hidden": true, "qualifies_rows": true}}}]})",
                           "test"),
            "");
  const double underscore = std::bit_cast<double>(uint64_t{0xFFFFD20000000000ull});
  struct shape {
    size_t rows;
    const char* template_name;
  };
  for (const shape sh : {shape{0, ""}, shape{1, ""}, shape{7, "test.parts"}, shape{300, "test.parts"}, shape{9000, ""}}) {
    table_item t;
    t.template_name = sh.template_name;
    t.columns = {{"Description", "", column_type::chars, 12, "", {}},
                 {"Value", "", column_type::f64, 8, "", {}},
                 {"Count", "", column_type::i32, 8, "", {}},
                 {"Group", "", column_type::chars, 10, "", {}}};
    for (size_t r = 0; r < sh.rows; ++r) {
      if (r % 97 == 5)
        t.rows.push_back({std::string(" "), underscore, underscore});
      else if (r % 53 == 3)
        t.rows.push_back({std::string("short"), 0.5 * static_cast<double>(r)});
      else
        t.rows.push_back({std::string("row ") + std::to_string(r), 1.0 / static_cast<double>(r + 1),
                          static_cast<int32_t>(r), std::string(r % 3 == 0 ? "A" : "B")});
    }
    const auto plain = all_cells(show_table(t, 1).cells);
    ASSERT_EQ(plain.size(), sh.rows);
    for (size_t parts : {2, 3, 4, 11}) {
      const shown_table s = show_table(t, parts);
      EXPECT_EQ(s.cells.size(), sh.rows) << sh.rows << " rows in " << parts;
      EXPECT_EQ(all_cells(s.cells), plain) << sh.rows << " rows in " << parts;
    }
    EXPECT_EQ(all_cells(show_table(t).cells), plain) << sh.rows << " rows, parts by length";
  }
}


// A table of units and values, one cell of which holds an odd text: the
// fixture of the cases below. With 9000 rows it is formatted in parts.
struct odd_cell_case {
  const char* what;
  size_t rows;
  size_t odd_row;  // the row whose text is odd (rows: none)
  const char* odd_text;
};

item odd_cell_table(const odd_cell_case& c) {
  item it;
  table_item& t = it.content.emplace<table_item>();
  t.columns = {{"Name", "Name", column_type::chars, 12, "", {}}, {"Value", "Value", column_type::f64, 8, "", {}}};
  for (size_t r = 0; r < c.rows; ++r)
    t.rows.push_back({r == c.odd_row ? std::string(c.odd_text) : "unit " + std::to_string(r % 1000),
                      0.25 * static_cast<double>(r)});
  return it;
}

// The listing of a table as every cell measured and made one line: a part of
// printable ASCII cells is listed without measuring them, the others with.
TEST(ShownTables, ListedCellsAreMeasuredWhereTheyAreNotPrintableAscii) {
  const odd_cell_case cases[] = {
      {"printable ASCII only", 40, 40, ""},
      {"an empty cell", 40, 5, ""},
      {"a cell that leaves the column wider than the header", 40, 6, "a long name of a unit"},
      {"a tab and a line end", 40, 7, "a\tb\nc\r"},
      {"wide and combining characters", 40, 0, "\xE6\x97\xA5\xE6\x9C\xAC u\xCC\x88"},
      {"a control byte and broken UTF-8", 40, 39, "x\x01y\xFFz"},
      {"an odd cell late in a long table formatted in parts", 9000, 8990, "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\t"},
      {"an odd cell early in a long table formatted in parts", 9000, 3, "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const odd_cell_case& c : cases) {
    const item it = odd_cell_table(c);
    const shown_table shown = show_table(std::get<table_item>(it.content), 1);
    std::vector<size_t> widths;
    for (const std::string& h : shown.headers) widths.push_back(display_width(h));
    for (size_t r = 0; r < shown.cells.size(); ++r)
      for (size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], display_width(shown.cells[r][i]));
    std::string expected;
    for (size_t r = 0; r < shown.cells.size(); ++r) {
      std::string line;
      for (size_t i = 0; i < widths.size(); ++i) {
        std::string cell(shown.cells[r][i]);
        for (char& ch : cell)
          if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        const std::string fill(widths[i] - display_width(shown.cells[r][i]), ' ');
        line += "  " + (shown.numeric[i] ? fill + cell : cell + fill);
      }
      expected += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    std::string listing, by_line;
    shown_cache cache;
    listing_item(listing, it, by_line, cache);
    ASSERT_GE(listing.size(), expected.size()) << c.what;
    EXPECT_EQ(listing.substr(listing.size() - expected.size()), expected) << c.what;
  }
}

// The cells of a table in the HTML report as every cell escaped: a part whose
// cells are printable ASCII and hold no markup goes in as it stands.
TEST(ShownTables, CellsInTheReportAreEscapedWhereTheyAreNotPlainText) {
  const odd_cell_case cases[] = {
      {"plain text only", 40, 40, ""},
      {"an empty cell", 40, 5, ""},
      {"an ampersand", 40, 5, "a&b"},
      {"a less-than sign", 40, 5, "a<b"},
      {"a greater-than sign", 40, 5, "a>b"},
      {"a double quote", 40, 5, "a\"b"},
      {"an apostrophe", 40, 5, "a'b"},
      {"UTF-8 and broken UTF-8", 40, 0, "\xE6\x97\xA5 \xFF\xC3"},
      {"a control byte", 40, 39, "x\x01y"},
      {"markup late in a long table formatted in parts", 9000, 8990, "<b>"},
      {"markup early in a long table formatted in parts", 9000, 3, "&amp;"},
  };
  for (const odd_cell_case& c : cases) {
    const item it = odd_cell_table(c);
    const shown_table shown = show_table(std::get<table_item>(it.content), 1);
    std::string expected = "<tbody>\n";
    for (size_t r = 0; r < shown.cells.size(); ++r) {
      expected += "<tr>";
      for (size_t i = 0; i < shown.headers.size(); ++i) {
        expected += shown.numeric[i] ? "<td class=\"num\">" : "<td class=\"text\">";
        append_html_escaped(expected, shown.cells[r][i]);
        expected += "</td>";
      }
      expected += "</tr>\n";
    }
    expected += "</tbody>";
    std::string html, by_line;
    shown_cache cache;
    html_item(html, it, by_line, cache, {});
    const size_t from = html.find("<tbody>");
    ASSERT_NE(from, std::string::npos) << c.what;
    EXPECT_EQ(html.substr(from, expected.size()), expected) << c.what;
  }
}

}  // namespace
}  // namespace host::output
