// The host's sweep and math-error service, reached through the module's wrappers.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abi/matrix.h"
#include "dense_reference.h"
#include "frame/host/matrix.h"
#include "host/core/sweep.h"
#include "numerics/packed_matrix.h"
#include "numerics/vector_blas.h"
#include "support/module_host.h"

namespace {

namespace dr = dense_reference;
using dr::matrix;
using dr::pack_lower;

double at(const std::vector<double>& p, int i, int j) { return p[packed_index(i, j)]; }

// Least squares through the augmented crossproducts [X'X X'y; y'X y'y].
TEST(HostSweep, AugmentedCrossproductsGiveCoefficientsAndResidualSum) {
  testing_support::part_host h;
  std::mt19937 rng(7);
  std::normal_distribution<double> nd;
  const int rows = 30, p = 4;
  matrix x(rows * p);
  std::vector<double> y(rows);
  for (int i = 0; i < rows; ++i) {
    x[i * p] = 1.0;
    for (int j = 1; j < p; ++j) x[i * p + j] = nd(rng);
    y[i] = 1.0 + 2.0 * x[i * p + 1] - x[i * p + 3] + 0.1 * nd(rng);
  }
  matrix z(rows * (p + 1));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < p; ++j) z[i * (p + 1) + j] = x[i * p + j];
    z[i * (p + 1) + p] = y[i];
  }
  std::vector<double> s = pack_lower(p + 1, dr::multiply(p + 1, rows, p + 1, dr::transpose(rows, p + 1, z), z)),
                      work(p + 1);
  std::string status(p + 1, '0');
  for (int k : {2, 0, 3, 1})  // the order of the sweeps does not matter
    EXPECT_EQ(host_sweep_pivot(s.data(), k, p + 1, status.data(), work.data(), 1e-9), 0);
  EXPECT_EQ(status, "11110");
  std::vector<double> beta = dr::least_squares(rows, p, x, y);
  for (int j = 0; j < p; ++j) EXPECT_NEAR(at(s, p, j), beta[j], 1e-12) << j;
  const std::vector<double> residual = dr::difference(y, dr::multiply(rows, p, 1, x, beta));
  EXPECT_NEAR(at(s, p, p), dr::dot(residual, residual), 1e-10);
  matrix inv = dr::inverse(p, dr::multiply(p, rows, p, dr::transpose(rows, p, x), x));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(at(s, i, j), inv[i * p + j], 1e-12);
}

// A Hessian bordered by its gradient: the inverse block, the corner -g'H^-1 g,
// and at an unswept pivot the information given the swept ones.
TEST(HostSweep, BorderedHessianAndAnUnsweptPivot) {
  testing_support::part_host h;
  const matrix hess{4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
  const std::vector<double> g{0.3, -0.2, 0.1};
  matrix b(16, 0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) b[i * 4 + j] = hess[i * 3 + j];
    b[3 * 4 + i] = b[i * 4 + 3] = g[i];
  }
  std::vector<double> s = pack_lower(4, b), work(4);
  std::string status = "0*00";  // parameter 1 is not swept
  EXPECT_EQ(host_sweep_pivot(s.data(), 0, 4, status.data(), work.data(), 1e-8), 0);
  EXPECT_EQ(host_sweep_pivot(s.data(), 2, 4, status.data(), work.data(), 1e-8), 0);
  const matrix inv = dr::inverse(2, {hess[0], hess[2], hess[6], hess[8]});
  EXPECT_NEAR(at(s, 0, 0), inv[0], 1e-14);
  EXPECT_NEAR(at(s, 2, 0), inv[2], 1e-14);
  EXPECT_NEAR(at(s, 2, 2), inv[3], 1e-14);
  const std::vector<double> g02{g[0], g[2]}, h1{hess[3], hess[5]};
  EXPECT_NEAR(at(s, 3, 3), -dr::dot(g02, dr::multiply(2, 2, 1, inv, g02)), 1e-14);
  EXPECT_NEAR(at(s, 1, 1), hess[4] - dr::dot(h1, dr::multiply(2, 2, 1, inv, h1)), 1e-14);
}

TEST(HostSweep, ToleranceRuleAndRefusals) {
  testing_support::part_host h;
  // Column 1 is twice column 0: once 0 is swept, what is left of pivot 1 is 0.
  std::vector<double> s = pack_lower(3, {1, 2, 0.5, 2, 4, 1, 0.5, 1, 3}), work(3);
  std::string status = "000";
  EXPECT_EQ(host_sweep_pivot(s.data(), 0, 3, status.data(), work.data(), 1e-9), 0);
  std::vector<double> before = s;
  EXPECT_EQ(host_sweep_pivot(s.data(), 1, 3, status.data(), work.data(), 1e-9), 1);
  EXPECT_EQ(s, before);
  EXPECT_EQ(status, "100");
  // The rule compares the magnitude of the current pivot: -2 is swept at 1.5, not at 2.
  std::vector<double> neg{-2.0}, w1(1);
  std::string st1 = "0";
  EXPECT_EQ(host_sweep_pivot(neg.data(), 0, 1, st1.data(), w1.data(), 2.0), 1);
  EXPECT_EQ(host_sweep_pivot(neg.data(), 0, 1, st1.data(), w1.data(), 1.5), 0);
  EXPECT_EQ(neg[0], -0.5);
  // A swept pivot, a pivot out of range, a NaN tolerance: refused, nothing changed.
  EXPECT_EQ(host_sweep_pivot(neg.data(), 0, 1, st1.data(), w1.data(), 0.0), hostabi::kStatusInvalidArgument);
  EXPECT_EQ(host_sweep_pivot(s.data(), 3, 3, status.data(), work.data(), 0.0), hostabi::kStatusInvalidArgument);
  EXPECT_EQ(host_sweep_pivot(s.data(), 2, 3, status.data(), work.data(), std::nan("")),
            hostabi::kStatusInvalidArgument);
  EXPECT_EQ(s, before);
  EXPECT_TRUE(h.session().step_status() == 0);
}

// A run of pivots swept in one call, a run at a time, against one call per
// pivot: the same values to the bit and the same statuses, with a pivot swept
// before, one that is not to be swept, one that the run leaves unswept (a
// column that repeats an earlier one), zero entries and a NaN tolerance.
TEST(HostSweep, RunOfPivotsGivesWhatOneSweepEachGives) {
  testing_support::part_host h;
  std::mt19937 rng(11);
  std::normal_distribution<double> nd;
  const int n = 90, order = 77;
  matrix x(n * order);
  for (double& v : x) v = nd(rng);
  for (int i = 0; i < n; ++i) {
    x[i * order + 40] = 2 * x[i * order + 8];  // pivot 40 goes once 8 is swept
    x[i * order + 60] = i % 3 == 0 ? x[i * order + 60] : 0;
  }
  std::vector<double> a = pack_lower(order, dr::multiply(order, n, order, dr::transpose(n, order, x), x));
  for (int j = 0; j < 59; ++j) a[packed_index(60, j)] = 0;  // a row that no pivot below it changes
  std::string pre(order, '0');
  pre[1] = '*';
  std::vector<double> work(order);
  ASSERT_EQ(host_sweep_pivot(a.data(), 70, order, pre.data(), work.data(), 1e-9), 0);
  std::vector<double> tolerance(order);
  for (int j = 0; j < order; ++j) tolerance[j] = at(a, j, j) * 1e-9;
  tolerance[50] = std::nan("");
  for (int first : {0, 5}) {
    SCOPED_TRACE(first);
    const int count = order - first - 3;
    std::vector<double> one = a, run = a;
    std::string one_status = pre, run_status = pre;
    int swept = 0;
    for (int k = first; k < first + count; ++k)
      swept += host_sweep_pivot(one.data(), k, order, one_status.data(), work.data(), tolerance[k]) == 0;
    EXPECT_EQ(host_sweep_pivots(run.data(), first, count, order, run_status.data(), tolerance.data() + first), swept);
    EXPECT_EQ(run_status, one_status);
    EXPECT_EQ(run_status[40], '0');
    EXPECT_EQ(run_status[50], '0');
    EXPECT_EQ(run_status[1], '*');
    for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(std::memcmp(&run[i], &one[i], sizeof(double)), 0) << i;
  }
  std::string status(order, '0');
  EXPECT_EQ(host_sweep_pivots(a.data(), 70, 8, order, status.data(), tolerance.data()),
            hostabi::kStatusInvalidArgument);
  EXPECT_EQ(host_sweep_pivots(nullptr, 0, 1, order, status.data(), tolerance.data()), hostabi::kStatusInvalidArgument);
  EXPECT_EQ(status, std::string(order, '0'));
}

// Each row kernel of a sweep run against the plain loop, on one input: row
// lengths on either side of each kernel's blocks (8 and 16 columns) and of
// none, one to a run's 32 pivots, columns that start anywhere. The same bits,
// and no column past the row's end touched. A kernel that this build or this
// processor lacks is skipped, and says so.
class SweepKernel : public ::testing::TestWithParam<const char*> {};

TEST_P(SweepKernel, GivesThePlainLoopsBits) {
  const host::subtract_run_fn kernel = host::sweep_kernel(GetParam());
  if (kernel == nullptr) GTEST_SKIP() << "no " << GetParam() << " kernel in this build or on this processor";
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-30, 30);
  auto number = [&] { return std::ldexp(mantissa(rng), exponent(rng)); };
  const int kMost = 1100, kPivots = 32;
  std::vector<double> input(kMost + 1), columns(static_cast<size_t>(kPivots) * (kMost + 3)), factors(kPivots);
  for (double& v : input) v = number();
  for (double& v : columns) v = number();
  for (double& v : factors) v = number();
  for (const int n : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 1027})
    for (const int pivots : {1, 2, 5, 31, 32}) {
      SCOPED_TRACE(std::to_string(n) + " columns, " + std::to_string(pivots) + " pivots");
      std::vector<const double*> w(pivots);
      for (int q = 0; q < pivots; ++q) w[q] = columns.data() + q * (kMost + 3) + q % 3;  // any alignment
      std::vector<double> want(input.begin(), input.begin() + n + 1), got = want;
      for (int j = 0; j < n; ++j) {
        double x = want[j];
        for (int q = 0; q < pivots; ++q) x -= factors[q] * w[q][j];  // this file is built without contraction
        want[j] = x;
      }
      kernel(got.data(), n, w.data(), factors.data(), pivots);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), (n + 1) * sizeof(double)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(HostSweep, SweepKernel, ::testing::Values("scalar", "sse2", "avx2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Products that overflow inside the BLAS: no signal, a recorded status and an
// error message; the caller gets the library's result and the step's first
// failure stays.
TEST(MathError, FlaggedOverflowInABlasCallIsRecorded) {
  testing_support::part_host h;
  const double x[3] = {1e200, 1e200, 1e200};
  const double r = dot_product(x, x, 3);
  EXPECT_TRUE(std::isinf(r));
  EXPECT_EQ(h.session().step_status(), hostabi::kStatusFloatOverflow);
  ASSERT_FALSE(h.log_lines().empty());
  EXPECT_NE(h.log_lines().back().find("overflow in dot_product"), std::string::npos);
  // The caller's floating-point environment is as it was: nothing pending.
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW), 0);

  // Invalid operation (inf - inf) in a daxpy: logged, the first status kept.
  double y[3] = {INFINITY, 0.0, 0.0};
  const double v[3] = {1.0, 1.0, 1.0};
  axpy_into(y, y, v, 3, -INFINITY);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_NE(h.log_lines().back().find("invalid operation in axpy"), std::string::npos);
  EXPECT_EQ(h.session().step_status(), hostabi::kStatusFloatOverflow);

  // Short vectors never reach the BLAS, nor the service.
  const size_t lines = h.log_lines().size();
  EXPECT_TRUE(std::isinf(dot_product(x, x, 2)));
  EXPECT_EQ(h.log_lines().size(), lines);
  // An unknown kind is refused without a record.
  EXPECT_EQ(host_math_error(99, "x"), hostabi::kStatusInvalidArgument);
  EXPECT_EQ(h.log_lines().size(), lines);
}

}  // namespace
