/*
 * Exercises helpers for names kept in blank-padded fields or behind a length byte: searching and
 * comparing lists, joining and aligning texts, adding suffixes, and turning number-like texts into
 * names. A failed search returns the number of names, one past the last index. The fixed-width
 * fields carry no terminator, so expected values are padded to full width before comparison. The
 * suffix and number tests also depend on the VALIDVARNAME option, so they create a host first and
 * change the option only after the default cases have run.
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
  // All four bytes are compared, so a stray character in the padding prevents a match.
  EXPECT_EQ(fixed_names_find(abc, 3, "B  x", 4), 3);
  EXPECT_EQ(fixed_names_find(abc, 3, "b   ", 4), 3);  // no case folding
  // The result is 0 for the same names in any order, -1 when the table has names beyond those
  // given, 1 when the given names include the whole table and more, and 999 when each side has a
  // name the other lacks. For example, A B against A X gives 999.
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
  // The pairs follow the order of the first list, and a repeated name matches again: (0,1), (1,0),
  // (2,1). CC has no partner and adds nothing.
  ASSERT_EQ(fixed_names_match_pairs(a, 3, pa, b, 3, pb, 2), 3);
  EXPECT_EQ(std::vector<int32_t>(pa, pa + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(pb, pb + 3), (std::vector<int32_t>{1, 0, 1}));
  // Without output arrays the call only counts the pairs.
  EXPECT_EQ(fixed_names_match_pairs(a, 3, nullptr, b, 3, nullptr, 2), 3);
}

TEST(NameLists, CountedNames) {
  // A block header as the host lays it out, then length-prefixed names.
  alignas(8) unsigned char block[64] = {};
  const int32_t last = 2;
  // The value at offset 20 is 2, one less than the number of names, and the names themselves start
  // at offset 24.
  std::memcpy(block + 20, &last, 4);
  // Each hex escape is a length byte. It ends where it should because the letter after it is not a
  // hex digit.
  const char names[] = "\x01X\x03TWO\x02TW";
  std::memcpy(block + 24, names, sizeof names - 1);
  // The length must match too: TW is found at 2 and not at 1, where TWO merely begins with it.
  EXPECT_EQ(counted_names_find(block, 3, "TW", 2), 2);
  EXPECT_EQ(counted_names_find(block, 3, "TWO", 3), 1);
  EXPECT_EQ(counted_names_find(block, 3, "T", 1), 3);
}

TEST(NameLists, JoinAndAlign) {
  char field[8];
  // Blanks inside both texts are dropped before joining, the rest of the field is blanked, and the
  // result is the used length, 4.
  EXPECT_EQ(join_nonblank_texts(field, " a b", "c d ", 8, 4, 4), 4);
  EXPECT_EQ(std::string(field, 8), "abcd    ");
  // Ten characters do not fit in eight, so the text is cut and the returned length is that of the
  // field.
  EXPECT_EQ(join_nonblank_texts(field, "abcde", "fghij", 8, 5, 5), 8);
  EXPECT_EQ(std::string(field, 8), "abcdefgh");

  char name[32], out[32];
  std::memset(name, ' ', 32);
  std::memcpy(name + 3, "Temp", 4);
  left_align_name32(name, out);
  EXPECT_EQ(std::string(out, 32), "Temp" + std::string(28, ' '));
  std::memcpy(name + 3, "ab\0zz", 5);  // a NUL ends the name
  // Input and output are the same buffer here, so aligning in place must work.
  left_align_name32(name, name);
  EXPECT_EQ(std::string(name, 32), "ab" + std::string(30, ' '));
  std::memset(name, ' ', 32);
  left_align_name32(name, out);
  EXPECT_EQ(std::string(out, 32), std::string(32, ' '));
}

}  // namespace

namespace {

// The name is padded with blanks and has no NUL; text must not exceed the 32 bytes that name_of
// reads back.
column_name_record named(const char* text) {
  column_name_record r{};
  std::memset(r.name, ' ', sizeof r.name);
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
  // With replace 0 the suffix follows the name, moving back only when it would pass the limit:
  // ABCDEFG and _2 need 9 places, so the suffix starts at position 6 and G is lost. With replace 1
  // it overwrites the last characters, so ABCD becomes ABXY.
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
    names_apply_suffix(r, 1, c.limit, c.suffix, c.suffix != nullptr ? 2 : 0, c.replace);
    EXPECT_EQ(name_of(r[0]), padded(c.want)) << c.name << " " << c.limit;
  }
  ASSERT_EQ(host.session().opts().set("VALIDVARNAME", "V6"), "");
  column_name_record r[] = {named("LONGNAME12"), named("AB")};
  // The limit of 40 gives way to the 8 characters allowed under V6, so LONGNAME12 keeps six of its
  // own, while AB has room for the suffix.
  names_apply_suffix(r, 2, 40, "_1", 2, 0);
  EXPECT_EQ(name_of(r[0]), padded("LONGNA_1"));
  EXPECT_EQ(name_of(r[1]), padded("AB_1"));
}

TEST(NameLists, NumberLikeNamesBecomeValid) {
  testing_support::part_host host;
  // In a text that reads as a number, minus becomes N, plus becomes P and the point becomes D, and
  // leading blanks go: -1.5 gives N1D5. A plain 12 has nothing to replace, and texts that are not
  // one whole number, such as 1.5x or 1.5 2, stay as they are.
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
  // Under ANY the text -1 is kept unchanged.
  ASSERT_EQ(host.session().opts().set("VALIDVARNAME", "ANY"), "");
  char any[4] = {'-', '1', ' ', ' '};
  make_valid_number_name(nullptr, any, 4, 0);
  EXPECT_EQ(std::string(any, 4), "-1  ");
}

}  // namespace
