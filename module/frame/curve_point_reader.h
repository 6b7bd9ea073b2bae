// Reading a group's curve points in order: straight from its array, or a
// block at a time from its store.
#pragma once
#include <cstdint>

#include "frame/curve_point.h"

struct proc_context;
struct group_record;

struct curve_point_reader {
  const group_record* group = nullptr;
  // The points are the group's array; only those carry the simultaneous band.
  bool in_memory = false;
  const curve_point* block = nullptr;  // the current block of points
  int32_t count = 0;                   // and how many it holds
  int32_t delivered = 0;               // points handed out, the current block's included
  int32_t offset = 0;                  // next point of the block, for next_curve_point
  curve_point* buffer = nullptr;
};

// What open_curve_points found besides 0 (ready).
inline constexpr int32_t kCurvePointStoreGone = 1;  // points counted, no store: nothing to read
inline constexpr int32_t kCurvePointNoMemory = 2;   // no block for the store (reported)

int32_t open_curve_points(proc_context* ctx, const group_record* g, curve_point_reader* r);

// The next block in r->block and r->count, count 0 after the last; 0, or 1020
// when the store ends early or fails (logged): every block must be whole.
int32_t next_curve_point_block(curve_point_reader* r);

// The next point, or null after the last (*status 0) or when the store fails
// (*status 1020).
const curve_point* next_curve_point(curve_point_reader* r, int32_t* status);
