// The curves, limits and end-of-observation marks of a device MCF panel.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/host/core.h"
#include "plots/draw/marker_batch.h"
#include "frame/host/gfx_draw.h"
#include "mcf/mcf_plot_axes.h"
#include "numerics/normal.h"
#include "util/numeric.h"
#include "util/text.h"

namespace {

// Draws one group's curve by walking its stored estimates once, in the order the cursor gives
// them. Rows with a missing value mark ends of observation and feed either the strip marks or the
// CENBIN counters; the other rows feed the curve and its limits. Lines go to the host as they
// arise, while markers collect in buffers from the analysis pool and leave in batches. Three
// traces share one previous x, so a step is drawn only when the next event shows where it ends,
// and the last steps follow the loop.
constexpr double kTiny = 1.110223024625157e-16;
constexpr double kSame = 1.110223024625157e-12;
constexpr double kEdge = 1.1102230246251569e-10;

// A marker buffer that goes to the host whenever it is full.
struct marker_buffer {
  // Points lie as x, y pairs, and capacity counts points, not doubles. The array belongs to the
  // analysis pool, so the buffer must not outlive that pool.
  gfx_marker_batch batch{};
  double* points = nullptr;
  int32_t capacity = 0;
  int32_t color = -1;
  gfx_clip_rect clip{};

  bool set_up(proc_context* ctx, const plot_symbol_record* r, int32_t n, const gfx_clip_rect& c) {
    // A capacity of at least one gives add() a slot even for an empty group. Each point takes 16
    // bytes, so 500 points ask for 8000.
    capacity = n > 0 ? n : 1;
    const uint64_t bytes = sizeof(double) * 2 * static_cast<uint64_t>(capacity);
    points = static_cast<double*>(pool_allocate(ctx->analysis_pool, bytes, 0));
    if (points == nullptr) {
      host_report_no_memory(bytes);
      return false;
    }
    marker_batch_of(*r, points, 0, &batch);
    color = host_gfx_color_index(nullptr, r->marker_color);
    clip = c;
    return true;
  }
  void add(double x, double y) {
    points[2 * batch.count] = x;
    points[2 * batch.count + 1] = y;
    // Flushing on the add that fills the buffer keeps the next write in bounds. A partly filled
    // batch stays behind until flush() is called, so it must be called once more after the last
    // point.
    if (++batch.count == capacity) flush();
  }
  void flush() {
    if (batch.count > 0) host_gfx_draw_markers(nullptr, &batch, color, &clip);
    batch.count = 0;
  }
};

// A curve or limit that steps: its previous point and whether it has one.
struct trace {
  double y;
  bool first = true;
};

}  // namespace

int32_t mcf_draw_curves(proc_context* ctx, const mcf_statement* m, mcf_plot* p, mcf_group* g,
                        const plot_symbol_record* curve, const plot_symbol_record* mark) {
  const plot_layout& l = *ctx->plot_layout_record;
  const double L = l.plot_left, B = l.plot_bottom, W = l.plot_width, Ht = l.plot_height;
  const double fl = L - l.horizontal_offset, fb = B - l.vertical_offset, fr = L + W + l.right_offset;
  const double ft = B + Ht + l.vertical_axis_offset, top = B + Ht;
  const gfx_clip_rect clip{static_cast<float>(fl), static_cast<float>(fb), static_cast<float>(fr),
                           static_cast<float>(ft)};
  const bool log_axes = m->log_scale != 0;
  const bool step = m->interpolation == 1, join = m->interpolation == 2;
  const double z = normal_quantile(1 - m->alpha / 2);
  // The counters are shared by the whole plot, so they restart for each curve drawn.
  if (m->cenbin && p->cenbin_counts != nullptr)
    for (int32_t i = 0; i + 1 < p->cenbin_edge_count; ++i) p->cenbin_counts[i] = 0;
  auto H = [&](double v) { return v * l.horizontal_mapping_scale + l.horizontal_mapping_origin; };
  auto V = [&](double v) { return v * l.vertical_mapping_scale + l.vertical_mapping_origin; };
  auto inside = [&](double y) { return y >= fb && y <= top; };

  // The step runs to the last end of observation; for a difference to the
  // earlier of the two groups' last ends.
  double end = g->end_time_max;
  if (m->difference && ctx->group_list != nullptr) {
    const mcf_group* g1 = as_mcf(ctx->group_list);
    const mcf_group* g2 = next_mcf(g1);
    end = g2 != nullptr ? std::fmin(g1->end_time_max, g2->end_time_max) : g1->end_time_max;
  }
  if (log_axes && end > 0) end = std::log10(end);
  const double end_x = H(end);

  mcf_set_line_width(l, mcf_axis_width(ctx, 1));

  const int32_t block = ctx->rows_per_block > 0 ? ctx->rows_per_block : kMcfRowsPerBlock;
  const bool marks = m->censor_marks && mark != nullptr;
  marker_buffer curve_points, mark_points;
  if (!curve_points.set_up(ctx, curve, g->row_count < block ? g->row_count : block, clip)) return 1;
  // The total is compared before the cast, so a count above the block size is never narrowed.
  const int32_t units = g->unit_total < block ? static_cast<int32_t>(g->unit_total) : block;
  if (marks && !mark_points.set_up(ctx, mark, units, clip)) return 1;
  const int32_t color = curve_points.color;
  const int32_t line_type = curve->line_type;
  // Stepped limits in the curve's own line type read as more curves: they
  // are dotted (dashed beside a dotted curve), as the template draws them.
  const int32_t limit_type = line_type == 2 ? 3 : 2;

  // The curve starts at the left edge at height zero. On log axes V(0) is the place of 1, not of
  // zero, so the step waits there for a first event.
  double previous_x = L;
  trace mcf{V(0), true}, upper{0, true}, lower{0, true};
  // No real position lies near DBL_MAX, so the first mark is taken as a new place.
  double last_mark = DBL_MAX, shift = p->mark_jitter;
  int32_t bin = 0;

  mcf_cursor cursor;
  int32_t st = mcf_cursor_open(&cursor, g);
  if (st != 0) return st;
  for (mcf_estimate* r = mcf_cursor_next(&cursor, &st); r != nullptr; r = mcf_cursor_next(&cursor, &st)) {
    double hi, lo;
    mcf_pointwise_limits(r->mcf, r->se, z, m->log_limits != 0, &lo, &hi);
    double t = r->time;
    if (log_axes) {
      if (t < kTiny) continue;
      t = std::log10(t);
    }
    const double x = H(t);
    if (is_missing_value(r->value)) {
      if (marks) {
        double mx = x;
        // Marks are compared with the unshifted place, so the shift grows along a tie: with a
        // jitter of 2, three ends at 50 are drawn at 50, 52 and 54.
        if (std::fabs(x - last_mark) <= kSame) {
          mx = x + shift;
          shift += p->mark_jitter;
        } else {
          last_mark = x;
          shift = p->mark_jitter;
        }
        mark_points.add(mx, ft - p->mark_size / 2);
      } else if (m->cenbin && p->cenbin_edges != nullptr) {
        while (bin + 1 < p->cenbin_edge_count && !(t < p->cenbin_edges[bin + 1])) ++bin;
        // Bins hold their left edge but not their right. With edges 0, 10 and 20, a time of 10
        // counts in the second bin and 20 in none. The bin index only moves forward, so the rows
        // must come in ascending time.
        if (bin + 1 < p->cenbin_edge_count && t >= p->cenbin_edges[bin]) ++p->cenbin_counts[bin];
      }
      continue;
    }
    double value = r->mcf;
    if (log_axes) {
      if (value < kTiny) continue;
      value = std::log10(value);
    }
    if (x < fl - kEdge || x > fr + kEdge) continue;
    const double y = V(value);
    curve_points.add(x, y);
    // A step draws the old height up to this event and no riser. With 0.2 at time 10 and 0.5 at
    // 20, this row draws 0.2 from 10 to 20 and its marker at 0.5.
    if (step && !(log_axes && mcf.first))
      host_gfx_draw_line(nullptr, previous_x, mcf.y, x, mcf.y, line_type, color);
    else if (join && !mcf.first)
      host_gfx_draw_line(nullptr, previous_x, mcf.y, x, y, line_type, color);
    if (!m->no_conf) {
      for (int32_t k = 0; k < 2; ++k) {
        trace& tr = k == 0 ? upper : lower;
        double v = k == 0 ? hi : lo;
        if (std::isnan(v)) continue;
        if (log_axes) {
          // The upper limit comes first. If it has no logarithm, the smaller lower limit has none
          // either, so both are left.
          if (v < kTiny) break;
          v = std::log10(v);
        }
        const double ly = V(v);
        if (!step) {
          const double half = l.horizontal_tick_length / 2;  // as wide as a tick of the MCF axis
          if (inside(ly)) host_gfx_draw_line(nullptr, x - half, ly, x + half, ly, 1, color);
        } else if (!tr.first && inside(tr.y)) {
          host_gfx_draw_line(nullptr, previous_x, tr.y, x, tr.y, limit_type, color);
        }
        tr.y = ly;
        tr.first = false;
      }
    }
    mcf.y = y;
    mcf.first = false;
    previous_x = x;
  }
  // A null row ends the loop after the last estimate and after a failed read alike; only the
  // status tells them apart.
  if (st != 0) return st;
  curve_points.flush();
  if (step) {
    // The last level holds until the end of observation but stops at the frame. On linear axes a
    // group without events thus gets a line at zero.
    const double to = std::fmin(end_x, fr);
    if (inside(mcf.y)) host_gfx_draw_line(nullptr, previous_x, mcf.y, to, mcf.y, line_type, color);
    if (!m->no_conf)
      for (const trace* tr : {&upper, &lower})
        if (!tr->first && inside(tr->y)) host_gfx_draw_line(nullptr, previous_x, tr->y, to, tr->y, limit_type, color);
  }
  if (marks) mark_points.flush();
  return 0;
}
