#include "design/name_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(NameLists, FindAndCompareSets) {
  const char abc[] = "A   B   C   ";
  const char cab[] = "C   A   B   ";
  const char ab[] = "A   B   ";
  const char ax[] = "A   X   ";
  EXPECT_EQ(fixed_names_find(abc, 3, "B   ", 4), 1);
  EXPECT_EQ(fixed_names_find(abc, 3, "B  x", 4), 3);
  EXPECT_EQ(fixed_names_find(abc, 3, "b   ", 4), 3);  // no case folding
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
  EXPECT_EQ(std::vector<int32_t>(pb, pb + 3), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(fixed_names_match_pairs(a, 3, nullptr, b, 3, nullptr, 2), 3);
}

TEST(NameLists, CountedNames) {
  // A block header as the host lays it out, then length-prefixed names.
  alignas(8) unsigned char block[64] = {};
  const int32_t last = 2;
  std::memcpy(block + 20, &last, 4);
  const char names[] = "\x01X\x03TWO\x02TW";
  std::memcpy(block + 24, names, sizeof names - 1);
  EXPECT_EQ(counted_names_find(block, 3, "TW", 2), 2);
  EXPECT_EQ(counted_names_find(block, 3, "TWO", 3), 1);
  EXPECT_EQ(counted_names_find(block, 3, "T", 1), 3);
}

TEST(NameLists, JoinAndAlign) {
  char field[8];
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
  left_align_name32(name, name);
  EXPECT_EQ(std::string(name, 32), "ab" + std::string(30, ' '));
  std::memset(name, ' ', 32);
  left_align_name32(name, out);
  EXPECT_EQ(std::string(out, 32), std::string(32, ' '));
}

}  // namespace
