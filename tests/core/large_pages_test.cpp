#include "host/core/large_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

TEST(LargePages, OnlyTheMadviseModeIsAsked) {
  EXPECT_TRUE(host::large_pages_on_request("always [madvise] never\n"));
  EXPECT_FALSE(host::large_pages_on_request("[always] madvise never\n"));
  EXPECT_FALSE(host::large_pages_on_request("always madvise [never]\n"));
  EXPECT_FALSE(host::large_pages_on_request(""));
}

// The largest piece of the heap that is marked for large pages, in kB.
long marked_heap_kb() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool heap = false;
  long size = 0, best = 0;
  while (std::getline(smaps, line)) {
    const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') > line.find('-');
    if (header) {
      heap = line.size() >= 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
    } else if (heap && line.rfind("Size:", 0) == 0) {
      std::istringstream(line.substr(5)) >> size;
    } else if (heap && line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
      best = std::max(best, size);
    }
  }
  return best;
}

// Where the kernel gives large pages on request, the heap takes its reserve at
// start-up and asks for them over it.
TEST(LargePages, TheHeapTakesItsReserveMarkedForLargePages) {
  std::ifstream mode_file("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string mode((std::istreambuf_iterator<char>(mode_file)), std::istreambuf_iterator<char>());
  const bool asked = host::use_large_heap_pages();
  if (!host::large_heap_pages_built()) {
    EXPECT_FALSE(asked);
    GTEST_SKIP() << "this build's allocator is not the C library's own";
  }
  if (!host::large_pages_on_request(mode)) {
    EXPECT_FALSE(asked);
    GTEST_SKIP() << "the kernel does not give large pages on request here";
  }
  ASSERT_TRUE(asked);
  EXPECT_GE(marked_heap_kb(), 256L << 10);
}

}  // namespace
