// Packed storage, triangular and indefinite factorizations, reflections and the
// level-1 routines, against Eigen's dense algebra where one exists.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <random>
#include <vector>

#include "dense_reference.h"
#include "numerics/packed_matrix.h"
#include "numerics/vector_blas.h"
#include "support/module_host.h"

namespace {

namespace dr = dense_reference;
using dr::matrix;
using dr::norm;
using dr::pack_lower;

// Entries above the diagonal stay 0, so the result can be subtracted directly from a dense lower
// Cholesky factor.
matrix unpack_lower(const std::vector<double>& p, int n) {
  matrix l(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) l[i * n + j] = p[packed_index(i, j)];
  return l;
}

// Each normal draw is written to both mirror positions, so the matrix is symmetric to the last bit
// and packing its lower half loses nothing. Nothing makes it definite: eigenvalues of both signs
// are to be expected.
matrix random_symmetric(std::mt19937& rng, int n) {
  std::normal_distribution<double> nd;
  matrix a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = nd(rng);
  return a;
}

TEST(PackedStorage, IndexAndExpansion) {
  // Row 5 starts after 5*6/2 = 15 elements, and column 2 makes 17. Swapping the arguments names
  // the same element.
  EXPECT_EQ(packed_index(2, 5), 17);
  EXPECT_EQ(packed_index(5, 2), 17);
  EXPECT_EQ(packed_index(3, 3), 9);  // diagonal of row i at i(i+3)/2

  std::mt19937 rng(3);
  matrix a = random_symmetric(rng, 5);
  std::vector<double> p = pack_lower(5, a), full(25);
  packed_to_full(p.data(), full.data(), 5);
  EXPECT_EQ(full, a);

  // In place: the trailing 3 x 3 block of the full matrix, packed over its start.
  pack_trailing_triangle(full.data(), full.data(), 3, 5, 5);
  // The trailing 3 x 3 block starts at row and column 5 - 3 = 2. It is taken from a, because full
  // has already been overwritten by the packing.
  matrix corner(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) corner[i * 3 + j] = a[(2 + i) * 5 + 2 + j];
  std::vector<double> expect = pack_lower(3, corner);
  // Only the first 3*4/2 = 6 elements hold the packed block; what follows them in full is not
  // compared.
  EXPECT_EQ(std::vector<double>(full.begin(), full.begin() + 6), expect);
}

TEST(PackedStorage, CholeskyRowByRowAndTriangularSolves) {
  std::vector<double> one{4.0};
  // Row 0 has no earlier rows to subtract, so the pivot is the 4 itself. The call returns the
  // pivot before its root and stores the root, 2.
  EXPECT_EQ(cholesky_append_row(0, one.data(), 0.0), 4.0);
  EXPECT_EQ(one[0], 2.0);
  one = {4.0};
  // The last argument is the smallest pivot accepted. With 4 below 5 the pivot is still returned,
  // but 0 is stored as the diagonal element.
  EXPECT_EQ(cholesky_append_row(0, one.data(), 5.0), 4.0);
  EXPECT_EQ(one[0], 0.0);

  std::mt19937 rng(11);
  const int n = 7;
  matrix b = random_symmetric(rng, n);
  matrix a = dr::multiply(n, n, n, b, dr::transpose(n, n, b));
  // B B' has no negative eigenvalues; adding the identity lifts them all to at least 1, so every
  // pivot stays far above the 1e-12 tolerance.
  for (int i = 0; i < n; ++i) a[i * n + i] += 1.0;
  std::vector<double> p = pack_lower(n, a);
  // Rows must go in ascending order: row r is reduced with the finished rows before it, which
  // already lie in the same packed array.
  for (int r = 0; r < n; ++r) EXPECT_GT(cholesky_append_row(r, p.data(), 1e-12), 0.0);
  matrix l = unpack_lower(p, n);
  matrix ref = dr::cholesky_lower(n, a);
  EXPECT_LT(norm(dr::difference(l, ref)), 1e-12 * norm(ref));

  std::vector<double> rhs(n);
  for (int i = 0; i < n; ++i) rhs[i] = -1.0 + 3.0 * i / (n - 1);  // -1 to 2 evenly
  std::vector<double> x = rhs;
  // With A = L L', the forward solve must come first (L y = b) and the backward one second (L' x =
  // y). Both overwrite their right-hand side.
  forward_solve_packed(n, p.data(), x.data());
  backward_solve_packed(n, p.data(), x.data());
  EXPECT_LT(norm(dr::difference(x, dr::solve_spd(n, a, rhs))), 1e-12);

  // A zero diagonal element gives a zero component in both directions.
  std::vector<double> lz{2.0, 1.0, 0.0, 1.0, 1.0, 1.0};
  // The rows of the factor are (2), (1, 0) and (1, 1, 1). Forward: y0 = 2/2 = 1, y1 = 0 for the
  // zero diagonal, y2 = 3 - 1*1 - 1*0 = 2.
  std::vector<double> y{2.0, 5.0, 3.0};
  forward_solve_packed(3, lz.data(), y.data());
  EXPECT_EQ(y[1], 0.0);
  EXPECT_DOUBLE_EQ(y[2], 3.0 - 1.0);
  // Backward from the end: z2 = 3, z1 = 0, z0 = (2 - 0 - 3)/2 = -0.5.
  std::vector<double> z{2.0, 5.0, 3.0};
  backward_solve_packed(3, lz.data(), z.data());
  EXPECT_EQ(z[1], 0.0);
  EXPECT_DOUBLE_EQ(z[0], (2.0 - 1.0 * 0.0 - 1.0 * 3.0) / 2.0);
}

// Symmetric indefinite: solution, inertia and determinant against Eigen.
TEST(BunchKaufman, MatchesEigenOnRandomIndefiniteMatrices) {
  std::mt19937 rng(2024);
  for (int n : {1, 2, 3, 5, 8, 13, 20}) {
    for (int rep = 0; rep < 5; ++rep) {
      matrix a = random_symmetric(rng, n);
      // Size 1 is left out, since a zeroed 1 x 1 matrix would be singular and the test expects no
      // zero pivots.
      if (rep == 1 && n > 1)
        for (int i = 0; i < n; ++i) a[i * n + i] = 0.0;  // forces 2 x 2 pivots
      std::vector<double> p = pack_lower(n, a);
      std::vector<int32_t> piv(n);
      bk_determinant det{};
      ASSERT_EQ(bunch_kaufman_factor(n, 1e-13, &det, p.data(), piv.data()), 0) << n;

      const int nrhs = 3, stride = 4;  // B row-major with a wider row
      matrix b = dr::random_uniform(n, nrhs);
      // The fourth column is padding filled with -7; finding it unchanged later shows that the
      // solve keeps to nrhs columns within the stride.
      std::vector<double> bb(static_cast<size_t>(n) * stride, -7.0);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < nrhs; ++c) bb[i * stride + c] = b[i * nrhs + c];
      bunch_kaufman_solve(n, nrhs, stride, p.data(), bb.data(), piv.data());
      matrix x = dr::solve_general(n, a, b, nrhs);
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < nrhs; ++c) EXPECT_NEAR(bb[i * stride + c], x[i * nrhs + c], 1e-9 * (1 + norm(x)));
        EXPECT_EQ(bb[i * stride + 3], -7.0);
      }

      int pos = 0, neg = 0;
      // By Sylvester's law of inertia the pivot blocks have as many positive and negative
      // eigenvalues as A itself, so the counts must agree exactly even though the values differ.
      for (double e : dr::symmetric_eigenvalues(n, a)) (e > 0 ? pos : neg)++;
      EXPECT_EQ(det.positive, pos);
      EXPECT_EQ(det.negative, neg);
      EXPECT_EQ(det.zero, 0);
      const double ref = dr::determinant(n, a);
      // The mantissa carries the sign and has a magnitude in [1, 10), with a decimal exponent: a
      // determinant of -35 would be -3.5 and 1.
      EXPECT_GE(std::fabs(det.mantissa), 1.0);
      EXPECT_LT(std::fabs(det.mantissa), 10.0);
      EXPECT_NEAR(det.mantissa * std::pow(10.0, det.exponent), ref, 1e-9 * std::fabs(ref));
    }
  }
}

TEST(BunchKaufman, PivotCodesAndZeroPivots) {
  // Zero diagonal, off-diagonal 1: one 2 x 2 block without interchange.
  std::vector<double> p{0.0, 1.0, 0.0};
  std::vector<int32_t> piv(2);
  bk_determinant det{};
  EXPECT_EQ(bunch_kaufman_factor(2, 1e-12, &det, p.data(), piv.data()), 0);
  // A negative code in both positions marks a 2 x 2 block; 1 x 1 pivots have a row index from 0
  // up. The block's determinant is 0*0 - 1*1 = -1 and its eigenvalues are 1 and -1, hence one of
  // each sign below.
  EXPECT_EQ(piv[0], -1);
  EXPECT_EQ(piv[1], -1);
  EXPECT_DOUBLE_EQ(det.mantissa, -1.0);
  EXPECT_EQ(det.exponent, 0.0);
  EXPECT_EQ(det.positive, 1);
  EXPECT_EQ(det.negative, 1);

  // A 1 x 1 pivot that needs an interchange: row 2 with row 0.
  const matrix a{10, 0.1, 4, 0.1, 0.5, 0.2, 4, 0.2, 0.01};
  std::vector<double> pa = pack_lower(3, a);
  std::vector<int32_t> pv(3);
  EXPECT_EQ(bunch_kaufman_factor(3, 1e-12, nullptr, pa.data(), pv.data()), 0);
  // The diagonal 0.01 of row 2 is too small beside the 4 in that row, while row 0 offers 10. The
  // code at position 2 is therefore the row it was exchanged with. The determinant record may be
  // null.
  EXPECT_EQ(pv[2], 0);

  // A rank-deficient matrix: its zero column is counted and left with its own
  // index; the determinant record shows the zero.
  const matrix s{0, 0, 0, 0, 2.0, 0, 0, 0, -3.0};
  std::vector<double> ps = pack_lower(3, s);
  std::vector<int32_t> pz(3);
  bk_determinant dz{};
  EXPECT_EQ(bunch_kaufman_factor(3, 1e-10, &dz, ps.data(), pz.data()), 1);
  EXPECT_EQ(pz[0], 0);
  // A zero determinant cannot be scaled into [1, 10), so mantissa and exponent are both 0. The
  // inertia is still complete: 1 + 1 + 1 = 3 rows.
  EXPECT_EQ(dz.mantissa, 0.0);
  EXPECT_EQ(dz.exponent, 0.0);
  EXPECT_EQ(dz.zero, 1);
  EXPECT_EQ(dz.positive, 1);
  EXPECT_EQ(dz.negative, 1);
}

TEST(BunchKaufman, DeterminantKeepsItsExponentBeyondDoubleRange) {
  const int n = 40;
  // The determinant is (1e20)^40 = 1e800, far above the largest double, so it is only
  // representable as mantissa and exponent.
  std::vector<double> p = pack_lower(n, dr::identity(n, 1e20));
  std::vector<int32_t> piv(n);
  bk_determinant det{};
  EXPECT_EQ(bunch_kaufman_factor(n, 0.0, &det, p.data(), piv.data()), 0);
  EXPECT_NEAR(det.mantissa, 1.0, 1e-12);
  EXPECT_EQ(det.exponent, 800.0);
}

TEST(Householder, ReflectionZeroesTheColumnAndPreservesNorms) {
  // Column 1 of a row-major 4 x 3 matrix, entries 1..3 zeroed from entry 1.
  std::vector<double> a{9, 1, 9, 9, 2, 9, 9, -2, 9, 9, 4, 9};
  const int m = 4, stride = 3;
  std::vector<double> v(m * 2);
  double beta = 0.0;
  double y[4] = {1.0, 2.0, 3.0, 4.0};
  const double ynorm = std::sqrt(1 + 4 + 9 + 16.0);
  // The offset of 1 selects the column and the stride of 3 steps down its rows. A return of 0
  // means a reflection was built.
  EXPECT_EQ(householder_make(a.data() + 1, v.data(), &beta, 1, stride, m), 0);
  // The new entry is the norm of (2, -2, 4) with the sign opposite to the old entry 2, which
  // avoids cancellation when the reflection vector is formed.
  EXPECT_DOUBLE_EQ(a[1 * stride + 1], -std::sqrt(4.0 + 4.0 + 16.0));
  EXPECT_EQ(a[2 * stride + 1], 0.0);
  EXPECT_EQ(a[3 * stride + 1], 0.0);
  EXPECT_EQ(a[1], 1.0);  // entry 0 is not part of reflection 1
  // Applied to the original column the reflection gives the same zeros.
  double x[4] = {1.0, 2.0, -2.0, 4.0};
  EXPECT_EQ(householder_apply(x, v.data(), 1, beta, 1, m), 0);
  EXPECT_NEAR(x[1], -std::sqrt(24.0), 1e-14);
  EXPECT_NEAR(x[2], 0.0, 1e-14);
  EXPECT_NEAR(x[3], 0.0, 1e-14);
  householder_apply(y, v.data(), 1, beta, 1, m);
  EXPECT_NEAR(std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2] + y[3] * y[3]), ynorm, 1e-14);

  double zero[3] = {5.0, 0.0, 0.0};
  // Entries 1 and 2 are already zero, so there is nothing to reflect: the call returns 1 with beta
  // 0, and applying with beta 0 likewise returns 1.
  EXPECT_EQ(householder_make(zero, v.data(), &beta, 1, 1, 3), 1);
  EXPECT_EQ(beta, 0.0);
  EXPECT_EQ(householder_apply(y, v.data(), 1, 0.0, 1, m), 1);
}

TEST(GramSchmidt, OrthonormalColumnsAndDependentOnes) {
  // Columns: c0, c1 = 2 c0, c2 independent.
  const int m = 4, k = 3;
  // Read by rows of three: c0 = (1, 1, 0, 1), c1 = (2, 2, 0, 2), c2 = (0, 1, 3, -1). The dependent
  // c1 gets a column of exact zeros in Q instead of normalized rounding noise.
  std::vector<double> a{1, 2, 0, 1, 2, 1, 0, 0, 3, 1, 2, -1};
  std::vector<double> q(m * k), r(6);
  EXPECT_EQ(gram_schmidt_packed(m, k, a.data(), q.data(), r.data()), 1);
  for (int i = 0; i < m; ++i) EXPECT_EQ(q[i * k + 1], 0.0);
  auto col = [=](const std::vector<double>& x, int j) {
    std::vector<double> c(m);
    for (int i = 0; i < m; ++i) c[i] = x[i * k + j];
    return c;
  };
  EXPECT_NEAR(norm(col(q, 0)), 1.0, 1e-14);
  EXPECT_NEAR(norm(col(q, 2)), 1.0, 1e-14);
  EXPECT_NEAR(dr::dot(col(q, 0), col(q, 2)), 0.0, 1e-14);
  // A = Q R' column by column.
  for (int j = 0; j < k; ++j) {
    std::vector<double> rebuilt(m, 0.0);
    // Row j of the packed triangle holds the coefficients of column j. For j = 1 the whole column
    // comes from q0 with factor 2 sqrt(3), so the zero q1 does no harm.
    for (int i = 0; i <= j; ++i)
      for (int row = 0; row < m; ++row) rebuilt[row] += r[packed_index(j, i)] * q[row * k + i];
    EXPECT_LT(norm(dr::difference(rebuilt, col(a, j))), 1e-13) << j;
  }
}

TEST(PackedForms, QuadraticFormAndRank1Update) {
  std::mt19937 rng(5);
  const int n = 4, k = 3;
  matrix a = random_symmetric(rng, n);
  matrix x = dr::random_uniform(k, n);
  std::vector<double> p = pack_lower(n, a), work(n);
  // The ones must vanish: a last argument of 0 overwrites the output, while 1, used further down,
  // adds to it.
  std::vector<double> out(6, 1.0);
  packed_quadratic_form(x.data(), n, p.data(), k, out.data(), work.data(), 0);
  matrix ref = dr::multiply(k, n, k, dr::multiply(k, n, n, x, a), dr::transpose(k, n, x));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(out[packed_index(i, j)], ref[i * k + j], 1e-13);
  double one = 2.0;
  packed_quadratic_form(x.data(), n, p.data(), 1, &one, work.data(), 1);
  EXPECT_NEAR(one, 2.0 + ref[0], 1e-13);

  std::vector<double> v{1.0, 0.0, -2.0, 3.0};
  std::vector<double> up = p;
  EXPECT_EQ(packed_rank1_update(v.data(), n, 0.5, up.data()), 1);
  matrix ar = a;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ar[i * n + j] += 0.5 * v[i] * v[j];
  // Exact comparison works because the products 0.5 * v[i] * v[j] are free of rounding, leaving
  // one rounded addition per element on both sides.
  EXPECT_EQ(up, pack_lower(n, ar));
  // Refused, matrix unchanged: c = 0, c not a number, a special missing entry.
  up = p;
  EXPECT_EQ(packed_rank1_update(v.data(), n, 0.0, up.data()), 0);
  EXPECT_EQ(packed_rank1_update(v.data(), n, std::nan(""), up.data()), 0);
  v[2] = std::bit_cast<double>(uint64_t{0xFFFFD10000000000ull});
  EXPECT_EQ(packed_rank1_update(v.data(), n, 1.0, up.data()), 0);
  // The missing entry sits at index 2, so the refusal has to come before any element is written;
  // otherwise rows 0 and 1 would already differ.
  EXPECT_EQ(up, p);
}

TEST(VectorRoutines, ShortAndLongPathsAgree) {
  std::vector<double> x{1.0, -2.0, 3.0, -4.0, 5.0}, y{2.0, 1.0, 0.5, 0.25, 4.0};
  for (int n : {0, 1, 2, 3, 5}) {
    double ref = 0;
    for (int i = 0; i < n; ++i) ref += x[i] * y[i];
    EXPECT_DOUBLE_EQ(dot_product(x.data(), y.data(), n), ref) << n;
    // out receives the result in a separate array, yy is both input and output; the two must agree
    // bit for bit.
    std::vector<double> out(5, 9.0), yy = y;
    axpy_into(out.data(), y.data(), x.data(), n, 2.0);
    axpy_into(yy.data(), yy.data(), x.data(), n, 2.0);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(out[i], y[i] + 2.0 * x[i]);
      EXPECT_EQ(yy[i], out[i]);
    }
  }
  // Factor 0: y untouched in place, copied otherwise.
  std::vector<double> out(5, 9.0), yy = y;
  axpy_into(yy.data(), yy.data(), x.data(), 5, 0.0);
  EXPECT_EQ(yy, y);
  axpy_into(out.data(), y.data(), x.data(), 5, 0.0);
  EXPECT_EQ(out, y);
  // out already holds y from the call above, so this shows that a factor that is not a number does
  // not reach the result.
  axpy_copy(out.data(), y.data(), x.data(), 5, std::nan(""));
  EXPECT_EQ(out, y);

  // Strided forms: every other element of x.
  std::vector<double> s{1, 100, 2, 100, 3, 100};
  EXPECT_EQ(dot_product_strided(s.data(), 2, y.data(), 3), 2.0 + 2.0 + 1.5);
  std::vector<double> t{0, 0, 0};
  axpy_strided_x(t.data(), s.data(), 2, 3, 1.0);
  EXPECT_EQ(t, (std::vector<double>{1, 2, 3}));
  // Subtracts the 1, 2, 3 just gathered in t from the places they came from; the 100s in between
  // show that skipped elements are left alone.
  axpy_strided_y(s.data(), 2, t.data(), 3, -1.0);
  EXPECT_EQ(s, (std::vector<double>{0, 100, 0, 100, 0, 100}));
  EXPECT_EQ(max_abs(x.data(), 5), 5.0);
  EXPECT_EQ(max_abs(x.data(), 0), 0.0);
  // Stride 2 and count 3 read elements 0, 2 and 4: 1, 3 and 5.
  EXPECT_EQ(max_abs_strided(x.data(), 2, 3), 5.0);
  EXPECT_EQ(max_abs_strided(x.data(), 2, 0), 0.0);
  EXPECT_EQ(sum_vector(x.data(), 5), 3.0);
  scale_vector(t.data(), t.data(), 3, 2.0);
  EXPECT_EQ(t, (std::vector<double>{2, 4, 6}));
}

TEST(VectorRoutines, ScaledNorm) {
  const double a[] = {3.0, 4.0};
  EXPECT_EQ(scaled_norm2(2, 1, a), 5.0);
  const double big[] = {1e200, 1e200};
  // Squaring 1e200 directly would overflow to infinity, so the norm has to be scaled.
  EXPECT_DOUBLE_EQ(scaled_norm2(2, 1, big), 1e200 * std::sqrt(2.0));
  const double tiny[] = {3e-200, 0.0, 4e-200};
  // Two elements at stride 2 skip the 0 between them. Their squares, near 1e-399, would underflow
  // to 0 without scaling.
  EXPECT_DOUBLE_EQ(scaled_norm2(2, 2, tiny), 5e-200);
  const double zero[] = {0.0, 0.0, 0.0};
  // With all elements zero there is no nonzero scale to divide by; the norm must still be 0 and
  // not NaN.
  EXPECT_EQ(scaled_norm2(3, 1, zero), 0.0);
}

}  // namespace
