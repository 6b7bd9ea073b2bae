// What the MCF plots read alike, drawn on the device or from a template: the
// variable of the time axis, where reference lines meet a curve, and the
// values that log axes cannot show.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "frame/host/core.h"
#include "frame/statement.h"
#include "mcf/mcf.h"
#include "mcf/mcf_plot_axes.h"
#include "numerics/normal.h"
#include "util/numeric.h"
#include "util/text.h"

namespace {

constexpr double kTiny = 1.110223024625157e-16;
constexpr double kNudge = 1.110223024625157e-13;
constexpr int32_t kSlotTime = 1;
constexpr int32_t kSlotIntervalEnd = 2;

// Calls visit(record) for every record of the group's curve, in order, while
// it answers 0; another answer ends the walk and is returned (kStop as 0).
constexpr int32_t kStop = INT32_MIN;
template <class F>
int32_t each_curve_record(const mcf_statement* m, mcf_group* g, F visit) {
  mcf_cursor cursor;
  int32_t st = mcf_cursor_open(&cursor, g);
  if (st != 0) return st;
  for (mcf_estimate* r = mcf_cursor_next(&cursor, &st); r != nullptr; r = mcf_cursor_next(&cursor, &st)) {
    // A difference has no end-of-observation records.
    if (!m->difference && is_missing_value(r->value)) continue;
    if (const int32_t v = visit(*r); v != 0) return v == kStop ? 0 : v;
  }
  return st;
}

}  // namespace

int32_t mcf_time_axis_variable(const proc_context* ctx, const mcf_statement* m) {
  const statement_node* node = ctx->current_statement;
  // Grouped estimates sit at the interval ends.
  const int32_t slot = m->response_form == 2 && slot_list_count(node, kSlotIntervalEnd) > 0 ? kSlotIntervalEnd
                                                                                              : kSlotTime;
  if (slot_list_count(node, slot) <= 0) return -1;
  return slot_variable_numbers(node, slot)[0];
}

int32_t mcf_value_at_time(const mcf_statement* m, mcf_group* g, double h, bool* found, double* value) {
  *found = false;
  const bool step = m->interpolation == 1;
  double e = -DBL_MAX, f = -DBL_MAX, d = 0;
  bool first = true;
  return each_curve_record(m, g, [&](const mcf_estimate& r) {
    const double t = r.time, v = r.mcf;
    const double lower = first ? t - kNudge : e;
    first = false;
    if (t > f && *found) return kStop;
    if (lower < h && h <= t) {
      *found = true;
      // Events at one time follow each other: the last one's MCF is the curve's there.
      if (h == t || t - lower < kTiny)
        *value = v;
      else
        *value = step ? d : d + (v - d) * (h - lower) / (t - lower);
    }
    f = t;
    e = *found ? lower : t;
    if (!*found) d = v;
    return 0;
  });
}

int32_t mcf_times_at_level(const mcf_statement* m, mcf_group* g, double level, mcf_crossing_fn visit, void* arg) {
  const bool step = m->interpolation == 1;
  double previous_mcf = -DBL_MAX, previous_time = 0;
  bool first = true;
  return each_curve_record(m, g, [&](const mcf_estimate& r) {
    const double t = r.time, v = r.mcf;
    const double lower = first ? v - kNudge : previous_mcf;
    first = false;
    const double lo = v < lower ? v : lower, hi = v < lower ? lower : v;
    if (lo < level && level <= hi) {
      // A step rises at its event; a joined curve (an MCF difference may fall) in between.
      const double at = step || std::fabs(v - lower) < kTiny
                            ? t
                            : previous_time + (t - previous_time) * (level - lower) / (v - lower);
      if (const int32_t st = visit(arg, at); st != 0) return st;
    }
    previous_time = t;
    previous_mcf = v;
    return 0;
  });
}

int32_t mcf_note_values_off_log_axes(proc_context* ctx, mcf_statement* m) {
  if (!m->log_scale) return 0;
  const bool limits = m->limits && !m->no_conf;
  const double z = normal_quantile(1 - m->alpha / 2);
  int64_t hidden = 0;
  const int32_t st = mcf_for_each_curve(ctx, m, [&](mcf_group* g) {
    return each_curve_record(m, g, [&](const mcf_estimate& r) {
      // What linear axes would draw: the MCF and the limits that are numbers.
      const bool at_zero = !(r.time >= kTiny);  // no place on the time axis
      hidden += at_zero || !(r.mcf >= kTiny);
      if (!limits) return 0;
      double lower, upper;
      mcf_pointwise_limits(r.mcf, r.se, z, m->log_limits != 0, &lower, &upper);
      for (const double v : {lower, upper}) hidden += std::isfinite(v) && (at_zero || v < kTiny);
      return 0;
    });
  });
  if (st != 0) return st;
  if (hidden > 0) host_log_message(510, m->difference ? 9202 : 9201, hidden > INT32_MAX ? INT32_MAX : int32_t(hidden));
  return 0;
}

// The unit and event counts of an MCF group record (NUNITS to NEVENTS2);
// per-unit data count events by their weights.
double recurrence_count(const proc_context* ctx, const group_record* g, int32_t code) {
  const mcf_group* r = reinterpret_cast<const mcf_group*>(g);
  switch (code) {
    case 3: return r->unit_total;
    case 4: return ctx->response_form == 1 ? r->event_weight : r->event_count;
    case 5: return r->diff_units1;
    case 6: return r->diff_events1;
    case 7: return r->diff_units2;
    default: return r->diff_events2;
  }
}
