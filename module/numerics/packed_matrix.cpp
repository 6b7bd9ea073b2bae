/*
 * Builds, factors, solves and updates symmetric matrices held as packed lower rows, with
 * orthogonal reductions for full matrices alongside. The routines keep no state between calls:
 * each factorization leaves its result in the caller's arrays, and the matching solve or apply
 * reads it from there. A Cholesky factor grows row by row and then serves a forward and a backward
 * solve, in that order. The Bunch-Kaufman solve needs both the overwritten matrix and the pivots
 * exactly as its factorization left them, and a Householder vector is likewise tied to its beta
 * and index. Rank-deficient input is mostly carried as zeros in the factor, which the solves turn
 * into zero components.
 */
#include "numerics/packed_matrix.h"

#include <cblas.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/vector_blas.h"
#include "util/text.h"

namespace {

constexpr double kTiny = 2.225073858507202e-308;

// Widened before the multiplication, because i * (i + 1) no longer fits 32 bits from i = 46341 on.
inline int64_t row_start(int32_t i) { return static_cast<int64_t>(i) * (i + 1) / 2; }

}  // namespace

void packed_to_full(const double* packed, double* full, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(full + static_cast<int64_t>(i) * n, packed + row_start(i), sizeof(double) * (i + 1));
    for (int32_t j = 0; j < i; ++j) full[static_cast<int64_t>(j) * n + i] = full[static_cast<int64_t>(i) * n + j];
  }
}

void pack_trailing_triangle(const double* full, double* packed, int32_t first, int32_t n, int32_t row_stride) {
  // With first = 2 and n = row_stride = 3, f is 1: element 4 of full goes to packed 0, then
  // elements 7 and 8 go to packed 1 and 2. Rows must be taken in ascending order, or in-place
  // packing would overwrite rows not yet read.
  const int32_t f = first - 1;
  for (int32_t r = f; r < n; ++r) {
    const int32_t i = r - f;
    // The destination never lies after the source, so in-place packing is safe.
    std::memmove(packed + row_start(i), full + static_cast<int64_t>(r) * row_stride + f, sizeof(double) * (i + 1));
  }
}

// Solves for the new row against the rows above it, left to right, so each entry uses those
// already replaced. For the matrix rows (4), (2, 5) the first factor row is (2); the new row
// becomes 2 / 2 = 1, then d = 5 - 1 = 4 and the diagonal is 2.
double cholesky_append_row(int32_t n, double* packed, double tolerance) {
  double* row = packed + row_start(n);
  for (int32_t j = 0; j < n; ++j) {
    const double* lj = packed + row_start(j);
    const double ljj = lj[j];
    // A zero diagonal marks a dependent column; its entry is set to 0, so it adds nothing to later
    // dot products.
    row[j] = ljj == 0.0 ? 0.0 : (row[j] - dot_product(row, lj, j)) / ljj;
  }
  const double d = row[n] - dot_product(row, row, n);
  // A d that is not a number fails the comparison and also stores 0, while the return value still
  // shows it.
  row[n] = d > tolerance ? std::sqrt(d) : 0.0;
  return d;
}

void forward_solve_packed(int32_t n, const double* L, double* b) {
  for (int32_t i = 0; i < n; ++i) {
    const double* li = L + row_start(i);
    b[i] = li[i] == 0.0 ? 0.0 : (b[i] - dot_product(li, b, i)) / li[i];
  }
}

void backward_solve_packed(int32_t n, const double* L, double* b) {
  for (int32_t i = n - 1; i >= 0; --i) {
    const double lii = L[row_start(i) + i];
    if (lii == 0.0) {
      b[i] = 0.0;
      continue;
    }
    double s = b[i];
    // Column i of L is row i of L', so the walk steps from one packed row to the next; b[j] for j
    // > i is already solved.
    for (int32_t j = i + 1; j < n; ++j) s -= L[row_start(j) + i] * b[j];
    b[i] = s / lii;
  }
}

// ---------------------------------------------------------------------------
// Bunch-Kaufman. The packed lower rows are, read the other way, the columns of
// the upper triangle: column j of U holds U(0..j, j) contiguously. The
// factorization works on those columns.

namespace {

// Requires i <= j; a larger i would land in a later column.
inline double& up(double* a, int32_t i, int32_t j) { return a[row_start(j) + i]; }  // i <= j
inline double upc(const double* a, int32_t i, int32_t j) { return a[row_start(j) + i]; }

// First index of the largest magnitude among x[0..n-1] (n >= 1).
inline int32_t first_max(const double* x, int32_t n) { return static_cast<int32_t>(cblas_idamax(n, x, 1)); }

// Interchanges rows and columns p < q of the leading (last+1) x (last+1) block.
void interchange(double* a, int32_t p, int32_t q, int32_t last) {
  // Only the upper triangle exists, so the exchange runs in three stretches: above p, between p
  // and q, where row p trades with column q, and beyond q. Element (p, q) maps onto itself and is
  // not touched.
  for (int32_t i = 0; i < p; ++i) std::swap(up(a, i, p), up(a, i, q));
  for (int32_t j = p + 1; j < q; ++j) std::swap(up(a, p, j), up(a, j, q));
  std::swap(up(a, p, p), up(a, q, q));
  for (int32_t j = q + 1; j <= last; ++j) std::swap(up(a, p, j), up(a, q, j));
}

struct det_state {
  bk_determinant* rec;
  double tolerance;
  bool any_zero = false;
  bool underflow = false;
  void add(double d, bool zero_pivot) {
    if (rec == nullptr) return;
    // The negated comparison counts a pivot that is not a number as zero.
    if (zero_pivot || !(std::fabs(d) > tolerance))
      rec->zero += 1;
    else if (d > 0)
      rec->positive += 1;
    else
      rec->negative += 1;
    if (zero_pivot) any_zero = true;
    // Once the product has underflowed the mantissa stays 0, but the sign counts above go on.
    if (underflow) return;
    double m = rec->mantissa * d;
    if (std::fabs(m) <= kTiny) {
      rec->mantissa = 0.0;
      rec->exponent = 1.0;
      underflow = true;
      return;
    }
    // A product that is no longer finite cannot be normalized.
    if (std::isfinite(m)) {
      // Moves the mantissa back into [1, 10): a product of 0.05 becomes 5 with the exponent
      // lowered by 2, and 100 becomes 1 with it raised by 2. Zero has already returned above, so
      // the loop ends.
      while (std::fabs(m) < 1.0) {
        m *= 10.0;
        rec->exponent -= 1.0;
      }
      while (std::fabs(m) >= 10.0) {
        m /= 10.0;
        rec->exponent += 1.0;
      }
    }
    rec->mantissa = m;
  }
};

}  // namespace

int32_t bunch_kaufman_factor(int32_t n, double tolerance, bk_determinant* determinant, double* a, int32_t* pivots) {
  // The usual Bunch-Kaufman threshold, which balances element growth between two 1 x 1 steps and
  // one 2 x 2 step.
  const double alpha = 0.6403882032022076;  // (1 + sqrt(17)) / 8
  det_state det{determinant, tolerance};
  if (determinant != nullptr) *determinant = bk_determinant{1.0, 0.0, 0.0, 0.0, 0.0};
  int32_t zeros = 0;
  int32_t k = n - 1;
  while (k >= 0) {
    // The last column has nothing above it to eliminate, and the search for a maximum below needs
    // at least one element.
    if (k == 0) {
      pivots[0] = 0;
      const bool zero = !(std::fabs(up(a, 0, 0)) > tolerance);
      if (zero) ++zeros;
      det.add(up(a, 0, 0), zero);
      break;
    }
    double* colk = a + row_start(k);
    const double absakk = std::fabs(colk[k]);
    const int32_t imax = first_max(colk, k);
    const double colmax = std::fabs(colk[imax]);
    int kstep = 1;
    bool swap = false;
    if (!(absakk >= alpha * colmax)) {
      double rowmax = 0.0;
      // Row imax is read in two parts: to the right of its diagonal it is spread over later
      // columns, while the rest lies contiguously in column imax.
      for (int32_t j = imax + 1; j <= k; ++j) rowmax = std::fmax(rowmax, std::fabs(up(a, imax, j)));
      if (imax > 0) {
        const double* colim = a + row_start(imax);
        rowmax = std::fmax(rowmax, std::fabs(colim[first_max(colim, imax)]));
      }
      if (std::fabs(up(a, imax, imax)) >= alpha * rowmax) {
        swap = true;
      } else if (absakk >= alpha * colmax * (colmax / rowmax)) {
        swap = false;
      } else {
        // Neither diagonal is large enough. For rows (0), (1, 0) both are 0 against an
        // off-diagonal of 1, so a 2 x 2 block is taken, without an interchange since imax is
        // already k - 1.
        kstep = 2;
        swap = imax != k - 1;
      }
    }
    if (!(std::fmax(absakk, colmax) > tolerance)) {
      // Zero pivot: left as it stands.
      pivots[k] = k;
      zeros += 1;
      det.add(colk[k], true);
      if (kstep == 2) {
        pivots[k - 1] = k - 1;
        zeros += 1;
        det.add(up(a, k - 1, k - 1), true);
      }
      k -= kstep;
      continue;
    }
    if (kstep == 1) {
      if (swap) interchange(a, imax, k, k);
      const double akk = colk[k];
      // Descending j keeps colk[0..j] unmodified until its last use. The stored multiplier is the
      // negated element of U: packed 5, 2, 2 gives mulk = -1, the first pivot 5 - 2 = 3, and
      // column k holds -1, 2.
      for (int32_t j = k - 1; j >= 0; --j) {
        const double mulk = -colk[j] / akk;
        axpy_into(a + row_start(j), a + row_start(j), colk, j + 1, mulk);
        colk[j] = mulk;
      }
      pivots[k] = swap ? imax : k;
      det.add(akk, false);
    } else {
      double* colkm1 = a + row_start(k - 1);
      if (swap) interchange(a, imax, k - 1, k);
      const double s = colk[k - 1];
      if (k >= 2) {
        const double ak = colk[k] / s;
        const double akm1 = colkm1[k - 1] / s;
        // The choice of a 2 x 2 block implies |ak * akm1| < alpha squared, about 0.41, so denom
        // stays above about 0.59 and the divisions are well scaled.
        const double denom = 1.0 - ak * akm1;
        for (int32_t j = k - 2; j >= 0; --j) {
          const double bk = colk[j] / s;
          const double bkm1 = colkm1[j] / s;
          const double mulk = (akm1 * bk - bkm1) / denom;
          const double mulkm1 = (ak * bkm1 - bk) / denom;
          axpy_into(a + row_start(j), a + row_start(j), colk, j + 1, mulk);
          axpy_into(a + row_start(j), a + row_start(j), colkm1, j + 1, mulkm1);
          colk[j] = mulk;
          colkm1[j] = mulkm1;
        }
      }
      // Without an interchange the partner is row k - 1, and -(k - 1) - 1 is -k. The extra 1 keeps
      // row 0 distinguishable from a 1 x 1 pivot.
      pivots[k] = swap ? -imax - 1 : -k;
      pivots[k - 1] = pivots[k];
      const double t = std::fabs(s);
      // The block's determinant enters as two factors whose product is d11 * d22 - s * s. The
      // first is negative and the second positive, matching the one eigenvalue of each sign in
      // such a block. Dividing by t first avoids an overflowing product.
      det.add(t > kTiny ? (colkm1[k - 1] / t) * colk[k] - t : 0.0, false);
      det.add(t, false);
    }
    k -= kstep;
  }
  // A single zero pivot makes the determinant exactly 0, whatever the other pivots multiplied to;
  // the sign counts are kept.
  if (determinant != nullptr && det.any_zero) {
    determinant->mantissa = 0.0;
    determinant->exponent = 0.0;
  }
  return zeros;
}

void bunch_kaufman_solve(int32_t n, int32_t nrhs, int32_t row_stride, const double* a, double* b,
                         const int32_t* pivots) {
  const int32_t st = row_stride;
  for (int32_t c = 0; c < nrhs; ++c) {
    double* x = b + c;
    auto at = [&](int32_t i) -> double& { return x[static_cast<int64_t>(i) * st]; };
    // Backward: the interchanges and U from the last block up, then D.
    int32_t k = n - 1;
    while (k >= 0) {
      if (pivots[k] >= 0) {
        if (k > 0) {
          const int32_t kp = pivots[k];
          if (kp != k) std::swap(at(k), at(kp));
          // The multipliers are stored negated, so elimination adds. The interchange must come
          // first here, as in the factorization; the forward pass undoes this with the dot product
          // first and the interchange last.
          axpy_strided_y(x, st, a + row_start(k), k, at(k));
        }
        const double d = upc(a, k, k);
        at(k) = d == 0.0 ? 0.0 : at(k) / d;
        k -= 1;
      } else {
        if (k > 1) {
          const int32_t kp = -pivots[k] - 1;
          if (kp != k - 1) std::swap(at(k - 1), at(kp));
          axpy_strided_y(x, st, a + row_start(k), k - 1, at(k));
          axpy_strided_y(x, st, a + row_start(k - 1), k - 1, at(k - 1));
        }
        // Solves the 2 x 2 block after dividing by its off-diagonal. With zero diagonals, s = 1
        // and right-hand sides 3 and 7 for rows k - 1 and k, denom is -1 and the solution is 7 and
        // 3.
        const double s = upc(a, k - 1, k);
        const double ak = upc(a, k, k) / s;
        const double akm1 = upc(a, k - 1, k - 1) / s;
        const double bk = at(k) / s;
        const double bkm1 = at(k - 1) / s;
        const double denom = ak * akm1 - 1.0;
        at(k) = (akm1 * bk - bkm1) / denom;
        at(k - 1) = (ak * bkm1 - bk) / denom;
        k -= 2;
      }
    }
    // Forward: U' and the interchanges from the first block down.
    k = 0;
    while (k < n) {
      if (pivots[k] >= 0) {
        if (k > 0) {
          at(k) += dot_product_strided(x, st, a + row_start(k), k);
          const int32_t kp = pivots[k];
          if (kp != k) std::swap(at(k), at(kp));
        }
        k += 1;
      } else {
        // Going upwards, k is the first row of the block, so the interchange partner is compared
        // with k, where the backward pass used k - 1. Both dot products stop at length k, leaving
        // out the block's own off-diagonal.
        if (k > 0) {
          at(k) += dot_product_strided(x, st, a + row_start(k), k);
          at(k + 1) += dot_product_strided(x, st, a + row_start(k + 1), k);
          const int32_t kp = -pivots[k] - 1;
          if (kp != k) std::swap(at(k), at(kp));
        }
        k += 2;
      }
    }
  }
}

// ---------------------------------------------------------------------------

int householder_make(double* A, double* V, double* beta, int32_t k, int32_t stride, int32_t m) {
  const int32_t len = m - k;
  double* col = A + static_cast<int64_t>(k) * stride;
  // Scaling by the largest magnitude keeps the squares in the norm from overflowing or
  // underflowing.
  const double b = max_abs_strided(col, stride, len);
  if (b == 0.0 || len <= 0) {
    *beta = 0.0;
    return 1;
  }
  double* v = V + (static_cast<int64_t>(k) * m - static_cast<int64_t>(k) * (k - 1) / 2);
  for (int32_t i = 0; i < len; ++i) v[i] = 0.0;
  axpy_strided_x(v, col, stride, len, 1.0 / b);
  double e = scaled_norm2(len, 1, v);
  for (int32_t i = 0; i < len; ++i) col[static_cast<int64_t>(i) * stride] = 0.0;
  const double d = v[0];
  // Giving e the sign of d prevents cancellation in d + e. For the column (3, 4): b = 4, v =
  // (0.75, 1), e = 1.25, so v[0] = 2, beta = 2.5 and the column becomes (-5, 0).
  if (!(d > 0)) e = -e;
  v[0] = d + e;
  *beta = (d + e) * e;
  col[0] = -b * e;
  return 0;
}

int householder_apply(double* y, const double* V, int32_t k, double beta, int32_t stride, int32_t m) {
  if (beta == 0.0) return 1;
  const int32_t len = m - k;
  const double* v = V + (static_cast<int64_t>(k) * m - static_cast<int64_t>(k) * (k - 1) / 2);
  double* yk = y + static_cast<int64_t>(k) * stride;
  // Computes y - v (v'y) / beta. For v = (2, 1), beta = 2.5 and y = (3, 4), s is -4 and y becomes
  // (-5, 0).
  const double s = -dot_product_strided(yk, stride, v, len) / beta;
  axpy_strided_y(yk, stride, v, len, s);
  return 0;
}

int32_t gram_schmidt_packed(int32_t m, int32_t k, const double* A, double* Q, double* R) {
  const int64_t rsize = static_cast<int64_t>(k) * (k + 1) / 2;
  for (int64_t i = 0; i < rsize; ++i) R[i] = 0.0;
  auto q = [&](int32_t r, int32_t c) -> double& { return Q[static_cast<int64_t>(r) * k + c]; };
  // Columns are first scaled to unit length, with the length kept on R's diagonal, so the
  // dependence test in the second pass is relative to each column's size.
  for (int32_t i = 0; i < k; ++i) {
    const double b = scaled_norm2(m, k, A + i);
    if (b > 1.491668147e-154) {
      R[row_start(i) + i] = b;
      for (int32_t r = 0; r < m; ++r) q(r, i) = A[static_cast<int64_t>(r) * k + i] / b;
    } else {
      for (int32_t r = 0; r < m; ++r) q(r, i) = 0.0;
    }
  }
  int32_t dependent = 0;
  for (int32_t i = 0; i < k; ++i) {
    const double b = scaled_norm2(m, k, Q + i);
    if (b > 1.110223024625157e-13) {
      R[row_start(i) + i] *= b;
      for (int32_t r = 0; r < m; ++r) q(r, i) /= b;
      for (int32_t j = i + 1; j < k; ++j) {
        double s = 0.0;
        for (int32_t r = 0; r < m; ++r) s += q(r, i) * q(r, j);
        // R(j, j) still holds column j's original length here, which undoes the scaling. Columns
        // (2, 0) and (3, 4) have lengths 2 and 5; s = 0.6 gives R(1, 0) = 3, and the remainder 0.8
        // later turns R(1, 1) into 4.
        R[row_start(j) + i] = s * R[row_start(j) + j];
        for (int32_t r = 0; r < m; ++r) q(r, j) -= s * q(r, i);
      }
    } else {
      // Clears every coefficient on the dropped column, its own diagonal included, to match its
      // zero column in Q.
      for (int32_t j = i; j < k; ++j) R[row_start(j) + i] = 0.0;
      for (int32_t r = 0; r < m; ++r) q(r, i) = 0.0;
      ++dependent;
    }
  }
  return dependent;
}

// ---------------------------------------------------------------------------

namespace {

// w = A x for a symmetric packed A.
void packed_times(const double* A, int32_t n, const double* x, double* w) {
  for (int32_t i = 0; i < n; ++i) {
    const double* ai = A + row_start(i);
    w[i] = dot_product(ai, x, i + 1);
    // Adds the mirrored elements above the diagonal to earlier results. Length i leaves out the
    // diagonal, already counted in the dot product; w needs no clearing, since w[i] is assigned
    // before later rows add to it. w must not overlap x.
    axpy_into(w, w, ai, i, x[i]);
  }
}

}  // namespace

void packed_quadratic_form(const double* X, int32_t n, const double* A, int32_t k, double* out, double* work,
                           int accumulate) {
  if (k <= 1) {
    packed_times(A, n, X, work);
    const double v = dot_product(X, work, n);
    out[0] = accumulate ? out[0] + v : v;
    return;
  }
  // A times row r is formed once and reused for all s <= r, which is enough because the result is
  // symmetric.
  for (int32_t r = 0; r < k; ++r) {
    packed_times(A, n, X + static_cast<int64_t>(r) * n, work);
    for (int32_t s = 0; s <= r; ++s) {
      const double v = dot_product(X + static_cast<int64_t>(s) * n, work, n);
      double& o = out[row_start(r) + s];
      o = accumulate ? o + v : v;
    }
  }
}

int packed_rank1_update(const double* x, int32_t n, double c, double* A) {
  uint64_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  // All checks come before the first write, so a rejected x cannot leave A partly updated.
  if (any_special_missing(x, n) || (bits >> 48) == 0xffffu || c == 0.0 || std::isnan(c)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] == 0.0) continue;
    double* ai = A + row_start(i);
    // Row i gains c * x[i] times x[0..i]: c = 2 and x = (1, 3) add 2, 6 and 18 to the three packed
    // elements.
    axpy_into(ai, ai, x, i + 1, c * x[i]);
  }
  return 1;
}
