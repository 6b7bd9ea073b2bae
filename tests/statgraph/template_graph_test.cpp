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

TEST(TemplateGraph, OverlayTextOfACellJoinsLabelsAndEndsAtACharacter) {
  testing_support::module_host host;
  char field[256];
  overlay_two(field, 256, "A", 1, "Bb", 2);
  EXPECT_EQ(std::string(field, 6), "A  Bb ");
  EXPECT_EQ(std::string(field, 256).find_first_not_of(' ', 5), std::string::npos);
  // A field too narrow for the column's label: cut after a whole character.
  overlay_two(field, 6, "A", 1, "xx\xC3\x9C", 4);
  EXPECT_EQ(std::string(field, 6), "A  xx ");
  put_level(field, 3, "\xC3\x9C\xC3\x9C", 4);
  EXPECT_EQ(std::string(field, 3), "\xC3\x9C ");
}

}  // namespace
