/*
 * Checks how EFFECT statements turn into constructed-effect records in the model, before any
 * design is prepared. A test queues statements on the fixture, calls build(), then reads the
 * records, the log messages of group 174 and the return code in the model. The CLASS and
 * continuous tables are set up first, because the records refer to variables by their positions in
 * those tables. Tests that build several times clear the queued statements between builds. The
 * last test calls binomial_coefficient directly and needs no model.
 */
#include <gtest/gtest.h>

#include "constructed_fixture.h"

namespace {

using constructed_testing::constructed_fixture;

// The tests use the column names and types more than the values. The text column ch is left out of
// the CLASS list so that it can stand as a member that must be refused.
const char kData[] =
    "c1,c2,a,b,x,y,ch\n"
    "red,blue,0,1,0,2,u\nblue,green,1,2,1,3,v\nred,green,2,0,2,5,u\nblue,blue,3,1,3,1,v\nred,blue,4,2,4,4,u\n";

class ConstructedEffects : public constructed_fixture {
 protected:
  void SetUp() override {
    constructed_fixture::SetUp();
    open(kData);
    // This fixes the positions the tests expect: c1 is CLASS variable 0, c2 is 1, and a is
    // continuous variable 0. Other continuous members are appended after a as they are met.
    setup({"c1", "c2"}, {"a"});
  }
};

TEST_F(ConstructedEffects, NoEffectStatements) {
  EXPECT_EQ(build(), 0);
  EXPECT_EQ(model.constructed_count, 0);
  // Without statements the pointers stay null rather than pointing at empty arrays, and not even
  // 174/34, which heads the log in the tests that have statements, is written.
  EXPECT_EQ(model.constructed, nullptr);
  EXPECT_EQ(model.constructed_index, nullptr);
  EXPECT_TRUE(messages().empty());
}

TEST_F(ConstructedEffects, StatementErrorsEndTheSetUp) {
  struct error_case {
    const char* what;
    // A plain function pointer holds only a lambda without captures, so the fixture is passed in
    // as an argument.
    void (*make)(ConstructedEffects&);
    std::vector<std::string> messages;
    int32_t rc;
  };
  // Each bad member gets its own message: x and y around the valid c1 give 174/24 twice, so
  // checking goes on after the first one. The empty member list is the one case with the return
  // code 3000.
  const error_case cases[] = {
      {"weights of another count",
       [](ConstructedEffects& t) { t.weights(t.statement("mm", LEV_MULTIMEMBER, {"c1", "c2"}), {"a"}); },
       {"174/34", "174/23"}, kLevRcError},
      {"members that are not CLASS variables",
       [](ConstructedEffects& t) { t.statement("mm", LEV_MULTIMEMBER, {"x", "c1", "y"}); },
       {"174/34", "174/24", "174/24"}, kLevRcError},
      {"a spline without columns",
       [](ConstructedEffects& t) { t.statement("sp", LEV_SPLINE, {"x"}).number(8, 0).flag(6); }, {"174/34", "174/73"},
       kLevRcError},
      {"a whole knot sequence too short",
       [](ConstructedEffects& t) {
         t.statement("sp", LEV_SPLINE, {"x"}).number(13, 6).list(9, {0, 1, 2, 3, 4});
       },
       {"174/34", "174/61"}, kLevRcError},
      {"a polynomial in a CLASS variable",
       [](ConstructedEffects& t) { t.statement("po", LEV_POLYNOMIAL, {"x", "c1"}); }, {"174/34", "174/69"},
       kLevRcError},
      {"no variables", [](ConstructedEffects& t) { t.statement("none", LEV_COLLECTION, {}); },
       {"174/34", "174/67"}, 3000},
      {"a character member", [](ConstructedEffects& t) { t.statement("sp", LEV_SPLINE, {"x", "ch"}); },
       {"174/34", "174/25"}, kLevRcError},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Moving the start to the present end of the log hides the messages of earlier cases, and the
    // return code is cleared so that the value compared below comes from this case.
    log_start = host.log_lines().size();
    statements.clear();
    model.rc = 0;
    c.make(*this);
    EXPECT_EQ(build(), 1);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(model.rc, c.rc);
  }
  const auto texts = message_texts();
  // log_start still stands where the last case put it, so these two lines belong to the character
  // member. A case added at the end of the table would change what is checked here.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("ch of the effect sp"), std::string::npos) << texts[1];
}

TEST_F(ConstructedEffects, MembersJoinTheModelTables) {
  weights(statement("mm", LEV_MULTIMEMBER, {"c1", "c2"}).flag(9), {"x", "a"});
  statement("co", LEV_COLLECTION, {"y", "c2", "x"});
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"174/34"}));
  ASSERT_EQ(model.constructed_count, 2);
  const lev_constructed_effect& mm = record(0);
  EXPECT_EQ(name(0), "mm");
  EXPECT_EQ(mm.normalize_row, 1);
  EXPECT_EQ(std::vector<int32_t>(mm.class_members, mm.class_members + 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(model.class_vars[0].in_multimember, 1);
  // a was in the table; x is appended, then y.
  ASSERT_EQ(model.cont_count, 3);
  // The weights were given as x, a, and x sits at position 1 behind a at 0. The record keeps the
  // order of the statement, hence 1, 0.
  EXPECT_EQ(std::vector<int32_t>(mm.cont_members, mm.cont_members + 2), (std::vector<int32_t>{1, 0}));
  const lev_constructed_effect& co = record(1);
  // The collection mixes kinds, y, c2, x, and the record splits them into one CLASS member and two
  // continuous ones, each list in statement order.
  EXPECT_EQ(co.class_count, 1);
  EXPECT_EQ(co.class_members[0], 1);
  EXPECT_EQ(std::vector<int32_t>(co.cont_members, co.cont_members + 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(std::vector<int32_t>(model.constructed_index, model.constructed_index + 4),
            (std::vector<int32_t>{0, 1, 1, 1}));
  // EXPECT_EQ on character pointers compares addresses, so this asks for the same storage and not
  // merely equal text.
  EXPECT_EQ(co.statement_name, co.name);  // one record: one text
}

TEST_F(ConstructedEffects, SplitSplineRecords) {
  // Degree 0 with one knot: two columns per variable.
  statement("S", LEV_SPLINE, {"a", "b"}).flag(3).number(5, 0).number(8, 1);
  // Here the split is by scale: x yields one record for each of the scales 1 and 2, named D_S1 and
  // D_S2.
  statement("D", LEV_SPLINE, {"x"}).number(13, 2).number(11, 1).number(12, 2).number(5, 1);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"S_a:1", "S_a:2", "S_b:1", "S_b:2", "D_S1", "D_S2"}));
  // Each record points at the first record of its group. The two columns of a share index 0 and
  // those of b index 2, while each scale of D starts a group of its own at 4 and 5.
  const int32_t group_first[] = {0, 0, 2, 2, 4, 5};
  const uint8_t continuation[] = {0, 1, 0, 1, 0, 0};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(record(i).group_first, group_first[i]) << i;
    EXPECT_EQ(record(i).is_continuation, continuation[i]) << i;
    EXPECT_EQ(record(i).is_part, 1);
    EXPECT_EQ(record(i).cont_count, 1);
  }
  // Two variables with two columns each make the four records of statement S.
  EXPECT_EQ(record(0).statement_records, 4);
  EXPECT_EQ(record(0).record_count, 4);
  EXPECT_EQ(std::string(record(0).statement_name, 1), "S");
  EXPECT_EQ(record(4).spline->scale, 1);
  EXPECT_EQ(record(5).spline->scale, 2);
  EXPECT_NE(record(4).spline, record(5).spline);  // each record its own options
  EXPECT_EQ(record(4).spline->split_by_variable, 1);  // forced by dyadic knots
}

TEST_F(ConstructedEffects, SplineOptionWarnings) {
  // Three of these options do not go with the knot choice in slot 13. Each is warned about and
  // taken back, so below the method is 1, the boundary is not repeated and the lower end is
  // missing, while build() still returns 0.
  statement("T", LEV_SPLINE, {"x"}).number(10, 2).number(13, 2).number(6, -1).flag(7);
  // Degree 2: a knot value may occur 3 times; the 4th copy goes.
  statement("L", LEV_SPLINE, {"x"}).number(5, 2).number(13, 3).list(9, {3, 1, 3, 3, 3});
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"174/34", "174/26", "174/27", "174/28", "174/62"}));
  EXPECT_EQ(model.rc, kLevRcWarning);
  const lev_spline_options& t = *record(0).spline;
  EXPECT_EQ(t.method, 1);
  EXPECT_EQ(t.repeat_boundary, 0);
  EXPECT_TRUE(lev_is_missing(t.lower_end));
  const lev_spline_options& l = *record(1).spline;
  // The list also comes back in ascending order: 3 1 3 3 3 is kept as 1 3 3 3.
  EXPECT_EQ(std::vector<double>(l.knot_list, l.knot_list + l.list_count), (std::vector<double>{1, 3, 3, 3}));
  EXPECT_NE(message_texts().back().find("more than 3 times"), std::string::npos);
}

TEST_F(ConstructedEffects, PolynomialTermsAndNames) {
  struct poly_case {
    std::vector<const char*> members;
    int32_t degree;
    void (*options)(constructed_testing::effect_statement&);
    std::vector<std::string> names;
  };
  // Two variables up to degree 2 give five terms, and up to degree 3 nine. number(21, 1) and
  // flag(21) are unrelated: the first fills a slot and here removes the squares, the second sets a
  // bit and here brings the s_ prefix.
  const poly_case cases[] = {
      {{"x", "y"}, 2, [](auto& e) { e.number(21, 1); }, {"x", "y", "x*y"}},
      {{"x", "y"}, 2, [](auto&) {}, {"x", "y", "x^2", "x*y", "y^2"}},
      {{"x"}, 3, [](auto& e) { e.flag(24); }, {"x", "x*x", "x*x*x"}},
      {{"x", "y"}, 3, [](auto& e) { e.flag(21).flag(25); }, {"P_s_x", "P_s_y", "P_s_x^2", "P_s_x*s_y", "P_s_y^2",
                                                              "P_s_x^3", "P_s_x^2*s_y", "P_s_x*s_y^2", "P_s_y^3"}},
      {{"x", "y"}, 2, [](auto& e) { e.flag(26).text(18, "**"); }, {"x", "y", "x**2", "xy", "y**2"}},
  };
  for (const poly_case& c : cases) {
    statements.clear();
    model.constructed_count = 0;
    // The reference is to the statement stored in the fixture's deque, so options added through it
    // still count until build() runs.
    auto& e = statement("P", LEV_POLYNOMIAL, c.members).number(15, c.degree);
    c.options(e);
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(names(), c.names);
    ASSERT_GT(model.constructed_count, 1);
    // Term records share their first record's values, one column each.
    EXPECT_EQ(record(1).values, record(0).values + 1);
    EXPECT_EQ(record(1).is_continuation, 1);
    EXPECT_EQ(record(1).group_first, 0);
  }
  // One record holding every term as its levels.
  statements.clear();
  // With flag 20 the five terms become the columns and level names of a single record instead of
  // five records; the widest name, such as x^2, has three characters.
  statement("Q", LEV_POLYNOMIAL, {"x", "y"}).number(15, 2).flag(20);
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(model.constructed_count, 1);
  const lev_constructed_effect& q = record(0);
  EXPECT_EQ(q.column_count, 5);
  std::vector<std::string> levels;
  for (int32_t i = 0; i < q.level_count; ++i) levels.emplace_back(q.level_names[i], q.level_name_lengths[i]);
  EXPECT_EQ(levels, (std::vector<std::string>{"x", "y", "x^2", "x*y", "y^2"}));
  EXPECT_EQ(q.widest_level_name, 3);
}

// Results too large for int32_t stop at 2147483647: 34 over 17 is 2333606220 and is cut, while 30
// over 15 still fits.
TEST(ConstructedEffectHelpers, BinomialCoefficients) {
  const struct {
    int32_t n, k, want;
  } cases[] = {{5, 0, 1}, {5, 5, 1}, {7, 1, 7}, {7, 6, 7}, {10, 3, 120}, {52, 5, 2598960}, {30, 15, 155117520},
               {34, 17, 2147483647}, {100, 50, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(binomial_coefficient(c.n, c.k), c.want) << c.n << " " << c.k;
}

}  // namespace
