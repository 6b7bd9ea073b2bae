/*
 * Turns the observations behind a regression fit into plot positions, computes the fit's
 * percentile curves and draws both on an open graph. The curves are computed in stress units and
 * on the analysis scale, and only the drawing maps them to the page. Observations pass through a
 * temporary row store, so that they can be counted and sorted before markers and count labels are
 * drawn. The layout must therefore exist before rows are stored, and the stress axis range before
 * curves are computed. Storing and drawing must agree on the row width, which both derive from the
 * presence of a frequency variable. Buffers come from the statement pool and are not freed here.
 */
#include "plots/model_relation.h"

#include <cmath>
#include <cstring>

#include "design/observations.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "lifedist/dist_fit.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/marker_batch.h"
#include "plots/model_stress.h"
#include "plots/plot_points.h"
#include "plots/relation_axes.h"
#include "plots/draw/relation_transforms.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

constexpr double kLog10E = 0.4342944819032518;
constexpr double kTiny = 1.110223024625157e-16;
// Positions are sums and products of doubles, so coinciding points are compared with this
// tolerance instead of for equality.
constexpr double kSamePoint = 1.110223024625157e-13;
constexpr int32_t kCurvePoints = 100;

enum point_class : int32_t { CLASS_EXACT = 0, CLASS_RIGHT = -1, CLASS_LEFT = -2, CLASS_INTERVAL = -3 };

// A count of 0 or less still asks for one double, so a null result means only that memory ran out,
// which is reported here and must not be reported again by the caller.
double* statement_doubles(proc_context* ctx, int64_t count) {
  const uint64_t bytes = sizeof(double) * static_cast<uint64_t>(count > 0 ? count : 1);
  auto* p = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (p == nullptr) host_report_no_memory(bytes);
  return p;
}

}  // namespace

// The result indexes the fit's per-covariate arrays as well, such as cont_values and cov_mean, so
// it must not be used before a test for -1.
int32_t model_stress_index(const proc_context* ctx, int32_t variable_number) {
  const model_state* s = static_cast<const model_state*>(ctx->model_fit);
  if (s == nullptr || s->model_context == nullptr) return -1;
  const lev_model* m = s->model_context->model;
  for (int32_t i = 0; i < m->cont_count; ++i)
    if (m->cont_vars[i].info.number == variable_number) return i;
  return -1;
}

int32_t compute_model_percentile_curves(proc_context* ctx, int32_t stress_index, int32_t second, const double* values,
                                        int32_t value_count, model_percentile_curves* out) {
  // Cleared first so that each early return leaves `points` null, which the drawing takes as a
  // plot without curves.
  std::memset(out, 0, sizeof *out);
  out->stress_index = stress_index;
  model_state* s = model_of(ctx);
  if (s == nullptr || s->estimates == nullptr || s->model_context == nullptr || s->cov_mean == nullptr) return 1;
  const lev_model* m = s->model_context->model;
  const int32_t nc = m->cont_count;
  double* reference = statement_doubles(ctx, nc);
  if (reference == nullptr) return 1016;
  // A private copy of the covariate means: the set loop below overwrites one element, and the
  // fit's own means must stay as they are for later use.
  std::memcpy(reference, s->cov_mean, sizeof(double) * static_cast<size_t>(nc));

  out->stress_index = stress_index;
  out->set_count = 1;
  bool vary_second = false;
  if (nc > 1) {
    const int32_t named = second != 0 ? model_stress_index(ctx, second) : -1;
    out->second_variable = 1;
    if (named >= 0 && values != nullptr && value_count > 0) {
      out->second_index = named;
      out->second_values = values;
      out->set_count = value_count;
      // Only a covariate other than the stress is written into the reference point; the stress
      // itself already changes along the curve.
      vary_second = named != stress_index;
      if (!vary_second) out->second_variable = 0;
    } else {
      // The other covariate is held at its mean, and the curves say so.
      out->second_index = stress_index == 0 ? 1 : 0;
      // This points into the reference copy, so the label shows the very value the curves are
      // computed at, and it lives as long as the statement pool's memory.
      out->second_values = reference + out->second_index;
    }
  } else if (m->class_count > 0) {
    out->class_levels = 1;
    // One curve set per level; the set number k is then the level number, both for the quantile
    // and for the label.
    out->set_count = m->class_vars[0].level_count > 0 ? m->class_vars[0].level_count : 1;
  }
  const int32_t P = ctx->relation.plotfit_count;
  // A template graph tells its curves apart by one grouping only: the
  // percentiles or the curve sets.
  if (P > 1 && out->set_count > 1 && ctx->template_graphics) {
    host_log_message(510, 577, out->set_count);
    host_end_step(2000, 0);
    return 2000;
  }
  out->percent_count = P;
  out->point_count = kCurvePoints;
  // Two doubles per point: 3 percentiles of 2 sets take 2 * 3 * 2 * 100 = 1200 doubles. The 2ll
  // makes the product 64-bit.
  out->points = statement_doubles(ctx, 2ll * P * out->set_count * kCurvePoints);
  if (out->points == nullptr) return 1016;

  const double A = ctx->plot.stress.minimum, B = ctx->plot.stress.maximum;
  // The stress axis must have been scaled by now. With an axis from 0 to 200 and fractions 0.1 and
  // 0.05, the curves run from s0 = 20 towards s1 = 190.
  const double s0 = A + ctx->criteria.pcntl_lower * (B - A);
  const double s1 = B - ctx->criteria.pcntl_upper * (B - A);
  // The range is cut into 100 steps and each point sits at the start of its step: with 20 to 190
  // the step is 1.7 and the last abscissa is 188.3.
  const double h = (s1 - s0) / kCurvePoints;
  for (int32_t j = 0; j < P; ++j) {
    const double p = ctx->relation.plotfit_percents[j] / 100;
    for (int32_t k = 0; k < out->set_count; ++k) {
      // Set before the points of set k are computed, because the quantile reads the second
      // covariate from the reference point.
      if (vary_second) reference[out->second_index] = values[k];
      // The offset depends on set_count and point_count, which must be final here. With 2 sets,
      // percentile 1 of set 0 begins at double 2 * 100 * (1 * 2 + 0) = 400.
      double* pt = const_cast<double*>(curve_points(out, j, k));
      for (int32_t t = 0; t < kCurvePoints; ++t) {
        const double x = s0 + t * h;
        pt[2 * t] = x;
        // The abscissa stays in stress units, since the model needs the untransformed stress; the
        // axis transformation follows when the curve is drawn.
        pt[2 * t + 1] = model_quantile_at_stress(ctx, k, x, stress_index, reference, p);
      }
    }
  }
  return 0;
}

namespace {

// A run of coinciding points of one class, for its count label.
struct point_run {
  double x = 0, y = 0;
  int32_t length = 0;
};

// Collects the plot rows of one pass over the data in a block and writes each full block to the
// row store. The caller sets width, rows_per_block and block before the first put().
struct relation_painter {
  proc_context* ctx;
  model_state* s;
  const plot_layout* l;
  int32_t F;  // frequency doubles per row
  // Doubles per row: horizontal position, vertical position and point class, followed by the
  // frequency when F is 1.
  int32_t width;
  int32_t rows_per_block;
  double* block = nullptr;
  int32_t in_block = 0;
  // Counts rows as they enter the block, so it equals the rows in the file only after a successful
  // final flush.
  int64_t stored = 0;

  // H and V map axis values to graph positions, so the stored rows need no further mapping when
  // they are drawn.
  double H(double v) const { return l->horizontal_mapping_origin + v * l->horizontal_mapping_scale; }
  double V(double v) const { return l->vertical_mapping_origin + v * l->vertical_mapping_scale; }
  bool log() const { return ctx->log_natural || ctx->log_base10; }

  // The block is written as soon as it fills, so there is room for one row on each entry. A
  // nonzero result is the failed write's status and must end the reading.
  int32_t put(double x, double y, int32_t cls, double freq) {
    double* r = block + static_cast<int64_t>(in_block) * width;
    r[0] = x;
    r[1] = y;
    r[2] = cls;
    if (F > 0) r[3] = freq;
    ++stored;
    if (++in_block < rows_per_block) return 0;
    return flush_block();
  }
  int32_t flush_block() {
    // When the last row just filled a block, the closing flush finds nothing left and must not
    // write an empty one.
    if (in_block == 0) return 0;
    const int64_t bytes = 8ll * width * in_block;
    // Reset before the write, so that a failed block is not written again by a later flush.
    in_block = 0;
    if (host_ufile_write(ctx->relation.row_store, block, bytes) != 0) {
      host_log_message(510, 15);
      host_end_step(120, 0);
      return 120;
    }
    return 0;
  }

  // The position of a lifetime on the lifetime axis; false to leave it out.
  bool position(double t, double* y) const {
    if (!log()) {
      *y = t;
      return true;
    }
    // The test is written so that NaN fails too. Both log scales use base 10 here, because the
    // axis is laid out in it: a lifetime of 1000 gives 3 even when the analysis uses natural
    // logarithms.
    if (!(t > 0)) return false;
    *y = std::log10(t);
    return true;
  }

  // Every usable observation of the MODEL data into the row store.
  int32_t read_observations() {
    lev_context* mc = s->model_context;
    const double missing = host_missing_value();
    const double threshold = s->threshold_on ? s->threshold : 0.0;
    const int32_t stress = curves_stress;
    const bool with_freq = F > 0 && mc->frequency != nullptr;
    mc->pass_start(mc);
    while (mc->read_next(mc) != 0) {
      // Both responses and the frequency start as missing for each observation, so nothing is
      // carried over from the one before.
      s->response_buffer[0] = s->response_buffer[1] = missing;
      double fv = missing;
      const int32_t flags = lev_classify_observation(mc, s->response_buffer, nullptr, with_freq ? &fv : nullptr);
      if ((flags & (LEV_BAD_WEIGHT | LEV_UNUSABLE)) != 0) continue;
      double freq = 1;
      if (with_freq) {
        // A missing, zero or negative frequency drops the observation. Otherwise the whole part
        // counts: 2.7 becomes 2.
        if (is_missing_value(fv) || !(fv > 0)) continue;
        freq = std::trunc(fv);
      }
      double x = stress >= 0 ? mc->cont_values[stress] : missing;
      if (!is_missing_value(x)) {
        x = relation_axis_position(ctx, x);
        // A stress without a position on the transformed axis is treated like a missing one: the
        // row is still stored and counted, but the drawing passes over it.
        if (std::isnan(x)) x = missing;
      }
      const double y1 = s->response_buffer[0], y2 = s->response_buffer[1];
      int32_t cls = CLASS_EXACT;
      double y = missing;
      if (s->response_form == RESPONSE_SINGLE || s->response_form == RESPONSE_READOUT) {
        if (is_missing_value(y1) || !position(y1 - threshold, &y)) continue;
      } else if (s->response_form == RESPONSE_CENSORED) {
        if (is_missing_value(y1) || is_missing_value(y2)) continue;
        // The second response is a censoring indicator: a match with one of the listed values
        // makes the lifetime right-censored, otherwise it is exact.
        for (int32_t v = 0; v < s->censor_value_count; ++v)
          if (y2 == s->censor_values[v]) cls = CLASS_RIGHT;
        if (!position(y1 - threshold, &y)) continue;
      } else {
        // The two responses are interval ends. Only an upper end means left-censored, only a lower
        // end right-censored, equal ends an exact lifetime, and reversed ends drop the
        // observation.
        const bool m1 = is_missing_value(y1), m2 = is_missing_value(y2);
        double v = y1;
        if (m1 && m2) continue;
        if (m1) {
          cls = CLASS_LEFT;
          v = y2;
        } else if (m2) {
          cls = CLASS_RIGHT;
        } else if (y2 > y1) {
          cls = CLASS_INTERVAL;
        } else if (y2 < y1) {
          continue;
        }
        v -= threshold;
        // As the fit reads it: on a log scale a lower end at or below 0 is
        // a failure by the upper end.
        if (cls == CLASS_INTERVAL && log() && !(v > 0) && y2 - threshold > 0) {
          // With threshold 0, the interval from 0 to 50 on a log scale is plotted as left-censored
          // at 50.
          cls = CLASS_LEFT;
          v = y2 - threshold;
        }
        if (cls == CLASS_INTERVAL) {
          // The midpoint is taken on the time scale, before the logarithm. The threshold is
          // already off v, so only y2 still needs it: ends 100 and 300 with threshold 20 give (80
          // + 300 - 20) / 2 = 180.
          const double mid = (v + y2 - threshold) / 2;
          // The lower end decides whether the interval has a logarithm.
          if (log() && !(v > 0)) continue;
          if (!position(mid, &y)) continue;
        } else if (!position(v, &y)) {
          continue;
        }
      }
      // The missing value goes into the row unmapped, so that the drawing's test still recognizes
      // it.
      const double hx = is_missing_value(x) ? missing : H(x);
      if (const int32_t st = put(hx, V(y), cls, freq); st != 0) return st;
    }
    return flush_block();
  }
  int32_t curves_stress = -1;
};

// Index into both the symbol classes and the marker batches. Exact and interval points share slot
// 0, so they look alike and are counted together.
int32_t class_slot(int32_t cls) { return cls == CLASS_RIGHT ? 1 : cls == CLASS_LEFT ? 2 : 0; }

// Draws one marker with its text inside the lower left of the plot. Entries stack upwards from n =
// 1: with row unit g they are centred 0.75g, 2g and 3.25g above the bottom.
void key_entry(proc_context* ctx, const plot_symbol_record& r, int32_t message, int32_t n, double g,
               const gfx_clip_rect* clip) {
  const plot_layout* l = ctx->plot_layout_record;
  // The first class's marker size is used for each entry, so that the markers and texts line up in
  // columns.
  const double h = l->text_height, m = ctx->plot.symbols.classes[0].marker_size;
  const double mx = l->plot_left + m / 2 + h / 2;
  const double tx = mx + m / 2 + h * l->cell_aspect;
  const double y0 = l->plot_bottom - g / 2;
  const double y = y0 + 1.25 * g * n;
  double pt[2] = {mx, y};
  // A batch of one marker over the local pair; it has to be flushed before pt goes out of scope.
  marker_batcher k;
  k.buffer = pt;
  k.capacity = 1;
  k.clip = clip;
  k.set_up(r, 0xA0);
  k.batch.count = 1;
  k.flush();
  char text[21];
  std::memset(text, ' ', sizeof text);
  host_format_message(text, 20, 510, static_cast<uint32_t>(message));
  text[20] = 0;
  const int32_t length = trimmed_length(text, 20);
  gfx_text_block t;
  host_gfx_init_text(&t);
  std::memcpy(t.font, l->value_font, 8);
  t.height = static_cast<float>(h);
  t.color = ctx->plot.colors.text_color;
  t.placement = 1;
  t.x = static_cast<float>(tx);
  t.y = static_cast<float>(y - m / 2);
  t.text = text;
  t.length = static_cast<int16_t>(length);
  host_gfx_draw_text(&t);
}

// A curve set's label: the second variable's value or the CLASS level.
int32_t curve_label(const model_state* s, const model_percentile_curves* c, int32_t k, char* out, int32_t size) {
  if (c->second_variable) {
    char field[17];
    std::memset(field, ' ', 16);
    field[16] = 0;
    // With one set, second_values may point at a single held value, so k is used as an index only
    // when there are several sets.
    const double v = c->second_values[c->second_variable && c->set_count > 1 ? k : 0];
    // A negative width asks for a NUL-ended text.
    host_format_double(v, -16, 99, field);
    int32_t n = static_cast<int32_t>(strnlen(field, 16));
    const char* dot = static_cast<const char*>(std::memchr(field, '.', static_cast<size_t>(n)));
    // More than two digits after the point make too long a label: 3.14159 has five, so it is
    // formatted again with two.
    if (dot != nullptr && n - (dot - field) - 1 > 2) {
      std::memset(field, ' ', 16);
      host_format_double(v, -16, 2, field);
      n = static_cast<int32_t>(strnlen(field, 16));
    }
    int32_t start = 0;
    while (start < n && field[start] == ' ') ++start;
    // The text is cut to the caller's buffer and gets no ending NUL, so the returned length must
    // go with it.
    const int32_t len = n - start < size ? n - start : size;
    std::memcpy(out, field + start, static_cast<size_t>(len));
    return len;
  }
  return class_level_label(s, k, out, size);
}

// Font and placement must stay the same as in draw_label, or the widths found here would not fit
// the text drawn there.
double measure(const plot_layout* l, const char* text, int32_t length, double height) {
  gfx_text_block t;
  host_gfx_init_text(&t);
  std::memcpy(t.font, l->value_font, 8);
  t.height = static_cast<float>(height);
  t.placement = 1;
  t.text = text;
  t.length = static_cast<int16_t>(length);
  host_gfx_measure_text(&t);
  return t.width;
}

void draw_label(proc_context* ctx, const char* text, int32_t length, double x, double y, double height, int32_t color) {
  gfx_text_block t;
  host_gfx_init_text(&t);
  std::memcpy(t.font, ctx->plot_layout_record->value_font, 8);
  t.height = static_cast<float>(height);
  t.color = color;
  t.placement = 1;
  t.x = static_cast<float>(x);
  t.y = static_cast<float>(y);
  t.text = text;
  t.length = static_cast<int16_t>(length);
  host_gfx_draw_text(&t);
}

}  // namespace

// A count of 0 with status 0 can also mean that there was no fit or no layout, and then the row
// store is left untouched.
int32_t store_model_relation_rows(proc_context* ctx, int32_t stress_index, int64_t* stored) {
  *stored = 0;
  model_state* s = model_of(ctx);
  if (s == nullptr || s->model_context == nullptr || ctx->plot_layout_record == nullptr) return 0;
  relation_painter p{ctx, s, ctx->plot_layout_record, ctx->freq_count > 0 ? 1 : 0, 0, 0};
  p.width = p.F + 3;
  // As many whole rows as fit in 4096 bytes, at least one: 24-byte rows give 170 per block, and
  // 32-byte rows with a frequency give 128.
  p.rows_per_block = 4096 / (p.width * 8) > 1 ? 4096 / (p.width * 8) : 1;
  p.curves_stress = stress_index;
  p.block = statement_doubles(ctx, static_cast<int64_t>(p.width) * p.rows_per_block);
  if (p.block == nullptr) return 1;
  // A fresh row store for this plot.
  if (ctx->relation.row_store != nullptr) host_ufile_close(ctx->relation.row_store, 1);
  // Cleared at once, so that the context does not keep the store just closed.
  ctx->relation.row_store = nullptr;
  if (create_temporary_store(&ctx->relation.row_store) != 0) return 1;
  const int32_t st = p.read_observations();
  *stored = p.stored;
  return st;
}

int32_t draw_model_relation_plot(proc_context* ctx, const model_percentile_curves* curves) {
  int64_t stored = 0;
  // Without curves the stress index is -1, the rows get a missing horizontal position and no
  // points are drawn.
  if (const int32_t st = store_model_relation_rows(ctx, curves != nullptr ? curves->stress_index : -1, &stored); st != 0)
    return st;
  return draw_model_relation_body(ctx, curves, stored);
}

int32_t draw_model_relation_body(proc_context* ctx, const model_percentile_curves* curves, int64_t stored) {
  model_state* s = model_of(ctx);
  const plot_layout* l = ctx->plot_layout_record;
  if (s == nullptr || l == nullptr || s->model_context == nullptr) return 0;
  plot_symbols& sym = ctx->plot.symbols;
  const double right = l->plot_left + l->plot_width, top = l->plot_bottom + l->plot_height;

  if (ctx->plot.percentile_legend != nullptr) {
    gfx_plot_frame& f = ctx->plot_frame;
    f.zero = 0;
    const float L = static_cast<float>(l->plot_left - l->horizontal_offset);
    const float Bm = static_cast<float>(l->plot_bottom - l->vertical_offset);
    const float T = static_cast<float>(top + l->vertical_axis_offset);
    const float R = static_cast<float>(right + l->right_offset);
    // The corners run from lower left to upper left, upper right and lower right, enclosing the
    // plot together with its axis margins.
    const float corners[4][2] = {{L, Bm}, {L, T}, {R, T}, {R, Bm}};
    std::memcpy(f.corner, corners, sizeof corners);
    gfx_legend* g = ctx->plot.percentile_legend;
    host_gfx_draw_legend(nullptr, g, &f);
    if (g->pool != nullptr) host_pool_free(g->pool);
    g->pool = nullptr;
    // Drawn once: a later plot of the step must not draw it again from a freed pool.
    ctx->plot.percentile_legend = nullptr;
  }
  if (ctx->flags.grid) {
    // The grid of a relation plot has neither the second grid nor the
    // censored marks of a probability plot.
    ctx->plot.probability_grid = 0;
    ctx->flags.cenbin = 0;
    draw_probability_grid_lines(ctx);
  }

  // The same row width as in store_model_relation_rows; a different one would read the rows back
  // shifted.
  const int32_t F = ctx->freq_count > 0 ? 1 : 0, width = F + 3;
  const int32_t rows_per_block = 4096 / (width * 8) > 1 ? 4096 / (width * 8) : 1;
  const uint64_t pair_bytes = 16ull * static_cast<uint64_t>(rows_per_block);
  marker_batcher kinds[3];
  gfx_clip_rect clip{static_cast<float>(l->plot_left), static_cast<float>(l->plot_bottom), static_cast<float>(right),
                     static_cast<float>(top)};
  for (marker_batcher& k : kinds) {
    k.buffer = static_cast<double*>(pool_allocate(ctx->statement_pool, pair_bytes, 0x2004));
    if (k.buffer == nullptr) {
      host_report_no_memory(pair_bytes);
      return 1;
    }
    k.capacity = rows_per_block;
    k.clip = &clip;
  }
  if (sym.classes != nullptr)
    for (int32_t i = 0; i < 3; ++i) kinds[i].set_up(sym.classes[i], 0xA0);
  double* block = statement_doubles(ctx, static_cast<int64_t>(width) * rows_per_block);
  if (block == nullptr) return 1;
  bool multiples = ctx->flags.show_multiples != 0;
  // Without frequencies, equal points are found by comparing neighbouring rows, which needs a
  // sorted store. If sorting fails, the points are still drawn and only the count labels are given
  // up.
  if (multiples && F == 0 && stored > 1 && sort_relation_plot_store(ctx) != 0) multiples = false;

  // The points, and the runs of coinciding points for their count labels.
  host_ufile_rewind(ctx->relation.row_store, 0);
  // One run per slot, because at one position rows of different classes may follow each other and
  // must not break each other's count.
  point_run runs[3];
  auto end_run = [&](int32_t slot) {
    point_run& r = runs[slot];
    if (multiples && r.length >= 2 && sym.classes != nullptr)
      draw_count_label(ctx, &sym.classes[slot], r.length, r.x, r.y, ctx->flags.show_multiples_position);
    r.length = 0;
  };
  for (int64_t done = 0; done < stored;) {
    // The last block is usually short: 400 rows at 170 per block are read as 170, 170 and 60.
    const int32_t n = static_cast<int32_t>(stored - done < rows_per_block ? stored - done : rows_per_block);
    if (host_ufile_read(ctx->relation.row_store, block, 8ll * width * n) != 0) {
      host_log_message(510, 22);
      // A failed read ends the points but not the plot: the markers read so far, the key and the
      // curves are still drawn.
      break;
    }
    for (int32_t i = 0; i < n; ++i) {
      const double* r = block + static_cast<int64_t>(i) * width;
      if (is_missing_value(r[0]) || is_missing_value(r[1])) continue;
      const int32_t slot = class_slot(static_cast<int32_t>(r[2]));
      kinds[slot].add(r[0], r[1]);
      if (!multiples) continue;
      if (F > 0) {
        // With a frequency variable each row carries its own count, so rows at the same position
        // are labelled separately and not added up.
        if (r[3] >= 2 && sym.classes != nullptr)
          draw_count_label(ctx, &sym.classes[slot], static_cast<int32_t>(r[3]), r[0], r[1],
                           ctx->flags.show_multiples_position);
        continue;
      }
      point_run& run = runs[slot];
      // Rows are compared with the first point of the run, not with the previous row, so small
      // differences cannot add up along a run.
      if (run.length > 0 && std::fabs(r[0] - run.x) < kSamePoint && std::fabs(r[1] - run.y) < kSamePoint) {
        ++run.length;
      } else {
        end_run(slot);
        run.x = r[0];
        run.y = r[1];
        run.length = 1;
      }
    }
    done += n;
  }
  for (int32_t slot = 0; slot < 3; ++slot) {
    // Markers still in the batch and the last open run have no following row to push them out, so
    // both are finished here.
    kinds[slot].flush();
    end_run(slot);
  }

  // The key of the point classes that were drawn.
  if (ctx->flags.inset && sym.classes != nullptr) {
    const double g = l->text_height > sym.classes[0].marker_size ? l->text_height : sym.classes[0].marker_size;
    int32_t entry = 0;
    auto key = [&](int32_t slot, bool drawn, int32_t message) {
      // The entry number advances only for a class that was drawn, so the key has no gaps; the
      // first call gives the lowest entry.
      if (drawn) key_entry(ctx, sym.classes[slot], message, ++entry, g, &clip);
    };
    const int32_t form = s->response_form == RESPONSE_READOUT ? RESPONSE_SINGLE : s->response_form;
    if (form == RESPONSE_SINGLE) {
      key(0, kinds[0].added > 0, 675);
    } else if (form == RESPONSE_CENSORED) {
      key(1, kinds[1].added > 0, 676);
      key(0, kinds[0].added > 0, 675);
    } else {
      key(2, kinds[2].added > 0, 677);
      key(1, kinds[1].added > 0, 676);
      key(0, kinds[0].added > 0, 678);
    }
  }

  if (!ctx->relation.plotfit || curves == nullptr || curves->points == nullptr) return 0;
  // Quantiles come on the analysis scale but the axis is in base 10, so natural logarithms are
  // converted before mapping.
  const double c_life = ctx->log_natural ? kLog10E : 1.0;
  const bool labels = curves->second_variable || curves->class_levels;
  double label_height = l->text_height;
  char label[64];
  double widest = 0;
  if (labels) {
    const double A = ctx->plot.stress.minimum, B = ctx->plot.stress.maximum;
    // The right end of the curves' range on the transformed axis; the space from there to the
    // right margin is what the labels may occupy.
    const double e = relation_axis_position(ctx, B - (B - A) * ctx->criteria.pcntl_upper);
    const double room = right + l->right_offset - (l->horizontal_mapping_origin + e * l->horizontal_mapping_scale);
    for (int32_t k = 0; k < curves->set_count; ++k) {
      const int32_t n = curve_label(s, curves, k, label, sizeof label);
      const double w = measure(l, label, n, label_height);
      if (w > widest) widest = w;
    }
    // Labels without width set the height to 0, which switches off labels and heading below.
    if (widest < kTiny)
      label_height = 0;
    else if (widest > room && room > 0) {
      // Width is taken as proportional to height: a widest label of 60 in a room of 40 brings
      // height 3 down to 2.
      label_height *= room / widest;
      widest = room;
    }
  }
  // One buffer is refilled for each curve, so a curve must be drawn and labelled before the next
  // is mapped.
  double* pts = statement_doubles(ctx, 2ll * curves->point_count);
  if (pts == nullptr) return 1;
  double high_x = 0, high_y = -1e300;
  bool labelled = false;
  for (int32_t j = 0; j < curves->percent_count; ++j) {
    const plot_symbol_record* rec = sym.percentile_lines != nullptr ? &sym.percentile_lines[j] : nullptr;
    const int32_t color = rec != nullptr ? host_gfx_color_index(nullptr, rec->line_color) : ctx->plot.colors.axis_color;
    for (int32_t k = 0; k < curves->set_count; ++k) {
      const double* src = curve_points(curves, j, k);
      int32_t count = 0;
      for (int32_t t = 0; t < curves->point_count; ++t) {
        const double x = relation_axis_position(ctx, src[2 * t]);
        const double q = src[2 * t + 1];
        // Points without a position or quantile are closed up, so the line joins the neighbours on
        // either side of them.
        if (std::isnan(x) || is_missing_value(q)) continue;
        pts[2 * count] = l->horizontal_mapping_origin + x * l->horizontal_mapping_scale;
        pts[2 * count + 1] = l->vertical_mapping_origin + q * c_life * l->vertical_mapping_scale;
        ++count;
      }
      if (count < 2) continue;
      gfx_polyline line{};
      line.count = count;
      line.line_type = rec != nullptr ? rec->line_type : 1;
      line.flags = 0xE0;
      line.points = pts;
      host_gfx_draw_polyline(nullptr, &line, color, &clip);
      if (!labels || label_height <= 0) continue;
      // The label sits at the curve's last point inside the plot area.
      for (int32_t t = count - 1; t >= 0; --t) {
        const double y = pts[2 * t + 1];
        if (y < l->plot_bottom || y > top) continue;
        const int32_t n = curve_label(s, curves, k, label, sizeof label);
        draw_label(ctx, label, n, pts[2 * t], y - label_height / 2, label_height, color);
        // The highest label is remembered because the heading is placed next to it.
        if (y > high_y) {
          high_y = y;
          high_x = pts[2 * t];
        }
        labelled = true;
        break;
      }
    }
  }
  if (labelled) {
    // The heading names what the curve labels are.
    const host_variable_info* info =
        curves->second_variable ? &s->model_context->model->cont_vars[curves->second_index].info
                                : &s->model_context->model->class_vars[0].info;
    // The variable's label is used unless it is empty or blank; then its name takes the place.
    const bool labelled_var = info->label_length > 0 && trimmed_length(info->label, info->label_length) > 0;
    const char* name = labelled_var ? info->label : info->name;
    const int32_t n = trimmed_length(name, labelled_var ? info->label_length : 32);
    const double hw = measure(l, name, n, label_height);
    // A heading wider than the labels moves left to end where the widest label ends: at 80, with
    // widths 16 and 10, it starts at 74.
    const double x = widest > hw ? high_x : high_x + widest - hw;
    // The heading goes above the highest label if three label heights are free there, otherwise
    // below. With top 100 and height 3, a label at 90 puts it at 94.5, one at 95 puts it at 90.5.
    const double y = top - high_y >= 3 * label_height ? high_y + 1.5 * label_height : high_y - 1.5 * label_height;
    draw_label(ctx, name, n, x, y - label_height / 2, label_height, ctx->plot.colors.text_color);
  }
  return 0;
}

int32_t class_level_label(const model_state* s, int32_t k, char* out, int32_t size) {
  const lev_class_var& cv = s->model_context->model->class_vars[0];
  // A level out of range or a missing text table gives length 0, leaving `out` unwritten.
  if (k < 0 || k >= cv.level_count || cv.level_texts == nullptr) return 0;
  const char* text = cv.level_texts[k];
  int32_t n = trimmed_length(text, cv.formatted_width);
  int32_t start = 0;
  while (start < n && text[start] == ' ') ++start;
  const int32_t len = n - start < size ? n - start : size;
  std::memcpy(out, text + start, static_cast<size_t>(len));
  return len;
}
