// A pass over a group's stored rows, from memory or read back block by block
// from the group's row store.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"

// Visits every row of the group in stored order; 1020 (message 510/22) when
// the row store cannot be read back, else 0.
template <class F>
int32_t for_each_group_row(proc_context* ctx, group_record* g, F visit) {
  const int32_t width = ctx->doubles_per_row;
  const int64_t total = g->rows_stored;
  const int64_t block = g->row_store != nullptr ? ctx->rows_per_block : (total > 0 ? total : 1);
  if (g->row_store != nullptr) host_ufile_rewind(g->row_store, 0);
  for (int64_t start = 0; start < total; start += block) {
    const int64_t n = total - start < block ? total - start : block;
    if (g->row_store != nullptr && host_ufile_read(g->row_store, g->rows, n * width * 8) != 0) {
      host_log_message(510, 22);
      return 1020;
    }
    for (int64_t b = 0; b < n; ++b) visit(g->rows + b * width);
  }
  return 0;
}
