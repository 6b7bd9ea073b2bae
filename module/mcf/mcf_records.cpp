// Access to a group's estimate records, in memory or in its utility store.
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "mcf/mcf.h"

// Grouped data hold two doubles where per-unit data name the unit.
constexpr size_t kCountsOffset = offsetof(mcf_estimate, unit);

double mcf_recurrences(const mcf_estimate* r) {
  double v;
  std::memcpy(&v, reinterpret_cast<const char*>(r) + kCountsOffset, sizeof v);
  return v;
}

double mcf_removed(const mcf_estimate* r) {
  double v;
  std::memcpy(&v, reinterpret_cast<const char*>(r) + kCountsOffset + 8, sizeof v);
  return v;
}

// The counts occupy the bytes that otherwise hold the unit pointer, so a record carries either a
// unit or counts. After this call r->unit must not be followed.
void mcf_set_counts(mcf_estimate* r, double recurrences, double removed) {
  std::memcpy(reinterpret_cast<char*>(r) + kCountsOffset, &recurrences, sizeof recurrences);
  std::memcpy(reinterpret_cast<char*>(r) + kCountsOffset + 8, &removed, sizeof removed);
}

// Zero passes through; every other store code is logged and folded into 1020.
int32_t mcf_store_status(int32_t status) {
  if (status == 0) return 0;
  host_log_message(510, 22);
  return 1020;
}

int32_t mcf_cursor_open(mcf_cursor* c, mcf_group* g) {
  // For a store, in_block stays 0 from this memset, which makes the first mcf_cursor_next read a
  // block. Blocks land in g->records, so a second pass over the same stored group while this one
  // runs would overwrite its rows and move the file position.
  std::memset(c, 0, sizeof *c);
  c->group = g;
  c->block = g->records;
  if (g->base.row_store == nullptr) {
    c->in_block = g->row_count;
    return 0;
  }
  return mcf_store_status(host_ufile_rewind(g->base.row_store, 0));
}

// A null return means either the end or a failed read; *status tells which. A stored row lasts
// only until the next block is read.
mcf_estimate* mcf_cursor_next(mcf_cursor* c, int32_t* status) {
  *status = 0;
  mcf_group* g = c->group;
  if (c->next >= g->row_count) return nullptr;
  if (c->at >= c->in_block) {
    // Only a store runs out of its block before the records end.
    int32_t left = g->row_count - c->next;
    const int32_t capacity = g->block_capacity > 0 ? g->block_capacity : kMcfRowsPerBlock;
    int32_t n = left < capacity ? left : capacity;
    *status = mcf_store_status(
        host_ufile_read(g->base.row_store, c->block, static_cast<int64_t>(n) * int64_t{sizeof(mcf_estimate)}));
    if (*status != 0) return nullptr;
    c->in_block = n;
    c->at = 0;
  }
  ++c->next;
  return &c->block[c->at++];
}

// Records in memory are visited in one call and keep the visitor's changes whatever rewrite says;
// stored ones keep them only with rewrite.
int32_t mcf_walk_blocks(mcf_group* g, bool rewrite, mcf_block_fn visit, void* arg) {
  host_utility_file store = g->base.row_store;
  if (store == nullptr) return visit(arg, g->records, g->row_count);
  int32_t st = mcf_store_status(host_ufile_rewind(store, 0));
  for (int32_t done = 0; st == 0 && done < g->row_count;) {
    int32_t left = g->row_count - done;
    int32_t n = left < kMcfRowsPerBlock ? left : kMcfRowsPerBlock;
    const int64_t bytes = static_cast<int64_t>(n) * int64_t{sizeof(mcf_estimate)};
    // Taken before the read, so that a rewrite can return to the block's start; the write then
    // ends where the next block begins.
    double at = 0;
    if (host_ufile_tell(store, &at) != 0) return mcf_store_status(1);
    if ((st = mcf_store_status(host_ufile_read(store, g->records, bytes))) != 0) break;
    if ((st = visit(arg, g->records, n)) != 0) break;
    if (rewrite) {
      if (host_ufile_seek(store, at) != 0 || host_ufile_write(store, g->records, bytes) != 0) {
        host_log_message(510, 15);
        return 1;
      }
    }
    done += n;
  }
  return st;
}
