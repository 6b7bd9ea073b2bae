/*
 * Tests knot placement for splines and the basis rows computed from the knots. A lev_knot_plan
 * says how knots are placed; lev_bspline_knot_total gives the array size, lev_bspline_knots fills
 * it for a data range and lev_bspline_row evaluates one value against it. kBasisCases,
 * reference_plans and kRanges are matched by index, so a case added to one needs its partner at
 * the same place in the other two. Truncated-power knots and percentiles are tested apart from the
 * basis rows.
 */
#include "design/spline_knots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// rows holds one row per entry of x, with one value per basis column. In the equal cubic case the
// knots at the range ends lie about 1e-14 outside 0 and 4, which puts x = 0 and x = 4 inside them.
struct basis_case {
  int32_t degree;
  std::vector<double> knots;
  std::vector<double> x;
  std::vector<std::vector<double>> rows;
};

// From tests/reference/design_spline_reference.py (scipy BSpline.design_matrix).
const std::vector<basis_case> kBasisCases = {
// cubic, equal knots
{3, {-2.0, -1.0, -1.110223024625157e-14, 1, 2, 3, 4.0000000000000115, 5.0, 6.0}, {0.0, 0.3, 1.0, 1.7, 2.5, 3.999, 4.0}, {
  {0.16666666666666483, 0.6666666666666667, 0.16666666666666852, 2.28075921927863e-43, 0.0, 0.0, 0.0},
  {0.05716666666666602, 0.5901666666666646, 0.34816666666666884, 0.004500000000000407, 0.0, 0.0, 0.0},
  {0.0, 0.16666666666666574, 0.6666666666666654, 0.16666666666666882, 0.0, 0.0, 0.0},
  {0.0, 0.004499999999999977, 0.34816666666666546, 0.5901666666666681, 0.057166666666666435, 0.0, 0.0},
  {0.0, 0.0, 0.020833333333333256, 0.4791666666666685, 0.47916666666666496, 0.020833333333333214, 0.0},
  {0.0, 0.0, 0.0, 1.6666666667238124e-10, 0.16716716616666852, 0.6666656671666666, 0.16616716649999813},
  {0.0, 0.0, 0.0, 2.565543938434632e-43, 0.1666666666666686, 0.6666666666666667, 0.16666666666666474},
}},
// quadratic, repeated ends
{2, {0.9999999999999889, 0.9999999999999889, 2.333333333333333, 3.6666666666666665, 5.0000000000000115, 5.0000000000000115}, {1.0, 2.0, 2.3333, 4.9, 5.0}, {
  {0.9999999999999833, 1.6653345369377108e-14, 3.466673899896982e-29, 0.0, 0.0},
  {0.06249999999999888, 0.6562499999999982, 0.2812500000000028, 0.0, 0.0},
  {6.249999999915254e-10, 0.5000249990624978, 0.4999750003125022, 0.0, 0.0},
  {0.0, 0.0, 0.0028125000000005923, 0.14156250000001372, 0.8556249999999856},
  {0.0, 0.0, 3.749554490128572e-29, 1.7319479184152177e-14, 0.9999999999999827},
}},
// linear, listed, range ends
{1, {-2, 2.5, 3, 12}, {-2.0, 0.0, 2.7, 3.0, 10.0, 12.0}, {
  {1.0, 0.0, 0.0, 0.0},
  {0.5555555555555556, 0.4444444444444444, 0.0, 0.0},
  {0.0, 0.5999999999999996, 0.40000000000000036, 0.0},
  {0.0, 0.0, 1.0, 0.0},
  {0.0, 0.0, 0.2222222222222222, 0.7777777777777777},
  {0.0, 0.0, 0.0, 1.0},
}},
// cubic, range ends
{3, {-5.0, -2.5000000000000058, -1.1546319456101628e-14, 1, 2, 3, 4.0000000000000115, 6.500000000000005, 9.0}, {0.0, 0.5, 2.2, 3.5, 4.0}, {
  {0.047619047619046985, 0.5555555555555536, 0.3968253968253993, 2.565543938434632e-43, 0.0, 0.0, 0.0},
  {0.005952380952380873, 0.33333333333333126, 0.6398809523809537, 0.02083333333333434, 0.0, 0.0, 0.0},
  {0.0, 0.0, 0.08533333333333294, 0.630666666666668, 0.28311111111111015, 0.0008888888888888851, 0.0},
  {0.0, 0.0, 0.0, 0.02083333333333434, 0.6398809523809535, 0.3333333333333313, 0.005952380952380875},
  {0.0, 0.0, 0.0, 2.565543938434632e-43, 0.39682539682539925, 0.5555555555555537, 0.047619047619047},
}},
};

lev_knot_plan plan(int32_t method, int32_t degree, int32_t count) {
  lev_knot_plan p{};
  p.method = method;
  p.degree = degree;
  p.count = count;
  return p;
}

// The plans that give the reference knot sequences above, in order.
std::vector<lev_knot_plan> reference_plans() {
  // Static because the plan keeps the pointer after this function returns.
  static const double listed[] = {2.5, 3};
  std::vector<lev_knot_plan> plans;
  plans.push_back(plan(1, 3, 3));
  lev_knot_plan repeated = plan(1, 2, 2);
  // With range 1 to 5 and degree 2, each boundary knot appears twice, in place of outer knots that
  // continue at the interior spacing.
  repeated.repeat_boundary = true;
  plans.push_back(repeated);
  lev_knot_plan ends = plan(3, 1, 0);
  ends.list = listed;
  ends.list_count = 2;
  // The given ends take the place of the data range's own: the knots become -2, 2.5, 3, 12
  // although the data run from 0 to 10.
  ends.has_lower_end = true;
  ends.lower_end = -2;
  ends.has_upper_end = true;
  ends.upper_end = 12;
  plans.push_back(ends);
  // Here the ends stretch the outer knots: from 0 down to -5 in two steps of 2.5 and from 4 up to
  // 9 likewise, while the inner knots stay at 1, 2, 3.
  lev_knot_plan cubic_ends = plan(1, 3, 3);
  cubic_ends.has_lower_end = true;
  cubic_ends.lower_end = -5;
  cubic_ends.has_upper_end = true;
  cubic_ends.upper_end = 9;
  plans.push_back(cubic_ends);
  return plans;
}
const double kRanges[][2] = {{0, 4}, {1, 5}, {0, 10}, {0, 4}};

TEST(SplineKnots, PlacementAndBasisRowsMatchTheReference) {
  const auto plans = reference_plans();
  for (size_t c = 0; c < kBasisCases.size(); ++c) {
    SCOPED_TRACE(c);
    const basis_case& bc = kBasisCases[c];
    const int32_t total = lev_bspline_knot_total(&plans[c]);
    ASSERT_EQ(total, static_cast<int32_t>(bc.knots.size()));
    std::vector<double> knots(total);
    ASSERT_EQ(lev_bspline_knots(&plans[c], kRanges[c][0], kRanges[c][1], nullptr, knots.data()), 0);
    for (int32_t i = 0; i < total; ++i) EXPECT_NEAR(knots[i], bc.knots[i], 1e-13) << i;
    // Nine knots of degree 3 give 7 columns: from degree 1 up, the count is the total less (degree
    // - 1).
    const int32_t columns = lev_bspline_column_count(bc.degree, total);
    ASSERT_EQ(columns, static_cast<int32_t>(bc.rows[0].size()));
    // The scratch array grows with the degree: 10 values for a cubic, and 1 at degree 0 as in the
    // step test.
    std::vector<double> row(columns), work(3 * bc.degree + 1);
    for (size_t i = 0; i < bc.x.size(); ++i) {
      lev_bspline_row(bc.x[i], bc.degree, total, knots.data(), row.data(), work.data());
      double sum = 0;
      for (int32_t j = 0; j < columns; ++j) {
        EXPECT_NEAR(row[j], bc.rows[i][j], 1e-13) << "x " << bc.x[i] << " column " << j;
        sum += row[j];
      }
      EXPECT_NEAR(sum, 1, 1e-13);  // the basis is complete over the data range
    }
  }
}

TEST(SplineKnots, StepBasisAndWholeSequence) {
  // Degree 0: one indicator column per interval between knots.
  lev_knot_plan steps = plan(1, 0, 3);
  const int32_t total = lev_bspline_knot_total(&steps);
  // Three inner knots and the upper end; at degree 0 no knot is placed at the lower end.
  ASSERT_EQ(total, 4);
  std::vector<double> knots(total), row(lev_bspline_column_count(0, total)), work(1);
  ASSERT_EQ(lev_bspline_knots(&steps, 0, 4, nullptr, knots.data()), 0);
  EXPECT_EQ(knots, (std::vector<double>{1, 2, 3, 4.0000000000000115}));
  const struct {
    double x;
    // A value on a knot belongs to the interval on its right, so 1 is in column 1; 4 stays in the
    // last column because the end knot lies slightly above it.
    int hot;
  } cells[] = {{0, 0}, {0.99, 0}, {1, 1}, {2.5, 2}, {3, 3}, {4, 3}};
  for (const auto& cell : cells) {
    lev_bspline_row(cell.x, 0, total, knots.data(), row.data(), work.data());
    for (int j = 0; j < 4; ++j) EXPECT_EQ(row[j], j == cell.hot ? 1.0 : 0.0) << cell.x;
  }
  // A whole sequence is taken as listed.
  const double seq[] = {0, 0, 0, 1, 2, 2, 2};
  lev_knot_plan whole = plan(6, 2, 0);
  whole.list = seq;
  whole.list_count = 7;
  ASSERT_EQ(lev_bspline_knot_total(&whole), 7);
  EXPECT_EQ(lev_bspline_column_count(2, 7), 6);
  std::vector<double> got(7);
  ASSERT_EQ(lev_bspline_knots(&whole, 0, 2, nullptr, got.data()), 0);
  EXPECT_EQ(got, std::vector<double>(seq, seq + 7));
}

TEST(SplineKnots, ListedKnotsOutsideTheDataFail) {
  const double outside[][2] = {{-0.5, 2}, {1, 4.5}};
  for (const auto& list : outside) {
    lev_knot_plan p = plan(3, 3, 0);
    p.list = list;
    p.list_count = 2;
    std::vector<double> knots(lev_bspline_knot_total(&p));
    EXPECT_EQ(lev_bspline_knots(&p, 0, 4, nullptr, knots.data()), 1);
    EXPECT_EQ(lev_truncated_power_knots(&p, 0, 4, nullptr, knots.data()), 1);
  }
  // Fractions of the range and equal spacing for the truncated-power basis.
  const double fractions[] = {0.25, 0.5};
  // Fractions are measured from the lower end of the range: 2 + 0.25 * 8 = 4 and 2 + 0.5 * 8 = 6.
  // The output for this basis holds the inner knots alone, with no boundary knots around them.
  lev_knot_plan f = plan(4, 1, 0);
  f.list = fractions;
  f.list_count = 2;
  double k2[2];
  ASSERT_EQ(lev_truncated_power_knots(&f, 2, 10, nullptr, k2), 0);
  EXPECT_DOUBLE_EQ(k2[0], 4);
  EXPECT_DOUBLE_EQ(k2[1], 6);
  lev_knot_plan e = plan(1, 2, 3);
  double k3[3];
  ASSERT_EQ(lev_truncated_power_knots(&e, 0, 4, nullptr, k3), 0);
  EXPECT_EQ(std::vector<double>(k3, k3 + 3), (std::vector<double>{1, 2, 3}));
}

TEST(SplineKnots, PercentileKnotsRepeatTheDataEnds) {
  const double pct[] = {2.5, 4.5, 6.5};
  lev_knot_plan p = plan(5, 2, 3);
  ASSERT_EQ(lev_bspline_knot_total(&p), 7);
  std::vector<double> knots(7);
  ASSERT_EQ(lev_bspline_knots(&p, 1, 8, pct, knots.data()), 0);
  const double lo = 1 - 1.110223024625157e-14, hi = 8 + 1.110223024625157e-14;
  EXPECT_EQ(knots, (std::vector<double>{lo, lo, 2.5, 4.5, 6.5, hi, hi}));
  EXPECT_LT(knots[0], 1);
  EXPECT_GT(knots[6], 8);
  // Far from zero the smallest step would not move the value; a larger one does.
  ASSERT_EQ(lev_bspline_knots(&p, 1e6, 2e6, pct, knots.data()), 0);
  // Doubles near 1e6 are about 1.2e-10 apart, so subtracting 1.1e-14 would give 1e6 back. The
  // percentiles passed lie outside this range, which is not refused here as it is for listed
  // knots.
  EXPECT_LT(knots[0], 1e6);
  EXPECT_GT(knots[6], 2e6);
}

TEST(SplineKnots, Percentiles) {
  const double values[] = {1, 2, 3, 4, 5, 6, 7, 8};
  double knots[4];
  // Position i * 8 / 4 is whole for each knot, so the knot is the mean of that value and the next:
  // position 2 gives (2 + 3) / 2 = 2.5.
  lev_percentile_knots(values, nullptr, 8, 3, knots);  // positions 2, 4, 6
  EXPECT_EQ(std::vector<double>(knots, knots + 3), (std::vector<double>{2.5, 4.5, 6.5}));
  // A fractional position is rounded up: 1.6 takes the second value and 4.8 the fifth.
  lev_percentile_knots(values, nullptr, 8, 4, knots);  // 1.6, 3.2, 4.8, 6.4
  EXPECT_EQ(std::vector<double>(knots, knots + 4), (std::vector<double>{2, 4, 5, 7}));
  const double few[] = {3, 9};
  lev_percentile_knots(few, nullptr, 2, 3, knots);  // 0.5, 1, 1.5
  EXPECT_EQ(std::vector<double>(knots, knots + 3), (std::vector<double>{3, 6, 9}));

  // Frequencies give the knots of the data with each record repeated.
  const double ones[] = {1, 1, 1, 1, 1, 1, 1, 1};
  lev_percentile_knots(values, ones, 8, 3, knots);
  EXPECT_EQ(std::vector<double>(knots, knots + 3), (std::vector<double>{2.5, 4.5, 6.5}));
  const double distinct[] = {1, 2, 5};
  const double counts[] = {3, 1, 4};  // 1 1 1 2 5 5 5 5
  // The size passed is the 3 distinct records, while positions run over the total frequency of 8:
  // position 4 falls between 2 and 5, giving 3.5.
  lev_percentile_knots(distinct, counts, 3, 3, knots);
  EXPECT_EQ(std::vector<double>(knots, knots + 3), (std::vector<double>{1, 3.5, 5}));
}

}  // namespace
