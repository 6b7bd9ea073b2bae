// The pieces every template graph shares: missing-aware bounds and the
// group texts of the phantom rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/host/core.h"
#include "statgraph/template_graph.h"
#include "support/module_host.h"
#include "util/text.h"

namespace {

TEST(TemplateGraph, BoundsAreMissingWhenEitherIs) {
  testing_support::module_host host;
  const double miss = host_missing_value();
  EXPECT_TRUE(is_missing_value(min_or_missing(3, miss)));
  EXPECT_TRUE(is_missing_value(max_or_missing(miss, 3)));
  EXPECT_EQ(min_or_missing(3, 5), 3);
  EXPECT_EQ(max_or_missing(3, 5), 5);
}

TEST(TemplateGraph, OverlayTextOfACellJoinsTrimmedLevels) {
  testing_support::module_host host;
  char row[kGroupValueWidth], column[kGroupValueWidth];
  std::memset(row, ' ', sizeof row);
  std::memset(column, ' ', sizeof column);
  std::memcpy(row + 3, "A", 1);  // a right-aligned level text
  std::memcpy(column, "Bb", 2);
  char field[256];
  overlay_two(field, row, column);
  EXPECT_EQ(std::string(field, 6), "A  Bb ");
  EXPECT_EQ(std::string(field, 256).find_first_not_of(' ', 5), std::string::npos);
}

}  // namespace
