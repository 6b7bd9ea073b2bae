#include "host/core/large_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(LargePages, HeapSettingJoinsTheTunablesOnce) {
  struct {
    const char* present;
    const char* wanted;  // null: no restart
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=1", nullptr},
      // The user's own choice stands, wherever it sits in the list.
      {"glibc.malloc.hugetlb=0", nullptr},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=2", nullptr},
      // A longer name that begins the same is another setting.
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.present ? c.present : "(unset)");
    auto got = host::tunables_with_large_pages(c.present);
    if (c.wanted) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.wanted);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(LargePages, OnlyTheMadviseModeIsAsked) {
  EXPECT_TRUE(host::large_pages_on_request("always [madvise] never\n"));
  EXPECT_FALSE(host::large_pages_on_request("[always] madvise never\n"));
  EXPECT_FALSE(host::large_pages_on_request("always madvise [never]\n"));
  EXPECT_FALSE(host::large_pages_on_request(""));
}

}  // namespace
