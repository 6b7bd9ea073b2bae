/*
 * Draws one group's nonparametric estimates, confidence caps, censored marks and count labels.
 * draw_probplot_group_points first fixes the clip rectangle, lifetime window and buffer sizes,
 * then feeds points from the Turnbull arrays or a block reader to a marker batcher, drawing caps
 * and labels directly along the way. Censored rows follow through a second batcher. point_painter
 * holds the mapping these passes share, including the rotated case, where lifetime runs up the
 * page. The buffers come from the analysis pool, which must exist before the call.
 */
#include "plots/plot_points.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/curve_point_reader.h"
#include "frame/group_rows.h"
#include "frame/host/gfx_draw.h"
#include "lifedist/turnbull.h"
#include "plots/draw/marker_batch.h"
#include "plots/draw/prob_plot_geometry.h"

namespace {

constexpr double kProbabilityWindowSlack = 1.110223024625157e-13;
constexpr double kNearOne = 0.9999999999988898;
constexpr double kSameLifetime = 1.110223024625157e-12;

// Room for x and y of each pair, 8 bytes apiece: 100 pairs take 1600 bytes. status is written only
// on failure, so one variable can collect the outcome of several calls.
double* take_buffer(proc_context* ctx, int32_t pairs, int32_t* status) {
  const uint64_t bytes = 16ull * static_cast<uint64_t>(pairs);
  auto* p = static_cast<double*>(pool_allocate(ctx->analysis_pool, bytes, 0));
  if (p == nullptr) {
    host_report_no_memory(bytes);
    *status = 1;
  }
  return p;
}

// lo, hi and color are filled in after construction; inside() depends on the first two and cap_at
// on the last.
struct point_painter {
  proc_context* ctx;
  const plot_layout* l;
  bool rotate;
  double cap;      // half-length of a confidence cap
  double lo, hi;   // lifetime window, graph units along the lifetime axis
  int32_t color;   // the points' colour, for the caps

  // The factor must match the one in point_of, or censored marks and plotted points would stand at
  // different places for the same lifetime.
  double lifetime_coordinate(double t) const {
    const double v = ctx->log_natural ? t * kLog10E : t;
    return rotate ? map_vertical(l, v) : map_horizontal(l, v);
  }
  bool inside(double c) const { return c >= lo && c <= hi; }

  // A cap across the lifetime axis at the probability of a limit.
  void cap_at(double x, double y, double limit) const {
    const double q = probability_quantile(ctx, limit);
    if (plot_missing(q)) return;
    if (rotate) {
      const double h = map_horizontal(l, q);
      host_gfx_draw_line(nullptr, h, y - cap, h, y + cap, 1, color);
    } else {
      const double v = map_vertical(l, q);
      host_gfx_draw_line(nullptr, x - cap, v, x + cap, v, 1, color);
    }
  }
  void point_of(double t, double F, double* xy) const {
    const double v = ctx->log_natural ? t * kLog10E : t;
    place_probability_point(ctx, v, probability_quantile(ctx, F), xy);
  }
};

bool estimate_drawn(double F) { return F > kProbabilityEdge && F < kNearOne; }

// Simultaneous limits of a product-limit estimate R with standard error s.
void band_limits(double R, double s, double critical, double* upper, double* lower) {
  // The limits are symmetric on the logit scale, which keeps them between 0 and 1. With R = 0.5, s
  // = 0.1 and critical = 3, w is 1.2 and e about 3.32, giving about 0.768 above and 0.232 below.
  const double missing = host_missing_value();
  if (!(R > kProbabilityEdge && R < kNearOne) || plot_missing(s)) {
    *upper = *lower = missing;
    return;
  }
  const double w = s * critical / (R * (1 - R));
  const double e = w >= kLargestExpArgument ? 1.0 : std::exp(w);
  *upper = R / ((1 - R) / e + R);
  *lower = R / ((1 - R) * e + R);
}

// The index here is the case number in draw_count_label, with NW as its default, so the two orders
// must change together.
const char* kPositions[8] = {"N       ", "NE      ", "E       ", "SE      ",
                             "S       ", "SW      ", "W       ", "NW      "};

}  // namespace

void draw_count_label(proc_context* ctx, const plot_symbol_record* symbol, int32_t count, double x, double y,
                      const char* position8) {
  const plot_layout* l = ctx->plot_layout_record;
  int which = -1;
  for (int i = 0; i < 8; ++i)
    if (std::memcmp(position8, kPositions[i], 8) == 0) which = i;
  if (which < 0 || symbol == nullptr) return;
  const int32_t color = host_gfx_color_index(nullptr, symbol->marker_color);
  char field[17];
  std::memset(field, ' ', sizeof field);
  host_format_int(count, 16, field);
  field[16] = 0;
  int32_t start = 0, end = 16;
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
  while (start < end && field[start] == ' ') ++start;
  if (end <= start) return;

  float boxA[8] = {}, boxB[8] = {};
  gfx_text_block t;
  host_gfx_init_text(&t);
  std::memcpy(t.font, l->value_font, 8);
  t.height = static_cast<float>(0.75 * l->text_height);
  t.color = color;
  t.placement = 1;
  t.text = field + start;
  // Both measurements are made at the origin, so the box corners can be used below as offsets from
  // the text position. boxA covers the first character, boxB the whole string.
  t.x = t.y = 0;
  t.box = boxA;
  t.length = 1;
  host_gfx_measure_text(&t);
  t.box = boxB;
  t.length = static_cast<int16_t>(end - start);
  host_gfx_measure_text(&t);
  const double w = t.width;
  // The first character's box made square, so the leader meets every digit
  // string at the same distance.
  const double bw = boxA[2] - boxA[0], bh = boxA[7] - boxA[1];
  if (bh > bw) {
    // A box 6 wide and 10 high gets d = 2 and grows by 2 on the left and on the right; boxB is
    // widened alike to keep its ends in step.
    const double d = (bh - bw) / 2;
    for (float* b : {boxA, boxB}) {
      b[0] -= static_cast<float>(d), b[6] -= static_cast<float>(d);
      b[2] += static_cast<float>(d), b[4] += static_cast<float>(d);
    }
  } else {
    const double d = (bw - bh) / 2;
    boxA[1] -= static_cast<float>(d), boxA[3] -= static_cast<float>(d);
    boxA[5] += static_cast<float>(d), boxA[7] += static_cast<float>(d);
  }
  const double s = symbol->marker_size / 2, gx = l->horizontal_tick_length, gy = l->vertical_tick_length;
  const double h = l->text_height;
  // Corners: 0 lower-left, 1 lower-right, 2 upper-right, 3 upper-left.
  auto ax = [&](int c) { return static_cast<double>(boxA[2 * c]); };
  auto ay = [&](int c) { return static_cast<double>(boxA[2 * c + 1]); };
  auto bx = [&](int c) { return static_cast<double>(boxB[2 * c]); };
  auto by = [&](int c) { return static_cast<double>(boxB[2 * c + 1]); };
  double x1 = x, y1 = y, x2 = x, y2 = y, tx = x, ty = y;
  // (x1, y1) to (x2, y2) is the leader, (tx, ty) the text position. Eastern labels start from the
  // first character's box, western ones from the right end of the whole string, since that side
  // faces the marker. For E at x = 100 with marker size 4 and gx = 3, the leader runs from 102 to
  // 105 and the box starts at 105.
  switch (which) {
    case 0: y1 = y + s, y2 = y + s + gy, tx = x - w / 2, ty = y2 - ay(0); break;
    case 1: x1 = x + s, y1 = y + s, x2 = x1 + gx, y2 = y1 + gy, tx = x2 - ax(0), ty = y2 - ay(0); break;
    case 2: x1 = x + s, x2 = x1 + gx, tx = x2 - ax(0), ty = y - h / 2; break;
    case 3: x1 = x + s, y1 = y - s, x2 = x1 + gx, y2 = y1 - gy, tx = x2 - ax(3), ty = y2 - ay(3); break;
    case 4: y1 = y - s, y2 = y1 - gy, tx = x - w / 2, ty = y2 - ay(3); break;
    case 5: x1 = x - s, y1 = y - s, x2 = x1 - gx, y2 = y1 - gy, tx = x2 - bx(2), ty = y2 - by(2); break;
    case 6: x1 = x - s, x2 = x1 - gx, tx = x2 - bx(1), ty = y - h / 2; break;
    default: x1 = x - s, y1 = y + s, x2 = x1 - gx, y2 = y1 + gy, tx = x2 - bx(1), ty = y2 - by(1); break;
  }
  t.box = nullptr;
  t.x = static_cast<float>(tx);
  t.y = static_cast<float>(ty);
  host_gfx_draw_text(&t);
  host_gfx_draw_line(nullptr, x1, y1, x2, y2, 1, color);
}

int32_t draw_probplot_group_points(proc_context* ctx, group_record* g) {
  const plot_layout* l = ctx->plot_layout_record;
  const plot_frame_pads pads = plot_frame_pads_of(ctx);
  const bool rotate = ctx->flags.rotate != 0;
  const bool interval = ctx->response_form == RESPONSE_INTERVAL;
  const bool marks = ctx->flags.censored_marks_plotted && ctx->response_form == RESPONSE_CENSORED;
  const plot_symbol_record* psym = ctx->plot.group_points != nullptr ? ctx->plot.group_points : ctx->plot.symbols.points;
  const plot_symbol_record* csym =
      ctx->plot.group_censored != nullptr ? ctx->plot.group_censored : ctx->plot.symbols.censored;
  const plot_symbol_record none{};
  const plot_symbol_record& ps = psym != nullptr ? *psym : none;
  const plot_symbol_record& cs = csym != nullptr ? *csym : none;

  // Interval estimates are limited to the percents shown on the axis; a range of 5 to 95 becomes
  // 0.05 to 0.95, widened by the slack so that rounding does not drop a point on the edge.
  double p_lo = 0, p_hi = 1;
  if (interval && ctx->axes.percents != nullptr) {
    p_lo = ctx->axes.percents[l->first_shown_percent] / 100 - kProbabilityWindowSlack;
    p_hi = ctx->axes.percents[l->last_shown_percent] / 100 + kProbabilityWindowSlack;
  }
  point_painter pp{ctx, l, rotate, (rotate ? l->horizontal_tick_length : l->vertical_tick_length) / 2, 0, 0, -1};
  // The points stay inside the plot area; with censored marks the band that
  // holds them stays outside it.
  gfx_clip_rect clip{};
  clip.x0 = static_cast<float>(l->plot_left - pads.left);
  clip.y0 = static_cast<float>(l->plot_bottom - pads.bottom);
  // With rotated marks the band lies to the right, so the right pad is left out and the top pad
  // let in; the other branch does the reverse.
  if (rotate && marks) {
    clip.x1 = static_cast<float>(l->plot_left + l->plot_width);
    clip.y1 = static_cast<float>(l->plot_bottom + l->plot_height + pads.top);
  } else {
    clip.x1 = static_cast<float>(l->plot_left + l->plot_width + pads.right);
    clip.y1 = static_cast<float>(l->plot_bottom + l->plot_height);
  }
  if (rotate) {
    pp.lo = l->plot_bottom - pads.bottom;
    pp.hi = l->plot_bottom + l->plot_height + pads.top;
  } else {
    pp.lo = l->plot_left - pads.left;
    pp.hi = l->plot_left + l->plot_width + pads.right;
  }
  const double band_u = l->plot_left + l->plot_width + pads.left + l->largest_marker_size / 2;
  const double band_v = l->plot_bottom + l->plot_height + pads.bottom + l->symbol_height / 2;

  // A buffer holds at most one block of pairs. Rows kept in memory may need less: 120 rows with a
  // block of 500 reserve 120 pairs. The local rows_stored says whether a row store exists, while
  // g->rows_stored is a count.
  const int32_t per_block = ctx->rows_per_block > 0 ? ctx->rows_per_block : kRowsPerBlock;
  const bool rows_stored = g->row_store != nullptr;
  int32_t cap_points = rows_stored ? per_block : (g->rows_stored < per_block ? g->rows_stored : per_block);
  if (interval) cap_points = g->interval_count < per_block ? g->interval_count : per_block;
  // Every row that is no failure has a mark: the censored ones and the
  // failures of the modes FMODE leaves out, whatever their frequencies add up to.
  const double marked = g->failure_rows < g->rows_stored ? g->rows_stored - g->failure_rows : 0;
  int32_t cap_marks = ctx->response_form == RESPONSE_CENSORED
                          ? static_cast<int32_t>(marked < per_block ? marked : per_block)
                          : 0;
  if (rows_stored && cap_marks > 0) cap_marks = per_block;

  int32_t st = 0;
  marker_batcher points, censored;
  if (cap_points > 0) points.buffer = take_buffer(ctx, cap_points, &st);
  if (st == 0 && cap_marks > 0) censored.buffer = take_buffer(ctx, cap_marks, &st);
  if (st != 0) return 1;
  points.capacity = cap_points;
  censored.capacity = cap_marks;
  points.set_up(ps, 0x20);
  censored.set_up(cs, 0x20);
  points.clip = &clip;  // every batch of points, not only the last one
  pp.color = points.color;

  // npintervals 1 alone gives simultaneous bands; 2 or pconfplt selects pointwise limits, and
  // pconfplt wins over 1.
  const bool caps = ctx->criteria.npintervals == 1 || ctx->criteria.npintervals == 2 || ctx->flags.pconfplt;
  const bool pointwise = ctx->criteria.npintervals == 2 || ctx->flags.pconfplt;

  if (interval) {
    const double* right = turnbull_array_of(g, TB_RIGHT);
    const double* F = turnbull_array_of(g, TB_MASS);
    const double* lower = turnbull_array_of(g, pointwise ? TB_LOWER : TB_BAND_LOWER);
    const double* upper = turnbull_array_of(g, pointwise ? TB_UPPER : TB_BAND_UPPER);
    // The last interval is never plotted: with interval_count 4, j runs from 0 to 2.
    for (int32_t j = 0; g->interval_block != nullptr && j + 1 < g->interval_count; ++j) {
      if (!estimate_drawn(F[j]) || F[j] < p_lo || F[j] > p_hi) continue;
      double xy[2];
      pp.point_of(right[j], F[j], xy);
      if (!pp.inside(rotate ? xy[1] : xy[0])) continue;
      points.add(xy[0], xy[1]);
      if (caps) {
        pp.cap_at(xy[0], xy[1], upper[j]);
        pp.cap_at(xy[0], xy[1], lower[j]);
      }
    }
  } else {
    curve_point_reader reader;
    const int32_t opened = open_curve_points(ctx, g, &reader);
    // A store that is gone counts as success, leaving the group without points or marks; other
    // failures to open return 1.
    if (opened == kCurvePointStoreGone) return 0;
    if (opened != 0) return 1;
    const bool in_memory = reader.in_memory;
    const bool multiples = ctx->flags.show_multiples != 0;
    for (;;) {
      // Points gathered before the failed read are still drawn; 1020 then tells the driver to end
      // the step.
      if (next_curve_point_block(&reader) != 0) {
        points.flush();
        return 1020;
      }
      if (reader.count == 0) break;
      const curve_point* block = reader.block;
      const int32_t count = reader.count;
      for (int32_t k = 0; k < count; ++k) {
        const curve_point& c = block[k];
        if (!estimate_drawn(c.value)) continue;
        double xy[2];
        pp.point_of(c.abscissa, c.value, xy);
        if (plot_missing(xy[0]) || plot_missing(xy[1]) || !pp.inside(rotate ? xy[1] : xy[0])) continue;
        // The self-comparison rejects NaN and the bound keeps the cast within 32 bits; either
        // failure gives 0 and so no label, while 3.7 is cut to 3.
        const int32_t m = c.weight == c.weight && c.weight < 2e9 ? static_cast<int32_t>(c.weight) : 0;
        if (multiples && m > 1) draw_count_label(ctx, &ps, m, xy[0], xy[1], ctx->flags.show_multiples_position);
        points.add(xy[0], xy[1]);
        if (!caps) continue;
        double up, lo;
        // Pointwise limits are stored with the point. The simultaneous ones are ready only when
        // the curve is in memory; otherwise they are worked out here from the estimate and its
        // standard error.
        if (pointwise) {
          up = c.upper;
          lo = c.lower;
        } else if (in_memory) {
          up = c.band_upper;
          lo = c.band_lower;
        } else {
          band_limits(c.pl_estimate, c.std_err, ctx->band_critical, &up, &lo);
        }
        if (plot_missing(up) || plot_missing(lo)) continue;
        pp.cap_at(xy[0], xy[1], up);
        pp.cap_at(xy[0], xy[1], lo);
      }
    }
  }
  points.flush();

  if (marks && !interval && censored.buffer != nullptr) {
    // A frequency column makes each row carry its own count, so runs are tracked only without one.
    const int32_t freq_column = ctx->freq_count > 0 ? 2 : -1;
    const bool multiples = ctx->flags.show_multiples != 0;
    // A run of marks at one lifetime is labelled once, at its first mark.
    double run_at = 0, run_x = 0, run_y = 0;
    int32_t run = 0;
    auto end_run = [&]() {
      if (run > 1) draw_count_label(ctx, &cs, run, run_x, run_y, "SW      ");
      run = 0;
    };
    const int32_t st = for_each_group_row(ctx, g, [&](const double* row) {
      if (row[1] == 0) return 0;
      const double c = pp.lifetime_coordinate(row[0]);
      if (plot_missing(c) || !pp.inside(c)) return 0;
      const double x = rotate ? band_u : c, y = rotate ? c : band_v;
      censored.add(x, y);
      if (!multiples) return 0;
      if (freq_column > 0) {
        const double f = row[freq_column];
        if (f > 1 && f < 2e9) draw_count_label(ctx, &cs, static_cast<int32_t>(f), x, y, "SW      ");
      } else if (run > 0 && std::fabs(c - run_at) < kSameLifetime) {
        // The comparison is with the run's first mark, in graph coordinates. Coordinates 40, 40,
        // 40, 55 put a 3 at 40 and nothing at 55; equal lifetimes that are not adjacent form
        // separate runs.
        ++run;
      } else {
        end_run();
        run = 1, run_at = c, run_x = x, run_y = y;
      }
      return 0;
    });
    if (st != 0) {
      censored.flush();
      return st;
    }
    // No later row closes the last run, so it is closed here.
    if (freq_column < 0) end_run();
  }
  censored.flush();
  return 0;
}
