#include "host/core/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "abi/matrix.h"
#include "host/core/vectors.h"

namespace host {

namespace {

inline std::size_t at(int32_t i, int32_t j) {
  // j <= i
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j);
}

// Pivots swept together: the rest of the matrix is read and written once per
// run of this many instead of once per pivot.
constexpr int32_t kRun = 32;

// row[j] -= f[q] * w[q][j] for each pivot q in order, with element-wise IEEE
// arithmetic (a multiplication, then a subtraction: never fused; the file is
// built without contraction), over columns [from, n). The vector kernels give
// the same bits and leave their last columns to it.
void subtract_columns(double* row, int32_t from, int32_t n, const double* const* w, const double* f, int32_t pivots) {
  for (int32_t j = from; j < n; ++j) {
    double x = row[j];
    for (int32_t q = 0; q < pivots; ++q) x -= f[q] * w[q][j];
    row[j] = x;
  }
}

void subtract_run_scalar(double* row, int32_t n, const double* const* w, const double* f, int32_t pivots) {
  subtract_columns(row, 0, n, w, f, pivots);
}

#if defined(__x86_64__) && !defined(DURVO_SCALAR)
// Four vectors of the row stay in registers while the pivots pass over them;
// V is a vector of doubles, two (SSE2) or four (AVX2) wide.
template <class V>
__attribute__((always_inline)) inline void subtract_run_lanes(double* row, int32_t n, const double* const* w,
                                                              const double* f, int32_t pivots) {
  constexpr int32_t kWidth = sizeof(V) / sizeof(double), kBlock = 4 * kWidth;
  int32_t j = 0;
  for (; j + kBlock <= n; j += kBlock) {
    V x0, x1, x2, x3;
    std::memcpy(&x0, row + j, sizeof x0);
    std::memcpy(&x1, row + j + kWidth, sizeof x1);
    std::memcpy(&x2, row + j + 2 * kWidth, sizeof x2);
    std::memcpy(&x3, row + j + 3 * kWidth, sizeof x3);
    for (int32_t q = 0; q < pivots; ++q) {
      const double* wq = w[q] + j;
      const double fq = f[q];
      V w0, w1, w2, w3;
      std::memcpy(&w0, wq, sizeof w0);
      std::memcpy(&w1, wq + kWidth, sizeof w1);
      std::memcpy(&w2, wq + 2 * kWidth, sizeof w2);
      std::memcpy(&w3, wq + 3 * kWidth, sizeof w3);
      x0 -= fq * w0;
      x1 -= fq * w1;
      x2 -= fq * w2;
      x3 -= fq * w3;
    }
    std::memcpy(row + j, &x0, sizeof x0);
    std::memcpy(row + j + kWidth, &x1, sizeof x1);
    std::memcpy(row + j + 2 * kWidth, &x2, sizeof x2);
    std::memcpy(row + j + 3 * kWidth, &x3, sizeof x3);
  }
  subtract_columns(row, j, n, w, f, pivots);
}

typedef double sse2_lanes __attribute__((vector_size(16)));
typedef double avx2_lanes __attribute__((vector_size(32)));

void subtract_run_sse2(double* row, int32_t n, const double* const* w, const double* f, int32_t pivots) {
  subtract_run_lanes<sse2_lanes>(row, n, w, f, pivots);
}

// AVX2 brings no fused multiply-add, so the results are those of SSE2.
__attribute__((target("avx2"))) void subtract_run_avx2(double* row, int32_t n, const double* const* w,
                                                       const double* f, int32_t pivots) {
  subtract_run_lanes<avx2_lanes>(row, n, w, f, pivots);
}

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

subtract_run_fn subtract_run_for_this_cpu() {
#if defined(__x86_64__) && !defined(DURVO_SCALAR)
  static const subtract_run_fn fn = cpu_has_avx2() ? subtract_run_avx2 : subtract_run_sse2;
  return fn;
#else
  return subtract_run_scalar;
#endif
}

// One pivot of a run, as its column was when it was swept.
struct swept_pivot {
  int32_t k;
  double d;
  const double* column;  // work[i] of the single-pivot sweep
  const double* turned;  // the same with the signs of the swept entries turned
};

// Sweeping pivot k updates element (a, b), b <= a, neither of them k, by
// -(w[a] / d) * w[b], the product turned when a and b are both swept (there
// the stored value is the negative of the plain Beaton sweep, which keeps the
// inverse block positive); a row whose factor w[a] / d is 0 is left alone.
// Row k and column k become +-w / d and the diagonal 1 / d.
//
// A run of pivots is swept in two parts. Its own rows and columns (the panel)
// are swept pivot by pivot, which gives each pivot's column as it stands when
// the pivot comes. Every other element then takes the run's updates in pivot
// order: each element sees the same operations on the same values as when
// the pivots are swept one at a time, so the results are the same to the bit.
class run_sweep {
 public:
  run_sweep(double* packed, int32_t order, char* status) : a_(packed), order_(order), status_(status) {}

  // Sweeps pivots first .. first + count - 1 in order, pivot k when its status
  // is '0' and its magnitude then is above tolerance(k); the number swept.
  template <class Tolerance>
  int32_t sweep(int32_t first, int32_t count, Tolerance tolerance, double* last_column) {
    int32_t swept = 0;
    columns_.resize(static_cast<size_t>(std::min(count, kRun)) * 2 * order_);
    for (int32_t k0 = first; k0 < first + count; k0 += kRun) {
      const int32_t k1 = std::min(first + count, k0 + kRun);
      pivots_.clear();
      for (int32_t k = k0; k < k1; ++k) {
        if (status_[k] != '0') continue;
        double* column = columns_.data() + pivots_.size() * 2 * order_;
        for (int32_t i = 0; i < order_; ++i) column[i] = i < k ? a_[at(k, i)] : a_[at(i, k)];
        const double d = column[k];
        if (!(std::fabs(d) > tolerance(k))) continue;
        double* turned = column + order_;
        for (int32_t j = 0; j < order_; ++j) turned[j] = status_[j] == '1' ? -column[j] : column[j];
        pivots_.push_back({k, d, column, turned});
        sweep_panel(pivots_.back(), k0, k1);
        if (last_column != nullptr) std::copy(column, column + order_, last_column);
        ++swept;
      }
      if (!pivots_.empty()) sweep_rest(k0, k1);
    }
    return swept;
  }

 private:
  // Columns [from, to) of row r, but column k, take pivot p.
  void update_row(const swept_pivot& p, int32_t r, int32_t from, int32_t to) {
    const double ci = p.column[r] / p.d;
    if (ci == 0.0) return;
    const double* w = status_[r] == '1' ? p.turned : p.column;
    double* row = a_ + at(r, 0);
    const int32_t skip = p.k >= from && p.k < to ? p.k : to;
    for (int32_t c = from; c < skip; ++c) row[c] -= ci * w[c];
    for (int32_t c = skip + 1; c < to; ++c) row[c] -= ci * w[c];
  }

  // The rows and columns of the run [k0, k1) take pivot p; row and column p
  // become the swept ones.
  void sweep_panel(const swept_pivot& p, int32_t k0, int32_t k1) {
    const int32_t k = p.k;
    for (int32_t r = k0; r < k1; ++r)
      if (r != k) update_row(p, r, 0, r + 1);
    for (int32_t r = k1; r < order_; ++r) update_row(p, r, k0, k1);
    for (int32_t i = 0; i < order_; ++i) {
      if (i == k) continue;
      const double v = status_[i] == '1' ? -p.column[i] / p.d : p.column[i] / p.d;
      a_[i < k ? at(k, i) : at(i, k)] = v;
    }
    a_[at(k, k)] = 1.0 / p.d;
    status_[k] = '1';
  }

  // Every element outside the panel. The factors w[r] / d of every row come
  // first; then, a block of columns at a time (so that the run's columns stay
  // in cache), each row takes the pivots whose factor for it is not 0.
  void sweep_rest(int32_t k0, int32_t k1) {
    constexpr int32_t kColumns = 1024;
    const auto count = static_cast<int32_t>(pivots_.size());
    factors_.resize(static_cast<size_t>(order_) * count);
    for (int32_t r = 0; r < order_; ++r)
      for (int32_t q = 0; q < count; ++q)
        factors_[static_cast<size_t>(r) * count + q] = pivots_[q].column[r] / pivots_[q].d;
    std::vector<const double*> w(count);
    std::vector<double> f(count);
    const subtract_run_fn subtract = subtract_run_for_this_cpu();
    for (int32_t c0 = 0; c0 < order_; c0 += kColumns) {
      const int32_t c1 = std::min(order_, c0 + kColumns);
      for (int32_t r = c0; r < order_; ++r) {
        if (r >= k0 && r < k1) continue;
        const bool swept_row = status_[r] == '1';
        int32_t used = 0;
        for (int32_t q = 0; q < count; ++q) {
          const double factor = factors_[static_cast<size_t>(r) * count + q];
          if (factor == 0.0) continue;
          w[used] = swept_row ? pivots_[q].turned : pivots_[q].column;
          f[used++] = factor;
        }
        if (used == 0) continue;
        double* row = a_ + at(r, 0);
        auto columns = [&](int32_t from, int32_t to) {  // [from, to) within this block of columns
          from = std::max(from, c0);
          to = std::min(to, c1);
          if (from >= to) return;
          std::vector<const double*>& shifted = shifted_;
          shifted.resize(used);
          for (int32_t q = 0; q < used; ++q) shifted[q] = w[q] + from;
          subtract(row + from, to - from, shifted.data(), f.data(), used);
        };
        columns(0, std::min(r + 1, k0));
        if (r >= k1) columns(k1, r + 1);
      }
    }
  }

  double* a_;
  int32_t order_;
  char* status_;
  std::vector<double> columns_;
  std::vector<swept_pivot> pivots_;
  std::vector<double> factors_;
  std::vector<const double*> shifted_;
};

}  // namespace

subtract_run_fn sweep_kernel(std::string_view name) {
  if (name == "scalar") return subtract_run_scalar;
#if defined(__x86_64__) && !defined(DURVO_SCALAR)
  if (name == "sse2") return subtract_run_sse2;
  if (name == "avx2") return cpu_has_avx2() ? subtract_run_avx2 : nullptr;
#endif
  return nullptr;
}

int32_t sweep_pivot(double* packed, int32_t pivot, int32_t order, char* status, double* work, double tolerance) {
  if (packed == nullptr || status == nullptr || work == nullptr || order <= 0 || pivot < 0 || pivot >= order ||
      status[pivot] != '0' || std::isnan(tolerance))
    return hostabi::kStatusInvalidArgument;
  if (!(std::fabs(packed[at(pivot, pivot)]) > tolerance)) return 1;
  // The caller's work vector holds the pivot's column afterwards, as it always has.
  run_sweep(packed, order, status).sweep(pivot, 1, [tolerance](int32_t) { return tolerance; }, work);
  return 0;
}

int32_t sweep_pivots(double* packed, int32_t first, int32_t count, int32_t order, char* status,
                     const double* tolerances) {
  if (packed == nullptr || status == nullptr || tolerances == nullptr || order <= 0 || first < 0 || count < 0 ||
      count > order - first)
    return hostabi::kStatusInvalidArgument;
  // A pivot that one call would refuse (status not '0', tolerance not a
  // number) is left as it is, and the others are swept.
  return run_sweep(packed, order, status)
      .sweep(first, count, [tolerances, first](int32_t k) { return tolerances[k - first]; }, nullptr);
}

namespace {
using namespace hostabi;
HOST_ROUTINE(HV_SWEEP, SWEEP_PIVOT, fn_sweep_pivot, sweep_pivot);
HOST_ROUTINE(HV_SWEEP, SWEEP_PIVOTS, fn_sweep_pivots, sweep_pivots);
}  // namespace

}  // namespace host
