// Markers of one symbol record gathered into batches: a batch is drawn when
// its buffer is full and at the end.
#pragma once
#include <cstdint>
#include <cstring>

#include "abi/gfx.h"
#include "frame/host/gfx_draw.h"

// A batch of `r`'s markers at the (x, y) pairs of `points`.
inline void marker_batch_of(const plot_symbol_record& r, const double* points, int32_t count, gfx_marker_batch* batch) {
  *batch = gfx_marker_batch{};
  std::memcpy(batch->name1, r.marker_name1, 8);
  std::memcpy(batch->name2, r.marker_name2, 8);
  batch->size = r.marker_size;
  batch->scale = r.scale;
  batch->code = r.marker_code;
  batch->flags = 0x20;
  batch->points = points;
  batch->count = count;
}

struct marker_batcher {
  gfx_marker_batch batch{};
  double* buffer = nullptr;  // capacity (x, y) pairs
  int32_t capacity = 0;
  int32_t color = -1;
  int32_t added = 0;  // markers added since set-up
  const gfx_clip_rect* clip = nullptr;

  void set_up(const plot_symbol_record& r, uint8_t flags) {
    marker_batch_of(r, buffer, 0, &batch);
    batch.flags = flags;
    color = host_gfx_color_index(nullptr, r.marker_color);
  }
  void flush() {
    if (batch.count > 0) host_gfx_draw_markers(nullptr, &batch, color, clip);
    batch.count = 0;
  }
  void add(double x, double y) {
    if (buffer == nullptr || capacity <= 0) return;
    buffer[2 * batch.count] = x;
    buffer[2 * batch.count + 1] = y;
    ++added;
    if (++batch.count == capacity) flush();
  }
};
