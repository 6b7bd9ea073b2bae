#include "host/data/raw_memory.h"

#include "host/core/pools.h"
#include "host/core/sanitizers.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace host::data {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below this a block comes from the allocator, whose free lists serve it better.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;
// Freed memory kept for reuse beyond this goes back to the system.
constexpr std::size_t kKeptFree = std::size_t{512} << 20;

// Once the process has mapped this much fresh memory, each fresh mapping
// brings a quarter as much again ahead of the caller, at most kAheadMost,
// which helpers make ready while the caller fills its block: a process that
// has filled that much is filling more (a store of rows, segment by segment),
// and on a virtual machine a fresh page's first touch can cost a millisecond
// a megabyte. Below it nothing comes ahead: a smaller process would hold
// pages it never uses.
constexpr std::size_t kAheadFrom = std::size_t{64} << 20;
constexpr std::size_t kAheadMost = std::size_t{16} << 20;
// Clearing fresh pages is the cost, and the system clears them side by side.
constexpr int kReadyHelpers = 3;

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
    // A fresh mapping is only as large as the block (in whole large pages),
    // and what comes ahead is made ready: the free runs are then memory that
    // has been touched, which the best fit above prefers to untouched pages
    // without knowing it.
    const std::size_t mapped = (size + kLargePage - 1) & ~(kLargePage - 1);
    std::size_t ahead = std::min(fresh_ / 4, kAheadMost) & ~(kLargePage - 1);
    if (fresh_ < kAheadFrom || !helper_usable_) ahead = 0;
    std::byte* block = ahead > 0 ? map_fresh(mapped + ahead) : nullptr;
    if (block == nullptr) {
      ahead = 0;
      block = map_fresh(mapped);
      if (block == nullptr) return nullptr;
    }
    fresh_ += mapped + ahead;
    if (mapped + ahead > size) {
      free_.emplace(reinterpret_cast<uintptr_t>(block) + size, mapped + ahead - size);
      free_bytes_ += mapped + ahead - size;
    }
    if (ahead > 0) make_ready(reinterpret_cast<uintptr_t>(block) + mapped, ahead);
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
    fresh_ += mapped;
    return {block, mapped};
  }

  void give_back(std::byte* block, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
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
      // Pages still to be made ready there are not, and none is being made
      // ready there as the run goes back to the system.
      forget_ready(at, size, lock);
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

  // Queues the large pages of [at, at + size) to be made ready by the
  // helpers (started at the first call), in rising order, as blocks are
  // carved. Called under mutex_.
  void make_ready(uintptr_t at, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
    if (!helpers_[0].joinable()) {
      try {
        for (int k = 0; k < kReadyHelpers; ++k) helpers_[k] = std::thread([this, k] { ready_pages(k); });
      } catch (const std::system_error&) {
        // The helpers that started serve; with none the pages are left to their first touch.
        if (!helpers_[0].joinable()) {
          helper_usable_ = false;
          return;
        }
      }
    }
    to_ready_.emplace_back(at, size);
    work_.notify_all();
#else
    (void)at;
    (void)size;
    helper_usable_ = false;
#endif
  }

  // A helper: a large page at a time, so a run going back waits for one at most.
  void ready_pages(int k) {
#if defined(MADV_POPULATE_WRITE)
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !to_ready_.empty(); });
      auto& [at, left] = to_ready_.front();
      const uintptr_t page = at;
      at += kLargePage;
      left -= kLargePage;
      if (left == 0) to_ready_.pop_front();
      in_flight_[k] = page;
      lock.unlock();
      const bool made = ::madvise(reinterpret_cast<void*>(page), kLargePage, MADV_POPULATE_WRITE) == 0;
      const int why = errno;
      lock.lock();
      in_flight_[k] = 0;
      done_.notify_all();
      // An older system: no page is made ready ahead again.
      if (!made && why == EINVAL) {
        helper_usable_ = false;
        to_ready_.clear();
      }
    }
#endif
  }

  // Before [at, at + size) is unmapped: the large pages it touches leave the
  // queue, and no helper is inside one of them.
  void forget_ready(uintptr_t at, std::size_t size, std::unique_lock<std::mutex>& lock) {
    const uintptr_t low = at & ~(kLargePage - 1);
    const uintptr_t high = (at + size + kLargePage - 1) & ~(kLargePage - 1);
    std::deque<std::pair<uintptr_t, std::size_t>> kept;
    for (const auto& [from, left] : to_ready_) {
      const uintptr_t to = from + left;
      if (to <= low || from >= high) {
        kept.emplace_back(from, left);
        continue;
      }
      if (from < low) kept.emplace_back(from, low - from);
      if (to > high) kept.emplace_back(high, to - high);
    }
    to_ready_.swap(kept);
    done_.wait(lock, [&] {
      for (const uintptr_t page : in_flight_)
        if (page != 0 && page >= low && page < high) return false;
      return true;
    });
  }

  std::mutex mutex_;
  std::map<uintptr_t, std::size_t> free_;
  std::size_t free_bytes_ = 0;
  std::size_t fresh_ = 0;  // fresh memory mapped so far
  // The helpers that make pages ready ahead, their queue of runs (whole
  // large pages) and the page each is at (0: none).
  std::thread helpers_[kReadyHelpers];
  bool helper_usable_ = true;
  std::deque<std::pair<uintptr_t, std::size_t>> to_ready_;
  uintptr_t in_flight_[kReadyHelpers] = {};
  std::condition_variable work_, done_;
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
