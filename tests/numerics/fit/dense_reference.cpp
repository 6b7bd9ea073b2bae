// The one place the tests instantiate Eigen: every routine copies its row-major
// operands in and the results out.
#include "dense_reference.h"

#include <Eigen/Dense>
#include <stdexcept>
#include <string>

namespace dense_reference {
namespace {

using Dyn = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Sizes are checked here: the file is built without sanitizers, which would
// otherwise be the ones to catch a short operand.
void check(size_t size, int m, int n) {
  if (size != static_cast<size_t>(m) * static_cast<size_t>(n))
    throw std::invalid_argument("dense reference: operand of " + std::to_string(size) + " elements for a " +
                                std::to_string(m) + " x " + std::to_string(n) + " matrix");
}

Dyn in(int m, int n, const matrix& a) {
  check(a.size(), m, n);
  return Eigen::Map<const RowMajor>(a.data(), m, n);
}

matrix out(const Dyn& a) {
  RowMajor r = a;
  return matrix(r.data(), r.data() + r.size());
}

// 2 x 2 and 3 x 3 systems go through Eigen's fixed-size types: their rounding
// differs from the dynamic ones', and the optimizer tests' convergence
// decisions rest on the last bits of these solves.
template <int N>
std::vector<double> ldlt_fixed(const matrix& a, const std::vector<double>& b) {
  check(a.size(), N, N);
  check(b.size(), N, 1);
  const Eigen::Matrix<double, N, N> f = Eigen::Map<const Eigen::Matrix<double, N, N, Eigen::RowMajor>>(a.data());
  const Eigen::Matrix<double, N, 1> x = f.ldlt().solve(Eigen::Map<const Eigen::Matrix<double, N, 1>>(b.data()));
  return std::vector<double>(x.data(), x.data() + N);
}

}  // namespace

matrix random_uniform(int m, int n) { return out(Dyn::Random(m, n)); }

matrix cholesky_lower(int n, const matrix& a) { return out(in(n, n, a).llt().matrixL()); }

matrix solve_spd(int n, const matrix& a, const matrix& b, int nrhs) {
  return out(in(n, n, a).llt().solve(in(n, nrhs, b)));
}

matrix solve_symmetric(int n, const matrix& a, const matrix& b, int nrhs) {
  if (n == 2 && nrhs == 1) return ldlt_fixed<2>(a, b);
  if (n == 3 && nrhs == 1) return ldlt_fixed<3>(a, b);
  return out(in(n, n, a).ldlt().solve(in(n, nrhs, b)));
}

matrix solve_general(int n, const matrix& a, const matrix& b, int nrhs) {
  return out(in(n, n, a).partialPivLu().solve(in(n, nrhs, b)));
}

std::vector<double> least_squares(int m, int n, const matrix& a, const std::vector<double>& b) {
  return out(in(m, n, a).colPivHouseholderQr().solve(in(m, 1, b)));
}

matrix inverse(int n, const matrix& a) {
  if (n == 2) return out(Eigen::Matrix2d(in(2, 2, a)).inverse());
  return out(in(n, n, a).inverse());
}

double determinant(int n, const matrix& a) { return in(n, n, a).determinant(); }

std::vector<double> symmetric_eigenvalues(int n, const matrix& a) {
  Eigen::SelfAdjointEigenSolver<Dyn> es(in(n, n, a));
  return out(es.eigenvalues());
}

}  // namespace dense_reference
