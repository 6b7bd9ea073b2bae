// A group's observation rows, read back from its row store in blocks when it
// has one, else from memory: the one reader of a group's stored rows.
#pragma once
#include <cstdint>
#include <type_traits>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"

// Calls `each(row)` for every row of `g` in stored order. A visitor that
// returns a status stops the pass at its first nonzero one, which is returned.
// Any read status fails the pass with 510/22 and 1020: a store that ends early
// leaves the block's zeros, which would be taken for rows.
template <class Each>
int32_t for_each_group_row(const proc_context* ctx, group_record* g, Each&& each) {
  const int32_t width = ctx->doubles_per_row > 0 ? ctx->doubles_per_row : 1;
  const int32_t per_block = ctx->rows_per_block > 0 ? ctx->rows_per_block : kRowsPerBlock;
  const bool stored = g->row_store != nullptr;
  const int64_t total = g->rows_stored;
  const int64_t block = stored ? per_block : (total > 0 ? total : 1);
  if (stored) host_ufile_rewind(g->row_store, 0);
  for (int64_t s = 0; s < total; s += block) {
    const int64_t count = total - s < block ? total - s : block;
    if (stored && host_ufile_read(g->row_store, g->rows, count * width * 8) != 0) {
      host_log_message(510, 22);
      return 1020;
    }
    for (int64_t r = 0; r < count && g->rows != nullptr; ++r) {
      const double* row = g->rows + r * width;
      if constexpr (std::is_void_v<std::invoke_result_t<Each&, const double*>>)
        each(row);
      else if (const int32_t st = each(row); st != 0)
        return st;
    }
  }
  return 0;
}
