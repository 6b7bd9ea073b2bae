// ANALYZE with the Poisson and binomial codes through durvo: every table, from
// data with BY groups and group variables and from COUNT=/EXPOSURE=. The
// references come from tests/reference/lifedist_counts_reference.R.
#include <gtest/gtest.h>

#include <cmath>

#include "mcf/mcf_support.h"

namespace {

using mcf_testing::run_program;
using mcf_testing::table;

void near_rel(double got, double want, double rel) {
  if (want == 0)
    EXPECT_EQ(got, 0);
  else
    EXPECT_NEAR(got, want, std::fabs(want) * rel);
}

// The Value column of a description table, row by row.
std::vector<double> values(const table& t) {
  std::vector<double> out;
  for (size_t r = 0; r < t.size(); ++r) out.push_back(t.num(r, "Value"));
  return out;
}

const char* kPoissonData =
    "b,y,t,g\n1,3,5,A\n1,2,5,A\n1,4,10,B\n1,1,2,C\n2,20,10,A\n2,0,4,B\n";

TEST(CountData, PoissonGroupsInByGroups) {
  auto r = run_program({{"d", kPoissonData}},
                       "DURVOMATICS data=d; BY b; DIST poisson;\n"
                       "ANALYZE y(t)=g / predict(10) tolerance(0.1);\nRUN;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto sum = r.tables("Pbsum");
  ASSERT_EQ(sum.size(), 2u);
  // BY group 1: totals 10 events in 22, the shares of A, B, C and their p-value.
  std::vector<double> v = values(sum[0]);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(sum[0].text(0, "Description"), "Total Number of Events");
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 22);
  near_rel(v[2], 10.0 / 22, 1e-15);
  near_rel(v[3], 0.2179722134605652, 1e-7);
  near_rel(v[4], 0.8359252746371717, 1e-7);
  near_rel(v[5], 0.12, 1e-12);
  near_rel(v[6], 0.9417645335842487, 1e-12);

  auto est = r.tables("Pbest");
  ASSERT_EQ(est.size(), 2u);
  const table& e = est[0];
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e.text(0, "Group"), "A");
  EXPECT_EQ(e.text(3, "Group"), "Total");
  near_rel(e.num(0, "Lower"), 0.1623486390118421, 1e-7);
  near_rel(e.num(0, "Upper"), 1.1668332079322667, 1e-7);
  const double shares[] = {0.045454545454545560, 0.065454545454545335, 0.009090909090909097, 0.12};
  for (size_t i = 0; i < 4; ++i) near_rel(e.num(i, "X2"), shares[i], 1e-12);
  near_rel(e.num(3, "Upper"), 0.8359252746371717, 1e-7);

  // Prediction for an exposure of 10: the pooled limits; group A (5 in 10)
  // has no non-negative lower limit, so it stays missing.
  auto pred = r.tables("Pbpred");
  ASSERT_EQ(pred.size(), 2u);
  v = values(pred[0]);
  EXPECT_EQ(v[0], 10);
  near_rel(v[1], 100.0 / 22, 1e-15);
  near_rel(v[2], 0.03031666922222928, 1e-6);
  near_rel(v[3], 11.59727574760206, 1e-6);
  auto pt = r.tables("Pbpredtol");
  ASSERT_EQ(pt.size(), 2u);
  EXPECT_TRUE(std::isnan(pt[0].num(0, "Lower")));
  EXPECT_EQ(pt[0].num(0, "Pcount"), 5);
  near_rel(pt[0].num(3, "Lower"), 0.03031666922222928, 1e-6);

  // Tolerance: g*e with g = (z/0.1)^2.
  auto tol = r.tables("Pbtol");
  ASSERT_EQ(tol.size(), 2u);
  v = values(tol[0]);
  EXPECT_EQ(v[0], 0.1);
  near_rel(v[1], 174.6117645770056, 1e-15 * 10);
  near_rel(pt[0].num(3, "Texpo"), 174.6117645770056, 1e-14);

  // BY group 2: A has 20 events in 10; B none in 4, lower prediction limit 0.
  const table& e2 = est[1];
  ASSERT_EQ(e2.size(), 3u);
  EXPECT_EQ(e2.num(1, "Lower"), 0);
  EXPECT_EQ(pt[1].num(1, "Lower"), 0);
}

TEST(CountData, BinomialGroupsAndEdges) {
  auto r = run_program({{"d", "y,t,g\n3,10,LongGroupName\n2,4,B\n0,8,C\n8,8,D\n"}},
                       "DURVOMATICS data=d; DIST binomial;\nANALYZE y(t)=g / predict(0) tolerance(0);\nRUN;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto est = r.tables("Pbest");
  ASSERT_EQ(est.size(), 1u);
  const table& e = est[0];
  ASSERT_EQ(e.size(), 5u);
  // Groups in internal order: B, C, D, then the long value, shown whole.
  EXPECT_EQ(e.text(3, "Group"), "LongGroupName");
  near_rel(e.num(3, "Lower"), 0.0667395111777345, 1e-7);
  near_rel(e.num(3, "Upper"), 0.6524528500599973, 1e-7);
  EXPECT_EQ(e.num(1, "Lower"), 0);
  near_rel(e.num(1, "Upper"), 0.3694166475528192, 1e-7);
  near_rel(e.num(2, "Lower"), 0.6305833524471808, 1e-7);
  EXPECT_EQ(e.num(2, "Upper"), 1);
  // PREDICT(0): group predictions missing, the pooled one 0, 0, 0.
  auto pred = r.tables("Pbpred");
  ASSERT_EQ(pred.size(), 1u);
  EXPECT_EQ(values(pred[0]), (std::vector<double>{0, 0, 0, 0}));
  // TOLERANCE(0): no tolerance table, and missing sizes rather than a division by zero.
  EXPECT_TRUE(r.tables("Pbtol").empty());
  auto pt = r.tables("Pbpredtol");
  ASSERT_EQ(pt.size(), 1u);
  for (size_t i = 0; i < pt[0].size(); ++i) {
    EXPECT_TRUE(std::isnan(pt[0].num(i, "Tsamp")));
    EXPECT_TRUE(std::isnan(pt[0].num(i, "Pcount")));
  }
}

TEST(CountData, BinomialChiSquare) {
  auto r = run_program({{"d", "y,t,g\n3,10,A\n2,4,B\n"}}, "DURVOMATICS data=d; DIST binomial;\nANALYZE y(t)=g;\nRUN;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto est = r.tables("Pbest");
  ASSERT_EQ(est.size(), 1u);
  near_rel(est[0].num(0, "X2"), 0.1422222222222223, 1e-12);
  near_rel(est[0].num(1, "X2"), 0.3555555555555556, 1e-12);
  std::vector<double> v = values(r.tables("Pbsum")[0]);
  near_rel(v[6], 0.4804781780744091, 1e-12);
  // Neither PREDICT nor TOLERANCE: no prediction tables.
  EXPECT_TRUE(r.tables("Pbpredtol").empty());
  EXPECT_TRUE(r.tables("Pbpred").empty());
}

TEST(CountData, EqualRatesAndAGroupWithoutExposure) {
  // Z's only row has no exposure: the reader zeroes it, its estimate and share are missing.
  auto r = run_program({{"d", "y,t,g\n2,4,A\n3,6,B\n1,0,Z\n"}}, "DURVOMATICS data=d; DIST poisson;\nANALYZE y(t)=g;\nRUN;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto est = r.tables("Pbest");
  ASSERT_EQ(est.size(), 1u);
  const table& e = est[0];
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e.num(0, "X2"), 0);
  EXPECT_EQ(e.num(1, "X2"), 0);
  EXPECT_TRUE(std::isnan(e.num(2, "Rate")));
  EXPECT_TRUE(std::isnan(e.num(2, "X2")));
  EXPECT_EQ(e.num(3, "X2"), 0);
}

TEST(CountData, CountsAsOptions) {
  struct cse {
    const char* options;
    std::vector<const char*> tables;
    std::vector<double> summary, prediction;  // NaN: missing
  };
  const double M = NAN;
  const cse cases[] = {
      {"DIST poisson; ANALYZE / count=3 exposure=2;", {"Pbsum"}, {3, 2, 1.5, M, M}, {}},
      {"DIST poisson; ANALYZE / count=0 exposure=10 predict(5);",
       {"Pbsum", "Pbpred"},
       {0, 10, 0, 0, 0.3688879454113935},
       {5, 0, M, 3.357762781432299}},
      {"DIST poisson; ANALYZE / count=20 exposure=10 predict(10);",
       {"Pbsum", "Pbpred"},
       {20, 10, 2, M, M},
       {10, 20, 8.604667261569615, 35.54485708973661}},
      {"DIST poisson; ANALYZE / count=20 exposure=10 predict(5);",
       {"Pbsum", "Pbpred"},
       {20, 10, 2, M, M},
       {5, 10, 2.93763172667888, 19.65719483323166}},
      {"DIST poisson; ANALYZE / count=0 exposure=1 predict(1);", {"Pbsum", "Pbpred"}, {0, 1, 0, 0, M},
       {1, 0, M, 5.321928094887364}},
      {"DIST binomial; ANALYZE / count=3/10 predict(0);", {"Pbsum", "Pbpred"},
       {3, 10, 0.3, 0.0667395111777345, 0.6524528500599973}, {0, 0, 0, 0}},
  };
  for (const cse& c : cases) {
    SCOPED_TRACE(c.options);
    auto r = run_program({}, std::string("DURVOMATICS; ") + c.options + "\nRUN;\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : {"Pbsum", "Pbpred", "Pbtol", "Pbest", "Pbpredtol"}) {
      bool wanted = std::find_if(c.tables.begin(), c.tables.end(), [&](const char* n) { return std::string(n) == name; }) !=
                    c.tables.end();
      EXPECT_EQ(r.tables(name).size(), wanted ? 1u : 0u) << name;
    }
    std::vector<double> v = values(r.tables("Pbsum")[0]);
    ASSERT_EQ(v.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
      if (!std::isnan(c.summary[i])) near_rel(v[i], c.summary[i], 1e-7);
    if (c.prediction.empty()) continue;
    v = values(r.tables("Pbpred")[0]);
    ASSERT_EQ(v.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      if (std::isnan(c.prediction[i]))
        EXPECT_TRUE(std::isnan(v[i])) << i;
      else
        near_rel(v[i], c.prediction[i], 1e-6);
    }
  }
  // The first description rows name the counts as given.
  auto r = run_program({}, "DURVOMATICS; DIST poisson; ANALYZE / count=3 exposure=2;\nRUN;\n");
  EXPECT_EQ(r.tables("Pbsum")[0].text(0, "Description"), "Number of Events");
  EXPECT_EQ(r.tables("Pbsum")[0].text(1, "Description"), "Exposure");
}

TEST(CountData, RefusedCountsAsOptions) {
  struct cse {
    const char* options;
    int message;
  };
  for (const cse& c : {cse{"DIST poisson; ANALYZE / exposure=5;", 92}, cse{"DIST binomial; ANALYZE / count=3;", 93},
                       cse{"DIST binomial; ANALYZE / count=5/3;", 922}, cse{"DIST poisson; ANALYZE / count=2 exposure=0;", 920}}) {
    SCOPED_TRACE(c.options);
    auto r = run_program({}, std::string("DURVOMATICS; ") + c.options + "\nRUN;\n");
    EXPECT_TRUE(r.has_message(c.message)) << r.err;
    EXPECT_TRUE(r.tables("Pbsum").empty());
  }
  // Two group variables are refused before any table.
  auto r = run_program({{"d", "y,t,g,h\n1,2,A,X\n"}}, "DURVOMATICS data=d; DIST poisson; ANALYZE y(t)=g h;\nRUN;\n");
  EXPECT_TRUE(r.has_message(525)) << r.err;
  EXPECT_TRUE(r.tables("Pbsum").empty());
}

}  // namespace
