// Each statement's page documents every keyword the grammar accepts for it, and
// its option tables name no option that the grammar refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "docs/doc_pages.h"
#include "frame/grammar.h"
#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

const fs::path kSource = DURVO_SOURCE_DIR;

void add_names(const char* names, std::set<std::string>& out) {
  std::string all = names == nullptr ? "" : names;
  std::size_t i = 0;
  while (i < all.size()) {
    std::size_t j = all.find(' ', i);
    if (j == std::string::npos) j = all.size();
    if (j > i) out.insert(all.substr(i, j - i));
    i = j + 1;
  }
}

void add_options(const grammar_option* options, uint16_t count, std::set<std::string>& out) {
  for (uint16_t i = 0; i < count; ++i) {
    const grammar_option& o = options[i];
    add_names(o.names, out);
    add_options(o.choices, o.choice_count, out);
    add_options(o.sub, o.sub_count, out);
    add_options(o.modifiers, o.modifier_count, out);
  }
}

// Every keyword of a statement: its names, options, choice values, sub-options and items.
std::set<std::string> keywords(const grammar_statement& s) {
  std::set<std::string> out;
  add_names(s.names, out);
  for (const grammar_option_list& l : s.option_lists) add_options(l.options, l.count, out);
  add_options(s.items.options, s.items.count, out);
  return out;
}

std::string page_of(const grammar_statement& s) {
  std::string first(s.names, std::string(s.names).find(' ') == std::string::npos ? std::string(s.names).size()
                                                                                   : std::string(s.names).find(' '));
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "docs/statements/" + first + ".md";
}

bool keyword_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; }

// The keywords written in backticks on a page: `NAME`, `NAME=...`, `NAME(...)`.
std::set<std::string> backticked(const std::string& text) {
  std::set<std::string> out;
  for (std::size_t p = text.find('`'); p != std::string::npos;) {
    std::size_t q = text.find('`', p + 1);
    if (q == std::string::npos) break;
    std::string inner = text.substr(p + 1, q - p - 1);
    std::size_t n = 0;
    while (n < inner.size() && keyword_char(inner[n])) ++n;
    if (n > 0 && (n == inner.size() || inner[n] == '=' || inner[n] == '(' || inner[n] == ' '))
      out.insert(inner.substr(0, n));
    p = text.find('`', q + 1);
  }
  return out;
}

// The keywords that head the rows of the page's option tables (first cell).
std::set<std::string> table_options(const std::string& text) {
  std::string cells;
  for (const std::string& line : doc_pages::split_lines(text)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t end = line.find('|', 1);
    cells += line.substr(1, end == std::string::npos ? std::string::npos : end - 1) + "\n";
  }
  return backticked(cells);
}

TEST(StatementPages, DocumentEveryKeywordTheGrammarAccepts) {
  for (uint16_t i = 0; i < kGrammarStatementCount; ++i) {
    const grammar_statement& s = kGrammarStatements[i];
    std::string page = page_of(s);
    ASSERT_TRUE(fs::exists(kSource / page)) << page << " is missing";
    std::string text = read_file(kSource / page);
    std::set<std::string> shown = backticked(text);
    std::set<std::string> accepted = keywords(s);
    for (const std::string& k : accepted) EXPECT_TRUE(shown.count(k)) << page << " does not document `" << k << "`";
    for (const std::string& k : table_options(text))
      EXPECT_TRUE(accepted.count(k)) << page << " documents `" << k << "`, which " << s.names << " does not accept";
  }
}

// The check above reads backticked keywords; a page that lost its tables would pass
// it only if the grammar were empty.
TEST(StatementPages, KeywordReaderFindsOptionForms) {
  std::string text = "| `CONFIDENCE=` `CONF=` | number |\n| `FITTYPE=WEIBAYES(CONFIDENCE=)` | x |\n"
                     "see `NOCONF` and `hours*status(0)`\n";
  EXPECT_EQ(table_options(text), (std::set<std::string>{"CONFIDENCE", "CONF", "FITTYPE"}));
  EXPECT_EQ(backticked(text), (std::set<std::string>{"CONFIDENCE", "CONF", "FITTYPE", "NOCONF"}));
}

}  // namespace
