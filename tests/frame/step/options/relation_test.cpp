// Relation transforms against their closed forms, and their domain guards.
#include <gtest/gtest.h>

#include <cmath>

#include "plots/draw/relation_transforms.h"
#include "support/module_host.h"
#include "util/text.h"

namespace {

TEST(RelationTransforms, ClosedFormsOnATable) {
  testing_support::part_host host;
  struct row {
    int code;
    double x, expected;
  };
  // Codes 1 and 4 go through absolute temperature: 26.85 is 300 K and gives 1000/300, and -73.15
  // is 200 K and gives exactly 5; code 4 has 11605 in place of 1000. Code 5 is the log odds, so
  // 0.9 gives ln(0.9/0.1) = ln 9.
  const row table[] = {
      {1, 26.85, 1000.0 / 300.0},    {1, 0, 1000.0 / 273.15},     {1, -73.15, 5},
      {4, 26.85, 11605.0 / 300.0},   {4, 100, 11605.0 / 373.15},  {2, -5.5, -5.5},
      {2, 0, 0},                     {3, 10, std::log(10.0)},     {3, 1, 0},
      {3, 1e-3, std::log(1e-3)},     {5, 0.5, 0},                 {5, 0.9, std::log(9.0)},
      {5, 0.01, std::log(0.01 / 0.99)},
  };
  for (const row& r : table) {
    uint32_t label = 0;
    relation_transform_fn f = relation_transform_of(r.code, &label);
    ASSERT_NE(f, nullptr);
    // The tolerance is relative for large results but never below 1e-13, so rows expecting 0 still
    // allow for rounding.
    EXPECT_NEAR(f(r.x), r.expected, 1e-13 * std::max(1.0, std::fabs(r.expected))) << r.code << " " << r.x;
  }
  uint32_t label = 0;
  EXPECT_EQ(relation_transform_of(4, &label), relation_arrhenius2);
  EXPECT_EQ(label, 686u);
  EXPECT_EQ(relation_transform_of(5, &label), relation_logistic);
  EXPECT_EQ(label, 57u);
  EXPECT_EQ(relation_transform_of(6, &label), nullptr);
}

TEST(RelationTransforms, DomainGuardsGiveMissing) {
  testing_support::part_host host;
  const double missing = std::nan("");
  struct row {
    relation_transform_fn f;
    double x;
  };
  // The limits themselves are outside: 0 K, a power stress of 0, and 0 and 1 for the logistic.
  // 1e-17 is positive but still too small for the log.
  const row outside[] = {
      {relation_arrhenius, -273.15}, {relation_arrhenius2, -273.15}, {relation_power, 0},
      {relation_power, -2},          {relation_power, 1e-17},        {relation_logistic, 0},
      {relation_logistic, 1},        {relation_logistic, 1.5},       {relation_logistic, -0.2},
      {relation_arrhenius, missing}, {relation_power, missing},      {relation_logistic, missing},
  };
  for (const row& r : outside) EXPECT_TRUE(is_missing_value(r.f(r.x))) << r.x;
  // The linear transform has no guard because it has no domain to leave.
  EXPECT_TRUE(std::isnan(relation_linear(missing)));  // passed through
}

}  // namespace
