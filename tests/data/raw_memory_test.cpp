// Bulk memory made ready ahead of a pass by a helper thread.
#include "host/data/raw_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr size_t kLarge = size_t{2} << 20;

// Whether every page of [p, p + bytes) is in memory, without touching it.
bool resident(const std::byte* p, size_t bytes) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(p) + bytes;
  std::vector<unsigned char> in((to - from + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return false;
  for (unsigned char c : in)
    if ((c & 1) == 0) return false;
  return true;
}

int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, pages = 0;
  statm >> size >> pages;
  return pages * ::sysconf(_SC_PAGESIZE);
}

// The blocks taken after a preparation lie in it: the helper brings their
// pages in, the caller's own first part as well, though no one writes them.
TEST(PreparedMemory, TheNextBlocksArePreparedWithoutBeingTouched) {
  host::data::prepared_memory prepared;
  // Larger than what other tests leave free, so that these blocks are carved from it.
  constexpr size_t kOwn = 2 * kLarge, kNext = 12 * kLarge;
  if (!prepared.prepare(kOwn + kNext, kOwn)) GTEST_SKIP() << "blocks come from the allocator here";
  EXPECT_FALSE(prepared.prepare(kLarge, 0)) << "one preparation an object";
  std::byte* own = host::data::raw_allocate(kOwn);
  std::byte* next = host::data::raw_allocate(kNext);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(next, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(resident(own, kOwn) && resident(next, kNext)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(resident(next, kNext));
  EXPECT_TRUE(resident(own, kOwn));
  prepared.finish();
  for (size_t i = 0; i < kNext; i += 4096) next[i] = std::byte{1};
  host::data::raw_release(own, kOwn);
  host::data::raw_release(next, kNext);
}

// A pass that ends early stops the helper after its current piece: the
// preparation does not go on filling memory no one will use. The helpers fill
// what they can before the end is asked for (on a fast machine, with slow
// thread starts, 135 MB was seen): the preparation is large enough that half
// of it is far more than that.
TEST(PreparedMemory, FinishingStopsTheHelperSoon) {
  const int64_t before = resident_bytes();
  host::data::prepared_memory prepared;
  if (!prepared.prepare(size_t{1} << 30, 0)) GTEST_SKIP() << "blocks come from the allocator here";
  prepared.finish();
  EXPECT_LT(resident_bytes() - before, int64_t{512} << 20);
  prepared.finish();  // a second end is nothing
}

// Once a process has taken much fresh memory, a fresh mapping brings more
// ahead, which helpers make ready: the next block comes from it, in memory
// before anyone touches it. A run given back to the system while its pages
// are queued or being made ready leaves them alone (no helper touches memory
// that is no longer ours), and the helpers go on serving later mappings.
// The blocks must need fresh mappings: the test runs in a process of its own,
// as ctest runs every test, not after tests that leave large runs free.
TEST(PreparedMemory, FreshMemoryAheadIsMadeReadyAndLeftAloneWhenUnmapped) {
  {
    host::data::prepared_memory probe;  // a run of 2 MB: too small for the blocks below
    if (!probe.prepare(kLarge, 0)) GTEST_SKIP() << "blocks come from the allocator here";
  }
  constexpr size_t kBlock = 3 * kLarge;
  constexpr int kBlocks = 16;  // 96 MB: past the fresh memory after which more is brought ahead
  std::vector<std::byte*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(host::data::raw_allocate(kBlock));
    ASSERT_NE(blocks.back(), nullptr);
  }
  // Untouched, the later blocks that came from memory brought ahead are in memory.
  auto ready = [&] {
    int n = 0;
    for (int i = kBlocks / 2; i < kBlocks; ++i) n += resident(blocks[i], kBlock) ? 1 : 0;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ready() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(ready(), 0);
  for (std::byte* b : blocks)
    for (size_t i = 0; i < kBlock; i += 4096) b[i] = std::byte{7};
  // Past what the cache keeps, so each run goes back to the system while the
  // pages brought ahead of it may still be queued or being made ready.
  for (int round = 0; round < 4; ++round) {
    std::byte* big = host::data::raw_allocate(size_t{600} << 20);
    ASSERT_NE(big, nullptr);
    big[0] = std::byte{1};
    host::data::raw_release(big, size_t{600} << 20);
  }
  std::byte* later = host::data::raw_allocate(kBlock);
  ASSERT_NE(later, nullptr);
  for (size_t i = 0; i < kBlock; i += 4096) later[i] = std::byte{3};
  for (std::byte* b : blocks)
    for (size_t i = 0; i < kBlock; i += 4096) ASSERT_EQ(b[i], std::byte{7});
  host::data::raw_release(later, kBlock);
  for (std::byte* b : blocks) host::data::raw_release(b, kBlock);
}

}  // namespace
