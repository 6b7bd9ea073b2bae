// The one reader of a group's curve points: the array whole, or the store in
// whole blocks, and a store that ends early fails the read.
#include "frame/curve_point_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "support/module_host.h"

namespace {

struct reader_case {
  testing_support::part_host host;
  std::unique_ptr<proc_context> ctx_owner{new proc_context()};
  proc_context& ctx = *ctx_owner;
  group_record& g = ctx.all_data;
  std::vector<curve_point> points;

  explicit reader_case(int32_t n) : points(static_cast<size_t>(n)) {
    ctx.analysis_pool = host_pool_create(8192, 8192, 4);
    for (int32_t i = 0; i < n; ++i) points[static_cast<size_t>(i)].abscissa = i;
    g.curve_point_count = n;
  }
  ~reader_case() { host_pool_free(ctx.analysis_pool); }
  // The first `stored` points go to a store, as a large group's are written.
  void to_store(int32_t stored) {
    host_ufile_attributes a{};
    a.kind = hostabi::kUfileTemporary;
    ASSERT_EQ(host_ufile_create(&g.estimate_store, &a), 0);
    ASSERT_EQ(host_ufile_write(g.estimate_store, points.data(), static_cast<int64_t>(sizeof(curve_point)) * stored), 0);
  }
  bool logged(const std::string& prefix) const {
    for (const auto& l : host.log_lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Reads every block; the block sizes and whether the points came in order.
std::vector<int32_t> read_blocks(reader_case& c, int32_t* status, bool* in_order) {
  curve_point_reader r;
  EXPECT_EQ(open_curve_points(&c.ctx, &c.g, &r), 0);
  std::vector<int32_t> sizes;
  int32_t next = 0;
  *in_order = true;
  while ((*status = next_curve_point_block(&r)) == 0 && r.count > 0) {
    sizes.push_back(r.count);
    for (int32_t k = 0; k < r.count; ++k) *in_order = *in_order && r.block[k].abscissa == next++;
  }
  return sizes;
}

TEST(CurvePointReader, ArrayIsOneBlockAndStoreComesInWholeBlocks) {
  struct {
    int32_t n;
    bool in_memory;
    std::vector<int32_t> blocks;
  } cases[] = {{2500, true, {2500}}, {2500, false, {1000, 1000, 500}}, {1000, false, {1000}}, {0, false, {}}};
  for (const auto& tc : cases) {
    reader_case c(tc.n);
    if (tc.in_memory) {
      c.g.points_in_memory = 1;
      c.g.curve_points = c.points.data();
    } else if (tc.n > 0) {
      c.to_store(tc.n);
    }
    int32_t status = -1;
    bool in_order = false;
    EXPECT_EQ(read_blocks(c, &status, &in_order), tc.blocks) << tc.n << " " << tc.in_memory;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(in_order);
    if (c.g.estimate_store != nullptr) host_ufile_close(c.g.estimate_store, 1);
  }
}

TEST(CurvePointReader, StoreEndingEarlyFailsTheRead) {
  reader_case c(1500);
  c.to_store(1400);  // the second block is short
  curve_point_reader r;
  ASSERT_EQ(open_curve_points(&c.ctx, &c.g, &r), 0);
  int32_t status = 0, got = 0;
  while (next_curve_point(&r, &status) != nullptr) ++got;
  EXPECT_EQ(got, 1000);
  EXPECT_EQ(status, 1020);
  EXPECT_TRUE(c.logged("510/22"));
  host_ufile_close(c.g.estimate_store, 1);
}

TEST(CurvePointReader, CountedPointsWithoutTheirStoreAreNotRead) {
  reader_case c(5);
  curve_point_reader r;
  EXPECT_EQ(open_curve_points(&c.ctx, &c.g, &r), kCurvePointStoreGone);
}

}  // namespace
