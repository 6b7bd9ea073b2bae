// Dense linear algebra to check the numerical library against. The
// factorizations come from Eigen, compiled in dense_reference.cpp alone so that
// the tests do not each pay for its templates; the trivial algebra is here.
//
// Matrices are std::vector<double> in row-major order: an m x n matrix has
// element (i, j) at [i * n + j]. Right-hand sides with several columns are
// row-major too (n x nrhs).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace dense_reference {

using matrix = std::vector<double>;

// An m x n matrix of uniform draws from [-1, 1] taken from std::rand() column
// by column, the order Eigen's MatrixXd::Random draws them in.
matrix random_uniform(int m, int n);

// Lower Cholesky factor of a symmetric positive definite n x n matrix.
matrix cholesky_lower(int n, const matrix& a);
// A x = B: A symmetric positive definite (Cholesky), symmetric possibly
// indefinite (LDL'), or general (LU with partial pivoting).
matrix solve_spd(int n, const matrix& a, const matrix& b, int nrhs = 1);
matrix solve_symmetric(int n, const matrix& a, const matrix& b, int nrhs = 1);
matrix solve_general(int n, const matrix& a, const matrix& b, int nrhs = 1);
// Least-squares solution of the m x n system A x = b (column-pivoted QR).
std::vector<double> least_squares(int m, int n, const matrix& a, const std::vector<double>& b);
matrix inverse(int n, const matrix& a);
double determinant(int n, const matrix& a);
// Eigenvalues of a symmetric matrix, ascending.
std::vector<double> symmetric_eigenvalues(int n, const matrix& a);

// m x k times k x n.
inline matrix multiply(int m, int k, int n, const matrix& a, const matrix& b) {
  matrix c(static_cast<size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < n; ++j) c[i * n + j] += a[i * k + l] * b[l * n + j];
  return c;
}

inline matrix transpose(int m, int n, const matrix& a) {
  matrix t(a.size());
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) t[j * m + i] = a[i * n + j];
  return t;
}

inline matrix identity(int n, double d = 1.0) {
  matrix e(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) e[i * n + i] = d;
  return e;
}

inline double dot(const std::vector<double>& x, const std::vector<double>& y) {
  double s = 0.0;
  for (size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
  return s;
}

// Euclidean norm of a vector, Frobenius norm of a matrix.
inline double norm(const std::vector<double>& x) { return std::sqrt(dot(x, x)); }

inline double max_abs(const std::vector<double>& x) {
  double m = 0.0;
  for (double v : x) m = std::max(m, std::fabs(v));
  return m;
}

inline std::vector<double> difference(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> d(x.size());
  for (size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
  return d;
}

// The lower triangle of a symmetric n x n matrix row by row, the packed layout.
inline std::vector<double> pack_lower(int n, const matrix& a) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) p.push_back(a[i * n + j]);
  return p;
}

}  // namespace dense_reference
