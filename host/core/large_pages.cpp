#include "host/core/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/core/sanitizers.h"

// The heap's reserve is taken with the C library's own allocator on Linux; a
// sanitizer's allocator does not grow the heap.
#if defined(__linux__) && defined(__GLIBC__) && !DURVO_ADDRESS_SANITIZER && !DURVO_THREAD_SANITIZER
#define DURVO_LARGE_HEAP 1
#else
#define DURVO_LARGE_HEAP 0
#endif

namespace host {

namespace {
constexpr size_t kHeapBlocksUpTo = size_t{32} << 20;
constexpr size_t kHeapReserve = size_t{512} << 20;
constexpr size_t kHeapStep = size_t{16} << 20;
}  // namespace

bool large_pages_on_request(std::string_view thp_mode) { return thp_mode.find("[madvise]") != std::string_view::npos; }

void advise_large_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

bool large_heap_pages_built() { return DURVO_LARGE_HEAP != 0; }

bool use_large_heap_pages() {
#if DURVO_LARGE_HEAP
  std::ifstream mode_file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode((std::istreambuf_iterator<char>(mode_file)), std::istreambuf_iterator<char>());
  if (!large_pages_on_request(mode)) return false;
  // Blocks up to this size come from the heap, whose freed memory the next
  // blocks reuse, rather than from mappings of their own, fresh every time.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlocksUpTo));
  // The heap's reserve stays when blocks are freed...
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapReserve * 2));
  // ...and is taken in one piece now, so that it can be marked for large pages
  // (address space only: a page is there once it is first written).
  ::mallopt(M_TOP_PAD, static_cast<int>(kHeapReserve));
  char* const before = static_cast<char*>(::sbrk(0));
  // Held in a volatile, or the compiler drops a block that is only freed,
  // and the heap never grows here.
  void* volatile grow = std::malloc(kHeapBlocksUpTo / 2);
  char* const after = static_cast<char*>(::sbrk(0));
  std::free(grow);
  ::mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
  if (after <= before) return false;
  advise_large_pages(before, static_cast<size_t>(after - before));
  return true;
#else
  return false;
#endif
}

}  // namespace host
