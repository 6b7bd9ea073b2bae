// The nonparametric pass: plotting positions, product-limit estimates with
// Greenwood errors and logit limits, Nelson-Aalen, readout data, the band,
// the stores and their failures. References: tests/reference/lifedist_np_reference.R
// (R survival) and tests/reference/lifedist_turnbull_reference.py (scipy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "fixture.h"
#include "host/data/temp_folder.h"
#include "host/data/utility_files.h"
#include "abi/sort.h"
#include "frame/curve_point.h"
#include "util/text.h"
#include "lifedist/nonparametric.h"
#include "numerics/normal.h"
#include "util/row_sort.h"

namespace {

using np_test::group_case;

// One input row: time, a nonzero mark when censored, and the number of units it stands for. The
// frequency f reaches the rows only when load is asked for a FREQ column, but it is always added
// to the group's totals, so data loaded without that column keeps f at 1.
struct obs {
  double t;
  int censored;
  double f;
};

// D1: 10, 22, 35+, 41, 53, 60+, 75, 88, 92+, 110.
const std::vector<obs> kD1 = {{10, 0, 1}, {22, 0, 1}, {35, 1, 1}, {41, 0, 1}, {53, 0, 1},
                              {60, 1, 1}, {75, 0, 1}, {88, 0, 1}, {92, 1, 1}, {110, 0, 1}};

// Rows of the value-and-censor form, with a FREQ column when asked; the
// group's counts as the observation reader leaves them.
void load(group_case& c, const std::vector<obs>& data, bool freq, int32_t rows_per_block = 0) {
  c.ctx.response_form = RESPONSE_CENSORED;
  c.ctx.freq_count = freq ? 1 : 0;
  std::vector<std::vector<double>> rows;
  for (const obs& o : data) {
    // The censoring column holds -1 for a censored row and 0 for a failure.
    std::vector<double> r{o.t, o.censored ? -1.0 : 0.0};
    if (freq) r.push_back(o.f);
    rows.push_back(r);
    // The counts are added to what the group already holds, so load is meant for a fresh
    // group_case. Weight and rows are counted apart: the six rows of the ties test give a total
    // frequency of 9, a failure frequency of 7 and 4 failure rows.
    c.g.total_frequency += o.f;
    if (!o.censored) {
      c.g.failure_frequency += o.f;
      c.g.failure_rows += 1;
    }
  }
  c.set_rows(rows, rows_per_block);
}

// Copies the points out of whichever place the pass left them, so that tests can compare both
// paths alike. The store is rewound first because a read starts at the current position.
std::vector<curve_point> points_of(group_case& c) {
  std::vector<curve_point> out(static_cast<size_t>(c.g.curve_point_count));
  if (c.g.points_in_memory) {
    std::copy_n(static_cast<curve_point*>(c.g.curve_points), out.size(), out.begin());
  } else {
    EXPECT_EQ(host_ufile_rewind(c.g.estimate_store, 0), 0);
    EXPECT_EQ(host_ufile_read(c.g.estimate_store, out.data(), static_cast<int64_t>(out.size() * sizeof(curve_point))), 0);
  }
  return out;
}

// The missing value is a NaN, which compares unequal even to itself, so it has to be tested with
// isnan and not with EXPECT_EQ.
bool missing(double v) { return std::isnan(v); }

// Only the seven failures get a point; a censored unit acts through the ranks after it. After the
// unit censored at 35 the Johnson increment is (11 - 2)/(1 + 7) = 1.125, so the failure at 41 has
// rank 3.125, and MEDRANK gives (3.125 - 0.3)/10.4 = 0.2716. MKM is the mean of the Kaplan-Meier
// values before and after the failure: (0.2 + 0.3143)/2 = 0.2571 at 41.
TEST(PlottingPositions, EveryRuleWithAdjustedRanksOnD1) {
  // t, Johnson rank, MEDRANK, MEDRANK1, EXPRANK, KM, MKM, NELSON (scipy).
  const double ref[7][8] = {
      {10, 1, 0.067307692307692304, 0.066967008463192576, 0.090909090909090939, 0.099999999999999978,
       0.050000000000000044, 0.095162581964040482},
      {22, 2, 0.16346153846153846, 0.16226272819524626, 0.18181818181818188, 0.20000000000000007,
       0.15000000000000002, 0.1903159030166236},
      {41, 3.125, 0.27163461538461542, 0.27063349510088597, 0.28409090909090917, 0.31428571428571439,
       0.25714285714285723, 0.29810275054592827},
      {53, 4.25, 0.37980769230769229, 0.37924470631139212, 0.38636363636363646, 0.4285714285714286,
       0.37142857142857144, 0.40585680558613968},
      {75, 5.5999999999999996, 0.50961538461538458, 0.50966129731248322, 0.50909090909090915, 0.5714285714285714,
       0.5, 0.53728081493393964},
      {88, 6.9499999999999993, 0.63942307692307687, 0.64007136971406164, 0.63181818181818183, 0.7142857142857143,
       0.6428571428571429, 0.66844721589698008},
      {110, 8.9749999999999996, 0.83413461538461531, 0.83533503677448651, 0.81590909090909092, 1,
       0.85714285714285721, 0.87802854706534517}};
  // The column indexes a row of ref, where 0 is the time and 1 the rank, so the rules use 2 to 7.
  // The exact median rank has a looser tolerance than the closed formulas.
  struct rule {
    plotting_position_fn fn;
    int column;
    double tol;
  };
  for (rule r : {rule{ppos_median_rank_approx, 2, 1e-14}, rule{ppos_median_rank_exact, 3, 1e-9},
                 rule{ppos_expected_rank, 4, 1e-14}, rule{ppos_kaplan_meier, 5, 1e-14},
                 rule{ppos_modified_kaplan_meier, 6, 1e-14}, rule{ppos_nelson_aalen, 7, 1e-14}}) {
    // A new case for each rule, since load adds to the counts and the pass leaves its results in
    // the group.
    group_case c;
    c.ctx.distribution.plotting_position = r.fn;
    load(c, kD1, false);
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    auto pts = points_of(c);
    ASSERT_EQ(pts.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(pts[i].abscissa, ref[i][0]);
      EXPECT_NEAR(pts[i].value, ref[i][r.column], r.tol) << "column " << r.column << " point " << i;
    }
  }
  double state = 1;
  EXPECT_DOUBLE_EQ(ppos_median_rank_approx(10, 1, 10, &state, 1), 0.7 / 10.4);
  EXPECT_NEAR(ppos_median_rank_exact(10, 1, 10, &state, 1), 0.06696700846319259, 1e-12);
  // The first of ten ranks has a closed form: the smallest of n uniform values exceeds p with
  // probability (1 - p)^n, and setting that to one half gives p = 1 - 0.5^(1/n).
  EXPECT_NEAR(ppos_median_rank_exact(10, 1, 10, &state, 1), 1 - std::pow(0.5, 0.1), 1e-12);
}

// The estimate multiplies the survival by 1 - d/n at each failure: at 41 seven units are at risk,
// so S = 0.8 * 6/7 and F = 0.3143. The hazard adds d/n and its variance d/n^2: at 22, H = 1/10 +
// 1/9 = 0.2111 and sd = sqrt(1/100 + 1/81) = 0.1495.
TEST(ProductLimit, D1MatchesSurvfitWithLogitLimitsAndNelsonAalen) {
  // t, F, se, lower, upper, H, sd(H) from survfit(conf.type = "logit").
  const double ref[7][7] = {
      {10, 0.1, 0.094868329805051374, 0.013881657328791208, 0.46723672928378979, 0.1, 0.1},
      {22, 0.2, 0.12649110640673517, 0.050412814882092816, 0.54070800027269683, 0.21111111111111111,
       0.14948471163415233},
      {41, 0.31428571428571439, 0.15149401743232058, 0.10359294143888653, 0.64510893401238834,
       0.35396825396825393, 0.20677002267652775},
      {53, 0.4285714285714286, 0.16377471549174596, 0.16820512812245791, 0.73556384169509792,
       0.52063492063492056, 0.26557789828114381},
      {75, 0.5714285714285714, 0.17433756338159284, 0.24832346125449245, 0.84329318764966321,
       0.77063492063492056, 0.36473499976754298},
      {88, 0.7142857142857143, 0.16466238982811679, 0.33959539268508043, 0.92397896759470644,
       1.1039682539682538, 0.49410801568740076},
      {110, 1, 0, 0, 0, 2.1039682539682536, 1.115411462719718}};
  // The same data runs under both rules because the choice of Nelson-Aalen changes the standard
  // error but must leave the product-limit estimate as it was.
  for (bool nelson : {false, true}) {
    group_case c;
    if (nelson) c.ctx.distribution.plotting_position = ppos_nelson_aalen;
    load(c, kD1, false);
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    auto pts = points_of(c);
    ASSERT_EQ(pts.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(pts[i].pl_estimate, ref[i][1], 1e-13);
      EXPECT_EQ(pts[i].weight, 1);
      if (nelson) {
        EXPECT_NEAR(pts[i].cum_hazard, ref[i][5], 1e-13);
        EXPECT_NEAR(pts[i].cum_hazard_sd, ref[i][6], 1e-13);
        // Under this rule the error belongs to exp(-H), so it is the error of H times the
        // derivative exp(-H). The limits in ref come from the product-limit error and are not
        // compared here.
        EXPECT_NEAR(pts[i].std_err, std::exp(-ref[i][5]) * ref[i][6], 1e-13);
        continue;
      }
      // At the last failure nobody is left, so Greenwood's term d/(n(n - d)) would divide by zero;
      // the expected error there is exactly 0.
      EXPECT_NEAR(pts[i].std_err, ref[i][2], 1e-13);
      if (i < 6) {
        EXPECT_NEAR(pts[i].lower, ref[i][3], 1e-12);
        EXPECT_NEAR(pts[i].upper, ref[i][4], 1e-12);
      } else {
        // The last unit at risk fails: F = 1, no error, no limits.
        EXPECT_TRUE(missing(pts[i].lower) && missing(pts[i].upper));
      }
    }
    EXPECT_EQ(c.g.data_range[0], 10);
    EXPECT_EQ(c.g.data_range[1], 110);
    // Range, mean and deviation take in the censored times too: the ten times add up to 586, and
    // the deviation divides by n - 1 = 9.
    EXPECT_NEAR(c.g.data_mean, 58.6, 1e-12);
    EXPECT_NEAR(c.g.data_std, 32.476316156718134, 1e-12);
    EXPECT_EQ(c.g.np_estimates, 1);
  }
}

// At time 5 eight units are at risk and two fail, so S = 8/9 * 6/8 and F = 0.3333. If the censored
// unit left first, only seven would be at risk and F would be 0.365.
TEST(ProductLimit, TiesAndFrequenciesCountFailuresBeforeTheCensoredAtTheSameTime) {
  // Censored row first at t = 5: the sort puts both failures (weight 2) ahead.
  const std::vector<obs> data = {{9, 0, 1}, {5, 1, 1}, {3, 0, 1}, {5, 0, 2}, {8, 1, 1}, {7, 0, 3}};
  const double ref[4][5] = {{3, 0.11111111111111116, 0.10475656017578482, 0.015393491639140278, 0.49985354871535814},
                            {5, 0.33333333333333337, 0.15713484026367722, 0.11114968850243856, 0.66657987506961525},
                            {7, 0.73333333333333339, 0.15900927839998502, 0.35845494612218809, 0.9312005077990112},
                            {9, 1, 0, 0, 0}};
  // Zero keeps the rows in memory. Blocks of two spill them, and in sorted order the failures at 5
  // end one block while the unit censored at 5 begins the next, so a tie has to carry across a
  // block boundary.
  for (int32_t block : {0, 2}) {
    group_case c;
    load(c, data, true, block);
    c.ctx.distribution.plotting_position = ppos_median_rank_approx;
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    auto pts = points_of(c);
    ASSERT_EQ(pts.size(), 4u);
    const double weights[4] = {1, 2, 3, 1};
    // Johnson ranks (N = 9): 1, 3 (weight 2), then after the unit censored
    // at 5 the increment is (9 + 1 - 3)/6 and the weight-3 failure adds
    // three of it: 6.5; after the unit censored at 8, (10 - 6.5)/2.
    const double ranks[4] = {1, 3, 6.5, 8.25};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pts[i].abscissa, ref[i][0]);
      EXPECT_EQ(pts[i].weight, weights[i]);
      EXPECT_NEAR(pts[i].pl_estimate, ref[i][1], 1e-13);
      // The divisor is N + 0.4 with N the total frequency of 9, not the number of rows, which is
      // 6.
      EXPECT_NEAR(pts[i].value, (ranks[i] - 0.3) / 9.4, 1e-13);
      if (i < 3) {
        EXPECT_NEAR(pts[i].std_err, ref[i][2], 1e-13);
        EXPECT_NEAR(pts[i].lower, ref[i][3], 1e-12);
        EXPECT_NEAR(pts[i].upper, ref[i][4], 1e-12);
      }
    }
  }
}

// The unit censored at 2 leaves before any failure, so the first increment is already 8/7 and not
// 1; the failure of weight 2 takes two of them, 16/7. At 5 six units are at risk, the one censored
// at that time included, and F = 2/6.
TEST(ProductLimit, FirstFailureAfterCensoredUnitsAndAtTheTimeOfOne) {
  // 2+, 5 (weight 2), 5+, 7, 9+, 10: survfit for F and its limits; Johnson
  // ranks 16/7, 26/7, 41/7; the band between the band terms of the first
  // failure row and of the last (scipy).
  const std::vector<obs> data = {{10, 0, 1}, {5, 1, 1}, {9, 1, 1}, {5, 0, 2}, {2, 1, 1}, {7, 0, 1}};
  const double ref[3][5] = {{5, 0.33333333333333337, 0.19245008972987523, 0.083898011930503502, 0.73188971256078406},
                            {7, 0.55555555555555558, 0.22222222222222221, 0.17641551630130914, 0.87943717444503344},
                            {10, 1, 0, 0, 0}};
  const double ranks[3] = {16.0 / 7, 26.0 / 7, 41.0 / 7};
  group_case c;
  load(c, data, true);
  c.ctx.distribution.plotting_position = ppos_median_rank_approx;
  // This asks for the simultaneous band. The fixture leaves both bounds missing, so the pass has
  // to take them from the data.
  c.ctx.criteria.npintervals = 1;
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  auto pts = points_of(c);
  ASSERT_EQ(pts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pts[i].abscissa, ref[i][0]);
    EXPECT_NEAR(pts[i].value, (ranks[i] - 0.3) / 7.4, 1e-14);
    EXPECT_NEAR(pts[i].pl_estimate, ref[i][1], 1e-14);
    EXPECT_NEAR(pts[i].std_err, ref[i][2], 1e-14);
    if (i < 2) {
      EXPECT_NEAR(pts[i].lower, ref[i][3], 1e-12);
      EXPECT_NEAR(pts[i].upper, ref[i][4], 1e-12);
    }
  }
  EXPECT_NEAR(c.ctx.band_critical, 2.4818769880454083, 1e-6);
  // The data range begins at the censored time 2, although the first point is at 5.
  EXPECT_EQ(c.g.data_range[0], 2);
}

TEST(ProductLimit, NoFailuresMakeNoPointsAndThePlottedRangeIsTheDataRange) {
  group_case c;
  load(c, {{4, 1, 1}, {2, 1, 1}}, false);
  // A marker value: with no failures there is no weight to divide by, so the pass must leave the
  // means alone.
  c.g.ls_mean_x = 42;
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.g.curve_point_count, 0);
  EXPECT_EQ(c.g.plotted_range[0], 2);
  EXPECT_EQ(c.g.plotted_range[1], 4);
  EXPECT_EQ(c.g.ls_mean_x, 42) << "left as it was";
}

// The positions are 0.4, 0.7 and 1. The normal quantile of 1 is infinite, so the last failure
// stays out of both sums, and its weight must stay out of the divisor: the mean time is (2*1 +
// 3)/3 = 5/3, where dividing by the full failure weight of 4 would give 1.25.
TEST(ProductLimit, LeastSquaresMeansDivideByTheWeightOfThePointsSummed) {
  // KM positions with LSYX: the last failure has p = 1 and no quantile.
  group_case c;
  c.ctx.distribution.plotting_position = ppos_kaplan_meier;
  c.ctx.fit_method_code = 2;
  load(c, {{1, 0, 2}, {2, 1, 1}, {3, 0, 1}, {4, 0, 1}}, true);
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  auto pts = points_of(c);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[2].value, 1);
  const double p0 = pts[0].value, p1 = pts[1].value;
  EXPECT_NEAR(c.g.ls_mean_x, (2 * 1 + 1 * 3) / 3.0, 1e-14);
  EXPECT_NEAR(c.g.ls_mean_q, (2 * normal_quantile(p0) + normal_quantile(p1)) / 3.0, 1e-14);
}

// Runs once with bounds taken from the data and once with 0.1 and 0.9. The second must give the
// critical value that the direct test of band_critical_value expects for those bounds at the
// fixture's alpha of 0.05.
TEST(ProductLimit, SimultaneousBandIsMonotoneAndWiderThanThePointwiseLimits) {
  for (bool given : {false, true}) {
    group_case c;
    c.ctx.criteria.npintervals = 1;
    if (given) c.ctx.criteria.simultaneous_bounds[0] = 0.1, c.ctx.criteria.simultaneous_bounds[1] = 0.9;
    load(c, kD1, false);
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    auto pts = points_of(c);
    if (given) {
      EXPECT_NEAR(c.ctx.band_critical, 3.0577125549858932, 1e-7);
    }
    EXPECT_GT(c.ctx.band_critical, normal_quantile(0.975));
    // The last point is left out because its limits are missing, and a comparison with a NaN
    // fails.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      EXPECT_LE(pts[i].band_lower, pts[i].lower);
      EXPECT_GE(pts[i].band_upper, pts[i].upper);
      if (i > 0) {
        EXPECT_GE(pts[i].band_lower, pts[i - 1].band_lower);
      }
      // The upper band is compared with the next point, so the loop must stop one point earlier
      // here, before the next one is the last with its missing band.
      if (i + 2 < pts.size()) {
        EXPECT_LE(pts[i].band_upper, pts[i + 1].band_upper);
      }
    }
    EXPECT_TRUE(missing(pts.back().band_lower));
    // The plotted probability range has to reach down to the band and not only to the estimates.
    EXPECT_LE(c.g.probability_range[0], pts[0].band_lower);
    EXPECT_EQ(c.g.probability_range_copy[0], c.g.probability_range[0]);
  }
  // Bounds out of order: no critical value; the band uses 1.
  group_case c;
  c.ctx.criteria.npintervals = 1;
  c.ctx.criteria.simultaneous_bounds[0] = 0.9, c.ctx.criteria.simultaneous_bounds[1] = 0.1;
  load(c, kD1, false);
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.ctx.band_critical, 1.0);
}

// Until units withdraw, the error is the binomial one on the initial 50: sqrt(0.1 * 0.9/50) =
// 0.0424 at 200. There 45 survive but only 40 are inspected at 300, so from then on each
// inspection multiplies the survival by its own share: 0.9 * 39/40 gives F = 0.1225.
TEST(ProductLimit, ReadoutDataBinomialUntilTheFirstWithdrawal) {
  // Rows: inspection time, failing, inspected (scipy reference).
  const double ref[4][3] = {{100, 0.040000000000000036, 0.027712812921102049},
                            {200, 0.10000000000000009, 0.042426406871192868},
                            {300, 0.12250000000000005, 0.047446263911751774},
                            {400, 0.16750000000000009, 0.05485575848184366}};
  group_case c;
  c.ctx.response_form = RESPONSE_READOUT;
  c.ctx.freq_count = 1;
  c.ctx.nenter_count = 1;
  // These rows do not go through load, so the test sets the total itself, to the eight failing
  // units. The rows are given out of time order so that the pass has to sort them.
  c.g.total_frequency = 8;
  c.set_rows({{300, 1, 40}, {100, 2, 50}, {400, 2, 39}, {200, 3, 48}});
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  auto pts = points_of(c);
  ASSERT_EQ(pts.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i].abscissa, ref[i][0]);
    EXPECT_NEAR(pts[i].pl_estimate, ref[i][1], 1e-14);
    // The position is the estimate itself even though the fixture chooses the modified
    // Kaplan-Meier rule, which would put the first point at 0.02.
    EXPECT_NEAR(pts[i].value, ref[i][1], 1e-14);
    EXPECT_NEAR(pts[i].std_err, ref[i][2], 1e-14);
    EXPECT_EQ(pts[i].weight, 1);
  }
  EXPECT_EQ(c.g.readout_initial, 50);
  EXPECT_EQ(c.g.readout_first_failures, 2);
  EXPECT_EQ(c.g.readout_later_failures, 6);
  // This is the initial 50 less all eight failures, so the five units withdrawn before 300 are
  // counted in it.
  EXPECT_EQ(c.g.readout_survivors, 42);

  group_case bad;
  bad.ctx.response_form = RESPONSE_READOUT;
  bad.ctx.freq_count = 1;
  bad.ctx.nenter_count = 1;
  bad.g.total_frequency = 8;
  // Three units cannot fail out of one inspected, so the second row has to end the pass with its
  // message.
  bad.set_rows({{100, 5, 6}, {200, 3, 1}});
  EXPECT_EQ(sort_and_estimate_group(&bad.ctx, &bad.g), 1);
  EXPECT_TRUE(bad.logged("510/575"));
}

// W sums exp((t - x0)/s) over all ten units, censored ones included, with x0 the largest time,
// 110. For s = 20 it is about 2.127, and the location is 5.5 + ln(2 * 2.127/26.30) = 3.679. The 16
// degrees of freedom are twice the seven failures plus one.
TEST(ProductLimit, WeibayesLocationAndItsOverflow) {
  group_case c;
  c.ctx.fit_method_code = 6;
  c.ctx.weibayes_confidence = 0.95;
  c.ctx.parameters.value[1] = 20;
  load(c, kD1, false);
  ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_NEAR(c.g.weibayes_location, 3.6786329243170326, 1e-10);  // x0/s + ln(2W/chi2(0.95, 16))

  group_case big;
  big.ctx.fit_method_code = 6;
  big.ctx.weibayes_confidence = 0.95;
  // With this scale x0/s is 1100, while the exponential of a double overflows just above 709, so
  // the pass must report an error instead of a location.
  big.ctx.parameters.value[1] = 0.1;
  load(big, kD1, false);
  EXPECT_EQ(sort_and_estimate_group(&big.ctx, &big.g), 1);
  EXPECT_TRUE(big.logged("510/903"));
}

TEST(ProductLimit, BoxSummaryOfTheFailures) {
  double slots[7];
  struct box_case {
    std::vector<obs> data;
    double q1, median, q3, lo, hi, count, mean;
  };
  const box_case cases[] = {
      // One failure: every quartile is that failure.
      {{{5, 0, 1}, {7, 1, 1}}, 5, 5, 5, 5, 5, 1, 5},
      // Four failures 1, 2, 3, 4 (one of weight 2 at 2): r = 5.
      {{{1, 0, 1}, {2, 0, 2}, {3, 0, 1}, {4, 0, 1}}, 2, 2, 3, 1, 4, 5, 2.4},
  };
  for (const box_case& bc : cases) {
    group_case c;
    // The group holds pointers into the test's array and the pass writes through them. Filling
    // with -1 first makes a slot that was not written show up.
    for (int k = 0; k < 7; ++k) c.g.box_slots[k] = &slots[k], slots[k] = -1;
    load(c, bc.data, true);
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    EXPECT_EQ(slots[0], bc.hi);
    EXPECT_EQ(slots[1], bc.q3);
    EXPECT_EQ(slots[2], bc.median);
    EXPECT_EQ(slots[3], bc.q1);
    EXPECT_EQ(slots[4], bc.lo);
    EXPECT_EQ(slots[5], bc.count);
    EXPECT_NEAR(slots[6], bc.mean, 1e-14);
  }
}

// n units uniform on (lo, hi), every fourth or sixth censored as asked.
std::vector<obs> uniform_units(unsigned seed, int n, double lo, double hi, int censor_every, bool whole) {
  // The seed is fixed and censoring goes by index, so the number of failures does not depend on
  // the values drawn: 1200 units with every sixth censored leave 1000. Rounding to whole times is
  // what makes ties.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<obs> data;
  for (int i = 0; i < n; ++i) {
    const double t = u(gen);
    data.push_back({whole ? std::round(t) : t, i % censor_every == censor_every - 1, 1});
  }
  return data;
}

// Holds copies, so the points outlive the group_case they came from. The initial -1 is neither of
// the values the pass leaves in points_in_memory.
struct estimated {
  std::vector<curve_point> points;
  double ls_mean_q = 0;
  int32_t in_memory = -1;
};

estimated estimate(group_case& c) {
  estimated e;
  EXPECT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
  e.in_memory = c.g.points_in_memory;
  e.points = points_of(c);
  e.ls_mean_q = c.g.ls_mean_q;
  return e;
}

// The pass of the rows in memory, in a host of its own (one at a time).
estimated estimate_in_own_host(const std::vector<obs>& data) {
  group_case c;
  load(c, data, false);
  return estimate(c);
}

TEST(ProductLimitStores, RowStoreAndCurvePointStoreGiveTheSamePointsInBlocks) {
  // 1000 failures and some censored units: one full block of points.
  const std::vector<obs> data = uniform_units(7, 1200, 1, 1000, 6, true);
  const estimated a = estimate_in_own_host(data);
  ASSERT_EQ(a.in_memory, 1);
  group_case st;
  // The rows are loaded before the pool starts refusing, so that the single refusal is spent on a
  // request of the pass and not on the fixture's own buffer.
  load(st, data, false, 64);
  st.refuse_above(sizeof(curve_point) * 1000 - 1, 1);  // the array is refused, the block buffer not
  const estimated b = estimate(st);
  ASSERT_EQ(b.in_memory, 0);
  // Tied failure rows keep a point each, so rounding the times does not lower the count.
  ASSERT_EQ(st.g.curve_point_count, 1000);
  double bytes = 0;
  host_ufile_rewind(st.g.estimate_store, 0);
  // Eight bytes more than the points need: the read has to run into the end of the data, and the
  // position after it then proves that the store holds exactly 1000 points and nothing behind
  // them.
  std::vector<char> all(1000 * sizeof(curve_point) + 8);
  EXPECT_TRUE(ufile_end_of_data(host_ufile_read(st.g.estimate_store, all.data(), static_cast<int64_t>(all.size()))));
  host_ufile_tell(st.g.estimate_store, &bytes);
  EXPECT_EQ(bytes, 1000 * sizeof(curve_point));
  ASSERT_EQ(a.points.size(), b.points.size());
  for (size_t i = 0; i < a.points.size(); ++i) {
    // Exact equality is meant: reading and writing in blocks must not change the arithmetic or its
    // order.
    ASSERT_EQ(a.points[i].abscissa, b.points[i].abscissa) << i;
    ASSERT_EQ(a.points[i].pl_estimate, b.points[i].pl_estimate) << i;
    ASSERT_EQ(a.points[i].value, b.points[i].value) << i;
  }
  EXPECT_EQ(a.ls_mean_q, b.ls_mean_q);
}

// A group with more points than a few megabytes streams them to its store;
// asked for the band, it keeps them in memory. Apart from the band the two
// passes give the same points, bit for bit.
TEST(ProductLimitStores, LargeGroupsStreamTheirPointsUnlessTheBandIsAsked) {
  const std::vector<obs> data = uniform_units(11, 60000, 0, 12, 4, false);
  const estimated streamed = estimate_in_own_host(data);
  EXPECT_EQ(streamed.in_memory, 0);
  group_case mem;
  load(mem, data, false);
  // Apart from this request the two passes get identical input.
  mem.ctx.criteria.npintervals = 1;
  const estimated kept = estimate(mem);
  ASSERT_EQ(kept.in_memory, 1);
  ASSERT_EQ(kept.points.size(), 45000u);
  ASSERT_EQ(streamed.points.size(), kept.points.size());
  size_t banded = 0;
  for (size_t i = 0; i < kept.points.size(); ++i) {
    curve_point a = streamed.points[i];
    const curve_point& b = kept.points[i];
    banded += is_missing_value(b.band_lower) ? 0 : 1;
    // The band fields are copied over so that the rest can be compared as bytes. A byte comparison
    // also accepts equal missing values, which as NaNs would fail an ordinary equality.
    a.band_lower = b.band_lower;
    a.band_upper = b.band_upper;
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  // Guards the comparison above: without it the test would also pass if no band had been computed.
  EXPECT_GT(banded, kept.points.size() / 2);
  EXPECT_EQ(streamed.ls_mean_q, kept.ls_mean_q);
}

int32_t failing_write(host_utility_file, const void*, int64_t) { return hostabi::kStatusUfileIo; }

TEST(ProductLimitStores, FailedPointWriteEndsTheStepAndLeavesNoFile) {
  std::vector<obs> data;
  for (int i = 0; i < 2500; ++i) data.push_back({static_cast<double>(i + 1), 0, 1});
  group_case c;
  c.host.session().begin_step({1, "", 1, "p.durvo"});
  load(c, data, false);
  // The 2500 rows take only 40000 bytes and are already loaded. The limit is there to refuse the
  // array of points, so that the pass turns to the store whose write fails.
  c.refuse_above(200000);
  c.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_WRITE] = reinterpret_cast<void*>(failing_write);
  EXPECT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 1);
  EXPECT_TRUE(c.logged("510/15"));
  EXPECT_EQ(c.host.session().step_status(), 120);
  // The path is taken while the step is open and checked after it ends. is_empty throws when the
  // folder does not exist, so the folder must remain and only its contents go.
  const std::string dir = host::data::temp_folder();
  c.host.session().finish_step();
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  group_case d;
  load(d, {{1, 0, 1}}, false, 1);
  // Replaced only after load, because load creates the row store through the host as well. The
  // next store to be created is the one the pass needs for itself.
  d.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE] =
      reinterpret_cast<void*>(+[](host_utility_file* h, const host_ufile_attributes*) -> int32_t {
        *h = nullptr;
        return hostabi::kStatusUfileIo;
      });
  EXPECT_EQ(sort_and_estimate_group(&d.ctx, &d.g), 1);
  EXPECT_TRUE(d.logged("510/13"));
}

TEST(ProductLimitStores, FailedHostSortKeepsTheUnsortedStore) {
  group_case c;
  load(c, kD1, false, 4);
  host_utility_file unsorted = c.g.row_store;
  // Counted after load, so the group's own row store is included and an equal count later means
  // that nothing more stayed open.
  const size_t open_before = host::data::open_utility_files();
  c.host.iface()->vectors[hostabi::HV_SORT][hostabi::SORT_RUN] =
      reinterpret_cast<void*>(+[](host_sort_request*) -> int32_t { return hostabi::kStatusUfileIo; });
  EXPECT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 1);
  EXPECT_EQ(c.g.row_store, unsorted);
  EXPECT_EQ(host::data::open_utility_files(), open_before) << "the sort's output store is gone";
  EXPECT_EQ(c.g.curve_point_count, 0);
}

TEST(ProductLimitStores, UnreadableRowStoreIsReported) {
  group_case c;
  load(c, kD1, false, 4);
  // With four rows to a block, the third block is expected to be full but holds only two rows.
  c.g.rows_stored = 12;  // two rows more than the store holds
  // Called directly, without the sort: D1 is already in time order, and the error code itself
  // comes back, where sort_and_estimate_group returns 1 in the other failure tests.
  EXPECT_EQ(compute_nonparametric_estimates(&c.ctx, &c.g), 1020);
  EXPECT_TRUE(c.logged("510/22"));
}

TEST(BandCriticalValue, MatchesRootOfTheBandEquation) {
  // Each row holds the lower bound, the upper bound, alpha and the expected value; the tolerance
  // is relative to that value.
  const double ref[][4] = {{0.1, 0.9, 0.05, 3.0577125549858932},
                           {0.05, 0.95, 0.05, 3.1626823181717327},
                           {0.2, 0.6, 0.1, 2.3808902100504437},
                           {0.01, 0.99, 0.01, 3.8054734483538168}};
  for (const auto& r : ref) EXPECT_NEAR(band_critical_value(r[0], r[1], r[2]), r[3], 1e-7 * r[3]) << r[0];
  // The bounds must satisfy 0 < lower < upper. Equal bounds, reversed bounds and a lower bound of
  // 0 each give the missing value.
  EXPECT_TRUE(missing(band_critical_value(0.5, 0.5, 0.05)));
  EXPECT_TRUE(missing(band_critical_value(0.6, 0.4, 0.05)));
  EXPECT_TRUE(missing(band_critical_value(0, 0.4, 0.05)));
  EXPECT_TRUE(missing(band_critical_value(0.4, 0.41, 0.9)));  // no root
}

TEST(BinomialLimits, ExactLimitsAndTheirEnds) {
  // Each row holds the failures, the trials, the probability in one tail and the two limits. The
  // ends have closed forms: no failure in 20 gives an upper limit of 1 - 0.05^(1/20) = 0.1391, and
  // 40 of 40 gives a lower limit of 0.05^(1/40) = 0.9278.
  const double ref[][5] = {{3, 10, 0.025, 0.066739511177734467, 0.65245285005999731},
                           {0, 20, 0.05, 0, 0.13910834066826516},
                           {17, 40, 0.025, 0.27042903126886286, 0.59109941957303669},
                           {40, 40, 0.05, 0.9278424754944854, 1}};
  for (const auto& r : ref) {
    double lo = -1, up = -1;
    binomial_limits(r[0], r[1], &lo, &up, r[2]);
    EXPECT_NEAR(lo, r[3], 1e-9) << r[0];
    EXPECT_NEAR(up, r[4], 1e-9) << r[0];
  }
}

TEST(RowSorts, LargeTwoColumnGroupsSortAsTheComparisonSortDoes) {
  // Enough rows for the radix path: many short ties of x, negative and zero
  // x; times of full precision; a run of one time far longer than a bucket
  // the comparison sort finishes; -0 beside 0. Failures and censored rows
  // share times throughout.
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> u(-300, 300);
  std::uniform_real_distribution<double> wide(-1e3, 1e3);
  std::vector<std::vector<obs>> sets(3);
  // Eighths are exact in binary, so the 601 possible times repeat exactly, about ten rows to each.
  for (int i = 0; i < 6000; ++i) sets[0].push_back({u(gen) / 8.0, i % 3 == 1, 1});
  // Every fourth time is scaled down to at most a millionth, which spreads the exponents widely on
  // both sides of zero.
  for (int i = 0; i < 6000; ++i) sets[1].push_back({i % 4 == 0 ? wide(gen) * 1e-9 : wide(gen), i % 5 == 2, 1});
  for (int i = 0; i < 6000; ++i) sets[2].push_back({i % 3 == 0 ? 5.0 : i % 3 == 1 ? (i % 2 ? -0.0 : 0.0) : u(gen) / 8.0, i % 7 < 3, 1});
  for (const auto& data : sets) {
    group_case c;
    load(c, data, false);
    // The copy is taken before the pass, which sorts the group's rows in place. Loading without
    // FREQ keeps the rows two doubles wide, as the sort called here is told.
    std::vector<double> expected(c.g.rows, c.g.rows + 2 * data.size());
    double tmp[2];
    sort_rows_two_keys(expected.data(), static_cast<int64_t>(data.size()), 2, tmp);
    ASSERT_EQ(sort_and_estimate_group(&c.ctx, &c.g), 0);
    // Zero and -0 compare equal, so this check leaves their order among themselves open.
    EXPECT_EQ(std::vector<double>(c.g.rows, c.g.rows + 2 * data.size()), expected);
    EXPECT_EQ(c.g.curve_point_count, c.g.failure_rows);
  }
}

TEST(ProductLimitStep, LastUnitAtRiskHasNoError) {
  double S = 0.5, F = 0.5, G = 0.1, se = -1, K = -1;
  product_limit_step(10, 2, &S, &F, &G, &se, &K, 2);
  EXPECT_EQ(S, 0);
  EXPECT_EQ(F, 1);
  EXPECT_EQ(se, 0);
  EXPECT_EQ(G, 0.1);
  EXPECT_NEAR(K, 0.1 / (0.1 + 0.1), 1e-15);
}

}  // namespace
