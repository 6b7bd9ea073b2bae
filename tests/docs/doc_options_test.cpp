// Each statement's page documents every keyword the grammar accepts for it, and
// its option tables name no option that the grammar refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <vector>
#include <string>

#include "docs/doc_pages.h"
#include "frame/step/grammar.h"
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

// A keyword spelt with a trailing `$` in the grammar (`NOCENPRINT$`) is
// written on the pages without it: either spelling documents it.
bool documents(const std::set<std::string>& shown, const std::string& k) {
  return shown.count(k) > 0 || (k.size() > 1 && k.back() == '$' && shown.count(k.substr(0, k.size() - 1)) > 0);
}

bool accepts(const std::set<std::string>& accepted, const std::string& k) {
  return accepted.count(k) > 0 || accepted.count(k + "$") > 0;
}

// GitHub's anchor of a heading: lower case, blanks to '-', other punctuation dropped.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') out += static_cast<char>(std::tolower(u));
    else if (c == ' ') out += '-';
  }
  return out;
}

// The section of a page under the heading with this anchor, up to the next
// heading of its level or above.
std::string section(const std::string& text, const std::string& anchor) {
  std::string out;
  int level = 0;
  for (const std::string& line : doc_pages::split_lines(text)) {
    std::size_t hashes = line.find_first_not_of('#');
    bool heading = hashes != std::string::npos && hashes > 0 && line[hashes] == ' ';
    if (heading && level > 0 && static_cast<int>(hashes) <= level) break;
    if (level > 0) out += line + "\n";
    if (heading && level == 0 && anchor_of(line.substr(hashes + 1)) == anchor) level = static_cast<int>(hashes);
  }
  return out;
}

// Options that several statements share are written once, in a section of
// another page that the statement's page links to (`../graphs.md#axes`): the
// text of every such linked section.
std::string linked_sections(const fs::path& page, const std::string& text) {
  std::string out;
  for (std::size_t p = text.find("](");; p += 2) {
    p = text.find("](", p);
    if (p == std::string::npos) break;
    std::size_t end = text.find(')', p);
    std::size_t hash = text.find('#', p);
    if (end == std::string::npos || hash == std::string::npos || hash > end || hash == p + 2) continue;
    fs::path target = page.parent_path() / text.substr(p + 2, hash - p - 2);
    if (target.extension() != ".md" || !fs::exists(target)) continue;
    out += section(read_file(target), text.substr(hash + 1, end - hash - 1));
  }
  return out;
}

TEST(StatementPages, DocumentEveryKeywordTheGrammarAccepts) {
  for (uint16_t i = 0; i < kGrammarStatementCount; ++i) {
    const grammar_statement& s = kGrammarStatements[i];
    std::string page = page_of(s);
    ASSERT_TRUE(fs::exists(kSource / page)) << page << " is missing";
    std::string text = read_file(kSource / page);
    std::set<std::string> shown = backticked(text + linked_sections(kSource / page, text));
    std::set<std::string> accepted = keywords(s);
    for (const std::string& k : accepted)
      EXPECT_TRUE(documents(shown, k)) << page << " does not document `" << k << "`";
    for (const std::string& k : table_options(text))
      EXPECT_TRUE(accepts(accepted, k)) << page << " documents `" << k << "`, which " << s.names << " does not accept";
  }
}

TEST(StatementPages, LinkedSectionsEndAtTheNextHeadingOfTheirLevel) {
  const std::string page = "# Graphs\n## Axes and ticks\n`NTICK=`\n### Log axes\n`MLGRID`\n## Legend\n`NOLEGEND`\n";
  EXPECT_EQ(anchor_of("Axes and `NTICK=` ticks"), "axes-and-ntick-ticks");
  EXPECT_EQ(backticked(section(page, "axes-and-ticks")), (std::set<std::string>{"NTICK", "MLGRID"}));
  EXPECT_EQ(section(page, "nothing"), "");
}

// A link between the pages reaches a page that exists and, with an anchor, one
// of its headings (a shared section that moved would otherwise document nothing).
TEST(Pages, LinksReachTheirPagesAndHeadings) {
  std::vector<fs::path> pages{kSource / "README.md"};
  for (const auto& e : fs::recursive_directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md") pages.push_back(e.path());
  for (const fs::path& page : pages) {
    const std::string text = read_file(page);
    for (std::size_t p = text.find("]("); p != std::string::npos; p = text.find("](", p + 2)) {
      std::size_t end = text.find(')', p);
      if (end == std::string::npos) break;
      std::string target = text.substr(p + 2, end - p - 2);
      if (target.find("://") != std::string::npos || target.empty()) continue;
      std::size_t hash = target.find('#');
      std::string file = target.substr(0, hash), anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      fs::path to = file.empty() ? page : page.parent_path() / file;
      const std::string where = fs::relative(page, kSource).string() + " links to " + target;
      if (!fs::exists(to)) {
        ADD_FAILURE() << where << ": no such file";
        continue;
      }
      if (anchor.empty() || to.extension() != ".md") continue;
      bool found = false;
      for (const std::string& line : doc_pages::split_lines(read_file(to))) {
        std::size_t hashes = line.find_first_not_of('#');
        if (hashes != std::string::npos && hashes > 0 && line[hashes] == ' ' && anchor_of(line.substr(hashes + 1)) == anchor)
          found = true;
      }
      EXPECT_TRUE(found) << where << ": no such heading";
    }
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
