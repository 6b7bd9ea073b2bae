// Axis ranges of the device MCF plot.
#include "mcf/mcf_plot_axes.h"

#include <cfloat>
#include <cmath>

#include "frame/host/core.h"
#include "numerics/normal.h"
#include "plots/draw/axis_scale.h"
#include "util/text.h"

namespace {

constexpr double kTiny = 1.110223024625157e-16;
constexpr double kLog5 = 0.69897000433601886;
constexpr double kExpLimit = 709.782712893384;

struct extent {
  double event_min = DBL_MAX, event_max = -DBL_MAX;
  double end_min = DBL_MAX, end_max = -DBL_MAX;
  double mcf_min = DBL_MAX;
  double v_min = DBL_MAX, v_max = -DBL_MAX;
};

void take(extent* e, const mcf_group* g, bool limits) {
  e->event_min = std::fmin(e->event_min, g->event_time_min);
  e->event_max = std::fmax(e->event_max, g->event_time_max);
  e->end_min = std::fmin(e->end_min, g->end_time_min);
  e->end_max = std::fmax(e->end_max, g->end_time_max);
  e->mcf_min = std::fmin(e->mcf_min, g->mcf_min);
  e->v_min = std::fmin(e->v_min, limits ? g->limit_min : g->mcf_min);
  e->v_max = std::fmax(e->v_max, limits ? g->limit_max : g->mcf_max);
}

// With LOGINTERVALS the drawn limits are not the group's MCF -/+ z se: the
// vertical range, which holds the MCF already, widens to the smallest and
// largest of the limits drawn.
int32_t take_log_limits(extent* e, mcf_group* g, double z) {
  mcf_cursor cursor;
  int32_t st = mcf_cursor_open(&cursor, g);
  if (st != 0) return st;
  for (mcf_estimate* r = mcf_cursor_next(&cursor, &st); r != nullptr; r = mcf_cursor_next(&cursor, &st)) {
    if (is_missing_value(r->value)) continue;
    double lo, hi;
    mcf_pointwise_limits(r->mcf, r->se, z, true, &lo, &hi);
    if (std::isfinite(lo)) e->v_min = std::fmin(e->v_min, lo);
    if (std::isfinite(hi)) e->v_max = std::fmax(e->v_max, hi);
  }
  return st;
}

double* allocate_doubles(proc_context* ctx, int32_t n) {
  const uint64_t bytes = sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1);
  auto* out = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0));
  if (out == nullptr) host_report_no_memory(bytes);
  return out;
}

struct axis_request {
  bool min_given, max_given, ticks_given;
  int32_t ticks;
  double given_min, given_max;  // log10 on log axes
};

// Scale and ticks of one axis over [lo, hi] (already log10 on log axes).
int32_t scale_axis(proc_context* ctx, mcf_plot_axis* a, double lo, double hi, bool log_axis, const axis_request& rq) {
  static const double kMantissas[] = {1, 2, 2.5, 5, 10};
  if (log_axis) {
    a->axis_min = std::floor(lo);
    a->axis_max = std::ceil(hi);
    a->step = 1;
    a->intervals = static_cast<int32_t>(a->axis_max - a->axis_min);
    a->tick_count = a->intervals + 1;
    a->ticks = allocate_doubles(ctx, a->tick_count);
    if (a->ticks == nullptr) return 1;
    for (int32_t i = 0; i < a->tick_count; ++i) a->ticks[i] = a->axis_min + i;
    if (rq.min_given) a->ticks[0] = rq.given_min;
    if (rq.max_given) a->ticks[a->tick_count - 1] = rq.given_max;
    a->log_ticks = 1;
    return 0;
  }
  int32_t intervals = rq.ticks >= 1 ? rq.ticks : 4;
  bool count_given = rq.ticks_given;
  if (rq.min_given && rq.max_given) {
    a->axis_min = lo;
    a->axis_max = hi;
    count_given = true;
  } else {
    int32_t target = intervals;
    int32_t alignment = 'X';
    if (rq.max_given) target = -intervals, alignment = 'U';
    else if (rq.min_given) target = -intervals, alignment = 'L';
    axis_scale s{};
    int32_t k = nice_axis_scale(lo, hi, target, 5, kMantissas, &s, 'S', alignment);
    if (k < 0) {
      // No nice scale: equal intervals between the data ends.
      count_given = true;
      intervals = 4;
      s.minimum = lo;
      s.maximum = hi > lo ? hi : lo + 1;
    } else if (!count_given) {
      intervals = k;
    }
    a->axis_min = s.minimum;
    a->axis_max = s.maximum;
    a->step = s.increment;
  }
  a->intervals = intervals;
  if (count_given) a->step = (a->axis_max - a->axis_min) / intervals;
  a->ticks = allocate_doubles(ctx, intervals + 1);
  if (a->ticks == nullptr) return 1;
  const double limit = a->axis_max + std::fmax(std::fabs(a->axis_min), std::fabs(a->axis_max)) * kAxisEpsilon * 1000;
  a->tick_count = 0;
  for (int32_t i = 0; i <= intervals; ++i) {
    const double t = a->axis_min + i * a->step;
    if (!(t <= limit)) break;
    a->ticks[a->tick_count++] = t;
  }
  a->log_ticks = 0;
  return 0;
}

int32_t cenbin_edges(proc_context* ctx, const mcf_statement* m, mcf_plot* p, const axis_request& rq) {
  const mcf_plot_axis& h = p->h;
  const bool centres = !m->ccenbin;
  const int32_t n = centres ? 2 * h.intervals + 1 : h.intervals + 1;
  p->cenbin_edges = allocate_doubles(ctx, n);
  if (p->cenbin_edges == nullptr) return 1;
  const uint64_t bytes = sizeof(int32_t) * static_cast<uint64_t>(n > 1 ? n - 1 : 1);
  p->cenbin_counts = static_cast<int32_t*>(pool_allocate(ctx->statement_pool, bytes, 0));
  if (p->cenbin_counts == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  int32_t k = 0;
  for (int32_t i = 0; i <= h.intervals; ++i) {
    const double tick = h.log_ticks ? h.axis_min + i : h.axis_min + i * h.step;
    p->cenbin_edges[k++] = tick;
    if (centres && i < h.intervals) p->cenbin_edges[k++] = h.log_ticks ? tick + kLog5 : tick + h.step / 2;
  }
  if (h.log_ticks) {
    if (rq.min_given) p->cenbin_edges[0] = rq.given_min;
    if (rq.max_given) p->cenbin_edges[n - 1] = rq.given_max;
  }
  p->cenbin_edge_count = n;
  for (int32_t i = 0; i + 1 < n; ++i) p->cenbin_counts[i] = 0;
  return 0;
}

void copy_to_layout(plot_layout* l, const mcf_plot* p) {
  if (l == nullptr) return;
  l->horizontal_data_min = p->h.data_min;
  l->horizontal_data_max = p->h.data_max;
  l->horizontal_axis_min = p->h.axis_min;
  l->horizontal_axis_max = p->h.axis_max;
  l->horizontal_tick_step = p->h.step;
  l->horizontal_division_count = p->h.intervals;
  l->horizontal_ticks = p->h.ticks;
  l->horizontal_tick_count = p->h.tick_count;
  l->vertical_data_min = p->v.data_min;
  l->vertical_data_max = p->v.data_max;
  l->vertical_axis_min = p->v.axis_min;
  l->vertical_axis_max = p->v.axis_max;
  l->vertical_tick_step = p->v.step;
  l->vertical_division_count = p->v.intervals;
  l->vertical_ticks = p->v.ticks;
  l->vertical_tick_count = p->v.tick_count;
}

}  // namespace

void mcf_pointwise_limits(double mcf, double se, double z, bool log_limits, double* lower, double* upper) {
  *lower = *upper = NAN;
  if (is_missing_value(mcf) || is_missing_value(se)) return;
  if (!log_limits) {
    *lower = mcf - z * se;
    *upper = mcf + z * se;
    return;
  }
  const double w = mcf > kTiny ? z * se / mcf : NAN;
  if (std::isfinite(w) && w < kExpLimit) {
    *upper = mcf * std::exp(w);
    *lower = mcf / std::exp(w);
  }
}

int32_t mcf_compute_axis_ranges(proc_context* ctx, mcf_statement* m, mcf_plot* p) {
  *p = mcf_plot{};
  const bool limits = m->limits && !m->no_conf;
  const bool log_limits = limits && m->log_limits;
  const bool log_axes = m->log_scale != 0;
  const double z = normal_quantile(1 - m->alpha / 2);
  extent e;
  p->head = ctx->layout == LAYOUT_ALL_DATA || m->difference ? &m->root : as_mcf(ctx->group_list);
  const int32_t st = mcf_for_each_curve(ctx, m, [&](mcf_group* g) {
    take(&e, g, limits && !log_limits);
    return log_limits ? take_log_limits(&e, g, z) : 0;
  });
  if (st != 0) return st;

  // Horizontal axis.
  double lo = e.event_min, hi = e.event_max;
  if (m->censor_marks || m->cenbin) {
    lo = std::fmin(lo, e.end_min);
    hi = std::fmax(hi, e.end_max);
    if (m->cenbin) hi += std::fabs(lo - hi) * 0.1;
  }
  if (m->haxis_min_given) lo = m->haxis_min;
  if (m->haxis_max_given) hi = m->haxis_max;
  if (log_axes) {
    if (!(lo > kTiny)) {
      host_log_message(510, 119);
      lo = 0.001;
    }
    lo = std::log10(lo);
    hi = std::log10(hi);
  }
  p->h.data_min = lo;
  p->h.data_max = hi;
  if (hi < lo) {
    host_log_message(510, 75);
    return 1;
  }
  axis_request hrq{m->haxis_min_given != 0, m->haxis_max_given != 0, m->haxis_ticks_given != 0, m->haxis_ticks, lo, hi};
  if (scale_axis(ctx, &p->h, lo, hi, log_axes, hrq) != 0) return 1;
  p->linear_ticks = !log_axes;
  if (m->cenbin && cenbin_edges(ctx, m, p, hrq) != 0) return 1;

  // Vertical axis.
  lo = e.v_min;
  hi = e.v_max;
  if (m->vaxis_min_given) {
    lo = m->vaxis_min;
    if (log_axes && !(lo > kTiny)) {
      host_log_message(510, 190);
      lo = 0.001;
    }
  }
  if (m->vaxis_max_given) hi = m->vaxis_max;
  if (log_axes) {
    if (lo < kTiny) {
      // A lower limit at or below zero has no logarithm: the axis starts at
      // the smallest MCF instead.
      if (e.mcf_min >= kTiny) {
        host_log_message(510, 2260);
        lo = e.mcf_min;
      } else {
        host_log_message(510, 120);
        lo = 0.001;
      }
    }
    lo = std::log10(lo);
    hi = std::log10(hi);
  }
  p->v.data_min = lo;
  p->v.data_max = hi;
  if (lo > hi) {
    host_log_message(510, 118);
    return 1;
  }
  axis_request vrq{m->vaxis_min_given != 0, m->vaxis_max_given != 0, m->vaxis_ticks_given != 0, m->vaxis_ticks, lo, hi};
  if (scale_axis(ctx, &p->v, lo, hi, log_axes, vrq) != 0) return 1;
  copy_to_layout(ctx->plot_layout_record, p);
  return 0;
}
