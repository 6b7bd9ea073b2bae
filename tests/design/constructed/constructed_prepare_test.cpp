/*
 * Checks what preparing a design makes of constructed effects: merged levels, spline knots, and
 * polynomial centres and scales, all worked out from the data. A test queues statements, then
 * prepare() sets up the CLASS variables, builds the records and runs the preparation; results are
 * read from the records' options. The host's calls for creating and closing utility files are
 * replaced by counting ones, which shows whether the temporary stores are closed after success and
 * after failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "constructed_fixture.h"
#include "design/design.h"
#include "host/data/utility_files.h"

namespace {

using constructed_testing::constructed_fixture;

// p holds 1..8 in another order; c1 and c2 share the level blue.
const char kData[] =
    "c1,c2,x,p,f,one\n"
    "red,blue,0,5,1,1\nblue,green,1,2,2,1\nred,green,2,8,1,1\nblue,blue,3,1,1,1\n"
    "red,blue,4,7,1,1\nred,green,2,3,1,1\nblue,blue,1,6,1,1\nred,green,3,4,1,1\n";

// Successful creates minus closes. It is a global because the host table takes plain functions,
// which cannot carry a fixture with them; SetUp resets it for each test.
int32_t g_open_stores = 0;
int32_t counting_create(host_utility_file* h, const host_ufile_attributes* a) {
  const int32_t st = host::data::ufile_create(h, a);
  // A failed create leaves nothing to close, so it is not counted.
  if (st == 0) ++g_open_stores;
  return st;
}
int32_t counting_close(host_utility_file h, int32_t del) {
  --g_open_stores;
  return host::data::ufile_close(h, del);
}
int32_t failing_write(host_utility_file, const void*, int64_t) { return hostabi::kStatusUfileIo; }

class ConstructedPreparation : public constructed_fixture {
 protected:
  void SetUp() override {
    constructed_fixture::SetUp();
    open(kData);
    g_open_stores = 0;
    // The casts drop all type checking, so the replacements must keep the exact signatures of the
    // host's functions.
    host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE] = reinterpret_cast<void*>(counting_create);
    host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CLOSE] = reinterpret_cast<void*>(counting_close);
  }
  // Builds the records, then prepares the design (constructed effects included).
  int32_t prepare(bool full_rank = false) {
    setup({"c1", "c2"}, {});
    if (full_rank) model.flags |= kLevFullRank;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed build is recorded
    // and the preparation still runs.
    EXPECT_EQ(build(), 0);
    return lev_prepare_design(&ctx);
  }
  // A spline over several variables has one knot sequence per variable, and slot picks it in
  // member order.
  std::vector<double> knots(int32_t r, int32_t slot = 0) {
    const lev_spline_options& o = *record(r).spline;
    return std::vector<double>(o.knots[slot], o.knots[slot] + o.knot_counts[slot]);
  }
};

TEST_F(ConstructedPreparation, MultimemberUnionAndCollectionColumns) {
  statement("mm", LEV_MULTIMEMBER, {"c1", "c2"});
  statement("co", LEV_COLLECTION, {"x", "c1", "c2"});
  ASSERT_EQ(prepare(), 0);
  const lev_constructed_effect& mm = record(0);
  // Blue belongs to both variables and is counted once, so two levels from each make three and not
  // four.
  ASSERT_EQ(mm.level_count, 3);
  std::vector<std::string> levels;
  for (int32_t i = 0; i < 3; ++i) levels.emplace_back(mm.level_names[i], mm.level_name_lengths[i]);
  EXPECT_EQ(levels, (std::vector<std::string>{"blue", "green", "red"}));
  // c1's own levels are blue, red; c2's blue, green.
  EXPECT_EQ(std::vector<int32_t>(mm.member_maps[0], mm.member_maps[0] + 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<int32_t>(mm.member_maps[1], mm.member_maps[1] + 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(mm.column_count, 3);
  EXPECT_EQ(record(1).column_count, 5);  // x and two levels each
  EXPECT_EQ(g_open_stores, 0);
}

TEST_F(ConstructedPreparation, CollectionUnderFullRankCoding) {
  statement("co", LEV_COLLECTION, {"x", "c1", "c2"});
  ASSERT_EQ(prepare(true), 0);
  // x keeps its column, and each CLASS variable has one column fewer than its two levels: 1 + 1 +
  // 1, against 5 without full rank.
  EXPECT_EQ(record(0).column_count, 3);
}

TEST_F(ConstructedPreparation, BsplineKnotsOnTheDataRange) {
  // The boundary knots lie a hair outside the range 0 to 4 of x, so the extreme observations fall
  // strictly between them.
  const double D = -1.110223024625157e-14;
  const double F = 4 + 1.110223024625157e-14;
  statement("eq", LEV_SPLINE, {"x"});
  statement("rep", LEV_SPLINE, {"x"}).flag(7);
  statement("tp", LEV_SPLINE, {"x"}).number(10, 2).number(8, 2).number(5, 2);
  ASSERT_EQ(prepare(), 0);
  // Three inner knots split the range evenly, and the outer ones carry on at the same spacing of
  // about 1. Seven columns match cubic pieces: 3 knots + degree 3 + 1.
  EXPECT_EQ(knots(0), (std::vector<double>{-2, -1, D, 1, 2, 3, F, 5, 6}));
  EXPECT_EQ(record(0).column_count, 7);
  // With flag 7 the boundary knots are repeated instead of being continued outwards.
  EXPECT_EQ(knots(1), (std::vector<double>{D, D, D, 1, 2, 3, F, F, F}));
  // This method keeps just the two inner knots, which cut 0 to 4 into thirds.
  ASSERT_EQ(knots(2).size(), 2u);
  EXPECT_DOUBLE_EQ(knots(2)[0], 4.0 / 3);
  EXPECT_EQ(record(2).column_count, 2 + 2 + 1);  // knots, powers 1..2, intercept
  EXPECT_EQ(g_open_stores, 0);
}

TEST_F(ConstructedPreparation, PercentileKnotsFromSortedStores) {
  statement("pc", LEV_SPLINE, {"p", "x"}).number(13, 5).number(5, 1);
  ASSERT_EQ(prepare(), 0);
  // Degree 1 puts one boundary knot before the inner ones, so these are read from index 1.
  const std::vector<double> k = knots(0);
  // Positions 2, 4, 6 of 1..8 are whole: the mean of the values either side.
  EXPECT_EQ(std::vector<double>(k.begin() + 1, k.begin() + 4), (std::vector<double>{2.5, 4.5, 6.5}));
  // x sorted: 0 1 1 2 2 3 3 4.
  const std::vector<double> kx = knots(0, 1);
  EXPECT_EQ(std::vector<double>(kx.begin() + 1, kx.begin() + 4), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(g_open_stores, 0);  // closed after a successful preparation too
  EXPECT_FALSE(host.session().step_failed());
}

TEST_F(ConstructedPreparation, FailedStoreWriteEndsTheStep) {
  statement("pc", LEV_SPLINE, {"p"}).number(13, 5);
  host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_WRITE] = reinterpret_cast<void*>(failing_write);
  EXPECT_EQ(prepare(), 3);
  EXPECT_EQ(host.session().step_status(), 1020);
  // The stores opened before the write failed must still be closed.
  EXPECT_EQ(g_open_stores, 0);
}

TEST_F(ConstructedPreparation, ListedKnotOutsideTheRange) {
  // The upper end of x is 4, so 4.5 lies outside. The list passes build(), which prepare() expects
  // to succeed, and is refused only once the data range is known.
  statement("ls", LEV_SPLINE, {"x"}).number(13, 3).list(9, {1, 4.5});
  EXPECT_EQ(prepare(), 3);
  EXPECT_EQ(messages(), (std::vector<std::string>{"174/34", "174/63"}));
  EXPECT_EQ(model.rc, kLevRcReference);
}

TEST_F(ConstructedPreparation, PolynomialStandardisation) {
  // Frequency-weighted over x with f: values 0 1 1 2 3 4 2 1 3 (1 twice).
  statement("s1", LEV_POLYNOMIAL, {"x", "p"}).number(15, 2).flag(21).number(20, 1);
  statement("s3", LEV_POLYNOMIAL, {"x"}).number(15, 1).flag(21).number(16, 2);
  with_frequency("f");
  ASSERT_EQ(prepare(), 0);
  const lev_polynomial_options& o = *record(0).polynomial;
  const double xs[] = {0, 1, 1, 2, 3, 4, 2, 1, 3};
  double mean = 0;
  for (double x : xs) mean += x / 9;
  double ss = 0;
  for (double x : xs) ss += (x - mean) * (x - mean);
  EXPECT_NEAR(o.centres[0], mean, 1e-14);
  // The divisor is the total frequency less one, 9 - 1, not the eight rows less one.
  EXPECT_NEAR(o.scales[0], std::sqrt(ss / 8), 1e-14);
  EXPECT_NEAR(o.centres[1], (5 + 2 * 2 + 8 + 1 + 7 + 3 + 6 + 4) / 9.0, 1e-14);
  // Midrange statistics, scale only: the half-range.
  const lev_polynomial_options& h = *record(5).polynomial;
  EXPECT_EQ(h.centres, nullptr);
  EXPECT_EQ(h.scales[0], 2);
}

TEST_F(ConstructedPreparation, ScalingNeedsTwoObservations) {
  // The data set from SetUp is replaced by one with a single row of frequency 1, which leaves n -
  // 1 at zero and so no standard deviation. The new set has to be prepared and moved to its first
  // BY group by hand before use.
  dir.write("t.csv", "c1,c2,x,f\nred,blue,1,1\n");
  ds = host::data::open_data_set("t");
  ASSERT_EQ(host_ds_prepare(ds), 0);
  ASSERT_EQ(host_ds_next_by_group(ds), 1);
  statement("s1", LEV_POLYNOMIAL, {"x"}).flag(21).number(20, 1);
  with_frequency("f");
  EXPECT_EQ(prepare(), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"174/34", "174/71"}));
}

}  // namespace
