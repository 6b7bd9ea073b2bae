#include "host/core/large_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(LargePages, OnlyTheMadviseModeIsAsked) {
  EXPECT_TRUE(host::large_pages_on_request("always [madvise] never\n"));
  EXPECT_FALSE(host::large_pages_on_request("[always] madvise never\n"));
  EXPECT_FALSE(host::large_pages_on_request("always madvise [never]\n"));
  EXPECT_FALSE(host::large_pages_on_request(""));
}

}  // namespace
