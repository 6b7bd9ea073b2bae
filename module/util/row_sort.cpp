#include "util/row_sort.h"

#include <cmath>
#include <cstring>

namespace {

void swap_rows(double* a, double* b, size_t bytes, double* tmp) {
  std::memcpy(tmp, a, bytes);
  std::memcpy(a, b, bytes);
  std::memcpy(b, tmp, bytes);
}

template <class Greater>
void shell_sort(double* rows, int64_t n, int32_t width, double* tmp, Greater greater) {
  const size_t bytes = sizeof(double) * static_cast<size_t>(width);
  for (int64_t g = n / 2; g > 0; g /= 2) {
    for (int64_t i = 0; i + g < n; ++i) {
      for (int64_t k = i; k >= 0; k -= g) {
        double* a = rows + k * width;
        double* b = rows + (k + g) * width;
        if (!greater(a, b)) break;
        swap_rows(a, b, bytes, tmp);
      }
    }
  }
}

// Quicksort of fixed-width rows with a three-way partition (runs of equal
// times are common) and insertion sort of short runs; a partition that goes
// too deep is finished by the Shell sort. Same order as the Shell sorts, at
// n log n: the pass over a million rows is dominated by its sort otherwise.
template <int W, class Greater>
void quick_sort_rows(double* rows, int64_t lo, int64_t hi, double* pivot, Greater greater, int depth) {
  auto row = [rows](int64_t i) { return rows + i * W; };
  auto swap = [](double* a, double* b) {
    for (int k = 0; k < W; ++k) {
      const double t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  };
  while (hi - lo > 16) {
    if (depth-- == 0) {
      shell_sort(row(lo), hi - lo, W, pivot, greater);
      return;
    }
    double* a = row(lo);
    double* b = row(lo + (hi - lo) / 2);
    double* c = row(hi - 1);
    double* m = greater(a, b) ? (greater(b, c) ? b : (greater(a, c) ? c : a)) : (greater(a, c) ? a : (greater(b, c) ? c : b));
    std::memcpy(pivot, m, sizeof(double) * W);
    int64_t lt = lo, i = lo, gt = hi;
    while (i < gt) {
      double* r = row(i);
      if (greater(pivot, r))
        swap(row(lt++), row(i++));
      else if (greater(r, pivot))
        swap(r, row(--gt));
      else
        ++i;
    }
    if (lt - lo < hi - gt) {
      quick_sort_rows<W>(rows, lo, lt, pivot, greater, depth);
      lo = gt;
    } else {
      quick_sort_rows<W>(rows, gt, hi, pivot, greater, depth);
      hi = lt;
    }
  }
  for (int64_t i = lo + 1; i < hi; ++i)
    for (int64_t k = i; k > lo && greater(row(k - 1), row(k)); --k) swap(row(k - 1), row(k));
}

template <class Greater>
void comparison_sort(double* rows, int64_t n, int32_t width, double* tmp, Greater greater) {
  int depth = 2;
  for (int64_t k = n; k > 1; k >>= 1) depth += 2;
  switch (width) {
    case 1: return quick_sort_rows<1>(rows, 0, n, tmp, greater, depth);
    case 2: return quick_sort_rows<2>(rows, 0, n, tmp, greater, depth);
    case 3: return quick_sort_rows<3>(rows, 0, n, tmp, greater, depth);
    case 4: return quick_sort_rows<4>(rows, 0, n, tmp, greater, depth);
    case 5: return quick_sort_rows<5>(rows, 0, n, tmp, greater, depth);
    case 6: return quick_sort_rows<6>(rows, 0, n, tmp, greater, depth);
    case 7: return quick_sort_rows<7>(rows, 0, n, tmp, greater, depth);
    case 8: return quick_sort_rows<8>(rows, 0, n, tmp, greater, depth);
    default: return shell_sort(rows, n, width, tmp, greater);
  }
}

struct greater_one_key {
  bool operator()(const double* a, const double* b) const { return a[0] > b[0]; }
};
struct greater_two_keys {
  bool operator()(const double* a, const double* b) const { return a[0] > b[0] || (a[0] == b[0] && a[1] < b[1]); }
};

// Rows of (x, code) sorted in place by x ascending and code descending: a
// most-significant-digit radix sort on the bits of x, bucket by bucket, with
// the comparison sort finishing small buckets and runs of equal x. It needs
// no second array: fresh pages of one cost more than the sort itself.
// False (nothing changed) when a key is not finite: the comparison sort
// decides those.
uint64_t ordered_bits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are one time
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u >> 63) != 0 ? ~u : u | (uint64_t{1} << 63);
}

constexpr int64_t kSmallBucket = 48;

void swap_pairs(double* a, double* b) {
  const double x = a[0], c = a[1];
  a[0] = b[0];
  a[1] = b[1];
  b[0] = x;
  b[1] = c;
}

void radix_bucket(double* rows, int64_t n, int shift) {
  double pivot[2];
  for (;;) {
    if (n <= kSmallBucket || shift < 0) {
      // Small, or every bit of x alike: the codes decide.
      int depth = 2;
      for (int64_t k = n; k > 1; k >>= 1) depth += 2;
      quick_sort_rows<2>(rows, 0, n, pivot, greater_two_keys{}, depth);
      return;
    }
    int64_t count[256] = {};
    for (int64_t i = 0; i < n; ++i) ++count[(ordered_bits(rows[2 * i]) >> shift) & 255];
    int b0 = 0;
    while (count[b0] == 0) ++b0;
    if (count[b0] == n) {  // one digit for all: the next one
      shift -= 8;
      continue;
    }
    int64_t next[256], end[256];
    int64_t at = 0;
    for (int b = 0; b < 256; ++b) {
      next[b] = at;
      at += count[b];
      end[b] = at;
    }
    // Each row goes straight to its bucket; the row it displaces is placed next.
    for (int b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        double* r = rows + 2 * next[b];
        const int d = static_cast<int>((ordered_bits(r[0]) >> shift) & 255);
        if (d == b)
          ++next[b];
        else
          swap_pairs(r, rows + 2 * next[d]++);
      }
    }
    for (int b = 0; b < 256; ++b) {
      const int64_t lo = end[b] - count[b];
      if (count[b] > 1) radix_bucket(rows + 2 * lo, count[b], shift - 8);
    }
    return;
  }
}

bool radix_sort_pairs(double* rows, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(rows[2 * i]) || !std::isfinite(rows[2 * i + 1])) return false;
  radix_bucket(rows, n, 56);
  return true;
}

}  // namespace

void sort_rows(double* rows, int64_t n, int32_t width, bool two_keys, double* tmp) {
  if (n < 2) return;
  // Large two-column groups: a radix sort touches each row a few times
  // instead of about log n times.
  const bool sorted = two_keys && width == 2 && n >= 4096 && radix_sort_pairs(rows, n);
  if (!sorted && two_keys)
    sort_rows_two_keys(rows, n, width, tmp);
  else if (!sorted)
    sort_rows_one_key(rows, n, width, tmp);
}

void shell_sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp) {
  shell_sort(rows, n, width, tmp, greater_one_key{});
}
void shell_sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp) {
  shell_sort(rows, n, width, tmp, greater_two_keys{});
}
void sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp) {
  comparison_sort(rows, n, width, tmp, greater_one_key{});
}
void sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp) {
  comparison_sort(rows, n, width, tmp, greater_two_keys{});
}
