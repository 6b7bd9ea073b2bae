#include "host/core/pools.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace host {
namespace {

constexpr uint64_t kAlign = 16;
constexpr uint64_t kMinChunk = 4096;

uint64_t round_up(uint64_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

void* abi_allocate(host_pool* p, uint64_t bytes, uint32_t flags) { return pool::from_abi(p)->allocate(bytes, flags); }

// Blocks are not returned one by one; the pool is freed whole.
void abi_release(host_pool*, void*, int32_t, int32_t) {}

}  // namespace

pool::pool(uint64_t first_size, uint64_t growth_size, uint32_t)
    : abi_{&abi_allocate, &abi_release}, growth_size_(std::max(growth_size, kMinChunk)) {
  if (first_size > 0 && first_size <= kMaxPoolRequest) {
    uint64_t size = round_up(std::max(first_size, kMinChunk));
    std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[size]);
    if (data) chunks_.push_back({std::move(data), size, 0});
  }
}

pool* pool::from_abi(host_pool* p) {
  static_assert(offsetof(pool, abi_) == 0, "the routine words come first");
  return reinterpret_cast<pool*>(p);
}

void* pool::allocate(uint64_t bytes, uint32_t flags) {
  if (bytes > kMaxPoolRequest) return nullptr;
  uint64_t need = round_up(std::max<uint64_t>(bytes, 1));
  if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
    uint64_t size = std::max(round_up(growth_size_), need);
    std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[size]);
    if (!data) return nullptr;
    // A big block gets a chunk of its own behind the current one, so the room
    // left in the current chunk is not wasted.
    if (!chunks_.empty() && need > growth_size_) {
      chunks_.insert(chunks_.end() - 1, {std::move(data), size, need});
      in_use_ += need;
      std::byte* block = (chunks_.end() - 2)->data.get();
      if (flags & hostabi::kPoolZeroFill) std::memset(block, 0, need);
      return block;
    }
    chunks_.push_back({std::move(data), size, 0});
  }
  chunk& c = chunks_.back();
  std::byte* block = c.data.get() + c.used;
  c.used += need;
  in_use_ += need;
  if (flags & hostabi::kPoolZeroFill) std::memset(block, 0, need);
  return block;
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
  auto it = pools_.find(p);
  if (it == pools_.end()) return false;
  pools_.erase(it);
  delete p;
  return true;
}

void pool_registry::release_all() {
  for (pool* p : pools_) delete p;
  pools_.clear();
}

}  // namespace host
