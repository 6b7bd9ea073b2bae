/*
 * Checks how the levels of several CLASS members are merged into one sorted list, with a map from
 * each member's own level positions to positions in that list. The fixture owns the level texts
 * and hands the union pointers to them, so it must outlive the call. Names and maps are read while
 * the pool passed to the call is still held.
 */
#include "design/level_union.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/host/core.h"
#include "support/module_host.h"

namespace {

// A CLASS member whose level texts are padded to its formatted width.
struct member_fixture {
  // var points into pointers, and pointers into texts, so a copied fixture would still refer to
  // the original's storage.
  lev_class_var var{};
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  member_fixture(int32_t width, std::vector<std::string> levels) : texts(std::move(levels)) {
    for (auto& t : texts) {
      t.resize(width, ' ');
      // The address is taken after the resize, which may move the text to a new buffer.
      pointers.push_back(t.data());
    }
    var.formatted_width = width;
    var.level_count = static_cast<int32_t>(texts.size());
    var.level_texts = pointers.data();
  }
};

TEST(LevelUnion, MembersShareTheSortedUnionOfTheirLevels) {
  testing_support::part_host host;
  host_pool* pool = host_pool_create(0, 1024, 0);
  ASSERT_NE(pool, nullptr);
  // Own level orders differ; a narrower member's texts are padded to the
  // widest width before they are compared, so "b" and "b   " are one level.
  member_fixture first(2, {"b", "a", "cc"});
  member_fixture second(4, {"dddd", "b", "A"});
  const lev_class_var* members[] = {&first.var, &second.var};
  lev_level_union u;
  ASSERT_EQ(lev_union_member_levels(members, 2, pool, &u), 0);
  ASSERT_EQ(u.level_count, 5);
  std::vector<std::string> names;
  for (int32_t i = 0; i < u.level_count; ++i) names.emplace_back(u.level_names[i], u.level_name_lengths[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "cc", "dddd"}));
  EXPECT_EQ(u.widest_level_name, 4);
  // Entry i of a map is the union position of the member's level i: first's b, a, cc land at 2, 1,
  // 3.
  EXPECT_EQ(std::vector<int32_t>(u.member_maps[0], u.member_maps[0] + 3), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(std::vector<int32_t>(u.member_maps[1], u.member_maps[1] + 3), (std::vector<int32_t>{4, 2, 0}));
  host_pool_free(pool);
}

TEST(LevelUnion, MembersWithoutLevels) {
  testing_support::part_host host;
  host_pool* pool = host_pool_create(0, 1024, 0);
  member_fixture empty(3, {});
  member_fixture one(1, {"x"});
  const lev_class_var* members[] = {&empty.var, &one.var};
  lev_level_union u;
  // u is not cleared before this call, so the zero count has to come from the call itself.
  ASSERT_EQ(lev_union_member_levels(members, 1, pool, &u), 0);
  EXPECT_EQ(u.level_count, 0);
  ASSERT_EQ(lev_union_member_levels(members, 2, pool, &u), 0);
  ASSERT_EQ(u.level_count, 1);
  EXPECT_EQ(u.member_maps[1][0], 0);
  host_pool_free(pool);
}

TEST(LevelUnion, WalkWithoutItsStackBlockFailsTheUnion) {
  testing_support::part_host host;
  host_pool* pool = host_pool_create(0, 1024, 0);
  member_fixture first(1, {"b", "a"});
  const lev_class_var* members[] = {&first.var};
  // The in-order walk takes its block from the host's own pool.
  host_pool refusing{[](host_pool*, uint64_t, uint32_t) -> void* { return nullptr; },
                     [](host_pool*, void*, int32_t, int32_t) {}};
  host_pool* own = host.iface()->pool;
  host.iface()->pool = &refusing;
  lev_level_union u;
  const int32_t status = lev_union_member_levels(members, 1, pool, &u);
  // The host's pool goes back before the checks, so host is torn down with the pool it started
  // with.
  host.iface()->pool = own;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(u.level_count, 0);
  EXPECT_EQ(u.level_names, nullptr);
  host_pool_free(pool);
}

}  // namespace
