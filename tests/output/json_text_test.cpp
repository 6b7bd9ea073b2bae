// The JSON text written straight from the record against nlohmann's dump of
// the tree the record gives: the two must agree byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/output/json_text.h"
#include "host/output/render.h"

namespace {

using namespace host::output;

// Covers what a JSON string writer has to treat on its own: quote, backslash, control characters,
// DEL, slash and a two-byte UTF-8 letter. The byte \xff and the lone lead byte \xc3 are not valid
// UTF-8; nlohmann's dump throws on such bytes unless told to replace them.
const std::vector<std::string> kTexts = {
    "",          "plain text",  "quote \" inside", "back\\slash", "tab\tand\nnewline", "\x01\x1f control",
    "~ and \x7f", "caf\xc3\xa9", "bad \xff byte",  "cut \xc3",    "/slash/",           " "};

// Zero of either sign, large and small magnitudes, the ends of the double range, and values JSON
// has no number for: nlohmann writes NaN and the infinities as null.
const std::vector<double> kDoubles = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.5,
                                      0.1,
                                      1.0 / 3.0,
                                      1e15,
                                      1e16,
                                      123456789012345678.0,
                                      1e20,
                                      1.25e-5,
                                      1e-4,
                                      -2.5e-300,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max(),
                                      host::missing_value(),
                                      std::nan(""),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};

const std::vector<int32_t> kInts = {0, -1, 7, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

// With rows there is one per entry of kDoubles, while integers and texts wrap around: row 12 pairs
// -2.5e-300 with kInts[12 % 5] = 7 and kTexts[0]. The flags continued and shown get opposite
// values, so calls with and without rows cover both states of both.
table_item sample_table(const std::string& text, bool with_rows) {
  table_item t;
  t.name = text;
  t.label = "Label " + text;
  t.template_name = "Durvo.Table";
  t.dyn = {{"title", text}, {"n", "3"}};
  column a{"A", text, column_type::f64, 8, "", {}};
  column b{"B", "B", column_type::i32, 8, "Col.Tpl", {{"k", text}}};
  column c{"C", "C", column_type::chars, 12, "", {}};
  t.columns = {a, b, c};
  if (with_rows)
    for (size_t i = 0; i < kDoubles.size(); ++i)
      t.rows.push_back({kDoubles[i], kInts[i % kInts.size()], kTexts[i % kTexts.size()]});
  t.continued = with_rows;
  t.shown = !with_rows;
  return t;
}

// Gives three items per text and seven special ones. They are moved in, not copied, since a group
// owns its items through unique_ptr and so cannot be copied.
std::vector<item> sample_items() {
  std::vector<item> items;
  for (const std::string& s : kTexts) {
    items.push_back({s, sample_table(s, true)});
    keyvalue_item k{s, "Title", s, "Tpl", {}};
    k.lines.push_back({s, cell(1.5), true, s, true});
    k.lines.push_back({"none", cell(0.0), false, "", false});
    k.lines.push_back({"int", cell(int32_t{-3}), true, "", false});
    k.lines.push_back({"text", cell(s), true, "", false});
    items.push_back({"", std::move(k)});
    items.push_back({s, note_item{s}});
  }
  items.push_back({"", sample_table("empty", false)});
  table_item twice = sample_table("twice", true);
  // The same name comes twice here. An object in the tree holds one entry per key, so the direct
  // writer has to settle a repeat the way the tree does.
  twice.dyn = {{"title", "first"}, {"n", "1"}, {"title", "second"}};
  twice.columns[0].dyn = {{"k", "a"}, {"k", "b"}};
  items.push_back({"BY x=1", std::move(twice)});
  items.push_back({"", keyvalue_item{"empty", "", "", "", {}}});
  // A group holding items and a group within it; a matrix and a graph, which
  // the writer leaves to the tree.
  group_item inner{"inner", "Inner", {}};
  inner.items.push_back(std::make_unique<item>(item{"", sample_table("in", true)}));
  group_item outer{"outer", "Outer \"quoted\"", {}};
  outer.items.push_back(std::make_unique<item>(item{"", note_item{"first"}}));
  outer.items.push_back(std::make_unique<item>(item{"", std::move(inner)}));
  items.push_back({"BY y=2", std::move(outer)});
  items.push_back({"", group_item{"none", "", {}}});
  items.push_back({"", matrix_item{"m", "M", "T", "", {"r"}, {"c"}, {{1.0}}, -1}});
  items.push_back({"", graph_item{"g", "G", "", "", {"src"}, {{"a", "b"}}, "svg", {"g.svg"}, {}}});
  return items;
}

TEST(JsonText, ItemsAsTheTreeDumpsThem) {
  const std::vector<item> items = sample_items();
  for (size_t i = 0; i < items.size(); ++i) {
    for (int depth : {0, 4}) {
      std::string direct;
      // The empty spill leaves the whole text in direct, where it can be compared in one piece.
      append_item_json(direct, items[i], depth, {});
      EXPECT_EQ(direct, json_at(item_json(items[i]), depth)) << "item " << i << " depth " << depth;
    }
  }
}

// The callback takes the text and clears it, as otherwise the next call would hand over the same
// rows again. What follows the last row stays in text, so the document is taken + text, in that
// order.
TEST(JsonText, RowsGoToTheSpillAsTheyAreWritten) {
  const item it{"", sample_table("spilled", true)};
  std::string taken, text;
  size_t calls = 0;
  const text_spill spill = [&](std::string& t) {
    ++calls;
    taken += t;
    t.clear();
  };
  append_item_json(text, it, 4, spill);
  // One call for each of the 19 rows, none for the head or the end of the table.
  EXPECT_EQ(calls, kDoubles.size());
  EXPECT_EQ(taken + text, json_at(item_json(it), 4));
}

TEST(JsonText, ValuesAndLogEntriesAsTheTreeDumpsThem) {
  for (const std::string& s : kTexts) {
    std::string direct;
    append_json_string(direct, s);
    // An indent of -1 gives the compact form, false leaves non-ASCII letters unescaped, and
    // replace puts U+FFFD for broken UTF-8 where the default would throw.
    EXPECT_EQ(direct, nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    for (host::severity level : {host::severity::note, host::severity::warning, host::severity::error,
                                 host::severity::text}) {
      const host::log_entry e{510, 9001, level, s, 3};
      std::string entry;
      append_log_entry_json(entry, e, 2);
      EXPECT_EQ(entry, json_at(log_entry_json(e), 2));
    }
  }
  std::string titles;
  append_json_strings(titles, kTexts, 3);
  EXPECT_EQ(titles, json_at(nlohmann::ordered_json(kTexts), 3));
  // An empty list has to close on the same line, with no line break or indent between the
  // brackets.
  std::string none;
  append_json_strings(none, {}, 3);
  EXPECT_EQ(none, "[]");
}

}  // namespace
