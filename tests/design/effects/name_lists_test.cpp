/*
 * Tests text helpers that work on blank-padded names of fixed width, on length-prefixed names and
 * on name records, then compares the log text written by two dump functions. Fixed-width names
 * carry no terminator, so fields are blanked before text is copied in and are read back by length.
 * Suffix and number-name results also depend on the VALIDVARNAME option, which is changed after
 * the default cases have run. The dump tests fill records by hand, call the dump and read the
 * session's log entries back in order.
 */
#include "design/name_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/module_host.h"

namespace {

TEST(NameLists, FindAndCompareSets) {
  const char abc[] = "A   B   C   ";
  const char cab[] = "C   A   B   ";
  const char ab[] = "A   B   ";
  const char ax[] = "A   X   ";
  EXPECT_EQ(fixed_names_find(abc, 3, "B   ", 4), 1);
  // A name that is absent gives the table's count, here 3, so a caller can tell it from the valid
  // indexes 0 to 2.
  EXPECT_EQ(fixed_names_find(abc, 3, "B  x", 4), 3);
  EXPECT_EQ(fixed_names_find(abc, 3, "b   ", 4), 3);  // no case folding
  // The result gives the relation of the two sets, whatever their order: 0 when equal, -1 when the
  // table has more, 1 when the names have more, and 999 when neither contains the other, as with
  // A, X against A, B, C.
  const struct {
    const char* names;
    int32_t count;
    const char* table;
    int32_t table_count;
    int32_t want;
  } sets[] = {
      {cab, 3, abc, 3, 0}, {ab, 2, abc, 3, -1}, {ax, 2, abc, 3, 999}, {"A   B   X   ", 3, ab, 2, 1}, {ab, 2, ax, 2, 999},
  };
  for (const auto& s : sets) {
    EXPECT_EQ(fixed_names_compare_sets(s.names, s.count, s.table, s.table_count, 4), s.want)
        << s.names << " vs " << s.table;
  }
}

TEST(NameLists, MatchPairsInOrder) {
  const char a[] = "AABBAA";  // width 2: AA BB AA
  const char b[] = "BBAACC";  // BB AA CC
  int32_t pa[4], pb[4];
  ASSERT_EQ(fixed_names_match_pairs(a, 3, pa, b, 3, pb, 2), 3);
  EXPECT_EQ(std::vector<int32_t>(pa, pa + 3), (std::vector<int32_t>{0, 1, 2}));
  // AA, BB, AA are found in b at 1, 0, 1, so a repeated name yields a pair each time; CC matches
  // nothing and adds no pair.
  EXPECT_EQ(std::vector<int32_t>(pb, pb + 3), (std::vector<int32_t>{1, 0, 1}));
  // With null outputs the pairs are just counted.
  EXPECT_EQ(fixed_names_match_pairs(a, 3, nullptr, b, 3, nullptr, 2), 3);
}

TEST(NameLists, CountedNames) {
  // A block header as the host lays it out, then length-prefixed names.
  alignas(8) unsigned char block[64] = {};
  const int32_t last = 2;
  std::memcpy(block + 20, &last, 4);
  const char names[] = "\x01X\x03TWO\x02TW";
  std::memcpy(block + 24, names, sizeof names - 1);
  // The stored length has to match too: TW is not taken for the start of TWO at index 1, and T is
  // found nowhere.
  EXPECT_EQ(counted_names_find(block, 3, "TW", 2), 2);
  EXPECT_EQ(counted_names_find(block, 3, "TWO", 3), 1);
  EXPECT_EQ(counted_names_find(block, 3, "T", 1), 3);
}

TEST(NameLists, JoinAndAlign) {
  char field[8];
  // Blanks inside the texts are dropped as well as those at the ends, and the result is the number
  // of characters kept before padding.
  EXPECT_EQ(join_nonblank_texts(field, " a b", "c d ", 8, 4, 4), 4);
  EXPECT_EQ(std::string(field, 8), "abcd    ");
  EXPECT_EQ(join_nonblank_texts(field, "abcde", "fghij", 8, 5, 5), 8);
  EXPECT_EQ(std::string(field, 8), "abcdefgh");

  char name[32], out[32];
  std::memset(name, ' ', 32);
  std::memcpy(name + 3, "Temp", 4);
  left_align_name32(name, out);
  EXPECT_EQ(std::string(out, 32), "Temp" + std::string(28, ' '));
  std::memcpy(name + 3, "ab\0zz", 5);  // a NUL ends the name
  // Source and result may be the same array; the zz after the NUL must not survive the shift.
  left_align_name32(name, name);
  EXPECT_EQ(std::string(name, 32), "ab" + std::string(30, ' '));
  std::memset(name, ' ', 32);
  left_align_name32(name, out);
  EXPECT_EQ(std::string(out, 32), std::string(32, ' '));
}

}  // namespace

namespace {

column_name_record named(const char* text) {
  column_name_record r{};
  std::memset(r.name, ' ', sizeof r.name);
  // No terminator is copied; the blanks set above mark the end, so text may be at most as long as
  // the field.
  std::memcpy(r.name, text, std::strlen(text));
  return r;
}
std::string name_of(const column_name_record& r) { return std::string(r.name, 32).substr(0, 32); }
std::string padded(const char* text) {
  std::string s(text);
  s.resize(32, ' ');
  return s;
}

TEST(NameLists, SuffixFitsTheLengthLimit) {
  testing_support::part_host host;
  const struct {
    const char* name;
    int32_t limit;
    const char* suffix;
    int32_t replace;
    const char* want;
  } cases[] = {
      {"ABCDEFGHIJ", 8, "_2", 0, "ABCDEF_2"},  // cut to the limit, the suffix ends there
      {"ABC", 8, "_2", 0, "ABC_2"},
      {"ABCDEF", 8, "_2", 0, "ABCDEF_2"},     // exactly fills the limit
      {"ABCDEFG", 8, "_2", 0, "ABCDEF_2"},    // would pass it: moved back
      {"ABCDEFGHIJ", 8, "_2", 1, "ABCDEF_2"},
      {"ABCD", 8, "XY", 1, "ABXY"},
      {"ABCDEFGHIJ", 8, nullptr, 0, "ABCDEFGH"},
      {"ABCDEFGHIJ", 0, "_9", 0, "ABCDEFGHIJ_9"},  // no limit given: 32 under V7
  };
  for (const auto& c : cases) {
    column_name_record r[] = {named(c.name)};
    // With replace set, the suffix overwrites the tail even when there is room, so ABCD becomes
    // ABXY and not ABCDXY.
    names_apply_suffix(r, 1, c.limit, c.suffix, c.suffix != nullptr ? 2 : 0, c.replace);
    EXPECT_EQ(name_of(r[0]), padded(c.want)) << c.name << " " << c.limit;
  }
  ASSERT_EQ(host.session().opts().set("VALIDVARNAME", "V6"), "");
  column_name_record r[] = {named("LONGNAME12"), named("AB")};
  // V6 caps the names at 8 although 40 is asked for: LONGNAME12 is cut to LONGNAME and then ends
  // in _1, while AB simply grows.
  names_apply_suffix(r, 2, 40, "_1", 2, 0);
  EXPECT_EQ(name_of(r[0]), padded("LONGNA_1"));
  EXPECT_EQ(name_of(r[1]), padded("AB_1"));
}

TEST(NameLists, NumberLikeNamesBecomeValid) {
  testing_support::part_host host;
  // A minus becomes N, a plus P and the point D, the sign of an exponent included: +2E-3 turns
  // into P2EN3 once its leading blanks are gone. Text that is not a number as a whole, such as
  // 1.5x or 1.5 2, stays as it is.
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"-1.5", "N1D5"}, {"  +2E-3", "P2EN3"}, {"12", "12"}, {"1.5x", "1.5x"},
      {"E5", "E5"},     {"1.5 2", "1.5 2"},   {"", ""},
  };
  for (const auto& c : cases) {
    char field[12];
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, c.name, std::strlen(c.name));
    EXPECT_EQ(make_valid_number_name(nullptr, field, sizeof field, 0), 0);
    std::string want(c.want);
    want.resize(sizeof field, ' ');
    EXPECT_EQ(std::string(field, sizeof field), want) << c.name;
  }
  // A NUL ends the name; the rest of the field is blanked.
  char field[8] = {'-', '3', 0, 'z', 'z', 'z', 'z', 'z'};
  make_valid_number_name(nullptr, field, 8, 0);
  EXPECT_EQ(std::string(field, 8), "N3      ");
  ASSERT_EQ(host.session().opts().set("VALIDVARNAME", "ANY"), "");
  char any[4] = {'-', '1', ' ', ' '};
  // Under ANY a name may hold a sign, so the field is left alone.
  make_valid_number_name(nullptr, any, 4, 0);
  EXPECT_EQ(std::string(any, 4), "-1  ");
}

template <size_t N>
void fill(char (&field)[N], const char* text) {
  std::memset(field, ' ', N);
  std::memcpy(field, text, std::strlen(text));
}

// The log's lines from the given entry on.
std::vector<std::string> log_texts(testing_support::test_host& host, size_t from = 0) {
  std::vector<std::string> out;
  const auto& entries = host.session().log_entries();
  for (size_t i = from; i < entries.size(); ++i) out.push_back(entries[i].text);
  return out;
}

const std::string kRule(51, '-');

// A CLASS variable with two levels, its fields filled edge to edge so that a
// dump reading past a field would show it.
struct name_fixture {
  variable_name_record variable{};
  name_level_node levels[2]{};
  name_fixture() {
    std::memset(&variable, 'Z', sizeof variable);
    fill(variable.name, "TEMP");
    variable.reflev[0] = 0;
    fill(variable.label, "Oven temperature");
    variable.nfl = 4;
    variable.nflen = 0;
    variable.cprefix = -1;
    variable.lprefix = 3;
    variable.sepnv = ": |not this";
    // Just the first 2 characters of sepnv count, so the log must show the colon and blank and
    // nothing of the rest.
    variable.sepnv_length = 2;
    variable.order = 'F';
    variable.varnum = 2;
    variable.nclasses = 2;
    variable.classnum = 1;
    variable.index = 0;
    variable.numeric = 1;
    variable.reflevfound = 0;
    variable.firstinfun = 1;
    variable.orthcoding = 0;
    variable.levels = &levels[0];
    const char* texts[2] = {"150", "200"};
    for (int i = 0; i < 2; ++i) {
      std::memset(&levels[i], 'Z', sizeof levels[i]);
      fill(levels[i].class_text, texts[i]);
      fill(levels[i].label, texts[i]);
      levels[i].variable = &variable;
      levels[i].freq = i == 0 ? 3 : 0.5;
      levels[i].addflag = 0;
      levels[i].next = i == 0 ? &levels[1] : nullptr;
    }
  }
};

TEST(NameRecordDumps, VariableRecordsFieldByField) {
  testing_support::part_host host;
  name_fixture f;
  fill(f.variable.reflev, "200");
  // Both copies keep pointing at f.levels, so f has to outlive the dump.
  variable_name_record records[2] = {f.variable, f.variable};
  records[1].reflev[0] = 0;  // no reference level
  records[1].levels = nullptr;
  // The length stays 2 here, so the dump has to test the pointer itself before it reads the
  // separator.
  records[1].sepnv = nullptr;
  EXPECT_EQ(dump_variable_name_records(records, 2), 0);
  const std::vector<std::string> fields = {
      "nfl      = 4.",        "nflen    = 0.",    "cprefix  = -1.",   "lprefix  = 3.",
      "sepnv    = : .",       "order    = F.",    "varnum   = 2.",    "nclasses = 2.",
      "classnum = 1.",        "index    = 0.",    "numeric  = 1.",    "reflevfound= 0.",
      "firstinfun= 1.",       "orthcoding= 0.",
  };
  std::vector<std::string> want = {kRule, "name     = " + padded("TEMP") + ".", "reflev   = " + padded("200") + ".",
                                   "label    = Oven temperature."};
  want.insert(want.end(), fields.begin(), fields.end());
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> level = {kRule, "  class    = " + padded(i == 0 ? "150" : "200") + ".",
                                            std::string("  label    = ") + (i == 0 ? "150." : "200."),
                                            i == 0 ? "  freq     = 3." : "  freq     = 0.5.", "   addflag = 0."};
    want.insert(want.end(), level.begin(), level.end());
    want.push_back("");  // the next pointer: checked below
  }
  want.push_back(kRule);
  // The second record: an empty reference level and no separator print as empty.
  want.insert(want.end(), {kRule, "name     = " + padded("TEMP") + ".", "reflev   = .", "label    = Oven temperature."});
  want.insert(want.end(), fields.begin(), fields.end());
  // The 14 field lines end the list at this point and sepnv is the fifth of them, which is 10 from
  // the end; once the closing rule is pushed, the same offset would hit order.
  want[want.size() - 10] = "sepnv    = .";
  want.push_back(kRule);
  std::vector<std::string> got = log_texts(host);
  ASSERT_EQ(got.size(), want.size());
  // The first record opens with 18 lines and a level takes 6, its next line last, which gives 18 +
  // 5 = 23 and 23 + 6 = 29. Addresses vary between runs, so just the text before them is compared.
  const size_t next_lines[2] = {23, 29};
  for (size_t at : next_lines) {
    EXPECT_EQ(got[at].rfind("  next     = ", 0), 0u) << got[at];
    got[at] = "";
  }
  EXPECT_EQ(got, want);
}

TEST(NameRecordDumps, ColumnRecordsClassAndQuantitativeParts) {
  testing_support::part_host host;
  name_fixture f;
  variable_name_record load{};
  fill(load.name, "LOAD");
  name_level_node heavy{};
  fill(heavy.class_text, "HEAVY");
  // A pair holds the level first and then its variable; the dump lists the variables of both pairs
  // before their levels.
  name_class_member members[2] = {{&f.levels[1], &f.variable}, {&heavy, &load}};
  char quant[2][32];
  fill(quant[0], "X");
  fill(quant[1], "Y");
  column_name_record records[2] = {named("TEMP200LOADHEAVY"), named("X_Y")};
  records[0].class_members = members;
  records[0].class_count = 2;
  records[0].function_number = 0;
  records[0].effect_number = 3;
  records[0].separator = " * ";
  records[0].separator_length = 3;
  records[1].quant_names = quant;
  records[1].quant_count = 2;
  records[1].function_number = 1;
  records[1].effect_number = 12;
  EXPECT_EQ(dump_column_name_records(records, 2), 0);
  EXPECT_EQ(log_texts(host),
            (std::vector<std::string>{
                kRule, "Name (func num,effect num,nways) -> vars -> levels", kRule,
                "CLASS: " + padded("TEMP200LOADHEAVY") + " (0    ,3    ,2    ) -> " + padded("TEMP") + " " +
                    padded("LOAD") + " -> " + padded("200") + " " + padded("HEAVY"),
                "sepint   =  * .", "QUANT: " + padded("X_Y") + " (1    ,12   ,2    ) -> " + padded("X") + " " + padded("Y"),
                "sepint   = .", kRule}));
  // One record: no heading and no closing rule.
  const size_t before = host.session().log_entries().size();
  EXPECT_EQ(dump_column_name_records(records + 1, 1), 0);
  EXPECT_EQ(log_texts(host, before).size(), 2u);
}

}  // namespace
