// Packed symmetric and triangular matrices and the linear algebra of the fits.
//
// A packed_matrix of order n holds n(n+1)/2 doubles: the rows of its lower
// triangle one after another, element (i, j), j <= i, at i(i+1)/2 + j; an
// element above the diagonal of a symmetric matrix is read at its mirror.
#pragma once
#include <cstdint>

inline int32_t packed_index(int32_t i, int32_t j) {
  const int32_t m = i > j ? i : j;
  const int32_t l = i > j ? j : i;
  return l + m * (m + 1) / 2;
}

// Symmetric packed -> full row-major n x n (separate arrays).
void packed_to_full(const double* packed, double* full, int32_t n);
// Lower triangle of rows and columns first-1 .. n-1 (first counted from 1) of a
// full row-major matrix into packed storage; packed may be the start of full.
void pack_trailing_triangle(const double* full, double* packed, int32_t first, int32_t n, int32_t row_stride);
// Rows 0..n-1 of a Cholesky factor are in place; overwrites packed row n (row n
// of the matrix) with row n of the factor. Returns the pivot d; L(n,n) is
// sqrt(d) when d > tolerance, else 0.
double cholesky_append_row(int32_t n, double* packed, double tolerance);
// L x = b and L' x = b in place; a zero diagonal element gives a zero component.
void forward_solve_packed(int32_t n, const double* L, double* b);
void backward_solve_packed(int32_t n, const double* L, double* b);

// Optional output of bunch_kaufman_factor.
struct bk_determinant {
  double mantissa;  // 1 <= |mantissa| < 10, or 0
  double exponent;  // power of ten
  double positive;  // pivots counted positive, negative and zero
  double negative;
  double zero;
};
static_assert(sizeof(bk_determinant) == 5 * sizeof(double));

// A = U D U' in place (Bunch-Kaufman diagonal pivoting, 1 x 1 and 2 x 2 blocks,
// from the last column to the first). Pivots: p >= 0 a 1 x 1 block interchanged
// with row p; a negative value on both rows of a 2 x 2 block, interchanged with
// row -p - 1. A block whose largest magnitude is not above the tolerance is a
// zero pivot: not eliminated, its own index as pivot. Returns the number of
// zero pivots.
int32_t bunch_kaufman_factor(int32_t n, double tolerance, bk_determinant* determinant, double* a, int32_t* pivots);
// A X = B in place for the nrhs columns of the row-major B.
void bunch_kaufman_solve(int32_t n, int32_t nrhs, int32_t row_stride, const double* a, double* b,
                         const int32_t* pivots);

// Householder reflection that zeroes entries k+1..m-1 of the strided column A
// (element r at A + r*stride). The vectors of one factorization are stored one
// after another in V with lengths m, m-1, ...; vector k at k*m - k(k-1)/2.
// Returns 1 (beta = 0) when entries k..m-1 are all zero, else 0.
int householder_make(double* A, double* V, double* beta, int32_t k, int32_t stride, int32_t m);
// Applies reflection k to the strided y from entry k on; 1 and no change when
// beta is 0, else 0.
int householder_apply(double* y, const double* V, int32_t k, double beta, int32_t stride, int32_t m);
// Modified Gram-Schmidt of the k columns of the row-major m x k matrix A: Q of
// the same shape with orthonormal (or zero) columns, R packed with
// A = Q R' column by column. Returns the number of dependent columns.
int32_t gram_schmidt_packed(int32_t m, int32_t k, const double* A, double* Q, double* R);

// k = 1: out[0] = x'Ax; k > 1: the k x k packed X A X' of the k rows of X.
// work holds n doubles. accumulate != 0 adds to out.
void packed_quadratic_form(const double* X, int32_t n, const double* A, int32_t k, double* out, double* work,
                           int accumulate);
// A = A + c x x'. Returns 0 and changes nothing when x holds a special missing
// value, when c has its top 16 bits set, or when c is 0 or not a number; else 1.
int packed_rank1_update(const double* x, int32_t n, double c, double* A);
