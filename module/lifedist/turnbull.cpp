// The Turnbull estimate of a group of interval-censored lifetimes.
#include "lifedist/turnbull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "frame/host/matrix.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "lifedist/nonparametric.h"
#include "util/row_sort.h"
#include "lifedist/turnbull_tables.h"
#include "numerics/compensated_sum.h"
#include "numerics/normal.h"
#include "numerics/packed_matrix.h"
#include "util/text.h"

namespace {

constexpr double kInnermostUp = 1.000000000000222;
constexpr double kInnermostDown = 0.999999999999778;
constexpr double kIncidenceUp = 1.000000000000111;
constexpr double kIncidenceDown = 0.999999999999889;
constexpr double kExactWidth = 4.440892098500628e-13;
constexpr double kTinyMass = 1.110223024625157e-16;
constexpr int32_t kNoMemory = 1016;
constexpr uint64_t kWorkRecordBytes = 80;

// Values that differ from the last one kept by less than the tolerance go.
int64_t remove_duplicates(double* v, int64_t n) {
  if (n == 0) return 0;
  int64_t kept = 1;
  for (int64_t i = 1; i < n; ++i)
    if (std::fabs(v[i] - v[kept - 1]) >= kTinyProb) v[kept++] = v[i];
  return kept;
}

struct incidence_source {
  proc_context* ctx;
  int32_t m;
  const group_record* g;
  // The span [first, last] of row i's intervals.
  void span(int64_t i, int32_t* first, int32_t* last) const {
    const int64_t rows = g->rows_stored;
    *first = static_cast<int32_t>(g->turnbull_rows[2 * rows + i]);
    *last = static_cast<int32_t>(g->turnbull_rows[3 * rows + i]);
  }
  // The incidence row of row i; rows are asked for in order from 0, and a
  // store is rewound when i is 0. Null when the store cannot be read.
  const uint8_t* row(int64_t i) const {
    if (ctx->incidence != nullptr) return ctx->incidence + i * m;
    if (i == 0) host_ufile_rewind(ctx->incidence_store, 0);
    if (host_ufile_read(ctx->incidence_store, ctx->incidence_row, m) != 0) return nullptr;
    return ctx->incidence_row;
  }
};

}  // namespace

void turnbull_adjust_ends(double left, double right, double up, double down, double* adj_left, double* adj_right) {
  // An end of exactly 0 moves by the smallest normal magnitude, so that
  // intervals that only touch at 0 stay apart, as they do anywhere else.
  auto inward_up = [up](double v) { return v + (v != 0 ? std::fabs(v) : DBL_MIN) * (up - 1); };
  auto inward_down = [down](double v) { return v - (v != 0 ? std::fabs(v) : DBL_MIN) * (1 - down); };
  const bool lm = is_missing_value(left) != 0, rm = is_missing_value(right) != 0;
  if (lm) {
    *adj_left = -DBL_MAX;
    *adj_right = inward_down(right);
  } else if (rm) {
    *adj_right = DBL_MAX;
    *adj_left = inward_up(left);
  } else if (left == right) {
    *adj_left = *adj_right = left;
  } else if (std::fabs(left - right) < kExactWidth) {
    *adj_left = *adj_right = right;
  } else {
    *adj_left = inward_up(left);
    *adj_right = inward_down(right);
  }
}

int32_t build_turnbull_intervals(proc_context* ctx, group_record* g) {
  const int64_t rows = g->rows_stored;
  const int32_t fcol = ctx->freq_count > 0 ? 2 : -1;
  const uint64_t row_bytes = sizeof(double) * 4 * static_cast<uint64_t>(rows > 0 ? rows : 1);
  g->turnbull_rows = static_cast<double*>(pool_allocate(ctx->statement_pool, row_bytes, 0));
  ctx->turnbull_work = pool_allocate(ctx->statement_pool, kWorkRecordBytes, 0);
  if (g->turnbull_rows == nullptr || ctx->turnbull_work == nullptr) {
    host_report_no_memory(g->turnbull_rows == nullptr ? row_bytes : kWorkRecordBytes);
    host_end_step(kNoMemory, 0);
    return kNoMemory;
  }
  double* lefts = g->turnbull_rows;
  double* rights = lefts + rows;
  double* il = rights + rows;
  double* ir = il + rows;

  // First pass: adjusted ends and the moments of the midpoints.
  int64_t k = 0;
  double c = 0, A1 = 0, A2 = 0, N = 0;
  int32_t st = for_each_group_row(ctx, g, [&](const double* row) {
    const double f = fcol >= 0 ? row[fcol] : 1.0;
    turnbull_adjust_ends(row[0], row[1], kInnermostUp, kInnermostDown, &lefts[k], &rights[k]);
    const bool lm = is_missing_value(row[0]) != 0, rm = is_missing_value(row[1]) != 0;
    const double v = lm ? row[1] : rm ? row[0] : (row[0] + row[1]) / 2;
    if (k == 0) c = v;
    A1 += f * (v - c);
    A2 += f * (v - c) * (v - c);
    N += f;
    ++k;
  });
  if (st != 0) return st;
  N = g->total_frequency;
  const double mean = N > 0 ? c + A1 / N : c + A1;
  const double SS = A2 - N * (c - mean) * (c - mean);
  g->data_mean = mean;
  g->data_std = SS >= kTinyMass && N > 1 ? std::sqrt(SS / (N - 1)) : 1.0;

  // Innermost intervals: for each distinct right end, the largest left end
  // at or below it; for each such left end, the nearest right end above.
  // Single values: any sort gives the Shell sort's order, and this one is
  // n log n whatever the data.
  double tmp[1];
  sort_rows_one_key(lefts, rows, 1, tmp);
  sort_rows_one_key(rights, rows, 1, tmp);
  const int64_t nl = remove_duplicates(lefts, rows);
  const int64_t nr = remove_duplicates(rights, rows);
  int64_t m = 0;
  for (int64_t ri = 0, li = -1; ri < nr; ++ri) {
    while (li + 1 < nl && lefts[li + 1] <= rights[ri]) ++li;
    if (li < 0) continue;
    if (m == 0 || std::fabs(lefts[li] - il[m - 1]) >= kTinyProb) il[m++] = lefts[li];
  }
  for (int64_t j = 0, ri = 0; j < m; ++j) {
    while (ri < nr && rights[ri] < il[j]) ++ri;
    ir[j] = ri < nr ? rights[ri] : DBL_MAX;
  }
  g->interval_count = static_cast<int32_t>(m);

  // Incidence, in memory when the pool allows, else through a store.
  ctx->incidence = nullptr;
  ctx->incidence_row = nullptr;
  ctx->incidence_store = nullptr;
  const uint64_t inc_bytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(m);
  if (inc_bytes > 0) ctx->incidence = static_cast<uint8_t*>(pool_allocate(ctx->statement_pool, inc_bytes, 0));
  if (ctx->incidence == nullptr && inc_bytes > 0) {
    if (create_temporary_store(&ctx->incidence_store) != 0) return 1;
    host_ufile_rewind(ctx->incidence_store, 0);
    ctx->incidence_row = static_cast<uint8_t*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(m), 0));
    if (ctx->incidence_row == nullptr) {
      host_report_no_memory(static_cast<uint64_t>(m));
      host_end_step(kNoMemory, 0);
      return kNoMemory;
    }
  }
  const uint64_t block_bytes = sizeof(double) * TB_ARRAY_COUNT * static_cast<uint64_t>(m > 0 ? m : 1);
  g->interval_block = static_cast<double*>(pool_allocate(ctx->statement_pool, block_bytes, 0));
  if (g->interval_block == nullptr) {
    host_report_no_memory(block_bytes);
    host_end_step(kNoMemory, 0);
    return kNoMemory;
  }
  std::memset(g->interval_block, 0, block_bytes);
  std::memcpy(turnbull_array_of(g, TB_LEFT), il, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(turnbull_array_of(g, TB_RIGHT), ir, sizeof(double) * static_cast<size_t>(m));
  il = turnbull_array_of(g, TB_LEFT);
  ir = turnbull_array_of(g, TB_RIGHT);
  // The ends as the tables show them: each interval end is a row's end moved
  // inward on the analysis scale; the table shows that row's end as read,
  // which the scale's round trip could change in the last bits.
  double* read_left = turnbull_array_of(g, TB_LEFT_AS_READ);
  double* read_right = turnbull_array_of(g, TB_RIGHT_AS_READ);
  const bool shown = ctx->flags.ppout || ctx->flags.itprintem;
  const int32_t read_at = ctx->doubles_per_row - ctx->read_lifetimes;
  auto as_read = [&](double* to, const double* ends, double adjusted, double value) {
    const double* at = std::lower_bound(ends, ends + m, adjusted);
    if (at != ends + m && *at == adjusted) to[at - ends] = value;
  };

  // Second pass: frequencies and incidence bytes.
  double* span_first = g->turnbull_rows + 2 * rows;  // the interval ends were copied out above
  double* span_last = g->turnbull_rows + 3 * rows;
  k = 0;
  bool write_failed = false;
  st = for_each_group_row(ctx, g, [&](const double* row) {
    double L, R;
    lefts[k] = fcol >= 0 ? row[fcol] : 1.0;
    turnbull_adjust_ends(row[0], row[1], kIncidenceUp, kIncidenceDown, &L, &R);
    uint8_t* out = ctx->incidence != nullptr ? ctx->incidence + k * m : ctx->incidence_row;
    // Both ends of the intervals ascend, so a row contains one run of them:
    // from the first left end at or above L to the last right end at or below R.
    int64_t first = std::lower_bound(il, il + m, L) - il;
    int64_t last = (std::upper_bound(ir, ir + m, R) - ir) - 1;
    std::memset(out, 0, static_cast<size_t>(m));
    if (first <= last)
      std::memset(out + first, 1, static_cast<size_t>(last - first + 1));
    else
      first = m, last = -1;
    // The span of the row's intervals: the EM's passes look only there.
    span_first[k] = static_cast<double>(first);
    span_last[k] = static_cast<double>(last);
    if (ctx->incidence == nullptr && !write_failed && host_ufile_write(ctx->incidence_store, out, m) != 0)
      write_failed = true;
    if (shown) {
      double aL, aR;
      turnbull_adjust_ends(row[0], row[1], kInnermostUp, kInnermostDown, &aL, &aR);
      const double lo = ctx->read_lifetimes > 0 ? row[read_at] : row[0];
      const double hi = ctx->read_lifetimes > 0 ? row[read_at + 1] : row[1];
      // Ends closer than the exact width both became the upper end.
      const bool near = row[0] != row[1] && aL == aR;
      if (aL != -DBL_MAX) as_read(read_left, il, aL, near ? hi : lo);
      if (aR != DBL_MAX) as_read(read_right, ir, aR, hi);
    }
    ++k;
  });
  if (st != 0) return st;
  if (write_failed) {
    host_log_message(510, 15);
    host_end_step(120, 0);
    return 1;
  }
  return 0;
}

namespace {

// An EM iteration over the rows one by one, in data order: each row's total
// and its shares summed over its run of intervals. False when a row has no
// mass; grad and next then hold what the rows before it added.
bool em_pass_by_row(const group_record* g, const double* s, double* next, double* grad, double* l) {
  const int64_t rows = g->rows_stored;
  const double* freq = g->turnbull_rows;
  const double* span_first = g->turnbull_rows + 2 * rows;
  const double* span_last = g->turnbull_rows + 3 * rows;
  for (int64_t r = 0; r < rows; ++r) {
    const auto lo = static_cast<int32_t>(span_first[r]), hi = static_cast<int32_t>(span_last[r]);
    double T = 0;
    for (int32_t j = lo; j <= hi; ++j) T += s[j];
    if (T < kTinyMass) return false;
    const double w = freq[r] / T;
    for (int32_t j = lo; j <= hi; ++j) {
      next[j] += s[j] * w;
      grad[j] += w;
    }
    *l += freq[r] * std::log(T);
  }
  return true;
}

// The rows with one run of intervals merged, their frequencies summed, and
// the work of an iteration over them: prefix sums of the masses give each
// run's total, and each run's share f/T enters at its first interval and
// leaves after its last, so an iteration costs O(runs + intervals).
struct em_runs {
  int32_t count;
  int32_t* first;
  int32_t* last;
  double* freq;
  compensated_sum* prefix;  // m + 1
  compensated_sum* opens;   // m
  compensated_sum* closes;  // m
  void* block;
};

bool make_em_runs(proc_context* ctx, const group_record* g, em_runs* e) {
  const int64_t rows = g->rows_stored;
  const int32_t m = g->interval_count;
  const auto n = static_cast<uint64_t>(rows > 0 ? rows : 1);
  const uint64_t bytes =
      n * (3 * sizeof(int32_t) + sizeof(double)) + (3 * static_cast<uint64_t>(m) + 1) * sizeof(compensated_sum);
  e->block = pool_allocate(ctx->statement_pool, bytes, 0);
  if (e->block == nullptr) return false;
  auto* at = static_cast<char*>(e->block);
  e->freq = reinterpret_cast<double*>(at);
  e->prefix = reinterpret_cast<compensated_sum*>(at + n * sizeof(double));
  e->opens = e->prefix + m + 1;
  e->closes = e->opens + m;
  e->first = reinterpret_cast<int32_t*>(e->closes + m);
  e->last = e->first + n;
  int32_t* order = e->last + n;
  const double* freq = g->turnbull_rows;
  const double* span_first = g->turnbull_rows + 2 * rows;
  const double* span_last = g->turnbull_rows + 3 * rows;
  for (int64_t r = 0; r < rows; ++r) order[r] = static_cast<int32_t>(r);
  // Ties keep data order, so that a run's frequency is summed as the rows come.
  std::sort(order, order + rows, [&](int32_t a, int32_t b) {
    if (span_first[a] != span_first[b]) return span_first[a] < span_first[b];
    if (span_last[a] != span_last[b]) return span_last[a] < span_last[b];
    return a < b;
  });
  int32_t count = 0;
  for (int64_t i = 0; i < rows; ++i) {
    const int32_t r = order[i];
    const auto lo = static_cast<int32_t>(span_first[r]), hi = static_cast<int32_t>(span_last[r]);
    if (count > 0 && e->first[count - 1] == lo && e->last[count - 1] == hi) {
      e->freq[count - 1] += freq[r];
    } else {
      e->first[count] = lo;
      e->last[count] = hi;
      e->freq[count] = freq[r];
      ++count;
    }
  }
  e->count = count;
  return true;
}

// One iteration over the runs; false, with grad and next untouched, when a
// run has no mass.
bool em_pass_by_run(const em_runs& e, int32_t m, const double* s, double* next, double* grad, double* l) {
  e.prefix[0] = compensated_sum{};
  for (int32_t j = 0; j < m; ++j) {
    e.prefix[j + 1] = e.prefix[j];
    e.prefix[j + 1].add(s[j]);
  }
  std::fill(e.opens, e.opens + m, compensated_sum{});
  std::fill(e.closes, e.closes + m, compensated_sum{});
  double sum = *l;
  for (int32_t r = 0; r < e.count; ++r) {
    const int32_t lo = e.first[r], hi = e.last[r];
    const double T = lo <= hi ? (e.prefix[hi + 1].hi - e.prefix[lo].hi) + (e.prefix[hi + 1].lo - e.prefix[lo].lo) : 0;
    if (T < kTinyMass) return false;
    const double w = e.freq[r] / T;
    e.opens[lo].add(w);
    e.closes[hi].add(w);
    sum += e.freq[r] * std::log(T);
  }
  compensated_sum covering;
  for (int32_t j = 0; j < m; ++j) {
    covering.add(e.opens[j]);
    const double w = covering.value();
    grad[j] = w;
    next[j] = s[j] * w;
    covering.subtract(e.closes[j]);
  }
  *l = sum;
  return true;
}

}  // namespace

int32_t turnbull_em_iterate(proc_context* ctx, group_record* g) {
  const int32_t m = g->interval_count;
  const double N = g->total_frequency;
  double* s = turnbull_array_of(g, TB_MASS);
  double* grad = turnbull_array_of(g, TB_GRADIENT);
  double* next = turnbull_array_of(g, TB_MULTIPLIER);
  double* hist = turnbull_array_of(g, TB_STDERR);
  double* start = turnbull_array_of(g, TB_LOWER);
  const int32_t step = ctx->criteria.maxitem_history > 0 ? ctx->criteria.maxitem_history : 10;
  // Without room for the runs the rows are taken one by one: slower, the same.
  em_runs runs{};
  const bool by_run = make_em_runs(ctx, g, &runs);
  bool converged = false;
  double l0 = 0;
  for (int32_t i = 0;; ++i) {
    if (i > ctx->criteria.maxitem) break;
    std::memset(grad, 0, sizeof(double) * m);
    std::memset(next, 0, sizeof(double) * m);
    std::memcpy(start, s, sizeof(double) * m);
    double l = -N * std::log(N);
    // A row without mass stops the EM with what the rows before it added:
    // the rows one by one give that state.
    if (!(by_run && em_pass_by_run(runs, m, s, next, grad, &l)) && !em_pass_by_row(g, s, next, grad, &l)) break;
    std::memcpy(s, next, sizeof(double) * m);
    ctx->em_iteration = i;
    converged = i >= 1 && std::fabs(l - l0) < ctx->criteria.tollike;
    if (ctx->flags.itprintem) {
      ctx->em_log_likelihood = l;
      for (int32_t j = 0; j < m; ++j) hist[j] = start[j] / N;
      if (converged || i % step == 0) add_em_history_row(ctx);
    }
    l0 = l;
    if (converged) break;
  }
  if (runs.block != nullptr) ctx->statement_pool->release(ctx->statement_pool, runs.block, -1, 0);
  for (int32_t j = 0; j < m; ++j) grad[j] *= N;
  std::memcpy(s, start, sizeof(double) * m);
  return converged ? 1 : 0;
}

namespace {

// Observed information of the m - 1 free probabilities (the last one is 1
// minus the others), packed, from the incidence. Each row's score vector is
// constant on one run of intervals, so its outer product adds one value to a
// triangle of the matrix: the rows are gathered as (first, last) weights and
// the triangles summed afterwards.
bool observed_information(proc_context* ctx, group_record* g, const double* pi, double* info) {
  const int32_t m = g->interval_count;
  const int32_t q = m - 1;
  const int64_t rows = g->rows_stored;
  const double* freq = g->turnbull_rows;
  incidence_source inc{ctx, m, g};
  std::memset(info, 0, sizeof(double) * static_cast<size_t>(q) * (q + 1) / 2);
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* a = inc.row(r);
    if (a == nullptr) return false;
    int32_t lo, hi;
    inc.span(r, &lo, &hi);
    double T = 0;
    for (int32_t j = lo; j <= hi; ++j)
      if (a[j]) T += pi[j];
    if (T < kTinyMass) continue;
    // The score is nonzero where the row's incidence differs from that of
    // the last interval: the row's own span, or everything below it when
    // the span reaches the last interval (the spans are contiguous).
    int32_t first, last;
    if (a[m - 1] == 0) {
      first = lo;
      last = hi < q - 1 ? hi : q - 1;
    } else {
      first = 0;
      last = lo - 1;
    }
    if (first > last) continue;
    info[packed_index(last, first)] += freq[r] / (T * T);
  }
  // I(j, k), k <= j, sums the weights of (last, first) with first <= k and
  // last >= j: prefixes along each row, then sums up each column.
  for (int32_t b = 0; b < q; ++b) {
    double* row = info + static_cast<int64_t>(b) * (b + 1) / 2;
    for (int32_t k = 1; k <= b; ++k) row[k] += row[k - 1];
  }
  for (int32_t j = q - 2; j >= 0; --j) {
    double* row = info + static_cast<int64_t>(j) * (j + 1) / 2;
    const double* below = info + static_cast<int64_t>(j + 1) * (j + 2) / 2;
    for (int32_t k = 0; k <= j; ++k) row[k] += below[k];
  }
  return true;
}

// The group's estimate as it is finished: its size and the arrays the
// steps share (some serve two purposes in turn, as noted).
struct turnbull_finish {
  proc_context* ctx;
  group_record* g;
  int32_t m;
  int32_t q;
  double N;
  double missing;
  double* s;
  double* grad;
  double* mult;
  double* saved;
  double* se;
  double* lower;
  double* upper;
  double* saved_grad;
  double* band_lo;
  double* band_up;
  const double* l;
  const double* r;
  int32_t converged = 0;
  bool negative = false;
  double alpha = 0;
  // The probabilities, then the cumulative ones.
  const double* pi = nullptr;
  double* F = nullptr;

  turnbull_finish(proc_context* context, group_record* group)
      : ctx(context),
        g(group),
        m(group->interval_count),
        q(group->interval_count - 1),
        N(group->total_frequency),
        missing(host_missing_value()),
        s(turnbull_array_of(group, TB_MASS)),
        grad(turnbull_array_of(group, TB_GRADIENT)),
        mult(turnbull_array_of(group, TB_MULTIPLIER)),
        saved(turnbull_array_of(group, TB_PROB)),
        se(turnbull_array_of(group, TB_STDERR)),
        lower(turnbull_array_of(group, TB_LOWER)),
        upper(turnbull_array_of(group, TB_UPPER)),
        saved_grad(upper),
        band_lo(turnbull_array_of(group, TB_BAND_LOWER)),
        band_up(turnbull_array_of(group, TB_BAND_UPPER)),
        l(turnbull_array_of(group, TB_LEFT)),
        r(turnbull_array_of(group, TB_RIGHT)) {}

  void initial_masses();
  void iterate_and_polish();
  void empty_interval_multipliers();
  void restore_wanted_masses();
  void to_probabilities_and_status();
  void standard_errors();
  void pointwise_limits();
  void simultaneous_band();
  void ranges();
  void least_squares_means();
};

void turnbull_finish::initial_masses() {
  if (ctx->problist_count > 0 && ctx->problist != nullptr) {
    double sum = 0;
    const int32_t n = ctx->problist_count < m ? ctx->problist_count : m;
    for (int32_t j = 0; j < n; ++j) sum += ctx->problist[j];
    if (!(sum > 0)) sum = 1;
    for (int32_t j = 0; j < m; ++j) s[j] = j < n ? ctx->problist[j] * N / sum : 0;
  } else {
    for (int32_t j = 0; j < m; ++j) s[j] = N / m;
  }
}

// EM to convergence; polishing then drops the intervals of negligible mass
// and iterates again, going back to the first solution if that fails.
void turnbull_finish::iterate_and_polish() {
  converged = turnbull_em_iterate(ctx, g);
  const double tolprob = is_missing_value(ctx->criteria.tolprob) ? 1e-6 : ctx->criteria.tolprob;
  if (!ctx->flags.polishing || !converged) return;
  std::memcpy(saved, s, sizeof(double) * m);
  std::memcpy(saved_grad, grad, sizeof(double) * m);
  double removed = 0;
  for (int32_t j = 0; j < m; ++j)
    if (s[j] < tolprob * N) {
      removed += s[j];
      s[j] = 0;
    }
  if (!(removed > 0)) return;
  for (int32_t j = 0; j < m; ++j)
    if (s[j] > 0) s[j] /= 1 - removed / N;
  if (!turnbull_em_iterate(ctx, g)) {
    std::memcpy(s, saved, sizeof(double) * m);
    std::memcpy(grad, saved_grad, sizeof(double) * m);
  }
}

// Lagrange multipliers of the empty intervals, and the reduced gradients.
void turnbull_finish::empty_interval_multipliers() {
  for (int32_t j = 0; j < m; ++j) {
    if (s[j] >= N * kTinyProb) {
      mult[j] = 0;
    } else {
      s[j] = 0;
      mult[j] = N - grad[j];
    }
    grad[j] = grad[j] - N + mult[j];
    if (mult[j] < -kTinyProb) negative = true;
  }
}

// Intervals whose multiplier says they should have mass get it back.
void turnbull_finish::restore_wanted_masses() {
  if (!ctx->flags.polishing || !converged || !negative) return;
  double restored = 0;
  for (int32_t j = 0; j < m; ++j)
    if (mult[j] < -kTinyProb) {
      s[j] = saved[j];
      restored += saved[j];
    }
  if (!(restored > 0)) return;
  for (int32_t j = 0; j < m; ++j)
    if (!(mult[j] < -kTinyProb)) s[j] *= 1 - restored / N;
  // The multipliers and reduced gradients stand as computed: kept
  // aside while the EM's work arrays overwrite them.
  std::memcpy(saved_grad, grad, sizeof(double) * m);
  std::memcpy(band_lo, mult, sizeof(double) * m);
  turnbull_em_iterate(ctx, g);
  std::memcpy(grad, saved_grad, sizeof(double) * m);
  std::memcpy(mult, band_lo, sizeof(double) * m);
}

void turnbull_finish::to_probabilities_and_status() {
  for (int32_t j = 0; j < m; ++j) s[j] = saved[j] = s[j] / N;
  pi = saved;
  if (negative)
    ctx->convergence_status = 1;
  else if (!converged)
    ctx->convergence_status = 2;
  else
    ctx->convergence_status = 0;
  write_turnbull_status(ctx, g, negative, converged != 0);
}

// Standard errors of the cumulative probabilities from the observed
// information.
void turnbull_finish::standard_errors() {
  std::memset(se, 0, sizeof(double) * m);
  if (q <= 0) return;
  const uint64_t packed = static_cast<uint64_t>(q) * (q + 1) / 2;
  const uint64_t bytes = sizeof(double) * (static_cast<uint64_t>(m) * (m + 1) / 2 + 2 * static_cast<uint64_t>(m));
  ctx->hessian = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0));
  if (ctx->hessian == nullptr) {
    host_report_no_memory(bytes);
    host_log_message(510, 543);
    put_turnbull_note(ctx, 543);
    return;
  }
  if (!observed_information(ctx, g, pi, ctx->hessian)) {
    host_log_message(510, 22);
    return;
  }
  // The matrix of order m - 1 leaves room for the pivots' tolerances and
  // their status characters.
  double* I = ctx->hessian;
  double* tolerance = I + packed;
  char* status = reinterpret_cast<char*>(tolerance + m);
  std::memset(status, '0', static_cast<size_t>(q));
  // Each pivot is judged against its diagonal before any sweep: what is
  // left of it afterwards measures how far the earlier intervals explain it.
  for (int32_t j = 0; j < q; ++j) {
    const double d = I[packed_index(j, j)];
    tolerance[j] = d > 0 ? d * ctx->criteria.singular : 1.0;
  }
  host_sweep_pivots(I, 0, q, q, status, tolerance);
  // An unswept pivot has no variance: its row and column are left out.
  for (int32_t j = 0; j < q; ++j)
    if (status[j] != '1')
      for (int32_t k = 0; k < q; ++k) I[packed_index(j, k)] = 0;
  // var F(j) = 1' V 1 over the first j + 1 probabilities, grown by one
  // row and column at a time.
  double var = 0;
  for (int32_t j = 0; j < q; ++j) {
    const double* row = I + static_cast<int64_t>(j) * (j + 1) / 2;
    double cross = 0;
    for (int32_t k = 0; k < j; ++k) cross += row[k];
    var += 2 * cross + row[j];
    se[j] = var > 0 ? std::sqrt(var) : 0;
  }
}

// Cumulative probabilities (in place of the masses) and pointwise limits.
void turnbull_finish::pointwise_limits() {
  alpha = ctx->alpha > 0 && ctx->alpha < 1 ? ctx->alpha : 0.05;
  const double z = normal_quantile(1 - alpha / 2);
  F = s;
  double cum = 0;
  for (int32_t j = 0; j < m; ++j) {
    cum += pi[j];
    F[j] = cum;
    if (se[j] <= kTinyProb || F[j] <= kTinyProb || F[j] >= kNearOne) {
      lower[j] = upper[j] = F[j];
    } else {
      logit_limits(F[j], se[j], z, missing, &lower[j], &upper[j]);
    }
  }
}

// The simultaneous band, monotone in the probabilities.
void turnbull_finish::simultaneous_band() {
  for (int32_t j = 0; j < m; ++j) band_lo[j] = band_up[j] = missing;
  if (ctx->criteria.npintervals != 1) return;
  double a = ctx->criteria.simultaneous_bounds[0], b = ctx->criteria.simultaneous_bounds[1];
  if (is_missing_value(a) || is_missing_value(b)) {
    auto K = [&](int32_t j) {
      const double v = N * se[j] * se[j] / ((1 - F[j]) * (1 - F[j]));
      return v / (v + 1);
    };
    a = m >= 2 ? K(0) : missing;
    b = m >= 2 ? K(m - 2) : missing;
  }
  double c = band_critical_value(a, b, alpha);
  if (is_missing_value(c)) c = 1.0;
  ctx->band_critical = c;
  for (int32_t j = 0; j < q; ++j) {
    if (se[j] <= kTinyProb || F[j] <= kTinyProb || F[j] >= kNearOne) continue;
    logit_limits(F[j], se[j], c, missing, &band_lo[j], &band_up[j]);
  }
  for (int32_t j = 1; j < q; ++j)
    if (!is_missing_value(band_lo[j]) && !is_missing_value(band_lo[j - 1]) && band_lo[j] < band_lo[j - 1])
      band_lo[j] = band_lo[j - 1];
  for (int32_t j = q - 2; j >= 0; --j)
    if (!is_missing_value(band_up[j]) && !is_missing_value(band_up[j + 1]) && band_up[j] > band_up[j + 1])
      band_up[j] = band_up[j + 1];
}

void turnbull_finish::ranges() {
  g->plotted_range[0] = DBL_MAX;
  g->plotted_range[1] = -DBL_MAX;
  if (m == 1) {
    g->probability_range[0] = 0;
    g->probability_range[1] = 1;
    const double x = r[0] == DBL_MAX ? l[0] : r[0];
    g->data_range[0] = x - std::fabs(x) / 2;
    g->data_range[1] = x + std::fabs(x) / 2;
  } else if (m == 2) {
    g->probability_range[0] = F[0];
    g->probability_range[1] = 1;
    double high = r[1];
    if (high == DBL_MAX) high = l[1] <= r[0] ? r[0] + std::fabs(r[0]) / 2 : l[1];
    g->data_range[0] = g->plotted_range[0] = r[0];
    g->data_range[1] = g->plotted_range[1] = high;
  } else if (m >= 3) {
    g->probability_range[0] = F[0];
    g->probability_range[1] = F[m - 2];
    g->data_range[0] = g->plotted_range[0] = r[0];
    g->data_range[1] = g->plotted_range[1] = r[m - 2];
  }
}

// Least-squares means over the points strictly inside (0, 1), and the
// probability range widened by the limits asked for.
void turnbull_finish::least_squares_means() {
  std_quantile_fn quantile = ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_quantile;
  double Sq = 0, Sx = 0, count = 0;
  for (int32_t j = 0; j < q; ++j) {
    if (F[j] > 0 && F[j] < 1) {
      Sq += quantile(F[j]);
      Sx += r[j];
      count += 1;
    }
    if (ctx->criteria.npintervals == 2) {
      widen_probability_range(g, lower[j]);
      widen_probability_range(g, upper[j]);
    } else if (ctx->criteria.npintervals == 1) {
      widen_probability_range(g, band_lo[j]);
      widen_probability_range(g, band_up[j]);
    }
  }
  if (count > 0) {
    g->ls_mean_q = Sq / count;
    g->ls_mean_x = Sx / count;
  }
  g->probability_range_copy[0] = g->probability_range[0];
  g->probability_range_copy[1] = g->probability_range[1];
}

}  // namespace

void turnbull_status_and_limits(proc_context* ctx, group_record* g) {
  turnbull_finish f(ctx, g);
  f.initial_masses();
  f.iterate_and_polish();
  f.empty_interval_multipliers();
  f.restore_wanted_masses();
  if (ctx->flags.itprintem) end_em_history_table(ctx);
  f.to_probabilities_and_status();
  f.standard_errors();
  f.pointwise_limits();
  f.simultaneous_band();
  f.ranges();
  f.least_squares_means();
  release_turnbull_work(ctx);
}

void release_turnbull_work(proc_context* ctx) {
  host_pool* pool = ctx->statement_pool;
  if (ctx->hessian != nullptr) pool->release(pool, ctx->hessian, -1, 0);
  if (ctx->incidence != nullptr) pool->release(pool, ctx->incidence, -1, 0);
  // A utility file is deleted when closed, like every other.
  if (ctx->incidence_store != nullptr) host_ufile_close(ctx->incidence_store, 1);
  if (ctx->incidence_row != nullptr) pool->release(pool, ctx->incidence_row, -1, 0);
  ctx->hessian = nullptr;
  ctx->incidence = nullptr;
  ctx->incidence_store = nullptr;
  ctx->incidence_row = nullptr;
}

int32_t turnbull_estimate_group(proc_context* ctx, group_record* g) {
  g->np_estimates = 1;
  const int32_t st = build_turnbull_intervals(ctx, g);
  ++ctx->group_counter;
  if (st != 0) {
    // Nothing was estimated: the interval block may never have been made.
    g->interval_count = 0;
    release_turnbull_work(ctx);
    return st;
  }
  if (ctx->flags.itprintem) define_em_history_table(ctx, g);
  turnbull_status_and_limits(ctx, g);
  return 0;
}
