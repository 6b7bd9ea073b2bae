// The Turnbull estimate against an EM of numpy's and R's survfit
// (tests/reference/lifedist_turnbull_reference.py, lifedist_np_reference.R):
// masses, KKT conditions, standard errors, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "fixture.h"
#include "frame/groups.h"
#include "frame/step/step.h"
#include "abi/parser.h"
#include "host/data/temp_folder.h"
#include "host/data/utility_files.h"
#include "lifedist/analysis_driver.h"
#include "host/output/document.h"
#include "lifedist/turnbull.h"

namespace {

using np_test::group_case;

struct interval_row {
  double l, r, f;  // NaN: open end
};
const double kOpen = NAN;

const std::vector<interval_row> kPositive = {{kOpen, 3.1, 1}, {1.2, 4.5, 1}, {2.3, 6.7, 1}, {5.1, kOpen, 1},
                                             {3.8, 8.2, 1},   {7.4, kOpen, 1}, {0.6, 2.9, 1}, {4.1, 5.6, 1},
                                             {6.3, 9.9, 1},   {kOpen, 1.7, 1}, {5.0, 5.0, 1}};
// Normal lifetimes around 0: ends of both signs.
const std::vector<interval_row> kNegative = {{-1.3, -0.2, 2}, {-0.5, 0.7, 1}, {0.1, 1.4, 3},
                                             {-2.1, -0.9, 1}, {0.4, 2.2, 2},  {-0.8, 0.3, 1},
                                             {kOpen, -1.1, 1}, {1.6, kOpen, 2}, {-0.05, 0.95, 1}};

// l, r, pi, F, sum f/T, se (numpy).
struct tb_ref {
  double l, r, pi, F, grad, se;
};
const tb_ref kPositiveRef[] = {
    {1.2, 1.7, 0.3405533683059197, 0.3405533683059197, 10.999999999998797, 0.27506855705383382},
    {2.3, 2.9, 0.03148877231377787, 0.37204214061969759, 10.999999999999854, 0.21293064831380956},
    {4.1, 4.5, 0, 0.37204214061969759, 10.452297994382596, 0.28518781317699204},
    {5.0, 5.0, 0.30906459599201913, 0.68110673661171672, 11.000000000001176, 0.26623446131047968},
    {5.1, 5.6, 0, 0.68110673661171672, 10.900275920724923, 0.24760978795845739},
    {6.3, 6.7, 0, 0.68110673661171672, 10.800551841448669, 0.26589029878829817},
    {7.4, 8.2, 0.31889326338828322, 1, 11.000000000000162, 0}};
const tb_ref kNegativeRef[] = {
    {-1.3, -1.1, 0.28571428571428198, 0.28571428571428198, 14.000000000000183, 0.17154684893597502},
    {-0.5, -0.2, 0, 0.28571428571428198, 13.160000000000299, 0.1659047835408575},
    {0.1, 0.3, 0.23809523809522579, 0.52380952380950774, 14.000000000000171, 0.22554855105355309},
    {0.4, 0.7, 0.27210884353742965, 0.79591836734693744, 13.999999999999812, 0.12816951338601265},
    {1.6, 2.2, 0.20408163265306262, 1, 13.99999999999979, 0}};
// R survfit(Surv(l, r, type = "interval2")): F over the same intervals.
const double kNegativeR[] = {0.28569191232709357, 0.2857339767319288, 0.52376707180862447, 0.79592802223784265, 1};

void load(group_case& c, const std::vector<interval_row>& data, int32_t rows_per_block = 0) {
  c.ctx.response_form = RESPONSE_INTERVAL;
  c.ctx.interval_form = 1;
  c.ctx.freq_count = 1;
  std::vector<std::vector<double>> rows;
  for (const interval_row& r : data) {
    rows.push_back({std::isnan(r.l) ? c.missing : r.l, std::isnan(r.r) ? c.missing : r.r, r.f});
    c.g.total_frequency += r.f;
  }
  c.set_rows(rows, rows_per_block);
}

// Tight settings, so that the EM's masses reach the reference's.
void tight(group_case& c) {
  c.ctx.criteria.tollike = 1e-15;
  c.ctx.criteria.maxitem = 200000;
}

void expect_matches(group_case& c, const tb_ref* ref, int32_t m, double mass_tol) {
  ASSERT_EQ(c.g.interval_count, m);
  const double N = c.g.total_frequency;
  for (int32_t j = 0; j < m; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(turnbull_array_of(&c.g, TB_LEFT)[j], ref[j].l, 1e-11);
    EXPECT_NEAR(turnbull_array_of(&c.g, TB_RIGHT)[j], ref[j].r, 1e-11);
    EXPECT_NEAR(turnbull_array_of(&c.g, TB_PROB)[j], ref[j].pi, mass_tol);
    EXPECT_NEAR(turnbull_array_of(&c.g, TB_MASS)[j], ref[j].F, mass_tol);
    EXPECT_NEAR(turnbull_array_of(&c.g, TB_STDERR)[j], ref[j].se, 1e-10);
    // KKT: the reduced gradient vanishes on the support and the multipliers
    // of the empty intervals are N minus the gradient, never negative.
    const double mult = turnbull_array_of(&c.g, TB_MULTIPLIER)[j];
    const double reduced = turnbull_array_of(&c.g, TB_GRADIENT)[j];
    if (ref[j].pi > 0) {
      EXPECT_EQ(mult, 0);
      EXPECT_NEAR(reduced, 0, 1e-6);
    } else {
      EXPECT_NEAR(mult, N - ref[j].grad, 1e-6);
      EXPECT_GE(mult, 0);
      EXPECT_EQ(reduced, 0);
    }
  }
  EXPECT_EQ(c.ctx.convergence_status, 0);
}

TEST(Turnbull, PositiveEndsWithLeftRightAndExactRowsMatchNumpyEm) {
  group_case c;
  load(c, kPositive);
  tight(c);
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  expect_matches(c, kPositiveRef, 7, 1e-8);
  EXPECT_TRUE(c.logged("510/720"));
  // Ranges: from the first to the second-to-last right end.
  EXPECT_NEAR(c.g.data_range[0], 1.7, 1e-11);
  EXPECT_NEAR(c.g.data_range[1], 6.7, 1e-11);
  EXPECT_NEAR(c.g.probability_range[0], kPositiveRef[0].F, 1e-8);
  EXPECT_NEAR(c.g.probability_range[1], kPositiveRef[5].F, 1e-8);
}

TEST(Turnbull, NegativeEndsConvergeAndMatchNumpyEmAndSurvfit) {
  for (int32_t block : {0, 3}) {
    group_case c;
    load(c, kNegative, block);
    tight(c);
    ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
    expect_matches(c, kNegativeRef, 5, 1e-8);
    for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(turnbull_array_of(&c.g, TB_MASS)[j], kNegativeR[j], 1e-4);
  }
  // Default tolerances: converged, with the masses near the reference.
  group_case d;
  load(d, kNegative);
  ASSERT_EQ(turnbull_estimate_group(&d.ctx, &d.g), 0);
  EXPECT_EQ(d.ctx.convergence_status, 0);
  for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(turnbull_array_of(&d.g, TB_MASS)[j], kNegativeRef[j].F, 1e-3);
}

TEST(Turnbull, StandardErrorsWithSingularPivotsOrWithoutTheirMatrix) {
  // SINGULAR = 0.5 takes pivots 0 and 2 only: the variances come from the
  // inverse of that block alone (numpy).
  group_case c;
  load(c, kNegative);
  tight(c);
  c.ctx.criteria.singular = 0.5;
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  const double se[] = {0.11838217925156244, 0.11838217925156244, 0.11332074927701975, 0.11332074927701975, 0};
  for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(turnbull_array_of(&c.g, TB_STDERR)[j], se[j], 1e-10) << j;

  // No room for the information matrix (5 x 5 packed and 10 values): zero
  // errors, a message, and the estimate itself unchanged.
  group_case d;
  load(d, kNegative);
  tight(d);
  d.refuse_exactly(8 * (15 + 10));
  ASSERT_EQ(turnbull_estimate_group(&d.ctx, &d.g), 0);
  EXPECT_TRUE(d.logged("510/543"));
  EXPECT_EQ(d.ctx.convergence_status, 0);
  for (int32_t j = 0; j < 5; ++j) {
    EXPECT_EQ(turnbull_array_of(&d.g, TB_STDERR)[j], 0) << j;
    EXPECT_NEAR(turnbull_array_of(&d.g, TB_MASS)[j], kNegativeRef[j].F, 1e-8) << j;
    EXPECT_EQ(turnbull_array_of(&d.g, TB_LOWER)[j], turnbull_array_of(&d.g, TB_MASS)[j]) << "no error, no width";
  }
}

TEST(Turnbull, EndsMoveInwardWhateverTheirSign) {
  const double up = 1.000000000000222, down = 0.999999999999778, nan = NAN;
  struct end_case {
    double l, r;
  };
  for (end_case e : {end_case{-2, -1}, end_case{-1, 1}, end_case{1, 2}, end_case{0, 1}, end_case{-1, 0}}) {
    double L, R;
    turnbull_adjust_ends(e.l, e.r, up, down, &L, &R);
    EXPECT_GT(L, e.l) << e.l;
    EXPECT_LT(R, e.r) << e.r;
    EXPECT_LT(L, R);
  }
  double L, R;
  turnbull_adjust_ends(3, 3 + 1e-13, up, down, &L, &R);
  EXPECT_EQ(L, 3 + 1e-13);
  EXPECT_EQ(R, 3 + 1e-13);
  turnbull_adjust_ends(nan, -4, up, down, &L, &R);
  EXPECT_EQ(L, -DBL_MAX);
  EXPECT_LT(R, -4);
  turnbull_adjust_ends(-4, nan, up, down, &L, &R);
  EXPECT_GT(L, -4);
  EXPECT_EQ(R, DBL_MAX);

  // Intervals that only touch at 0 share no innermost interval.
  group_case c;
  load(c, {{-1, 0, 1}, {0, 1, 1}, {-0.5, 0.5, 1}});
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.g.interval_count, 2);
  EXPECT_EQ(c.ctx.convergence_status, 0);
}

TEST(Turnbull, IterationLimitStopsTheEmUnconverged) {
  group_case c;
  load(c, kPositive);
  c.ctx.criteria.maxitem = 3;
  c.ctx.criteria.tollike = 1e-300;
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.ctx.convergence_status, 2);
  EXPECT_EQ(c.ctx.em_iteration, 3) << "iterations 0 to MAXITEM";
  EXPECT_TRUE(c.logged("510/542"));
}

TEST(Turnbull, SingleInnermostIntervalHasTheWholeMass) {
  group_case c;
  load(c, {{1, 5, 1}, {2, 6, 2}, {0.5, 5.5, 1}});
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  ASSERT_EQ(c.g.interval_count, 1);
  EXPECT_EQ(turnbull_array_of(&c.g, TB_MASS)[0], 1);
  EXPECT_EQ(turnbull_array_of(&c.g, TB_STDERR)[0], 0);
  EXPECT_EQ(c.g.probability_range[0], 0);
  EXPECT_EQ(c.g.probability_range[1], 1);
  EXPECT_NEAR(c.g.data_range[0], 2.5, 1e-11);
  EXPECT_NEAR(c.g.data_range[1], 7.5, 1e-11);
}

TEST(Turnbull, IncidenceStoreGivesTheSameEstimateAndIsDeleted) {
  std::vector<double> in_memory;
  {
    group_case mem;
    load(mem, kPositive);
    ASSERT_EQ(turnbull_estimate_group(&mem.ctx, &mem.g), 0);
    for (int32_t a : {TB_MASS, TB_STDERR}) {
      const double* v = turnbull_array_of(&mem.g, a);
      in_memory.insert(in_memory.end(), v, v + 7);
    }
  }
  group_case st;
  load(st, kPositive, 4);
  st.refuse_exactly(77);  // the incidence (11 rows, 7 intervals) goes to a store
  const size_t open_before = host::data::open_utility_files();
  // Closes are seen on their way to the host, with their delete flags.
  static void* host_close;
  static std::vector<int32_t> close_flags;
  close_flags.clear();
  void*& slot = st.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CLOSE];
  host_close = slot;
  slot = reinterpret_cast<void*>(+[](host_utility_file h, int32_t remove) -> int32_t {
    close_flags.push_back(remove);
    return reinterpret_cast<hostabi::fn_ufile_close>(host_close)(h, remove);
  });
  ASSERT_EQ(turnbull_estimate_group(&st.ctx, &st.g), 0);
  slot = host_close;
  EXPECT_EQ(host::data::open_utility_files(), open_before) << "the incidence store is closed";
  EXPECT_EQ(close_flags, std::vector<int32_t>{1}) << "and deleted";
  EXPECT_EQ(st.ctx.incidence_store, nullptr);
  std::vector<double> stored;
  for (int32_t a : {TB_MASS, TB_STDERR}) {
    const double* v = turnbull_array_of(&st.g, a);
    stored.insert(stored.end(), v, v + 7);
  }
  EXPECT_EQ(stored, in_memory);
}

// 700 rows drawn from 60 (lower, upper) pairs on a grid, some open or exact,
// with whole and fractional frequencies: most rows repeat an earlier one.
std::vector<interval_row> repeated_rows() {
  std::mt19937 rng(40);
  std::vector<interval_row> pairs;
  for (int i = 0; i < 60; ++i) {
    const double l = static_cast<double>(rng() % 40), w = static_cast<double>(1 + rng() % 12);
    const unsigned kind = rng() % 10;
    pairs.push_back({kind == 0 ? kOpen : l, kind == 1 ? kOpen : kind == 2 ? l : l + w, 1});
  }
  std::vector<interval_row> rows;
  for (int i = 0; i < 700; ++i) {
    interval_row r = pairs[rng() % pairs.size()];
    r.f = rng() % 4 == 0 ? 0.5 + static_cast<double>(rng() % 5) : 1;
    rows.push_back(r);
  }
  return rows;
}

// Rows with one run of intervals are taken together and their totals come
// from prefix sums; one by one (as the EM does without room for that) is the
// estimate as it was. Both give the same numbers: over a fixed number of
// iterations; converging, at the same iteration; when a row without mass stops
// the EM at once (the gradient as the rows before it leave it); and with the
// rows in a store.
TEST(Turnbull, MergedRowsGiveTheEstimateOfTheRowsOneByOne) {
  std::vector<interval_row> negatives;
  for (int i = 0; i < 40; ++i)
    for (const interval_row& r : kNegative) negatives.push_back({r.l, r.r, r.f + (i % 3) * 0.5});
  const std::vector<double> no_first_mass = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  struct em_case {
    const char* what;
    std::vector<interval_row> rows;
    bool fixed_iterations, stops;
    int32_t status;
  };
  const em_case cases[] = {{"300 iterations", repeated_rows(), true, false, 2},
                           {"converging", negatives, false, false, 0},
                           {"a row without mass", repeated_rows(), false, true, 2}};
  const int32_t arrays[] = {TB_MASS, TB_GRADIENT, TB_MULTIPLIER, TB_PROB, TB_STDERR, TB_LOWER, TB_UPPER};
  for (const em_case& ec : cases) {
    SCOPED_TRACE(ec.what);
    std::vector<std::vector<double>> merged, one_by_one;
    std::vector<int32_t> iterations;
    int32_t intervals = 0;
    for (const bool by_row : {false, true}) {
      group_case c;
      load(c, ec.rows, by_row ? 64 : 0);
      if (ec.fixed_iterations) {
        c.ctx.criteria.tollike = 0;
        c.ctx.criteria.maxitem = 299;
      }
      if (ec.stops) {
        c.ctx.problist = no_first_mass.data();
        c.ctx.problist_count = static_cast<int32_t>(no_first_mass.size());
      }
      // The merged rows' work: 20 bytes a row, 16 an interval and one more.
      if (by_row) c.refuse_exactly(ec.rows.size() * 20 + (3 * static_cast<uint64_t>(intervals) + 1) * 16);
      ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
      intervals = c.g.interval_count;
      auto& out = by_row ? one_by_one : merged;
      for (int32_t a : arrays) {
        const double* v = turnbull_array_of(&c.g, a);
        out.emplace_back(v, v + intervals);
      }
      iterations.push_back(c.ctx.em_iteration);
      EXPECT_EQ(c.ctx.convergence_status, ec.status);
    }
    EXPECT_EQ(iterations[0], iterations[1]);
    // The reduced gradient is N times a sum less N: its scale is N.
    double N = 0;
    for (const interval_row& r : ec.rows) N += r.f;
    for (size_t a = 0; a < merged.size(); ++a) {
      const double scale = arrays[a] == TB_GRADIENT || arrays[a] == TB_MULTIPLIER ? N : 1.0;
      for (size_t j = 0; j < merged[a].size(); ++j)
        EXPECT_NEAR(merged[a][j], one_by_one[a][j], 1e-12 * std::max(scale, std::fabs(one_by_one[a][j])))
            << "array " << arrays[a] << " interval " << j;
    }
  }
}

TEST(Turnbull, FailedBuildIsAFailedGroupEstimate) {
  group_case c;
  load(c, kPositive);
  c.refuse_exactly(77);
  c.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE] =
      reinterpret_cast<void*>(+[](host_utility_file* h, const host_ufile_attributes*) -> int32_t {
        *h = nullptr;
        return hostabi::kStatusUfileIo;
      });
  EXPECT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 1);
  EXPECT_TRUE(c.logged("510/13"));
  EXPECT_EQ(c.g.interval_count, 0);

  group_case d;
  load(d, kPositive, 4);
  d.g.rows_stored = 13;  // the store holds 11
  EXPECT_EQ(turnbull_estimate_group(&d.ctx, &d.g), 1020);
  EXPECT_TRUE(d.logged("510/22"));
  EXPECT_EQ(d.g.interval_count, 0);

  // The analysis stops at the group instead of reading its missing estimate.
  group_case e;
  load(e, kPositive);
  e.refuse_exactly(77);
  e.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE] = c.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE];
  EXPECT_EQ(estimate_all_groups(&e.ctx), 1);
  EXPECT_TRUE(e.logged("510/13"));
}

TEST(Turnbull, FailedIncidenceWriteEndsTheStepAndLeavesNoFile) {
  group_case c;
  c.host.session().begin_step({1, "", 1, "p.durvo"});
  load(c, kPositive);
  c.refuse_exactly(77);  // the incidence goes to a store
  const size_t open_before = host::data::open_utility_files();
  c.host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_WRITE] =
      reinterpret_cast<void*>(+[](host_utility_file, const void*, int64_t) -> int32_t { return hostabi::kStatusUfileIo; });
  EXPECT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 1);
  EXPECT_TRUE(c.logged("510/15"));
  EXPECT_EQ(c.host.session().step_status(), 120);
  EXPECT_EQ(host::data::open_utility_files(), open_before);
  const std::string dir = host::data::temp_folder();
  c.host.session().finish_step();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Five overlapping rows, each but the first and last sharing two of the four
// innermost intervals [1, 2], [3, 4], [5, 6], [7, 8].
const std::vector<interval_row> kChain = {{0, 2, 1}, {1, 4, 1}, {3, 6, 1}, {5, 8, 1}, {7, 9, 1}};

TEST(Turnbull, StatusFollowsTheStartingMassesAndTheMultipliers) {
  struct status_case {
    const char* what;
    std::vector<double> problist;
    int32_t status;
    const char* message;
  };
  const status_case cases[] = {
      // [3, 4] starts empty and the EM cannot fill it, though both its rows
      // gain from it: 1/2 + 1/1.5 > 1, a multiplier of 5 - 35/6.
      {"empty but wanted", {1, 0, 1, 1}, 1, "510/544"},
      // The first row has no mass at all: the EM stops at once.
      {"a row without mass", {0, 1, 1, 1}, 2, "510/822"},
  };
  for (const status_case& sc : cases) {
    SCOPED_TRACE(sc.what);
    group_case c;
    load(c, kChain);
    tight(c);
    c.ctx.problist = sc.problist.data();
    c.ctx.problist_count = static_cast<int32_t>(sc.problist.size());
    ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
    ASSERT_EQ(c.g.interval_count, 4);
    EXPECT_EQ(c.ctx.convergence_status, sc.status);
    EXPECT_TRUE(c.logged(sc.message));
    const double* F = turnbull_array_of(&c.g, TB_MASS);
    const double* mult = turnbull_array_of(&c.g, TB_MULTIPLIER);
    if (sc.status == 1) {
      EXPECT_NEAR(F[0], 0.4, 1e-6);
      EXPECT_NEAR(F[1], 0.4, 1e-6);
      EXPECT_NEAR(F[2], 0.7, 1e-6);
      EXPECT_NEAR(mult[1], 5 - 35.0 / 6, 1e-5);
    } else {
      // The starting masses stand; the first cumulative probability is 0 and
      // has no quantile, so the least-squares means come from [3, 4] and [5, 6].
      EXPECT_EQ(F[0], 0);
      EXPECT_NEAR(F[1], 1.0 / 3, 1e-15);
      EXPECT_NEAR(c.g.ls_mean_q, 0, 1e-12);
      EXPECT_NEAR(c.g.ls_mean_x, 5, 1e-11);
    }
  }
}

TEST(Turnbull, PolishingThatEmptiesARowKeepsTheFirstSolution) {
  std::vector<double> plain;
  {
    group_case c;
    load(c, kChain);
    ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
    const double* pi = turnbull_array_of(&c.g, TB_PROB);
    plain.assign(pi, pi + 4);
  }
  // The masses are 5/3, 5/6, 5/6, 5/3: polishing at a fifth of N takes the
  // middle two, which leaves the row (3, 6) no mass; the EM cannot run again
  // and the solution before polishing stands, converged.
  group_case c;
  load(c, kChain);
  c.ctx.criteria.tolprob = 0.2;
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  EXPECT_EQ(c.ctx.convergence_status, 0);
  const double* pi = turnbull_array_of(&c.g, TB_PROB);
  EXPECT_EQ(std::vector<double>(pi, pi + 4), plain);
}

TEST(Turnbull, RangesAndLeastSquaresMeansEndBeforeAnOpenLastInterval) {
  struct range_case {
    std::vector<interval_row> rows;
    int32_t m;
    double data_lo, data_hi, p_lo, p_hi, mean_x;
  };
  const range_case cases[] = {
      // Two intervals, the last open: the data range ends at its left end.
      {{{1, 2, 1}, {3, kOpen, 1}}, 2, 2, 3, 0.5, 1, 2},
      // Three or more: from the first to the second-to-last right end.
      {{{1, 2, 1}, {3, 4, 1}, {5, kOpen, 1}}, 3, 2, 4, 1.0 / 3, 2.0 / 3, 3},
  };
  for (const range_case& rc : cases) {
    SCOPED_TRACE(rc.m);
    group_case c;
    load(c, rc.rows);
    ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
    ASSERT_EQ(c.g.interval_count, rc.m);
    EXPECT_EQ(turnbull_array_of(&c.g, TB_RIGHT)[rc.m - 1], DBL_MAX);
    EXPECT_NEAR(c.g.data_range[0], rc.data_lo, 1e-11);
    EXPECT_NEAR(c.g.data_range[1], rc.data_hi, 1e-11);
    EXPECT_NEAR(c.g.probability_range[0], rc.p_lo, 1e-8);
    EXPECT_NEAR(c.g.probability_range[1], rc.p_hi, 1e-8);
    EXPECT_NEAR(c.g.ls_mean_x, rc.mean_x, 1e-11);
  }
}

}  // namespace

namespace {

const host::output::table_item* find_table(const std::string& name) {
  for (const auto& st : host::output::current_document().steps)
    for (const auto& it : st->items)
      if (auto* t = std::get_if<host::output::table_item>(&it->content); t != nullptr && t->name == name) return t;
  return nullptr;
}

TEST(TurnbullTables, EmHistoryAndConvergenceStatus) {
  group_case c;
  host::output::reset_document();
  parse_record record{};
  hostabi::hang_parse_record(g_module.host->state, &record);
  c.host.session().begin_step({1, "", 1, "p.durvo"});
  ASSERT_EQ(open_output_manager(&c.ctx), 0);
  load(c, kNegative);
  c.ctx.flags.itprintem = 1;
  c.ctx.flags.printprobs = 1;
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  const auto* history = find_table("IterEM");
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->columns.size(), 2u + 5u);
  EXPECT_EQ(history->columns[0].name, "Iter");
  EXPECT_EQ(history->columns[2].name, "/(-1.3, -1.1)");
  ASSERT_GE(history->rows.size(), 2u);
  EXPECT_EQ(std::get<int32_t>(history->rows[0][0]), 0);
  EXPECT_EQ(std::get<int32_t>(history->rows[1][0]), 10);
  EXPECT_NEAR(std::get<double>(history->rows[0][2]), 0.2, 1e-15) << "the masses the iteration started from";
  EXPECT_EQ(std::get<int32_t>(history->rows.back()[0]), c.ctx.em_iteration) << "the converged iteration closes it";
  const auto* status = find_table("TConvergenceStatus");
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(status->rows[0][0]), "Algorithm converged.");
  EXPECT_EQ(std::get<int32_t>(status->rows[0][1]), 0);
}

TEST(TurnbullTables, GroupsNumberTheTablesAndLabelTheRows) {
  group_case c;
  host::output::reset_document();
  parse_record record{};
  hostabi::hang_parse_record(g_module.host->state, &record);
  c.host.session().begin_step({1, "", 1, "p.durvo"});
  ASSERT_EQ(open_output_manager(&c.ctx), 0);
  load(c, kNegative);
  c.ctx.layout = LAYOUT_ONE_VARIABLE;
  c.ctx.widest_group_label = 5;
  c.ctx.statement_label = "first";
  // The driver's label of the group being estimated.
  char label[] = "lotA";
  c.ctx.analysis.group_label = label;
  c.ctx.analysis.group_label_size = c.ctx.analysis.group_label_length = 4;
  c.ctx.flags.itprintem = 1;
  c.ctx.criteria.maxitem = 2;
  c.ctx.criteria.tollike = 1e-300;
  ASSERT_EQ(turnbull_estimate_group(&c.ctx, &c.g), 0);
  const auto* history = find_table("IterEM1");
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->columns.size(), 4u);
  EXPECT_EQ(history->columns[2].name, "Group");
  EXPECT_EQ(history->columns[3].name, "Label");
  ASSERT_EQ(history->rows.size(), 1u) << "iteration 0 only: the EM never converged";
  EXPECT_EQ(std::get<std::string>(history->rows[0][2]).substr(0, 4), "lotA");
  const auto* status = find_table("TConvergenceStatus1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(std::get<std::string>(status->rows[0][0]),
            "The EM algorithm did not converge in 1 iterations for group 1 (lotA).");
  EXPECT_EQ(std::get<int32_t>(status->rows[0][1]), 2);
  EXPECT_EQ(std::get<std::string>(status->rows[0][2]).substr(0, 5), "first");
}

}  // namespace
