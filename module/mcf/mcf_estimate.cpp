// The mean cumulative function of one group with its standard errors: grouped
// intervals by a life-table estimator, per-unit data by the weighted
// cumulative mean with the NELSON, INDINC, LAWLESS or POISSON variance.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/trees.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "mcf/mcf.h"
#include "numerics/normal.h"
#include "util/text.h"

namespace {

constexpr int32_t kUnitKeyOffset = static_cast<int32_t>(offsetof(mcf_unit, unit_id));

void reset_ranges(mcf_group* g) {
  g->mcf_max = g->limit_max = g->event_time_max = g->end_time_max = -DBL_MAX;
  g->mcf_min = g->limit_min = g->event_time_min = g->end_time_min = DBL_MAX;
}

void widen(double* lo, double* hi, double v) {
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

// ---- Grouped intervals --------------------------------------------------------

struct grouped_pass {
  mcf_statement* m;
  mcf_group* g;
  double z, b, mcf, v, previous_end;
  int32_t record;
  bool no_risk_set;  // the risk set ran out: the rest stays missing
};

int32_t grouped_block(void* arg, mcf_estimate* block, int32_t count) {
  auto* p = static_cast<grouped_pass*>(arg);
  mcf_group* g = p->g;
  const double missing = host_missing_value();
  for (int32_t i = 0; i < count; ++i) {
    mcf_estimate& r = block[i];
    ++p->record;
    const double e = r.time, s = r.value, k = mcf_recurrences(&r), c = mcf_removed(&r);
    if (e < s || s < p->previous_end) {
      host_log_message(510, 907, p->record);
      return 1;
    }
    const double at_risk = p->b - c / 2;
    if (!p->no_risk_set && !(at_risk > 0)) {
      host_log_message(510, 1960, p->record);
      p->no_risk_set = true;
    }
    if (p->no_risk_set) {
      r.mcf = r.se = missing;
    } else {
      const double d = k / at_risk;
      p->mcf += d;
      r.mcf = p->mcf;
      widen(&g->mcf_min, &g->mcf_max, p->mcf);
      if (p->m->limits) {
        p->v += d / at_risk;
        r.se = p->v > 0 ? std::sqrt(p->v) : 0;
        if (p->mcf - p->z * r.se < g->limit_min) g->limit_min = p->mcf - p->z * r.se;
        if (p->mcf + p->z * r.se > g->limit_max) g->limit_max = p->mcf + p->z * r.se;
      }
    }
    widen(&g->event_time_min, &g->event_time_max, e);
    widen(&g->end_time_min, &g->end_time_max, e);
    p->b -= c;
    p->previous_end = e;
  }
  return 0;
}

// ---- Per-unit data ---------------------------------------------------------------

struct mcf_risk_set {
  int32_t at_risk;   // n_q
  int32_t position;  // of its vector in the packed array, in doubles
  double store_position;
  double weighted;  // h_q
};

struct unit_pass {
  proc_context* ctx;
  mcf_statement* m;
  mcf_group* g;
  int32_t method;
  double z, h, mcf, v, t_term, s_sum, a_sum;
  int32_t n, n_prev, units;
  bool unit_left, new_set;
  // NELSON and INDINC.
  mcf_risk_set* sets;
  int32_t set_count;
  double* cross;    // a
  double* columns;  // s
  double* packed;   // null in store mode
  double* x;        // the current set's vector
  int32_t next_position;
  host_utility_file vector_store;
  double* read_buffer;
  double next_store_position;
  // LAWLESS.
  double* contributions;
};

// The previous set's vector goes to the store; the new set starts after it.
int32_t open_risk_set(unit_pass* p) {
  const int32_t n = p->n;
  if (p->set_count > 0) {
    const mcf_risk_set& last = p->sets[p->set_count - 1];
    if (p->packed != nullptr) {
      p->next_position = last.position + last.at_risk;
    } else {
      if (host_ufile_seek(p->vector_store, last.store_position) != 0 ||
          host_ufile_write(p->vector_store, p->x, int64_t{8} * last.at_risk) != 0) {
        host_log_message(510, 15);
        return 1;
      }
      p->next_store_position = last.store_position + 8.0 * last.at_risk;
    }
  }
  mcf_risk_set& set = p->sets[p->set_count++];
  set.at_risk = n;
  set.weighted = p->h;
  set.position = p->next_position;
  set.store_position = p->next_store_position;
  // Each slice is cleared as its set opens: the array is not zero-filled up front.
  if (p->packed != nullptr) p->x = p->packed + set.position;
  std::memset(p->x, 0, sizeof(double) * static_cast<size_t>(n));
  return 0;
}

// The cross-time term of the current event with unit k and value b.
int32_t cross_term(unit_pass* p, int32_t k, double b, double* out) {
  double total = 0;
  const int32_t earlier = p->set_count - 1;
  if (p->packed == nullptr && earlier > 0 && host_ufile_rewind(p->vector_store, 0) != 0) return mcf_store_status(1);
  for (int32_t q = 0; q < earlier; ++q) {
    const mcf_risk_set& set = p->sets[q];
    const double* xq;
    if (p->packed != nullptr) {
      xq = p->packed + set.position;
    } else {
      int32_t st = mcf_store_status(host_ufile_read(p->vector_store, p->read_buffer, int64_t{8} * set.at_risk));
      if (st != 0) return st;
      xq = p->read_buffer;
    }
    double& column = p->columns[set.at_risk - 1];
    if (p->unit_left)
      for (int32_t j = p->n_prev - 1; j >= p->n; --j) column -= xq[j];
    double& a = p->cross[set.at_risk - 1];
    a += (xq[k] - column / p->h) * b;
    total += a / set.weighted;
  }
  *out = total;
  return 0;
}

int32_t unit_block(void* arg, mcf_estimate* block, int32_t count) {
  auto* p = static_cast<unit_pass*>(arg);
  mcf_group* g = p->g;
  mcf_unit probe{};
  for (int32_t i = 0; i < count; ++i) {
    mcf_estimate& r = block[i];
    std::memcpy(probe.unit_id, r.unit_id, kMcfIdWidth);
    auto* u = reinterpret_cast<mcf_unit*>(host_tree_find(g->unit_tree, &probe, kMcfIdWidth, kUnitKeyOffset));
    if (u == nullptr) {
      host_log_message(510, 117);
      return 1;
    }
    const double w = u->weight;
    const int32_t k = u->unit_index;
    if (is_missing_value(r.value)) {
      p->h -= w;
      p->n -= 1;
      p->unit_left = p->new_set = true;
      widen(&g->end_time_min, &g->end_time_max, r.time);
      continue;
    }
    // Only a unit still at risk takes part; its set holds k.
    if (k < 0 || k >= p->n || !(p->h > 0)) {
      host_log_message(510, 1961, trimmed_length(r.unit_id, kMcfIdWidth), r.unit_id);
      return 1;
    }
    const double b = r.value, h = p->h;
    const double d = w * b / h;
    p->mcf += d;
    r.mcf = p->mcf;
    widen(&g->mcf_min, &g->mcf_max, p->mcf);
    widen(&g->event_time_min, &g->event_time_max, r.time);
    if (!p->m->limits) continue;
    double var = 0;
    bool update_prev = true;
    switch (p->method) {
      case MCF_POISSON:
        p->v += d / h;
        var = p->v;
        break;
      case MCF_LAWLESS: {
        double* c = p->contributions;
        const double shift = d / h;
        for (int32_t j = 0; j < p->n; ++j)
          if (j != k) c[j] -= shift;
        c[k] += (b - d) / h;
        const double* weights = g->unit_weights;
        for (int32_t j = 0; j < p->units; ++j) var += (weights != nullptr ? weights[j] : 1.0) * c[j] * c[j];
        break;
      }
      default: {
        if (p->new_set) {
          p->new_set = false;
          p->v += p->t_term;
          p->t_term = p->s_sum = p->a_sum = 0;
          // Only the entries of the earlier sets are in use.
          for (int32_t q = 0; q < p->set_count; ++q) p->cross[p->sets[q].at_risk - 1] = 0;
          if (open_risk_set(p) != 0) return 1;
        }
        if (p->n <= 1) {
          var = p->v;
          update_prev = false;
          break;
        }
        p->a_sum += b * b * (h - 1) / h + 2 * b * (p->x[k] - p->s_sum);
        double cross = 0;
        if (p->method == MCF_NELSON) {
          int32_t st = cross_term(p, k, b, &cross);
          if (st != 0) return st;
        }
        p->t_term = p->a_sum / (h * (h - 1)) + 2 * cross / (h - 1);
        p->s_sum += b / h;
        p->columns[p->n - 1] += b;
        p->x[k] += b;
        p->unit_left = false;
        var = p->v + p->t_term;
      }
    }
    r.se = var > 0 ? std::sqrt(var) : 0;
    if (p->mcf - p->z * r.se < g->limit_min) g->limit_min = p->mcf - p->z * r.se;
    if (p->mcf + p->z * r.se > g->limit_max) g->limit_max = p->mcf + p->z * r.se;
    if (update_prev) p->n_prev = p->n;
  }
  return 0;
}

template <class T>
T* work_allocate(host_pool* pool, uint64_t count, bool zero = true) {
  const uint64_t bytes = sizeof(T) * (count > 0 ? count : 1);
  void* block = pool_allocate(pool, bytes, 0);
  if (block != nullptr && zero) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

int32_t failed_allocation(uint64_t bytes) {
  host_report_no_memory(bytes);
  return 1;
}

int32_t run_unit_pass(unit_pass* p, host_pool* pool) {
  const auto n = static_cast<uint64_t>(p->units);
  if (p->m->limits && p->method == MCF_LAWLESS) {
    if ((p->contributions = work_allocate<double>(pool, n)) == nullptr) return failed_allocation(8 * n);
  } else if (p->m->limits && p->method != MCF_POISSON) {
    if ((p->sets = work_allocate<mcf_risk_set>(pool, n)) == nullptr)
      return failed_allocation(sizeof(mcf_risk_set) * n);
    if ((p->cross = work_allocate<double>(pool, 2 * n)) == nullptr) return failed_allocation(16 * n);
    p->columns = p->cross + n;
    // One vector per risk set: N(N+1)/2 doubles in memory, else in a store.
    p->packed = work_allocate<double>(pool, n * (n + 1) / 2, false);
    if (p->packed == nullptr) {
      if ((p->x = work_allocate<double>(pool, n)) == nullptr) return failed_allocation(8 * n);
      if ((p->read_buffer = work_allocate<double>(pool, n)) == nullptr) return failed_allocation(8 * n);
      if (create_temporary_store(&p->vector_store) != 0) return 1;
    }
  }
  return mcf_walk_blocks(p->g, true, &unit_block, p);
}

}  // namespace

int32_t mcf_estimate_grouped_data(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  reset_ranges(g);
  grouped_pass p{};
  p.m = m;
  p.g = g;
  p.z = normal_quantile(1 - m->alpha / 2);
  p.b = m->group_counter < m->nrisk_count ? m->nrisk_values[m->group_counter] : g->unit_total;
  g->unit_total = p.b;
  p.previous_end = -DBL_MAX;
  (void)ctx;
  return mcf_walk_blocks(g, true, &grouped_block, &p);
}

int32_t mcf_estimate_unit_data(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  reset_ranges(g);
  unit_pass p{};
  p.ctx = ctx;
  p.m = m;
  p.g = g;
  p.method = m->poisson ? MCF_POISSON : m->lawless ? MCF_LAWLESS : m->indinc ? MCF_INDINC : MCF_NELSON;
  p.z = normal_quantile(1 - m->alpha / 2);
  p.h = g->unit_total;
  p.n = p.n_prev = p.units = g->unit_count;
  p.unit_left = p.new_set = true;
  host_pool* pool = host_pool_create(8192, 8192, 0x1004);
  if (pool == nullptr) return failed_allocation(8192);
  int32_t st = run_unit_pass(&p, pool);
  if (p.vector_store != nullptr) host_ufile_close(p.vector_store, 1);
  host_pool_free(pool);
  return st;
}

int32_t mcf_estimate_group(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  return m->response_form == 1 ? mcf_estimate_unit_data(ctx, m, g) : mcf_estimate_grouped_data(ctx, m, g);
}
