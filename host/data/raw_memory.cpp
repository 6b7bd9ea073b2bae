#include "host/data/raw_memory.h"

#include <sys/mman.h>

#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace host::data {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below this a block comes from the allocator, whose free lists serve it better.
constexpr std::size_t kMappedFrom = kLargePage;
// Freed memory kept for reuse beyond this goes back to the system.
constexpr std::size_t kKeptFree = std::size_t{512} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

// Large blocks are carved from mappings of our own, and a freed block is kept
// (joined with free neighbours) for the next request: memory the process has
// touched once is far cheaper to fill again than fresh pages, whose every
// first touch the system must fault in and clear.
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
    return map_fresh(size);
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

}  // namespace

std::byte* raw_allocate(std::size_t bytes) {
  if (bytes < kMappedFrom) return static_cast<std::byte*>(::operator new(bytes, std::nothrow));
  return cache().take(mapped_size(bytes));
}

void raw_release(std::byte* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (bytes < kMappedFrom) {
    ::operator delete(block);
    return;
  }
  cache().give_back(block, mapped_size(bytes));
}

}  // namespace host::data
