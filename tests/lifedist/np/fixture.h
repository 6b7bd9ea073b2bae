// A group of rows handed straight to the estimation pass: in memory, or in a
// row store of small blocks as the observation reader leaves a spilled group.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "host/core/session.h"
#include "frame/curve_point.h"
#include "lifedist/nonparametric.h"
#include "support/module_host.h"

namespace np_test {

// A pool that refuses every request above a size: the allocation failures of
// the pass, on request.
struct refusing_pool {
  host_pool base;
  host_pool* inner;
  uint64_t limit;
  int32_t refusals_left;  // negative: every one
  uint64_t exact;         // nonzero: only requests of this size
  static void* allocate(host_pool* p, uint64_t bytes, uint32_t flags) {
    auto* self = reinterpret_cast<refusing_pool*>(p);
    const bool refused = self->exact != 0 ? bytes == self->exact : bytes > self->limit;
    if (refused && self->refusals_left != 0) {
      if (self->refusals_left > 0) --self->refusals_left;
      return nullptr;
    }
    return self->inner->allocate(self->inner, bytes, flags);
  }
  static void release(host_pool* p, void* block, int32_t zero, int32_t four) {
    auto* self = reinterpret_cast<refusing_pool*>(p);
    self->inner->release(self->inner, block, zero, four);
  }
};

struct group_case {
  testing_support::part_host host;
  std::unique_ptr<proc_context> ctx_owner{new proc_context()};
  proc_context& ctx = *ctx_owner;
  group_record& g = ctx.all_data;
  refusing_pool refusing{};
  double missing = host_missing_value();

  group_case() {
    ctx.statement_pool = host_pool_create(8192, 8192, 4);
    ctx.alpha = 0.05;
    ctx.criteria.simultaneous_bounds[0] = ctx.criteria.simultaneous_bounds[1] = missing;
    ctx.criteria.tolprob = missing;
    ctx.criteria.maxitem = 10000;
    ctx.criteria.maxitem_history = 10;
    ctx.criteria.tollike = 1e-8;
    ctx.criteria.singular = 1.110223024625157e-9;
    ctx.flags.polishing = 1;
    ctx.distribution.plotting_position = ppos_modified_kaplan_meier;
  }
  // Later allocations above `limit` bytes fail (only the first `count` of
  // them when count >= 0).
  void refuse_exactly(uint64_t bytes) {
    refuse_above(0);
    refusing.exact = bytes;
  }
  void refuse_above(uint64_t limit, int32_t count = -1) {
    refusing.refusals_left = count;
    refusing.exact = 0;
    refusing.base.allocate = refusing_pool::allocate;
    refusing.base.release = refusing_pool::release;
    refusing.inner = ctx.statement_pool;
    refusing.limit = limit;
    ctx.statement_pool = &refusing.base;
  }

  // Rows of `width` doubles; with rows_per_block > 0 they go to a row store
  // in blocks of that many, as a spilled group.
  void set_rows(const std::vector<std::vector<double>>& rows, int32_t rows_per_block = 0) {
    const int32_t width = static_cast<int32_t>(rows.front().size());
    ctx.doubles_per_row = width;
    std::vector<double> flat;
    for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
    g.rows_stored = static_cast<int32_t>(rows.size());
    if (rows_per_block > 0) {
      ctx.rows_per_block = rows_per_block;
      host_ufile_attributes a{};
      a.kind = hostabi::kUfileTemporary;
      ASSERT_EQ(host_ufile_create(&g.row_store, &a), 0);
      ASSERT_EQ(host_ufile_write(g.row_store, flat.data(), static_cast<int64_t>(flat.size() * 8)), 0);
      g.rows = static_cast<double*>(pool_allocate(ctx.statement_pool, 8ull * width * rows_per_block, 0));
    } else {
      ctx.rows_per_block = static_cast<int32_t>(rows.size());
      g.rows = static_cast<double*>(pool_allocate(ctx.statement_pool, flat.size() * 8, 0));
      std::memcpy(g.rows, flat.data(), flat.size() * 8);
    }
  }

  std::vector<std::string> log() const { return host.log_lines(); }
  bool logged(const std::string& prefix) const {
    for (const auto& l : log())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

}  // namespace np_test
