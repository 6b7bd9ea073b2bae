#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "constructed_fixture.h"
#include "design/constructed_members.h"

namespace {

using constructed_testing::constructed_fixture;

// c1 has the levels blue, red; c2 blue, green: their union is blue, green, red.
const char kData[] =
    "c1,c2,x\n"
    "red,blue,0\nblue,green,1\nred,green,2\nblue,blue,3\n";

// A multimember effect mm over c1 and c2, a collection co of x, c1 and c2,
// and an effect with both as constructed members and c2 as its own CLASS member.
class ConstructedMembers : public constructed_fixture {
 protected:
  lev_effect effect{};
  int32_t constructed[2] = {0, 1};
  int32_t own[1] = {1};
  int32_t combinations[2] = {0, 1};
  std::vector<int32_t> tuples;

  void SetUp() override {
    constructed_fixture::SetUp();
    open(kData);
    statement("mm", LEV_MULTIMEMBER, {"c1", "c2"});
    statement("co", LEV_COLLECTION, {"x", "c1", "c2"});
    setup({"c1", "c2"}, {});
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    ASSERT_EQ(lev_build_member_level_maps(&model, access.pool), 0);
    effect.model = &model;
    effect.constructed_count = 2;
    effect.constructed = constructed;
    effect.class_count = 1;
    effect.class_members = own;
    effect.combination_count = 2;
    effect.combinations = combinations;
    effect.column_level_length = 3;
  }
  std::vector<int32_t> levels_behind(std::vector<int32_t> tuple) {
    tuples = std::move(tuple);
    effect.column_levels = tuples.data();
    std::vector<int32_t> out(5, 99);
    EXPECT_EQ(lev_column_member_levels(&effect, 0, out.data()), 1);
    return out;
  }
};

TEST_F(ConstructedMembers, LevelsBehindAColumn) {
  // Tuples: union level of mm, column of co (0 is x), own level of c2. The
  // result: c1 and c2 through mm, c1 and c2 through co, then c2's own level.
  struct {
    std::vector<int32_t> tuple;
    std::vector<int32_t> levels;
  } cases[] = {
      {{1, 0, 1}, {-1, 1, -1, -1, 1}},  // green is no level of c1; x is no CLASS column
      {{2, 3, 0}, {1, -1, -1, 0, 0}},   // red is c1's second level; column 3 is c2's blue
      {{0, 2, 1}, {0, 0, 1, -1, 1}},    // blue is both members' first; column 2 is c1's red
  };
  for (const auto& c : cases) EXPECT_EQ(levels_behind(c.tuple), c.levels);
}

TEST_F(ConstructedMembers, ColumnsOfTheObservation) {
  const lev_constructed_effect& mm = record(0);
  const lev_constructed_effect& co = record(1);
  struct {
    int32_t c1, c2;
    std::vector<int32_t> mm_columns, co_columns;
  } cases[] = {
      {0, 0, {0}, {1, 3}},      // both blue: the union level once
      {1, 1, {2, 1}, {2, 4}},   // red, green
      {-1, 1, {1}, {4}},        // c1 not a level: only c2 counts
  };
  for (const auto& c : cases) {
    ctx.level_index[0] = c.c1;
    ctx.level_index[1] = c.c2;
    std::vector<int32_t> out(5, 99);
    std::vector<uint8_t> marks(3, 7);
    const int32_t n = lev_constructed_observation_columns(&ctx, &mm, out.data(), marks.data());
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + n), c.mm_columns);
    const int32_t k = lev_constructed_observation_columns(&ctx, &co, out.data(), marks.data());
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + k), c.co_columns);
  }
  lev_constructed_effect spline = co;
  spline.kind = LEV_SPLINE;
  std::vector<int32_t> out(5);
  std::vector<uint8_t> marks(3);
  EXPECT_EQ(lev_constructed_observation_columns(&ctx, &spline, out.data(), marks.data()), -1);
}

TEST_F(ConstructedMembers, LevelsFoundByText) {
  struct {
    int32_t position;
    std::vector<const char*> texts;
    int32_t found;
  } cases[] = {
      {0, {" green "}, 1},    {0, {"pink"}, -1},
      {1, {"red", ""}, 2},    {1, {"  ", "green"}, 4},
      {1, {"red", "blue"}, -1},  // two members given: no one column
      {1, {"", ""}, -1},      {1, {"red"}, -1},  // fewer texts than members
      {2, {"green"}, 1},      {2, {"red"}, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lev_find_member_level_by_text(&effect, c.position, c.texts.data(), static_cast<int32_t>(c.texts.size())),
              c.found)
        << c.position << " " << c.texts[0];
  EXPECT_EQ(lev_find_member_level_by_text(&effect, 2, nullptr, 0), -1);
  EXPECT_EQ(lev_member_text_count(&effect, 0), 1);
  EXPECT_EQ(lev_member_text_count(&effect, 1), 2);
  EXPECT_EQ(lev_member_text_count(&effect, 2), 1);
  EXPECT_EQ(lev_effect_text_count(&effect), 4);
}

TEST(CompareTrimmedTexts, BlanksAtEitherEndDoNotCount) {
  struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{" a ", "a", 0}, {"", "   ", 0}, {"a", "b", -1}, {"ab", " a", 1}, {"a b", "ab", -1}};
  for (const auto& c : cases) {
    const int32_t r = compare_trimmed_texts(c.a, static_cast<int32_t>(std::strlen(c.a)), c.b,
                                            static_cast<int32_t>(std::strlen(c.b)));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << "|" << c.b;
  }
}

TEST_F(ConstructedMembers, ClassVariablesOfEachEffect) {
  lev_effect plain{};
  plain.class_count = 1;
  plain.class_members = own;
  lev_effect collection_only{};
  collection_only.model = &model;
  collection_only.constructed_count = 1;
  collection_only.constructed = constructed + 1;
  lev_effect list[] = {effect, collection_only, plain};
  lev_effect* saved = model.effects;
  const int32_t saved_count = model.effect_count;
  model.effects = list;
  model.effect_count = 3;
  ASSERT_EQ(lev_collect_effect_class_vars(&ctx), 0);
  // c2 is the first effect's own member, so it comes last and only once.
  EXPECT_EQ(std::vector<int32_t>(list[0].all_class_members, list[0].all_class_members + list[0].all_class_count),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(std::vector<int32_t>(list[1].all_class_members, list[1].all_class_members + list[1].all_class_count),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(list[2].all_class_members, own);
  EXPECT_EQ(list[2].all_class_count, 1);
  model.effects = saved;
  model.effect_count = saved_count;
}

// Per-effect sums of a coefficient vector, over effects made by hand.
TEST_F(ConstructedMembers, CoefficientSummaries) {
  const double missing = std::numeric_limits<double>::quiet_NaN();
  lev_constructed_effect records[5]{};
  records[0].kind = LEV_POLYNOMIAL;
  records[1].kind = LEV_POLYNOMIAL;
  records[1].is_part = 1;
  records[2].kind = LEV_COLLECTION;
  records[2].cont_count = 1;
  records[2].class_count = 1;
  records[3].kind = LEV_SPLINE;
  records[4].kind = LEV_MULTIMEMBER;
  int32_t member_of[5] = {0, 1, 2, 3, 4};
  int32_t spline_tuples[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  lev_model fake{};
  fake.constructed = records;
  fake.constructed_count = 5;
  struct case_t {
    int32_t record;  // -1: no constructed member
    int32_t classes;
    std::vector<double> x;
    double divisor;
    double factor;
    double sum;
    std::vector<double> summary;  // empty: none made
  } cases[] = {
      {-1, 0, {1, 2, 3}, 4, 2, 3, {}},
      {-1, 0, {1, 2, 3}, 0, 2, 12, {}},  // a zero divisor leaves the sum as it is
      {-1, 0, {1, 2, 3}, missing, 1, 6, {}},
      {4, 1, {1, 2}, 1, 1, 3, {}},  // a multimember member has no continuous part
      {0, 0, {1, 2}, 1, 2, 6, {2, 4}},
      {0, 2, {1, 2, 3, 4}, 1, 1, 10, {1.5, 1.5, 3.5, 3.5}},  // block sums over two own members
      {1, 1, {1, 2, 3, 4}, 1, 1, 10, {10, 10, 10, 10}},     // term records: the effect's sum
      {2, 0, {3, 5, 7}, 1, 1, 15, {6, 2, 2}},               // n = 2 members
      {2, 1, {1, 2, 3, 4}, 1, 1, 10, {6, 6, 14, 14}},
      {3, 0, {1, 2, 3}, 1, 3, 18, {3, 6, 9}},
      {3, 1, {1, 3, 5, 7}, 1, 1, 16, {2, 2, 6, 6}},  // mean over columns of one spline level
  };
  int32_t own_classes[2] = {0, 1};
  for (const auto& c : cases) {
    lev_effect e{};
    e.model = &fake;
    e.column_count = static_cast<int32_t>(c.x.size());
    e.class_count = c.classes;
    e.class_members = own_classes;
    e.class_columns = c.classes > 0 ? 2 : 1;
    if (c.record >= 0) {
      e.constructed_count = 1;
      e.constructed = member_of + c.record;
      e.column_levels = spline_tuples;
      e.column_level_length = 2;
    }
    fake.effects = &e;
    fake.effect_count = 1;
    lev_context fctx{};
    fctx.model = &fake;
    fctx.data_access = &access;
    double out = -1;
    ASSERT_EQ(lev_effect_coefficient_summaries(&fctx, c.x.data(), &out, &c.divisor, c.factor), 0);
    EXPECT_DOUBLE_EQ(out, c.sum) << "record " << c.record;
    if (c.summary.empty()) {
      EXPECT_EQ(e.column_summary, nullptr);
    } else {
      ASSERT_NE(e.column_summary, nullptr);
      EXPECT_EQ(std::vector<double>(e.column_summary, e.column_summary + e.column_count), c.summary)
          << "record " << c.record;
    }
  }
  lev_context fctx{};
  fctx.model = &fake;
  EXPECT_EQ(lev_effect_coefficient_summaries(&fctx, nullptr, nullptr, nullptr, 1), 0);
}

}  // namespace
