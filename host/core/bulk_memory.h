// Large blocks from the data service's bulk memory, which it reuses: memory
// touched once is far cheaper to fill again than fresh pages, which the
// system must fault in and clear on their first touch.
#pragma once
#include <cstddef>
#include <memory>

namespace host {

// Where a large block comes from when the data service offers its bulk memory.
// Without it (a host of only the core) blocks come from the allocator.
struct bulk_memory {
  std::byte* (*allocate)(std::size_t bytes);  // null when the memory cannot be had
  void (*release)(std::byte* block, std::size_t bytes);
};
// Returns the one it replaces.
bulk_memory set_pool_bulk_memory(bulk_memory memory);

// Blocks from this size on are bulk memory: a design's rows, a sort's
// records, a long table's cells.
constexpr std::size_t kBulkBlock = std::size_t{1} << 19;

struct bulk_free {
  bool bulk = false;
  std::size_t size = 0;
  void operator()(std::byte* p) const;
};
using bulk_bytes = std::unique_ptr<std::byte[], bulk_free>;
// A block of `size` bytes, 16-byte aligned; null when it cannot be had.
bulk_bytes take_bulk_bytes(std::size_t size);

}  // namespace host
