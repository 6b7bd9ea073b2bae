// Sorting a group's rows and the one pass that makes its nonparametric
// estimates.
#include "lifedist/nonparametric.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "frame/host/core.h"
#include "frame/host/sort.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "frame/curve_point.h"
#include "lifedist/plotting_positions.h"
#include "numerics/gamma_functions.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "util/sort_driver.h"
#include "util/text.h"

namespace {

constexpr double kLog10e = 0.4342944819032518;
constexpr int32_t kFitLsyx = 2;
constexpr int32_t kFitWeibayes = 6;
constexpr int32_t kFitLsxy = 7;
constexpr int32_t kStepEndWriteFailed = 120;
constexpr uint64_t kBlockBytes = sizeof(curve_point) * kCurvePointBlock;
constexpr uint64_t kStreamedPointBytes = uint64_t{8} << 20;

enum box_slot : int { BOX_MAX = 0, BOX_Q3, BOX_MEDIAN, BOX_Q1, BOX_MIN, BOX_COUNT, BOX_MEAN };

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
void sort_rows(double* rows, int64_t n, int32_t width, double* tmp, Greater greater) {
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

// Integer part and fraction of a quartile position, a fraction within the
// tolerance of 1 counting as the next integer.
void quartile_position(double v, double* k, double* w) {
  double ip = std::floor(v);
  double frac = v - ip;
  if (frac > 1.0 - kTinyProb) {
    ip += 1;
    frac = 0;
  }
  *k = ip;
  *w = frac >= kTinyProb ? 1.0 : 0.5;
}

// Writes a point into the array past the caches: a pass over 10^6 rows
// writes far more points than any cache holds, and ordinary stores would
// first read every line they fill. The caller fences once the pass is done.
inline void stream_point(curve_point* to, const curve_point& from) {
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
  if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
    const double* src = &from.value;
    double* dst = &to->value;
    for (size_t k = 0; k < sizeof(curve_point) / sizeof(double); k += 2)
      _mm_stream_pd(dst + k, _mm_loadu_pd(src + k));
    return;
  }
#endif
  *to = from;
}

// A large point array is filled once from start to end: asking for large
// pages spares the system a fault for every small page the pass touches.
// Only a hint; the memory stays the pool's.
inline void advise_sequential_fill(void* block, uint64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uint64_t kLarge = 2u << 20;
  if (block == nullptr || bytes < 4 * kLarge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

// Every slot zero, by twelve plain vector stores written out: a loop of them
// is made a memset again, whose string store of this size costs more than
// the rest of the point's work.
inline void clear_point(curve_point* p) {
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
  static_assert(sizeof(curve_point) == 24 * sizeof(double));
  double* d = &p->value;
  const __m128d z = _mm_setzero_pd();
  _mm_storeu_pd(d + 0, z), _mm_storeu_pd(d + 2, z), _mm_storeu_pd(d + 4, z), _mm_storeu_pd(d + 6, z);
  _mm_storeu_pd(d + 8, z), _mm_storeu_pd(d + 10, z), _mm_storeu_pd(d + 12, z), _mm_storeu_pd(d + 14, z);
  _mm_storeu_pd(d + 16, z), _mm_storeu_pd(d + 18, z), _mm_storeu_pd(d + 20, z), _mm_storeu_pd(d + 22, z);
#else
  std::memset(p, 0, sizeof *p);
#endif
}

inline void end_point_stream() {
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
  _mm_sfence();
#endif
}

// Where the curve points of one pass go: the array, or the store through its
// one-block buffer.
struct point_sink {
  curve_point* points = nullptr;
  curve_point* buffer = nullptr;
  host_utility_file store = nullptr;
  int32_t in_buffer = 0;
  int64_t count = 0;
  int64_t capacity = 0;  // of the array

  // 0, or 1 after the block write failed (the step has been ended).
  int32_t flush() {
    if (host_ufile_write(store, buffer, static_cast<int64_t>(in_buffer) * sizeof(curve_point)) != 0) {
      host_log_message(510, 15);
      host_end_step(kStepEndWriteFailed, 0);
      return 1;
    }
    in_buffer = 0;
    return 0;
  }
  // Where the next point is best built: the store's block, else the caller's
  // own record, which put() then streams to the array.
  curve_point* place(curve_point* aside) { return store != nullptr ? buffer + in_buffer : aside; }
  int32_t put(const curve_point& p) {
    if (store == nullptr) {
      // The array was sized by the reader's failure count; a pass that finds
      // more points than that is refused rather than written past its end.
      if (count >= capacity) {
        host_internal_error("more curve points than failures counted");
        return 1;
      }
      stream_point(points + count++, p);
      return 0;
    }
    ++count;
    if (&p != buffer + in_buffer) buffer[in_buffer] = p;
    ++in_buffer;
    return in_buffer == kCurvePointBlock ? flush() : 0;
  }
};

struct row_columns {
  int32_t censor = -1;
  int32_t freq = -1;
  int32_t nenter = -1;
};

row_columns columns_of(const proc_context* ctx) {
  row_columns c;
  int32_t k = 1;
  if (ctx->response_form == RESPONSE_CENSORED) c.censor = k++;
  if (ctx->freq_count > 0) c.freq = k++;
  if (ctx->response_form == RESPONSE_CENSORED && ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE) ++k;
  if (ctx->nenter_count > 0) c.nenter = k;
  return c;
}

}  // namespace

void widen_probability_range(group_record* g, double p) {
  if (is_missing_value(p)) return;
  if (p >= kTinyProb && p < g->probability_range[0]) g->probability_range[0] = p;
  if (p <= kNearOne && p > g->probability_range[1]) g->probability_range[1] = p;
}

// Plotting-position rules. ----------------------------------------------------


// Steps, limits and critical values. -------------------------------------------

void product_limit_step(double total, double n, double* S, double* F, double* G, double* se, double* band_term,
                        double d) {
  *S = *S * (n - d) / n;
  *F = 1.0 - *S;
  if (n > d) {
    *G += d / (n * (n - d));
    *se = *S * std::sqrt(*G);
  } else {
    *se = 0;
  }
  *band_term = *G / (1.0 / total + *G);
}

double band_critical_value(double a, double b, double alpha) {
  const double missing = library_missing_value;
  if (!(a > 0 && a < 1 && b > 0 && b < 1 && a < b)) return missing;
  const double D = std::log((1 - a) * b / ((1 - b) * a)) / 5.013256549262001;
  const double h = alpha / 2;
  if (!(D > 0) || std::exp(0.5) * h / D > 1) return missing;
  auto g = [D](double x) { return x * D * std::exp(-x * x / 2); };
  double x = std::sqrt(-2 * std::log(h / D));
  while (g(x) > h) x *= 2;
  while (g(x / 2) <= h) x /= 2;
  // The secant starts from a bracket of the root: g(x) > h >= g(x1).
  double x1 = x;
  x /= 2;
  for (int step = 0; step < 1000; ++step) {
    const double gx = g(x);
    if (std::fabs(gx - h) <= 1e-7 * h || std::fabs(x1 - x) <= 1e-7) return x;
    const double next = x + (x - x1) * std::log(h / gx) / std::log(gx / g(x1));
    x1 = x;
    x = next;
  }
  return missing;
}

int32_t binomial_limits(double x, double n, double* lower, double* upper, double tail) {
  const double z = normal_quantile(1 - tail);
  const double p = x / n;
  const double half = z * std::sqrt(p * (1 - p) / n);
  double F = 0;
  if (f_quantile(tail, 2 * x, 2 * (n - x + 1), 0, &F) == 0)
    *lower = 2 * x * F / (2 * (n - x + 1) + 2 * x * F);
  else
    *lower = p - half;
  const int32_t st = f_quantile(1 - tail, 2 * (x + 1), 2 * (n - x), 0, &F);
  if (st == 0)
    *upper = 2 * (x + 1) * F / (2 * (n - x) + 2 * (x + 1) * F);
  else
    *upper = p + half;
  return st;
}

void logit_limits(double F, double se, double z, double missing, double* lower, double* upper) {
  if (F <= kTinyProb || F >= kNearOne) {
    *lower = *upper = missing;
    return;
  }
  const double w = z * se / (F * (1 - F));
  const double R = w < kExpLimit ? std::exp(w) : 1.0;
  *lower = F / (F + (1 - F) * R);
  *upper = F / (F + (1 - F) / R);
}

void shell_sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp) {
  shell_sort(rows, n, width, tmp, greater_one_key{});
}
void shell_sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp) {
  shell_sort(rows, n, width, tmp, greater_two_keys{});
}
void sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp) {
  sort_rows(rows, n, width, tmp, greater_one_key{});
}
void sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp) {
  sort_rows(rows, n, width, tmp, greater_two_keys{});
}

// Sorting. ---------------------------------------------------------------------

int32_t sort_and_estimate_group(proc_context* ctx, group_record* g) {
  g->probability_range[0] = g->probability_range_copy[0] = 1;
  g->probability_range[1] = g->probability_range_copy[1] = 0;
  const bool two_keys = ctx->response_form == RESPONSE_CENSORED;
  const int32_t width = ctx->doubles_per_row;
  if (g->row_store != nullptr) {
    host_ufile_rewind(g->row_store, 0);
    host_sort_request request;
    std::memset(&request, 0, sizeof request);
    sort_key_spec keys[2];
    std::memset(keys, 0, sizeof keys);
    keys[0] = {0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending, {0, 0}};
    keys[1] = {8, 8, hostabi::kSortKeyDouble, hostabi::kSortDescending, {0, 0}};
    prepare_host_sort(&request, g->row_store, keys, two_keys ? 2 : 1, width * 8, g->rows, ctx->statement_pool);
    if (create_temporary_store(&request.output_store) != 0) return 1;
    host_ufile_rewind(request.output_store, 0);
    const int32_t st = run_host_sort(&request);
    if (st != 0) {
      host_log_status(nullptr, st);
      host_ufile_close(request.output_store, 1);
      return 1;
    }
    host_ufile_close(g->row_store, 1);
    g->row_store = request.output_store;
  } else if (g->rows != nullptr && g->rows_stored > 1) {
    double tmp[kMaxDoublesPerRow];
    // Large two-column groups: a radix sort touches each row a few times
    // instead of about log n times.
    const bool sorted = two_keys && width == 2 && g->rows_stored >= 4096 && radix_sort_pairs(g->rows, g->rows_stored);
    if (!sorted && two_keys)
      sort_rows_two_keys(g->rows, g->rows_stored, width, tmp);
    else if (!sorted)
      sort_rows_one_key(g->rows, g->rows_stored, width, tmp);
  }
  return compute_nonparametric_estimates(ctx, g) != 0 ? 1 : 0;
}

// The pass. ----------------------------------------------------------------------

int32_t compute_nonparametric_estimates(proc_context* ctx, group_record* g) {
  const double missing = host_missing_value();
  const double alpha = ctx->alpha > 0 && ctx->alpha < 1 ? ctx->alpha : 0.05;
  const double z = normal_quantile(1 - alpha / 2);
  const bool readout = ctx->response_form == RESPONSE_READOUT;
  const bool nelson = ctx->distribution.plotting_position == ppos_nelson_aalen;
  const bool box = g->box_slots[0] != nullptr;
  const int32_t fit = ctx->fit_method_code;
  const bool ls_position = fit == kFitLsyx || fit == kFitLsxy;
  const row_columns col = columns_of(ctx);
  const int32_t width = ctx->doubles_per_row;
  const double N = g->total_frequency;
  const double r = g->failure_frequency;
  plotting_position_fn ppos = ctx->distribution.plotting_position != nullptr ? ctx->distribution.plotting_position : ppos_modified_kaplan_meier;
  std_quantile_fn quantile = ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_quantile;

  g->np_estimates = 1;
  g->data_range[0] = DBL_MAX;
  g->data_range[1] = -DBL_MAX;
  g->plotted_range[0] = DBL_MAX;
  g->plotted_range[1] = -DBL_MAX;
  g->probability_range[0] = 1;
  g->probability_range[1] = 0;
  double S = 1, F = 0, G = 0, j = 0, delta = 1, state = nelson ? 0.0 : 1.0, V = 0, n = N, y = 0;

  // Curve-point storage.
  point_sink sink;
  const int64_t expected = readout ? g->rows_stored : static_cast<int64_t>(g->failure_rows);
  g->points_in_memory = 0;
  g->curve_points = nullptr;
  sink.capacity = expected;
  // A large group's points go to the store through one block that stays in
  // the caches: the system writes them into its file cache at a steady rate,
  // while a fresh array of that size costs a fault and a cleared page for
  // every page it touches, the slowest part of the pass by far. The band
  // needs the points in memory.
  const bool band = ctx->criteria.npintervals == 1;
  const bool stream = !band && static_cast<uint64_t>(expected) * sizeof(curve_point) > kStreamedPointBytes;
  if (expected > 0 && !stream)
    sink.points = static_cast<curve_point*>(
        pool_allocate(ctx->statement_pool, sizeof(curve_point) * static_cast<uint64_t>(expected), 0));
  if (expected <= 0 || sink.points != nullptr) {
    advise_sequential_fill(sink.points, sizeof(curve_point) * static_cast<uint64_t>(expected));
    g->points_in_memory = 1;
    g->curve_points = sink.points;
  } else {
    if (create_temporary_store(&g->estimate_store) != 0) return 1;
    host_ufile_rewind(g->estimate_store, 0);
    sink.store = g->estimate_store;
    sink.buffer = static_cast<curve_point*>(pool_allocate(ctx->statement_pool, kBlockBytes, 0));
    if (sink.buffer == nullptr) {
      host_report_no_memory(kBlockBytes);
      return 1;
    }
  }

  // Box-plot quartile positions.
  double k1 = 0, w1 = 0, k3 = 0, w3 = 0, km = 0, wm = 0;
  if (box) {
    quartile_position(r / 4, &k1, &w1);
    quartile_position(3 * r / 4, &k3, &w3);
    km = std::floor((r + 1) / 2);
    wm = std::fmod(r, 2.0) <= kTinyProb ? 0.5 : 0.0;
  }
  double q1 = 0, q3 = 0, med = 0, bmin = DBL_MAX, bmax = DBL_MAX, bmean_sum = 0, t0 = 0;
  bool seen_q1a = false, seen_q1b = false, seen_q3a = false, seen_q3b = false, seen_ma = false, seen_mb = false;
  bool failure_seen = false;

  double chi = 0;
  if (fit == kFitWeibayes) chisq_quantile(ctx->weibayes_confidence, 2 * r + 2, &chi);
  if (readout) g->readout_first_failures = g->readout_later_failures = g->readout_survivors = 0;

  double x0 = 0, A1 = 0, A2 = 0, W = 0, Sq = 0, Sx = 0, Dw = 0, aL = 0, aU = 0;
  bool aU_set = false;
  double P = 1, m0 = 0, prev_left = 0, Kr = 0;
  bool no_withdrawals = true;
  const double sigma = ctx->parameters.value[1];

  const int64_t total_rows = g->rows_stored;
  const int64_t block = g->row_store != nullptr ? ctx->rows_per_block : (total_rows > 0 ? total_rows : 1);
  if (g->row_store != nullptr) host_ufile_rewind(g->row_store, 0);
  int64_t row_index = 0;
  for (int64_t start = 0; start < total_rows; start += block) {
    const int64_t in_block = total_rows - start < block ? total_rows - start : block;
    if (g->row_store != nullptr) {
      const int32_t st = host_ufile_read(g->row_store, g->rows, in_block * width * 8);
      if (st != 0) {
        host_log_message(510, 22);
        return 1020;
      }
    }
    for (int64_t b = 0; b < in_block; ++b, ++row_index) {
      const double* row = g->rows + b * width;
      const double x = row[0];
      const double f = col.freq >= 0 ? row[col.freq] : 1.0;
      const double d = readout ? 1.0 : f;
      if (row_index == 0) {
        x0 = x;
        t0 = ctx->log_natural ? std::exp(x0) : ctx->log_base10 ? std::pow(10.0, x0) : x0;
      }
      if (x < g->data_range[0]) g->data_range[0] = x;
      if (x > g->data_range[1]) g->data_range[1] = x;
      A1 += f * (x - x0);
      A2 += f * (x - x0) * (x - x0);
      if (fit == kFitWeibayes) {
        const double e = (x - x0) / sigma;
        if (!(e <= kExpLimit)) {
          host_log_message(510, 903);
          return 1;
        }
        W += f * std::exp(e);
      }
      const bool censored = col.censor >= 0 && static_cast<int64_t>(row[col.censor]) != 0;
      if (censored) {
        delta = (N + 1 - j) / n;
        n -= d;
        continue;
      }

      // Built where it goes when that is the store's block: a point built aside
      // and copied there cost a stall of its own for every point.
      curve_point aside;
      curve_point& pt = *sink.place(&aside);
      clear_point(&pt);
      double p, q_ls, se;
      if (readout) {
        const double dr = f;
        const double m = col.nenter >= 0 ? row[col.nenter] : N;
        if (row_index == 0) {
          if (m < N) {
            host_log_message(510, 575);
            return 1;
          }
          m0 = m;
          g->readout_first_failures = dr;
          g->readout_initial = m0;
        } else {
          g->readout_later_failures += dr;
          if (m < prev_left - kTinyProb) no_withdrawals = false;
        }
        prev_left = m - dr;
        P *= m > 1 ? 1 - dr / (m - 1) : 0;
        S *= 1 - dr / m;
        F = 1 - S;
        if (m > dr) G += dr / (m * (m - dr));
        Kr = G / (1 / m0 + G);
        if (row_index == 0) aL = Kr;
        aU = Kr;
        if (no_withdrawals) {
          se = std::sqrt(F * (1 - F) / m0);
        } else {
          const double prod = S * (S - P);
          se = prod > 0 ? std::sqrt(prod) : 0;
        }
        p = q_ls = F;
      } else {
        const double S_before = S;
        double K = 0;
        j += d * delta;
        p = ppos(n, j, N, &state, d);
        product_limit_step(N, n, &S, &F, &G, &se, &K, d);
        y += d;
        if (nelson) {
          V += d / (n * n);
          se = std::exp(-state) * std::sqrt(V);
          pt.cum_hazard = state;
          pt.cum_hazard_sd = std::sqrt(V);
        }
        if (y == d) aL = K;
        if (!aU_set && y >= r - kTinyProb) {
          aU = K;
          aU_set = true;
        }
        q_ls = ls_position ? p : 1 - (S_before + S) / 2;
      }
      double lower, upper;
      logit_limits(F, se, z, missing, &lower, &upper);

      if (p >= kTinyProb) {
        if (p < g->probability_range[0]) g->probability_range[0] = p;
        if (x < g->plotted_range[0]) g->plotted_range[0] = x;
      }
      if (p <= kNearOne) {
        if (p > g->probability_range[1]) g->probability_range[1] = p;
        if (x > g->plotted_range[1]) g->plotted_range[1] = x;
      }
      if (ctx->criteria.npintervals == 2 || ctx->flags.pconfplt) {
        widen_probability_range(g, lower);
        widen_probability_range(g, upper);
      }
      // Only points strictly inside (0, 1) have a quantile; the divisor counts
      // the weight of exactly these points.
      if (q_ls > 0 && q_ls < 1) {
        Sq += d * quantile(q_ls);
        Sx += d * x;
        Dw += d;
      }
      pt.value = p;
      pt.pl_estimate = F;
      pt.std_err = se;
      pt.lower = lower;
      pt.upper = upper;
      pt.band_lower = pt.band_upper = missing;
      pt.abscissa = x;
      pt.weight = d;
      if (ctx->read_lifetimes > 0) pt.lifetime = row[width - ctx->read_lifetimes];
      if (sink.put(pt) != 0) return 1;

      if (box && !readout) {
        const double v = ctx->log_natural ? x * kLog10e : x;
        if (!failure_seen) bmin = v;
        failure_seen = true;
        if (std::fabs(y - r) <= kTinyProb) bmax = v;
        auto quart = [&](double k, double w, double& q, bool& a, bool& bb) {
          if (!a && y >= k) {
            a = true;
            q = (1 - w) * v;
          }
          if (a && !bb && y >= k + 1) {
            bb = true;
            q += w * v;
          }
        };
        quart(k1, w1, q1, seen_q1a, seen_q1b);
        quart(k3, w3, q3, seen_q3a, seen_q3b);
        quart(km, wm, med, seen_ma, seen_mb);
        if (ctx->log_natural)
          bmean_sum += d * (std::exp(x) - t0);
        else if (ctx->log_base10)
          bmean_sum += d * (std::pow(10.0, x) - t0);
        else
          bmean_sum += d * (v - x0);
      }
      n -= d;
    }
  }

  if (sink.count == 0) {
    g->plotted_range[0] = g->data_range[0];
    g->plotted_range[1] = g->data_range[1];
  }
  end_point_stream();
  if (sink.store != nullptr && sink.flush() != 0) return 1;
  g->curve_point_count = static_cast<int32_t>(sink.count);
  if (readout) g->readout_survivors = m0 - g->readout_first_failures - g->readout_later_failures;
  if (Dw > 0) {
    g->ls_mean_q = Sq / Dw;
    g->ls_mean_x = Sx / Dw;
  }

  if (ctx->criteria.npintervals == 1) {
    double a = ctx->criteria.simultaneous_bounds[0], b = ctx->criteria.simultaneous_bounds[1];
    if (is_missing_value(a) || is_missing_value(b)) {
      a = aL;
      b = aU;
    }
    double c = band_critical_value(a, b, alpha);
    if (is_missing_value(c)) c = 1.0;
    ctx->band_critical = c;
    if (g->points_in_memory && sink.count > 0) {
      curve_point* pts = sink.points;
      const int64_t np = sink.count;
      for (int64_t i = 0; i < np; ++i) {
        double lo, up;
        logit_limits(pts[i].pl_estimate, pts[i].std_err, c, missing, &lo, &up);
        pts[i].band_lower = lo;
        if (i > 0 && !is_missing_value(lo) && !is_missing_value(pts[i - 1].band_lower) && lo < pts[i - 1].band_lower)
          pts[i].band_lower = pts[i - 1].band_lower;
      }
      for (int64_t i = np - 1; i >= 0; --i) {
        double lo, up;
        logit_limits(pts[i].pl_estimate, pts[i].std_err, c, missing, &lo, &up);
        pts[i].band_upper = up;
        if (i < np - 1 && !is_missing_value(up) && !is_missing_value(pts[i + 1].band_upper) &&
            up > pts[i + 1].band_upper)
          pts[i].band_upper = pts[i + 1].band_upper;
      }
      for (int64_t i = 0; i < np; ++i) {
        widen_probability_range(g, pts[i].band_lower);
        widen_probability_range(g, pts[i].band_upper);
      }
    }
  }

  const double mean = N > 0 ? x0 + A1 / N : x0 + A1;
  const double SS = A2 - N * (x0 - mean) * (x0 - mean);
  g->data_mean = mean;
  g->data_std = SS >= 1.110223024625157e-16 && N > 1 ? std::sqrt(SS / (N - 1)) : 1.0;
  if (fit == kFitWeibayes) g->weibayes_location = x0 / sigma + std::log(2 * W / chi);
  if (box && !readout) {
    *g->box_slots[BOX_Q1] = q1;
    *g->box_slots[BOX_MEDIAN] = med;
    *g->box_slots[BOX_Q3] = q3;
    *g->box_slots[BOX_MIN] = bmin;
    *g->box_slots[BOX_MAX] = r <= 0 ? DBL_MAX : bmax;
    *g->box_slots[BOX_COUNT] = r;
    if (failure_seen && r > 0) {
      const double M = bmean_sum / r;
      *g->box_slots[BOX_MEAN] = (ctx->log_natural || ctx->log_base10) ? std::log10(t0 + M) : x0 + M;
    }
  }
  g->probability_range_copy[0] = g->probability_range[0];
  g->probability_range_copy[1] = g->probability_range[1];
  return 0;
}
