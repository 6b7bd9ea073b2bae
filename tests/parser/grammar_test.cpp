// The grammar tables themselves, and finding statements and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/step/grammar.h"
#include "frame/statement.h"
#include "support.h"

namespace {

// Splits a space-separated alias string such as "A B" into its words. A null pointer gives an
// empty vector, so the places that call front() on the result need a names string with at least
// one word in it.
std::vector<std::string> words(const char* names) {
  std::vector<std::string> out;
  std::istringstream in(names == nullptr ? "" : names);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Gathers faults instead of asserting, so one run reports everything wrong in the tables. The
// keywords set must be filled before option() is called, and where must be set for each statement
// because fault() puts it in front of its message.
struct checker {
  std::set<std::string> keywords;
  std::vector<std::string> faults;
  std::string where;

  void fault(const std::string& what) { faults.push_back(where + ": " + what); }

  // Works with list() as a mutual recursion: each nested list comes back here for its options, and
  // a branch ends where its counts are zero. The same highest id bounds all depths, since nested
  // options write into the slots of their statement.
  void option(const grammar_option& o, int highest, const std::string& path) {
    for (const std::string& w : words(o.names))
      if (keywords.count(w) == 0) fault(path + " " + w + " is not a keyword of the grammar");
    for (uint8_t i = 0; i < o.action_count; ++i) {
      const grammar_action& a = o.actions[i];
      // A flag action's first operand is a flag number from 0 to 63, so it is kept out of the slot
      // check below, where it would be compared with an unrelated limit.
      if (a.code == hostabi::ACT_SET_FLAG && (a.op[0] < 0 || a.op[0] >= 64))
        fault(path + " flag " + std::to_string(a.op[0]) + " is not below 64");
      bool slotted = a.code != hostabi::ACT_SET_FLAG;
      if (slotted && a.op[0] > highest) fault(path + " id " + std::to_string(a.op[0]) + " above the highest");
      // The second operand is held to the slot limit only for catalogue actions and for options of
      // the relations form; elsewhere it goes unchecked.
      if ((a.code == hostabi::ACT_CATALOGUE || o.form == VF_RELATIONS) && a.op[1] > highest)
        fault(path + " id " + std::to_string(a.op[1]) + " above the highest");
    }
    list(o.choices, o.choice_count, highest, path + " choice");
    list(o.sub, o.sub_count, highest, path + " sub-option");
    list(o.modifiers, o.modifier_count, highest, path + " modifier");
  }

  // Aliases must be unique within one list (a statement's lists count as one).
  void list(const grammar_option* options, uint16_t count, int highest, const std::string& path) {
    // The set is new for each call, so two options may both have a sub-option of the same name,
    // while a repeat within one list is a fault.
    std::set<std::string> seen;
    for (uint16_t i = 0; i < count; ++i) {
      for (const std::string& w : words(options[i].names))
        if (!seen.insert(w).second) fault(path + " alias " + w + " appears twice");
      option(options[i], highest, path + " " + words(options[i].names).front());
    }
  }
};

TEST(Grammar, DescriptorPassesItsSelfCheck) {
  const grammar_descriptor* d = grammar_template();
  // Asserted before the tables are walked, because the loops below rely on this layout.
  ASSERT_EQ(d->format, 1);
  ASSERT_EQ(d->token_classes, 19u);
  checker c;
  for (uint16_t i = 0; i < d->keyword_count; ++i) {
    // Strictly ascending order also rules out duplicates: two equal neighbours fail the less-than
    // test.
    if (i > 0) {
      EXPECT_LT(std::string(d->keywords[i - 1]), std::string(d->keywords[i])) << "keywords out of order";
    }
    c.keywords.insert(d->keywords[i]);
  }
  // An exact count, so adding or removing a keyword means changing this number too.
  EXPECT_EQ(d->keyword_count, 439);
  std::set<std::string> statement_names;
  const int proc_highest = d->statements[0].highest_id;
  for (uint16_t s = 0; s < d->statement_count; ++s) {
    const grammar_statement& st = d->statements[s];
    c.where = words(st.names).front();
    for (const std::string& w : words(st.names)) {
      if (!statement_names.insert(w).second) c.fault("statement keyword " + w + " appears twice");
      if (c.keywords.count(w) == 0) c.fault(w + " is not a keyword of the grammar");
    }
    // A statement with a negative highest id is measured against that of the first statement.
    int highest = st.highest_id >= 0 ? st.highest_id : proc_highest;
    if (st.body_slot > highest) c.fault("body slot above the highest");
    // One set spans all option lists of the statement, which catches an alias shared by two lists;
    // list() sees only one at a time. Items are checked apart, so an item may share a name with an
    // option.
    std::set<std::string> seen;
    for (const grammar_option_list& l : st.option_lists)
      for (uint16_t i = 0; i < l.count; ++i)
        for (const std::string& w : words(l.options[i].names))
          if (!seen.insert(w).second) c.fault("option " + w + " appears twice");
    for (const grammar_option_list& l : st.option_lists) c.list(l.options, l.count, highest, "option");
    c.list(st.items.options, st.items.count, highest, "item");
  }
  EXPECT_TRUE(c.faults.empty()) << ::testing::PrintToString(c.faults);
}

// Gathers aliases from every depth into one set, so a name counts wherever it is nested.
void collect_names(const grammar_option* options, uint16_t count, std::set<std::string>& out) {
  for (uint16_t i = 0; i < count; ++i) {
    for (const std::string& w : words(options[i].names)) out.insert(w);
    collect_names(options[i].choices, options[i].choice_count, out);
    collect_names(options[i].sub, options[i].sub_count, out);
    collect_names(options[i].modifiers, options[i].modifier_count, out);
  }
}

// Users type names without the trailing $: each such keyword has its bare
// spelling beside it, in the same option, so the two can never differ.
TEST(Grammar, EveryDollarKeywordAlsoTakesItsBareName) {
  const grammar_descriptor* d = grammar_template();
  std::vector<std::string> faults;
  int dollar_forms = 0;
  // The lambda gets itself as an argument because it cannot name itself in its own body. The
  // return type is spelled out since the recursive calls need it before it could be deduced.
  auto check = [&](const grammar_option* options, uint16_t count, const std::string& where, auto& self) -> void {
    for (uint16_t i = 0; i < count; ++i) {
      const std::vector<std::string> w = words(options[i].names);
      for (const std::string& k : w) {
        if (k.back() != '$') continue;
        ++dollar_forms;
        const std::string bare = k.substr(0, k.size() - 1);
        // Searches only this option's aliases: A$ needs A in the same names string, and an A in a
        // neighbouring option does not count.
        if (std::find(w.begin(), w.end(), bare) == w.end()) faults.push_back(where + ": " + k + " without " + bare);
      }
      self(options[i].choices, options[i].choice_count, where, self);
      self(options[i].sub, options[i].sub_count, where, self);
      self(options[i].modifiers, options[i].modifier_count, where, self);
    }
  };
  for (uint16_t s = 0; s < d->statement_count; ++s) {
    const grammar_statement& st = d->statements[s];
    const std::string where = words(st.names).front();
    for (const grammar_option_list& l : st.option_lists) check(l.options, l.count, where, check);
    check(st.items.options, st.items.count, where, check);
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  // Keeps the test from passing emptily if the walk finds few or no dollar names.
  EXPECT_GT(dollar_forms, 30);
  // DISTRIBUTION takes the short name of the exponential as INSET does.
  std::set<std::string> distribution;
  for (uint16_t s = 0; s < d->statement_count; ++s)
    if (words(d->statements[s].names).front() == "DISTRIBUTION")
      collect_names(d->statements[s].items.options, d->statements[s].items.count, distribution);
  EXPECT_EQ(distribution.count("EXP"), 1u);
}

TEST(Grammar, BuildCopiesTheTemplateIntoTheHostPool) {
  parser_test::parser_host host;
  grammar_descriptor* d = build_grammar_descriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d, grammar_template());
  // The copy is shallow: the descriptor is new but shares the template's statement table, so a
  // change made through that pointer would reach both.
  EXPECT_EQ(d->statements, grammar_template()->statements);
  EXPECT_EQ(d->parse_handle, nullptr);
}

TEST(Statements, FindStatementCountsPrefixesAndReturnsTheLast) {
  parser_test::parser_host host;
  host.parse(
      "DURVOMATICS data=life; FMODE keep=fm('a'); FMODES combine=fm('b'); MAKE 'one' out=a; PROBPLOT y;"
      " MAKE 'two' out=b; run;");
  statement_node* found = nullptr;
  // FMODE matches itself and FMODES, hence two, and the later node is the one handed back.
  EXPECT_EQ(find_statement("FMODE", &found), 2);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->keyword, "FMODES");
  EXPECT_EQ(find_statement("MAKE", &found), 2);
  ASSERT_NE(found->slots[1].list, nullptr);
  EXPECT_STREQ(static_cast<const char*>(found->slots[1].list), "two");
  EXPECT_EQ(find_statement("DURVOMATICS", &found), 1);
  // A null out pointer is accepted when only the count is wanted. The closing run adds no node to
  // the six.
  EXPECT_EQ(find_statement("", nullptr), 6);  // every node, the procedure statement included

  // Without a match the out pointer keeps its old value, so callers must go by the count and not
  // by the pointer.
  statement_node* untouched = found;
  EXPECT_EQ(find_statement("ANALYZE", &untouched), 0);
  EXPECT_EQ(untouched, found);
}

TEST(Statements, GetOptionValueReadsGivenSlotsAndDefaultsElsewhere) {
  parser_test::parser_host host;
  host.parse("DURVOMATICS data=life namelen=25; ANALYZE y / conf=0.9; MODEL y / conf=0.8; run;");
  statement_node* analyze = nullptr;
  statement_node* model = nullptr;
  statement_node* proc = nullptr;
  ASSERT_EQ(find_statement("ANALYZE", &analyze), 1);
  ASSERT_EQ(find_statement("MODEL", &model), 1);
  ASSERT_EQ(find_statement("DURVOMATICS", &proc), 1);
  // The same option has its own slot in each statement: conf is read from 16 for ANALYZE and from
  // 19 for MODEL.
  EXPECT_EQ(get_option_value(analyze, 16, -1), 0.9);
  EXPECT_EQ(get_option_value(analyze, 17, -1), -1);   // not given
  EXPECT_EQ(get_option_value(model, 19, -1), 0.8);
  EXPECT_EQ(get_option_value(model, 109, -7), -7);    // above MODEL's highest id 35
  EXPECT_EQ(get_option_value(analyze, 111, -7), -7);  // above ANALYZE's 110
  EXPECT_EQ(get_option_value(proc, 13, 20), 25);
  // A null node or a negative id gives the default, so the result of a failed find can be passed
  // if its pointer started as null.
  EXPECT_EQ(get_option_value(nullptr, 1, 3), 3);
  EXPECT_EQ(get_option_value(analyze, -1, 3), 3);
}

}  // namespace
