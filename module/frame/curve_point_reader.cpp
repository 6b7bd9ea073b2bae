/*
 * Hands out a group's curve points in order, either as one block that is the group's own array or
 * as successive reads from its store into one pooled buffer. A successful open comes first, since
 * it rewinds the store to be read. The block call and the point call share the same counters, so
 * asking for a block midway abandons the rest of the current one.
 */
#include "frame/curve_point_reader.h"

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"

int32_t open_curve_points(proc_context* ctx, const group_record* g, curve_point_reader* r) {
  *r = curve_point_reader{};
  r->group = g;
  r->in_memory = g->points_in_memory && g->curve_points != nullptr;
  if (r->in_memory || g->curve_point_count <= 0) return 0;
  if (g->estimate_store == nullptr) return kCurvePointStoreGone;
  const uint64_t bytes = sizeof(curve_point) * static_cast<uint64_t>(kCurvePointBlock);
  r->buffer = static_cast<curve_point*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  if (r->buffer == nullptr) {
    host_report_no_memory(bytes);
    return kCurvePointNoMemory;
  }
  host_ufile_rewind(g->estimate_store, 0);
  return 0;
}

int32_t next_curve_point_block(curve_point_reader* r) {
  const int32_t left = r->group->curve_point_count - r->delivered;
  r->offset = 0;
  if (left <= 0) {
    r->count = 0;
    return 0;
  }
  if (r->in_memory) {
    r->block = static_cast<const curve_point*>(r->group->curve_points);
    r->count = left;
  } else {
    // 2500 stored points arrive as blocks of 1000, 1000 and 500. Each read overwrites the buffer,
    // so earlier pointers then show the new block.
    r->count = left < kCurvePointBlock ? left : kCurvePointBlock;
    if (host_ufile_read(r->group->estimate_store, r->buffer, sizeof(curve_point) * static_cast<int64_t>(r->count)) != 0) {
      host_log_message(510, 22);
      r->count = 0;
      return 1020;
    }
    r->block = r->buffer;
  }
  r->delivered += r->count;
  return 0;
}

const curve_point* next_curve_point(curve_point_reader* r, int32_t* status) {
  *status = 0;
  if (r->offset >= r->count) {
    if ((*status = next_curve_point_block(r)) != 0 || r->count == 0) return nullptr;
  }
  return r->block + r->offset++;
}
