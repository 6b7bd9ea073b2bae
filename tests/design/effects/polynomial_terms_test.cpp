/*
 * Checks the standardising of model columns and the products built from them. A member's centre
 * and scale come from its weighted sums; lev_polynomial_row then applies them as the mode asks and
 * writes the linear terms followed by the higher products. The expected numbers are partly
 * reference values and partly small cases worked by hand.
 */
#include "design/polynomial_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(PolynomialTerms, StandardisedCubicMatchesTheReference) {
  // tests/reference/design_polynomial_reference.py
  const double data[4][3] = {{1.0, 10.0, -2.0}, {2.5, 7.0, 0.5}, {4.0, 12.0, 1.5}, {3.0, 9.5, -1.0}};
  const double freq[4] = {1, 3, 2, 1};
  const double want_centre[3] = {2.7857142857142856, 9.214285714285714, 0.21428571428571427};
  const double want_scale[3] = {1.0350983390135313, 2.270410074141212, 1.2863754913562};
  const std::vector<double> want_terms = {
      -0.7590721152765896,   0.7865161919657784,   0.02776349981344317,   0.5761904761904761,
      -0.5970225095347516,   -0.021074498530871507, 0.6186077202243492,    0.021836442148911922,
      0.000770811921891059,  -0.43737012356413013, 0.4531831391802818,    0.015997064178222015,
      -0.46956787071712547,   -0.01657543433208945, -0.0005851018360302594, 0.48654498843148675,
      0.017174715325043225,  0.0006062560575275787, 2.140043664962219e-05};
  double centres[3], scales[3];
  for (int j = 0; j < 3; ++j) {
    double sum = 0, sumsq = 0, total = 0;
    for (int i = 0; i < 4; ++i) {
      sum += freq[i] * data[i][j];
      sumsq += freq[i] * data[i][j] * data[i][j];
      total += freq[i];
    }
    // For the first column sum is 19.5, sumsq 60.75 and total 7, so the centre is 19.5 / 7 =
    // 2.786. The scale is the root of (60.75 - 19.5 * 19.5 / 7) / 6, about 1.035, with total less
    // 1 as divisor.
    ASSERT_EQ(lev_standardize_member(sum, sumsq, total, total, true, true, &centres[j], &scales[j]), 0);
    EXPECT_NEAR(centres[j], want_centre[j], 1e-13);
    EXPECT_NEAR(scales[j], want_scale[j], 1e-13);
  }
  // Three linear, six quadratic and ten cubic terms, with no constant.
  ASSERT_EQ(lev_polynomial_term_count(3, 3), 19);
  const double x[3] = {2.0, 11.0, 0.25};
  std::vector<double> row(19);
  int32_t work[3];
  lev_polynomial_row(x, 3, 3, 3, centres, scales, row.data(), work);
  for (size_t t = 0; t < row.size(); ++t) EXPECT_NEAR(row[t], want_terms[t], 1e-13) << t;
}

TEST(PolynomialTerms, ModesAndCounts) {
  const double x[2] = {3, 5}, centres[2] = {1, 2}, scales[2] = {2, 4};
  // Mode 1 subtracts the centre, 2 divides by the scale and 3 does both: the value 3 becomes 2,
  // 1.5 and 1.
  const struct {
    int32_t mode;
    double a, b;
  } modes[] = {{0, 3, 5}, {1, 2, 3}, {2, 1.5, 1.25}, {3, 1, 0.75}};
  for (const auto& m : modes) {
    double row[5];
    int32_t work[2];
    lev_polynomial_row(x, 2, 2, m.mode, centres, scales, row, work);
    const std::vector<double> want = {m.a, m.b, m.a * m.a, m.a * m.b, m.b * m.b};
    EXPECT_EQ(std::vector<double>(row, row + 5), want) << m.mode;
  }
  EXPECT_EQ(lev_polynomial_term_count(1, 4), 4);
  EXPECT_EQ(lev_polynomial_term_count(4, 1), 4);
  EXPECT_EQ(lev_polynomial_term_count(5, 4), 125);
}

TEST(PolynomialTerms, StandardisationFailuresAndConstantMembers) {
  // The -7 shows whether a call wrote its result: status 71 leaves the centre untouched though it
  // could be computed.
  double c = -7, s = -7;
  EXPECT_EQ(lev_standardize_member(0, 0, 0, 3, true, false, &c, &s), 70);
  EXPECT_EQ(lev_standardize_member(2, 4, 1, 1, true, true, &c, &s), 71);  // one observation
  EXPECT_EQ(c, -7);
  EXPECT_EQ(lev_standardize_member(2, 4, 1, 1, true, false, &c, &s), 0);  // a centre alone is fine
  EXPECT_EQ(c, 2);
  // A constant member: its scale would be 0, and is 1 instead.
  EXPECT_EQ(lev_standardize_member(0.3 * 3, 0.09 * 3, 3, 3, false, true, &c, &s), 0);
  EXPECT_EQ(s, 1);
  // A small spread far from zero is kept.
  const double a = 1000, b = 1000.001;
  EXPECT_EQ(lev_standardize_member(a + b, a * a + b * b, 2, 2, false, true, &c, &s), 0);
  // The true scale is about 0.0007; a result of 1 would mean the spread had been taken for
  // rounding noise.
  EXPECT_NEAR(s, 0.001 / std::sqrt(2.0), 1e-6);  // the sums lose digits here
}

}  // namespace
