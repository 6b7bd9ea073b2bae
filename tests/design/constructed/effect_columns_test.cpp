#include <gtest/gtest.h>

#include <vector>

#include "design/constructed_effects.h"
#include "design/design.h"

namespace {

// An effect's design columns: its CLASS columns times the columns of each
// constructed member, in both coding modes.
TEST(EffectColumnCount, ConstructedMembersMultiplyTheClassColumns) {
  lev_class_var class_vars[2]{};
  class_vars[0].level_count = 3;
  class_vars[1].level_count = 4;
  lev_constructed_effect records[2]{};
  records[0].column_count = 5;  // e.g. a spline's basis
  records[1].column_count = 2;
  int32_t crossed[1] = {0};
  int32_t nested[1] = {1};

  struct case_t {
    const char* what;
    uint8_t flags;
    int32_t combinations;
    std::vector<int32_t> constructed;
    bool with_class;
    int32_t class_columns;
    int32_t columns;
  } cases[] = {
      {"observed combinations, no constructed member", 0, 4, {}, true, 4, 4},
      {"observed combinations, one member", 0, 4, {0}, true, 4, 20},
      {"observed combinations, two members", 0, 4, {0, 1}, true, 4, 40},
      {"constructed members only", 0, 1, {0, 1}, false, 1, 10},
      {"full rank: (3 - 1) x 4, one member", kLevFullRank, 0, {1}, true, 8, 16},
      {"no combination observed", 0, 0, {0}, true, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    lev_model m{};
    m.flags = c.flags;
    m.class_vars = class_vars;
    m.constructed = records;
    m.constructed_count = 2;
    lev_effect e{};
    if (c.with_class) {
      e.crossed_count = 1;
      e.crossed = crossed;
      e.nested_count = 1;
      e.nested = nested;
    }
    e.combination_count = c.combinations;
    std::vector<int32_t> members = c.constructed;
    e.constructed_count = static_cast<int32_t>(members.size());
    e.constructed = members.data();
    lev_effect effects[2] = {lev_effect{}, e};  // effect 1: not the first, so no intercept rule
    m.effects = effects;
    m.effect_count = 2;
    EXPECT_EQ(lev_effect_column_count(&m, 1), c.columns);
    EXPECT_EQ(effects[1].class_columns, c.class_columns);
  }
}

}  // namespace
