// A table's rows kept flat must read back as the rows that were added: every
// cell's kind and value (NaN payloads to the bit), rows of any length, texts
// of any size, whether a row came whole or was made in place a cell at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/core/bulk_memory.h"
#include "host/core/interface.h"
#include "host/core/table_record.h"

namespace {

using host::cell;
using host::cell_ref;
using host::row;
using host::table_rows;

// Two cells are the same to the bit: NaNs with other payloads differ.
bool same_cell(const cell& a, const cell& b) {
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return std::memcmp(x, &y, sizeof y) == 0;
  }
  return a == b;
}

std::vector<row> cases() {
  double payload;
  const uint64_t bits = 0x7FF8'0000'0000'1234;
  std::memcpy(&payload, &bits, sizeof payload);
  return {
      {1.5, int32_t{-7}, std::string("u0")},
      {},                                             // a row with no cells
      {std::string()},                                // one empty text
      {host::missing_value(), payload, -0.0, std::numeric_limits<double>::infinity()},
      {std::string(5000, 'x'), std::string("Grüße 漢字"), int32_t{0}},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1e-310},
      {std::string("a"), std::string("bb"), std::string("ccc"), std::string("dddd"), 2.0, std::string("e")},
  };
}

void expect_rows(const table_rows& t, const std::vector<row>& want, const char* how) {
  ASSERT_EQ(t.size(), want.size()) << how;
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(t[r].size(), want[r].size()) << how << " row " << r;
    for (size_t c = 0; c < want[r].size(); ++c) {
      EXPECT_TRUE(same_cell(t[r][c], want[r][c])) << how << " row " << r << " cell " << c;
      EXPECT_TRUE(same_cell(t[r].ref(c).value(), want[r][c])) << how << " row " << r << " cell " << c;
    }
    EXPECT_EQ(row(t[r]).size(), want[r].size()) << how << " row " << r;
  }
  size_t n = 0;
  for (const table_rows::row_ref r : t) {
    size_t c = 0;
    for (const cell& v : r) EXPECT_TRUE(same_cell(v, want[n][c++])) << how << " iterated row " << n;
    EXPECT_EQ(c, want[n].size()) << how;
    ++n;
  }
  EXPECT_EQ(n, want.size()) << how;
}

TEST(TableRows, ReadBackAsAddedWholeOrCellByCell) {
  const std::vector<row> want = cases();
  table_rows whole;
  for (const row& r : want) whole.push_back(r);
  expect_rows(whole, want, "whole rows");

  table_rows in_place;
  for (const row& r : want) {
    for (const cell& c : r) {
      if (const int32_t* i = std::get_if<int32_t>(&c)) in_place.add(*i);
      else if (const double* d = std::get_if<double>(&c)) in_place.add(*d);
      else in_place.add(std::string_view(std::get<std::string>(c)));
    }
    in_place.end_row();
  }
  expect_rows(in_place, want, "made in place");

  const table_rows copied = in_place;  // texts go with the copy
  expect_rows(copied, want, "copied");
  EXPECT_TRUE(copied.back() == want.back());
  EXPECT_FALSE(copied.front() == want.back());
}

// Rows of one width (kept without ends) past every size of block, then rows
// of other widths, which give every row its end.
TEST(TableRows, LongTablesOfOneWidthThenOthers) {
  std::vector<row> want;
  table_rows t;
  for (int32_t r = 0; r < 70000; ++r) {
    want.push_back({static_cast<double>(r) / 3, r, std::string(static_cast<size_t>(r % 20), 'a' + r % 26)});
    t.add(static_cast<double>(r) / 3);
    t.add(r);
    t.add(std::string_view(std::get<std::string>(want.back()[2])));
    t.end_row();
  }
  expect_rows(t, want, "one width");
  for (const row& r : cases()) {
    want.push_back(r);
    t.push_back(r);
  }
  want.push_back({1.0, 2.0, std::string("three")});
  t.push_back(want.back());
  expect_rows(t, want, "then other widths");
}

// A long table's large blocks are bulk memory, which the data service
// reuses, and every one goes back to it with the table (also a copy's).
struct counted_bulk {
  static inline size_t taken = 0, given_back = 0, bytes_out = 0;
  static std::byte* allocate(size_t bytes) {
    ++taken;
    bytes_out += bytes;
    return static_cast<std::byte*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16));
  }
  static void release(std::byte* block, size_t bytes) {
    ++given_back;
    bytes_out -= bytes;
    std::free(block);
  }
};

TEST(TableRows, LongTablesLiveInBulkMemoryAndGiveItBack) {
  const host::bulk_memory before = host::set_pool_bulk_memory({&counted_bulk::allocate, &counted_bulk::release});
  {
    std::vector<row> want;
    table_rows t;
    for (int32_t r = 0; r < 200000; ++r) {
      want.push_back({r, static_cast<double>(r) / 7});
      t.add(r);
      t.add(static_cast<double>(r) / 7);
      t.end_row();
    }
    EXPECT_GT(counted_bulk::taken, 0u);
    // Most of the cells are there: the blocks below the bulk size are few and small.
    EXPECT_GE(counted_bulk::bytes_out, 400000 * 8u);
    expect_rows(t, want, "in bulk memory");
    const table_rows copied = t;
    expect_rows(copied, want, "copied into bulk memory");
  }
  EXPECT_EQ(counted_bulk::given_back, counted_bulk::taken);
  EXPECT_EQ(counted_bulk::bytes_out, 0u);
  host::set_pool_bulk_memory(before);
}

TEST(TableRows, SetChangesOneCellOnly) {
  std::vector<row> want = cases();
  table_rows t;
  for (const row& r : want) t.push_back(r);
  t.set(0, 2, std::string("a much longer text than the one before"));
  t.set(3, 0, int32_t{4});
  t.set(6, 4, std::string("f"));
  want[0][2] = std::string("a much longer text than the one before");
  want[3][0] = int32_t{4};
  want[6][4] = std::string("f");
  expect_rows(t, want, "after set");
  t = {{1.0}, {std::string("z")}};
  expect_rows(t, {{1.0}, {std::string("z")}}, "assigned anew");
}

// A cell read in place and one read from a cell agree, as every reader takes both.
TEST(TableRows, CellRefOfACellIsTheCell) {
  for (const row& r : cases())
    for (const cell& c : r) {
      const cell_ref ref(c);
      EXPECT_TRUE(same_cell(ref.value(), c));
      EXPECT_EQ(host::cell_is_missing(ref),
                std::holds_alternative<double>(c) &&
                    (host::is_missing(std::get<double>(c)) || !std::isfinite(std::get<double>(c))));
    }
}

}  // namespace
