#include "host/data/raw_memory.h"

#include "host/core/pools.h"
#include "host/core/sanitizers.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

namespace host::data {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below this a block comes from the allocator, whose free lists serve it better.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;
// Freed memory kept for reuse beyond this goes back to the system.
constexpr std::size_t kKeptFree = std::size_t{512} << 20;

std::size_t block_size(std::size_t bytes) { return (bytes + kMappedFrom - 1) & ~(kMappedFrom - 1); }

// Bulk blocks are carved from large-page mappings of our own, and a freed
// block is kept (joined with free neighbours) for the next request: memory the
// process has touched once is far cheaper to fill again than fresh pages,
// whose every first touch the system must fault in and clear, and a small
// block shares its large page with its neighbours.
class block_cache {
 public:
  std::byte* take(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Best fit: the smallest free run that holds the block.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it)
      if (it->second >= size && (best == free_.end() || it->second < best->second)) best = it;
    if (best != free_.end()) {
      const uintptr_t at = best->first;
      const std::size_t left = best->second - size;
      free_.erase(best);
      if (left > 0) free_.emplace(at + size, left);
      free_bytes_ -= size;
      return reinterpret_cast<std::byte*>(at);
    }
    // A fresh mapping is only as large as the block (in whole large pages):
    // the free runs are then memory that has been touched, which the best
    // fit above prefers to untouched pages without knowing it.
    const std::size_t mapped = (size + kLargePage - 1) & ~(kLargePage - 1);
    std::byte* block = map_fresh(mapped);
    if (block == nullptr) return nullptr;
    if (mapped > size) {
      free_.emplace(reinterpret_cast<uintptr_t>(block) + size, mapped - size);
      free_bytes_ += mapped - size;
    }
    return block;
  }

  // A fresh mapping of at least `size` bytes, free for the next blocks; its
  // address and mapped size, or null when it cannot be had.
  std::pair<std::byte*, std::size_t> add_fresh(std::size_t size) {
    const std::size_t mapped = (size + kLargePage - 1) & ~(kLargePage - 1);
    std::byte* block = map_fresh(mapped);
    if (block == nullptr) return {nullptr, 0};
    std::lock_guard<std::mutex> lock(mutex_);
    free_.emplace(reinterpret_cast<uintptr_t>(block), mapped);
    free_bytes_ += mapped;
    return {block, mapped};
  }

  void give_back(std::byte* block, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    uintptr_t at = reinterpret_cast<uintptr_t>(block);
    auto next = free_.lower_bound(at);
    // Neighbouring runs join, also runs of two of our mappings that happen to
    // touch: unmapping and reuse work across them alike.
    if (next != free_.end() && next->first == at + size) {
      size += next->second;
      free_bytes_ -= next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == at) {
        at = prev->first;
        size += prev->second;
        free_bytes_ -= prev->second;
        free_.erase(prev);
      }
    }
    if (free_bytes_ + size > kKeptFree) {
      ::munmap(reinterpret_cast<void*>(at), size);
      return;
    }
    free_.emplace(at, size);
    free_bytes_ += size;
  }

 private:
  static std::byte* map_fresh(std::size_t size) {
    // Map one large page more and trim both ends to a large-page boundary.
    const std::size_t span = size + kLargePage;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = (at + kLargePage - 1) & ~(kLargePage - 1);
    if (begin > at) ::munmap(p, begin - at);
    const uintptr_t end = begin + size;
    if (at + span > end) ::munmap(reinterpret_cast<void*>(end), at + span - end);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);  // a hint: small pages serve without it
#endif
    return reinterpret_cast<std::byte*>(begin);
  }

  std::mutex mutex_;
  std::map<uintptr_t, std::size_t> free_;
  std::size_t free_bytes_ = 0;
};

// Never destroyed: blocks may come back from objects that outlive statics.
block_cache& cache() {
  static block_cache* c = new block_cache;
  return *c;
}

// Under the address sanitizer every block comes from the allocator, which it
// watches; blocks carved from our own mappings would hide overruns.
constexpr bool kOwnMappings = !DURVO_ADDRESS_SANITIZER;

}  // namespace

std::byte* raw_allocate(std::size_t bytes) {
  if (!kOwnMappings || bytes < kMappedFrom) return static_cast<std::byte*>(::operator new(bytes, std::nothrow));
  return cache().take(block_size(bytes));
}

void raw_release(std::byte* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (!kOwnMappings || bytes < kMappedFrom) {
    ::operator delete(block);
    return;
  }
  cache().give_back(block, block_size(bytes));
}

bool prepared_memory::prepare(std::size_t bytes, std::size_t own) {
#if defined(MADV_POPULATE_WRITE)
  if (!kOwnMappings || helpers_[0].joinable() || bytes == 0) return false;
  const std::pair<std::byte*, std::size_t> fresh = cache().add_fresh(bytes);
  std::byte* const block = fresh.first;
  const std::size_t size = fresh.second;
  if (block == nullptr) return false;
  // Two helpers, as clearing pages is most of the cost and the system does it
  // for both at once: one over what the caller fills later, one over its own
  // part (or the two halves). The second goes from the end of its part down,
  // to meet the caller filling it from the start rather than queue behind it.
  own = std::min((own + kLargePage - 1) & ~(kLargePage - 1), size);
  const std::size_t split = own > 0 ? own : size / kLargePage / 2 * kLargePage;
  try {
    for (int k = 0; k < 2; ++k) {
      const std::size_t from = k == 0 ? split : 0, to = k == 0 ? size : split;
      if (from >= to) continue;
      const bool down = k == 1;
      helpers_[k] = std::thread([this, block, from, to, down] {
        // A large page at a time (the parts are whole ones), so that a stop waits
        // for one at most. A failure (an older system) leaves the pages to their first touch.
        for (std::size_t n = 0; n < (to - from) / kLargePage && !stop_.load(std::memory_order_relaxed); ++n) {
          const std::size_t at = down ? to - (n + 1) * kLargePage : from + n * kLargePage;
          if (::madvise(block + at, kLargePage, MADV_POPULATE_WRITE) != 0) return;
        }
      });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the pages are left to their first touch.
  }
  return true;
#else
  (void)bytes;
  (void)own;
  return false;
#endif
}

void prepared_memory::finish() {
  stop_.store(true, std::memory_order_relaxed);
  for (std::thread& t : helpers_)
    if (t.joinable()) t.join();
}

namespace {

// The module's pools take their large chunks from the same reused memory.
const bool g_pools_use_bulk_memory = [] {
  set_pool_bulk_memory({&raw_allocate, &raw_release});
  return true;
}();

}  // namespace

}  // namespace host::data
