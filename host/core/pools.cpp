/*
 * Hands out blocks from large chunks and takes them back into lists by size. A request goes first
 * to a released block of the same rounded size, then to the last chunk, then to a new chunk. A
 * header in front of each block holds its size, which release needs to pick the list. The registry
 * owns the pools it creates and deletes each one once.
 */
#include "host/core/pools.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace host {
namespace {

constexpr uint64_t kAlign = 16;
constexpr uint64_t kMinChunk = 4096;
// The size needs only 8 bytes, but a full 16 keeps the block behind it on the alignment step.
constexpr uint64_t kHeader = 16;

// The mask works because kAlign is a power of two: 1 and 16 give 16, 17 gives 32.
uint64_t round_up(uint64_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

void* abi_allocate(host_pool* p, uint64_t bytes, uint32_t flags) { return pool::from_abi(p)->allocate(bytes, flags); }

void abi_release(host_pool* p, void* block, int32_t, int32_t) { pool::from_abi(p)->release(block); }

thread_local uint64_t t_request_over_limit = 0;

}  // namespace

uint64_t take_request_over_limit() { return std::exchange(t_request_over_limit, 0); }

pool::pool(uint64_t first_size, uint64_t growth_size, uint32_t)
    : abi_{&abi_allocate, &abi_release}, growth_size_(std::max(growth_size, kMinChunk)) {
  // With no first chunk, whether unasked, too large or refused, the pool still works: allocate
  // makes one when needed.
  if (first_size > 0 && first_size <= kMaxPoolRequest) {
    uint64_t size = round_up(std::max(first_size, kMinChunk));
    auto data = take_bulk_bytes(size);
    if (data) chunks_.push_back({std::move(data), size, 0});
  }
}

pool* pool::from_abi(host_pool* p) {
  static_assert(offsetof(pool, abi_) == 0, "the routine words come first");
  return reinterpret_cast<pool*>(p);
}

void* pool::allocate(uint64_t bytes, uint32_t flags) {
  if (bytes > kMaxPoolRequest || bytes > request_limit_) {
    // Recorded only when the adjustable limit alone is the cause, not the fixed maximum.
    if (bytes > request_limit_ && bytes <= kMaxPoolRequest) t_request_over_limit = bytes;
    return nullptr;
  }
  // A request for 0 bytes still gets a 16-byte block of its own.
  const uint64_t size = round_up(std::max<uint64_t>(bytes, 1));
  std::byte* block = nullptr;
  auto reuse = free_blocks_.find(size);
  if (reuse != free_blocks_.end() && !reuse->second.empty()) {
    block = static_cast<std::byte*>(reuse->second.back());
    reuse->second.pop_back();
  } else {
    // Each block carries its rounded size in front, so that it can be handed back.
    const uint64_t need = size + kHeader;
    // Only the last chunk is carved from. A 100-byte request rounds to 112 and needs 128 with its
    // header.
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
      uint64_t chunk_size = std::max(round_up(growth_size_), need);
      auto data = take_bulk_bytes(chunk_size);
      if (!data) return nullptr;
      // A big block gets a chunk of its own behind the current one, so the room
      // left in the current chunk is not wasted.
      if (!chunks_.empty() && need > growth_size_) {
        // Marked fully used from the start; the current chunk stays last and so keeps serving
        // small requests.
        chunks_.insert(chunks_.end() - 1, {std::move(data), chunk_size, need});
        block = (chunks_.end() - 2)->data.get() + kHeader;
      } else {
        chunks_.push_back({std::move(data), chunk_size, 0});
      }
    }
    if (block == nullptr) {
      chunk& c = chunks_.back();
      block = c.data.get() + c.used + kHeader;
      c.used += need;
    }
    // Only new blocks need this; a reused one still has its header.
    std::memcpy(block - kHeader, &size, sizeof size);
  }
  // Clears the whole rounded size, since a reused block holds old data.
  if (flags & hostabi::kPoolZeroFill) std::memset(block, 0, size);
  return block;
}

void pool::release(void* block) {
  if (block == nullptr) return;
  uint64_t size = 0;
  // The block must have come from allocate, or these bytes are no size.
  std::memcpy(&size, static_cast<std::byte*>(block) - kHeader, sizeof size);
  free_blocks_[size].push_back(block);
}

host_pool* pool_registry::create(uint64_t first_size, uint64_t growth_size, uint32_t flags) {
  pool* p = new (std::nothrow) pool(first_size, growth_size, flags);
  if (p == nullptr) return nullptr;
  pools_.insert(p);
  return p->abi();
}

bool pool_registry::release(host_pool* hp) {
  if (hp == nullptr) return false;
  pool* p = pool::from_abi(hp);
  // The pointer is looked up before it is followed, so an already freed pool gives false.
  auto it = pools_.find(p);
  if (it == pools_.end()) return false;
  pools_.erase(it);
  delete p;
  return true;
}

void pool_registry::release_all() {
  for (pool* p : pools_) delete p;
  // Emptied so that the destructor, after an explicit call, deletes nothing twice.
  pools_.clear();
}

}  // namespace host
