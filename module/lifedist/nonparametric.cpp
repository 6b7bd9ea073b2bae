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
#include "util/row_sort.h"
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
    sort_key_field keys[2];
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
    sort_rows(g->rows, g->rows_stored, width, two_keys, tmp);
  }
  return compute_nonparametric_estimates(ctx, g) != 0 ? 1 : 0;
}

// The pass. ----------------------------------------------------------------------

namespace {

// Box-plot statistics of a group's failures, taken in time order: quartiles
// and median from their positions among the failures, the ends, the mean.
struct box_statistics {
  double k1 = 0, w1 = 0, k3 = 0, w3 = 0, km = 0, wm = 0;
  double q1 = 0, q3 = 0, med = 0, bmin = DBL_MAX, bmax = DBL_MAX, mean_sum = 0;
  bool seen_q1a = false, seen_q1b = false, seen_q3a = false, seen_q3b = false, seen_ma = false, seen_mb = false;
  bool failure_seen = false;

  void start(double r) {
    quartile_position(r / 4, &k1, &w1);
    quartile_position(3 * r / 4, &k3, &w3);
    km = std::floor((r + 1) / 2);
    wm = std::fmod(r, 2.0) <= kTinyProb ? 0.5 : 0.0;
  }

  // A failure at x of weight d, y failures counted with it.
  void add_failure(const proc_context* ctx, double x, double d, double y, double r, double x0, double t0) {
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
      mean_sum += d * (std::exp(x) - t0);
    else if (ctx->log_base10)
      mean_sum += d * (std::pow(10.0, x) - t0);
    else
      mean_sum += d * (v - x0);
  }

  void write(const proc_context* ctx, group_record* g, double r, double x0, double t0) const {
    *g->box_slots[BOX_Q1] = q1;
    *g->box_slots[BOX_MEDIAN] = med;
    *g->box_slots[BOX_Q3] = q3;
    *g->box_slots[BOX_MIN] = bmin;
    *g->box_slots[BOX_MAX] = r <= 0 ? DBL_MAX : bmax;
    *g->box_slots[BOX_COUNT] = r;
    if (failure_seen && r > 0) {
      const double M = mean_sum / r;
      *g->box_slots[BOX_MEAN] = (ctx->log_natural || ctx->log_base10) ? std::log10(t0 + M) : x0 + M;
    }
  }
};

// What the pass over a group's rows knows and carries from row to row.
struct estimate_pass {
  double missing = 0, alpha = 0, z = 0;
  bool readout = false, nelson = false, box = false, ls_position = false;
  int32_t fit = 0;
  row_columns col;
  int32_t width = 0;
  double N = 0, r = 0, sigma = 0;
  plotting_position_fn ppos = nullptr;
  std_quantile_fn quantile = nullptr;

  // The product-limit estimate and plotting positions.
  double S = 1, F = 0, G = 0, j = 0, delta = 1, state = 0, V = 0, n = 0, y = 0;
  // Moments of the rows, the Weibayes sum, the least-squares sums, the band's ends.
  double x0 = 0, t0 = 0, A1 = 0, A2 = 0, W = 0, chi = 0, Sq = 0, Sx = 0, Dw = 0, aL = 0, aU = 0;
  bool aU_set = false;
  // Readout data.
  double P = 1, m0 = 0, prev_left = 0, Kr = 0;
  bool no_withdrawals = true;

  box_statistics boxes;
  point_sink sink;
};

estimate_pass start_pass(const proc_context* ctx, const group_record* g) {
  estimate_pass s;
  s.missing = host_missing_value();
  s.alpha = ctx->alpha > 0 && ctx->alpha < 1 ? ctx->alpha : 0.05;
  s.z = normal_quantile(1 - s.alpha / 2);
  s.readout = ctx->response_form == RESPONSE_READOUT;
  s.nelson = ctx->distribution.plotting_position == ppos_nelson_aalen;
  s.box = g->box_slots[0] != nullptr;
  s.fit = ctx->fit_method_code;
  s.ls_position = s.fit == kFitLsyx || s.fit == kFitLsxy;
  s.col = columns_of(ctx);
  s.width = ctx->doubles_per_row;
  s.N = g->total_frequency;
  s.r = g->failure_frequency;
  s.ppos = ctx->distribution.plotting_position != nullptr ? ctx->distribution.plotting_position : ppos_modified_kaplan_meier;
  s.quantile = ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_quantile;
  s.state = s.nelson ? 0.0 : 1.0;
  s.n = s.N;
  s.sigma = ctx->parameters.value[1];
  return s;
}

void reset_group_ranges(group_record* g) {
  g->np_estimates = 1;
  g->data_range[0] = DBL_MAX;
  g->data_range[1] = -DBL_MAX;
  g->plotted_range[0] = DBL_MAX;
  g->plotted_range[1] = -DBL_MAX;
  g->probability_range[0] = 1;
  g->probability_range[1] = 0;
}

// The group's points go to an array, or to its store when they are many.
int32_t open_point_sink(proc_context* ctx, group_record* g, estimate_pass& s) {
  point_sink& sink = s.sink;
  const int64_t expected = s.readout ? g->rows_stored : static_cast<int64_t>(g->failure_rows);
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
    return 0;
  }
  if (create_temporary_store(&g->estimate_store) != 0) return 1;
  host_ufile_rewind(g->estimate_store, 0);
  sink.store = g->estimate_store;
  sink.buffer = static_cast<curve_point*>(pool_allocate(ctx->statement_pool, kBlockBytes, 0));
  if (sink.buffer == nullptr) {
    host_report_no_memory(kBlockBytes);
    return 1;
  }
  return 0;
}

// The moments of every row and the Weibayes sum; 1 when a row's term
// overflows (logged).
int32_t add_row_moments(const proc_context* ctx, group_record* g, estimate_pass& s, int64_t row_index, double x,
                        double f) {
  if (row_index == 0) {
    s.x0 = x;
    s.t0 = ctx->log_natural ? std::exp(s.x0) : ctx->log_base10 ? std::pow(10.0, s.x0) : s.x0;
  }
  if (x < g->data_range[0]) g->data_range[0] = x;
  if (x > g->data_range[1]) g->data_range[1] = x;
  s.A1 += f * (x - s.x0);
  s.A2 += f * (x - s.x0) * (x - s.x0);
  if (s.fit == kFitWeibayes) {
    const double e = (x - s.x0) / s.sigma;
    if (!(e <= kExpLimit)) {
      host_log_message(510, 903);
      return 1;
    }
    s.W += f * std::exp(e);
  }
  return 0;
}

// The estimate at an inspection of readout data: dr failures of m entered.
// 1 when the first inspection has fewer units than the group (logged).
int32_t readout_step(group_record* g, estimate_pass& s, int64_t row_index, double dr, double m, double* p,
                     double* q_ls, double* se) {
  if (row_index == 0) {
    if (m < s.N) {
      host_log_message(510, 575);
      return 1;
    }
    s.m0 = m;
    g->readout_first_failures = dr;
    g->readout_initial = s.m0;
  } else {
    g->readout_later_failures += dr;
    if (m < s.prev_left - kTinyProb) s.no_withdrawals = false;
  }
  s.prev_left = m - dr;
  s.P *= m > 1 ? 1 - dr / (m - 1) : 0;
  s.S *= 1 - dr / m;
  s.F = 1 - s.S;
  if (m > dr) s.G += dr / (m * (m - dr));
  s.Kr = s.G / (1 / s.m0 + s.G);
  if (row_index == 0) s.aL = s.Kr;
  s.aU = s.Kr;
  if (s.no_withdrawals) {
    *se = std::sqrt(s.F * (1 - s.F) / s.m0);
  } else {
    const double prod = s.S * (s.S - s.P);
    *se = prod > 0 ? std::sqrt(prod) : 0;
  }
  *p = *q_ls = s.F;
  return 0;
}

// The plotting position and product-limit step at a failure of weight d.
void failure_step(estimate_pass& s, curve_point& pt, double d, double* p, double* q_ls, double* se) {
  const double S_before = s.S;
  double K = 0;
  s.j += d * s.delta;
  *p = s.ppos(s.n, s.j, s.N, &s.state, d);
  product_limit_step(s.N, s.n, &s.S, &s.F, &s.G, se, &K, d);
  s.y += d;
  if (s.nelson) {
    s.V += d / (s.n * s.n);
    *se = std::exp(-s.state) * std::sqrt(s.V);
    pt.cum_hazard = s.state;
    pt.cum_hazard_sd = std::sqrt(s.V);
  }
  if (s.y == d) s.aL = K;
  if (!s.aU_set && s.y >= s.r - kTinyProb) {
    s.aU = K;
    s.aU_set = true;
  }
  *q_ls = s.ls_position ? *p : 1 - (S_before + s.S) / 2;
}

// A point at x with position p widens the ranges it lies in; its limits
// widen the probability range when they are drawn.
void widen_ranges_by_point(const proc_context* ctx, group_record* g, double x, double p, double lower, double upper) {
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
}

// One sorted row: its sums, and for a failure (or an inspection) its curve
// point. 0, or the status that ends the pass.
int32_t estimate_row(proc_context* ctx, group_record* g, estimate_pass& s, const double* row, int64_t row_index) {
  const double x = row[0];
  const double f = s.col.freq >= 0 ? row[s.col.freq] : 1.0;
  const double d = s.readout ? 1.0 : f;
  if (add_row_moments(ctx, g, s, row_index, x, f) != 0) return 1;
  const bool censored = s.col.censor >= 0 && static_cast<int64_t>(row[s.col.censor]) != 0;
  if (censored) {
    s.delta = (s.N + 1 - s.j) / s.n;
    s.n -= d;
    return 0;
  }

  // Built where it goes when that is the store's block: a point built aside
  // and copied there cost a stall of its own for every point.
  curve_point aside;
  curve_point& pt = *s.sink.place(&aside);
  clear_point(&pt);
  double p, q_ls, se;
  if (s.readout) {
    const double m = s.col.nenter >= 0 ? row[s.col.nenter] : s.N;
    if (readout_step(g, s, row_index, f, m, &p, &q_ls, &se) != 0) return 1;
  } else {
    failure_step(s, pt, d, &p, &q_ls, &se);
  }
  double lower, upper;
  logit_limits(s.F, se, s.z, s.missing, &lower, &upper);
  widen_ranges_by_point(ctx, g, x, p, lower, upper);
  // Only points strictly inside (0, 1) have a quantile; the divisor counts
  // the weight of exactly these points.
  if (q_ls > 0 && q_ls < 1) {
    s.Sq += d * s.quantile(q_ls);
    s.Sx += d * x;
    s.Dw += d;
  }
  pt.value = p;
  pt.pl_estimate = s.F;
  pt.std_err = se;
  pt.lower = lower;
  pt.upper = upper;
  pt.band_lower = pt.band_upper = s.missing;
  pt.abscissa = x;
  pt.weight = d;
  if (ctx->read_lifetimes > 0) pt.lifetime = row[s.width - ctx->read_lifetimes];
  if (s.sink.put(pt) != 0) return 1;

  if (s.box && !s.readout) s.boxes.add_failure(ctx, x, d, s.y, s.r, s.x0, s.t0);
  s.n -= d;
  return 0;
}

// Every row in order, a block at a time from the row store when the rows
// were spilled.
int32_t estimate_rows(proc_context* ctx, group_record* g, estimate_pass& s) {
  const int64_t total_rows = g->rows_stored;
  const int64_t block = g->row_store != nullptr ? ctx->rows_per_block : (total_rows > 0 ? total_rows : 1);
  if (g->row_store != nullptr) host_ufile_rewind(g->row_store, 0);
  int64_t row_index = 0;
  for (int64_t start = 0; start < total_rows; start += block) {
    const int64_t in_block = total_rows - start < block ? total_rows - start : block;
    if (g->row_store != nullptr) {
      const int32_t st = host_ufile_read(g->row_store, g->rows, in_block * s.width * 8);
      if (st != 0) {
        host_log_message(510, 22);
        return 1020;
      }
    }
    for (int64_t b = 0; b < in_block; ++b, ++row_index) {
      const int32_t st = estimate_row(ctx, g, s, g->rows + b * s.width, row_index);
      if (st != 0) return st;
    }
  }
  return 0;
}

// The simultaneous band over the points in memory, between the bounds asked
// for or the band terms of the first and last failure.
void add_simultaneous_band(proc_context* ctx, group_record* g, estimate_pass& s) {
  double a = ctx->criteria.simultaneous_bounds[0], b = ctx->criteria.simultaneous_bounds[1];
  if (is_missing_value(a) || is_missing_value(b)) {
    a = s.aL;
    b = s.aU;
  }
  double c = band_critical_value(a, b, s.alpha);
  if (is_missing_value(c)) c = 1.0;
  ctx->band_critical = c;
  if (g->points_in_memory && s.sink.count > 0) {
    curve_point* pts = s.sink.points;
    const int64_t np = s.sink.count;
    apply_simultaneous_band(pts, np, c, s.missing);
    for (int64_t i = 0; i < np; ++i) {
      widen_probability_range(g, pts[i].band_lower);
      widen_probability_range(g, pts[i].band_upper);
    }
  }
}

// The group's summaries from the pass's sums.
void write_group_summaries(const proc_context* ctx, group_record* g, const estimate_pass& s) {
  const double N = s.N;
  const double mean = N > 0 ? s.x0 + s.A1 / N : s.x0 + s.A1;
  const double SS = s.A2 - N * (s.x0 - mean) * (s.x0 - mean);
  g->data_mean = mean;
  g->data_std = SS >= 1.110223024625157e-16 && N > 1 ? std::sqrt(SS / (N - 1)) : 1.0;
  if (s.fit == kFitWeibayes) g->weibayes_location = s.x0 / s.sigma + std::log(2 * s.W / s.chi);
  if (s.box && !s.readout) s.boxes.write(ctx, g, s.r, s.x0, s.t0);
}

}  // namespace

int32_t compute_nonparametric_estimates(proc_context* ctx, group_record* g) {
  estimate_pass s = start_pass(ctx, g);
  reset_group_ranges(g);
  if (open_point_sink(ctx, g, s) != 0) return 1;
  if (s.box) s.boxes.start(s.r);
  if (s.fit == kFitWeibayes) chisq_quantile(ctx->weibayes_confidence, 2 * s.r + 2, &s.chi);
  if (s.readout) g->readout_first_failures = g->readout_later_failures = g->readout_survivors = 0;

  const int32_t st = estimate_rows(ctx, g, s);
  if (st != 0) return st;

  if (s.sink.count == 0) {
    g->plotted_range[0] = g->data_range[0];
    g->plotted_range[1] = g->data_range[1];
  }
  end_point_stream();
  if (s.sink.store != nullptr && s.sink.flush() != 0) return 1;
  g->curve_point_count = static_cast<int32_t>(s.sink.count);
  if (s.readout) g->readout_survivors = s.m0 - g->readout_first_failures - g->readout_later_failures;
  if (s.Dw > 0) {
    g->ls_mean_q = s.Sq / s.Dw;
    g->ls_mean_x = s.Sx / s.Dw;
  }
  if (ctx->criteria.npintervals == 1) add_simultaneous_band(ctx, g, s);
  write_group_summaries(ctx, g, s);
  g->probability_range_copy[0] = g->probability_range[0];
  g->probability_range_copy[1] = g->probability_range[1];
  return 0;
}
