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
#include "numerics/compensated_sum.h"
#include "numerics/normal.h"
#include "util/text.h"

namespace {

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
//
// NELSON's cross-set term of an event of unit k with value b adds
// b * sum_q (x_q[k] - s_q / h) / h_q over the earlier risk sets q, s_q being
// the sum of x_q over the units still at risk. With y[j] = sum_q x_q[j] / h_q
// and w = the sum of y over the units at risk that is b * (y[k] - w / h), so
// one running sum per unit stands for every earlier set's vector. LAWLESS's
// contributions shift together for the units at risk, so their sum of squares
// follows from two running moments. Work memory is linear in the units and
// each record costs O(1) beyond finding its unit.

struct unit_pass {
  proc_context* ctx;
  mcf_statement* m;
  mcf_group* g;
  int32_t method;
  double z, h, mcf, v, t_term, s_sum, a_sum;
  int32_t n, units;
  bool new_set;
  // NELSON and INDINC: the current set's values per unit and the units it touched.
  double* x;
  int32_t* touched;
  int32_t touched_count;
  int32_t* stamp;  // the number (from 1) of the set that last touched the unit
  int32_t set_count;
  int32_t set_n;  // units at risk in the current set
  double set_h;
  // NELSON: the earlier sets' running sums per unit, their sum over the units
  // at risk and the cross-set sum of the current set.
  double* y;
  compensated_sum w;
  double cross;
  int32_t w_base;  // units at risk when w was last summed afresh
  // LAWLESS: per unit its own increments u[j] (its contribution is u[j] - shift
  // while at risk); the weighted moments of the contributions at risk and the
  // frozen sum of squares of the units that left.
  double* u;
  compensated_sum shift, first_moment, squares, left_squares;
  double at_risk_weight;
  int32_t events_since_sum;
  int32_t sum_base;  // units at risk when the moments were last summed afresh
};

double unit_weight(const mcf_group* g, int32_t j) { return g->unit_weights != nullptr ? g->unit_weights[j] : 1.0; }

// The sum of y over the units at risk, from the start: the running sum loses
// precision as units leave it.
void sum_at_risk(unit_pass* p) {
  p->w = compensated_sum{};
  for (int32_t j = 0; j < p->n; ++j) p->w.add(p->y[j]);
  p->w_base = p->n;
}

// Closes the current risk set (its values go into the running sums) and opens
// the next one with the units now at risk.
void open_risk_set(unit_pass* p) {
  const bool nelson = p->method == MCF_NELSON;
  for (int32_t i = 0; i < p->touched_count; ++i) {
    const int32_t j = p->touched[i];
    if (nelson) {
      const double share = p->x[j] / p->set_h;
      p->y[j] += share;
      p->w.add(share);
    }
    p->x[j] = 0;
  }
  p->touched_count = 0;
  if (nelson && p->set_count > 0) {
    if (2 * p->n <= p->w_base)
      sum_at_risk(p);
    else
      for (int32_t j = p->set_n - 1; j >= p->n; --j) p->w.add(-p->y[j]);
    p->cross = 0;
  }
  ++p->set_count;
  p->set_n = p->n;
  p->set_h = p->h;
}

// LAWLESS: unit j's contribution while it is at risk.
double contribution(const unit_pass* p, int32_t j) { return (p->u[j] - p->shift.hi) - p->shift.lo; }

// The moments of the contributions at risk summed afresh, so that rounding
// does not build up over many events or as units leave.
void sum_contributions(unit_pass* p) {
  double weight = 0;
  p->first_moment = p->squares = compensated_sum{};
  for (int32_t j = 0; j < p->n; ++j) {
    const double omega = unit_weight(p->g, j), c = contribution(p, j);
    weight += omega;
    p->first_moment.add(omega * c);
    p->squares.add(omega * c * c);
  }
  p->at_risk_weight = weight;
  p->events_since_sum = 0;
  p->sum_base = p->n;
}

void lawless_unit_leaves(unit_pass* p, int32_t j) {
  const double omega = unit_weight(p->g, j), c = contribution(p, j);
  p->left_squares.add(omega * c * c);
  p->squares.add(-omega * c * c);
  p->first_moment.add(-omega * c);
  p->at_risk_weight -= omega;
}

// One event of unit k: every contribution at risk moves by -d/h, unit k's by
// b/h more; the variance is the weighted sum of squares over all units.
double lawless_event(unit_pass* p, int32_t k, double b, double d) {
  const double step = d / p->h, own = b / p->h;
  p->shift.add(step);
  p->squares.add(step * (step * p->at_risk_weight - 2 * p->first_moment.value()));
  p->first_moment.add(-step * p->at_risk_weight);
  const double omega = unit_weight(p->g, k), c = contribution(p, k);
  p->squares.add(omega * own * (2 * c + own));
  p->first_moment.add(omega * own);
  p->u[k] += own;
  if (++p->events_since_sum >= p->n) sum_contributions(p);
  return p->left_squares.value() + p->squares.value();
}

int32_t unit_block(void* arg, mcf_estimate* block, int32_t count) {
  auto* p = static_cast<unit_pass*>(arg);
  mcf_group* g = p->g;
  for (int32_t i = 0; i < count; ++i) {
    mcf_estimate& r = block[i];
    const mcf_unit* u = r.unit;
    if (u == nullptr) {
      host_log_message(510, 117);
      return 1;
    }
    const double w = u->weight;
    const int32_t k = u->unit_index;
    if (is_missing_value(r.value)) {
      // The unit that leaves holds the highest index at risk.
      if (p->u != nullptr && p->n > 0) lawless_unit_leaves(p, p->n - 1);
      p->h -= w;
      p->n -= 1;
      if (p->u != nullptr && 2 * p->n <= p->sum_base) sum_contributions(p);
      p->new_set = true;
      widen(&g->end_time_min, &g->end_time_max, r.time);
      continue;
    }
    // Only a unit still at risk takes part; its set holds k.
    if (k < 0 || k >= p->n || !(p->h > 0)) {
      host_log_message(510, 1961, u->id_length, u->unit_id);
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
    switch (p->method) {
      case MCF_POISSON:
        p->v += d / h;
        var = p->v;
        break;
      case MCF_LAWLESS:
        var = lawless_event(p, k, b, d);
        break;
      default: {
        if (p->new_set) {
          p->new_set = false;
          p->v += p->t_term;
          p->t_term = p->s_sum = p->a_sum = 0;
          open_risk_set(p);
        }
        if (p->n <= 1) {
          var = p->v;
          break;
        }
        p->a_sum += b * b * (h - 1) / h + 2 * b * (p->x[k] - p->s_sum);
        if (p->method == MCF_NELSON) p->cross += (p->y[k] - p->w.value() / h) * b;
        p->t_term = p->a_sum / (h * (h - 1)) + 2 * p->cross / (h - 1);
        p->s_sum += b / h;
        if (p->stamp[k] != p->set_count) {
          p->stamp[k] = p->set_count;
          p->touched[p->touched_count++] = k;
        }
        p->x[k] += b;
        var = p->v + p->t_term;
      }
    }
    r.se = var > 0 ? std::sqrt(var) : 0;
    if (p->mcf - p->z * r.se < g->limit_min) g->limit_min = p->mcf - p->z * r.se;
    if (p->mcf + p->z * r.se > g->limit_max) g->limit_max = p->mcf + p->z * r.se;
  }
  return 0;
}

template <class T>
T* work_allocate(host_pool* pool, uint64_t count) {
  const uint64_t bytes = sizeof(T) * (count > 0 ? count : 1);
  void* block = pool_allocate(pool, bytes, 0);
  if (block != nullptr) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

int32_t failed_allocation(uint64_t bytes) {
  host_report_no_memory(bytes);
  return 1;
}

int32_t run_unit_pass(unit_pass* p, host_pool* pool) {
  const auto n = static_cast<uint64_t>(p->units);
  if (p->m->limits && p->method == MCF_LAWLESS) {
    if ((p->u = work_allocate<double>(pool, n)) == nullptr) return failed_allocation(8 * n);
    sum_contributions(p);
  } else if (p->m->limits && p->method != MCF_POISSON) {
    const uint64_t doubles = p->method == MCF_NELSON ? 2 * n : n;
    if ((p->x = work_allocate<double>(pool, doubles)) == nullptr) return failed_allocation(8 * doubles);
    if (p->method == MCF_NELSON) p->y = p->x + n;
    if ((p->touched = work_allocate<int32_t>(pool, 2 * n)) == nullptr) return failed_allocation(8 * n);
    p->stamp = p->touched + n;
    p->w_base = p->units;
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
  p.n = p.units = g->unit_count;
  p.new_set = true;
  host_pool* pool = host_pool_create(8192, 8192, 0x1004);
  if (pool == nullptr) return failed_allocation(8192);
  int32_t st = run_unit_pass(&p, pool);
  host_pool_free(pool);
  return st;
}

int32_t mcf_estimate_group(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  return m->response_form == 1 ? mcf_estimate_unit_data(ctx, m, g) : mcf_estimate_grouped_data(ctx, m, g);
}
