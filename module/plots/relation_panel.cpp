/*
 * Draws the inside of a relation panel. Setup comes first because it draws the axes, which fix the
 * stress mapping that the later steps use to place their levels. One body follows, either boxes or
 * markers gathered level by level into a batch per point class, and the percentile lines go on top
 * of it. The group list, the level array and the percentile estimates are walked with the same
 * slot number, so they must stay in the same order. A nonzero status from the body skips the
 * lines.
 */
#include "plots/relation_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/group_rows.h"
#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "frame/host/ufile.h"
#include "frame/curve_point.h"
#include "plots/box_plots.h"
#include "plots/draw/colors.h"
#include "plots/draw/grid_labels.h"
#include "plots/draw/marker_batch.h"
#include "plots/model_relation.h"
#include "plots/model_stress.h"
#include "plots/plot_points.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/draw/reference_lines.h"
#include "plots/relation_axes.h"
#include "regression/model.h"

namespace {

// Tolerance between mapped vertical positions, not between lifetimes as stored.
constexpr double kSameLifetime = 1.110223024625157e-12;
constexpr int32_t kKeyText = 20;

enum point_class : int32_t { EXACT, RIGHT, LEFT, CLASS_COUNT };


// One point class: its marker batch with the buffer behind it, whether any
// point of it was drawn, and the run of equal lifetimes for count labels.
struct class_batch {
  // The batch points into buffer and counts the pairs waiting there; they reach the graph only
  // through flush.
  gfx_marker_batch batch{};
  double* buffer = nullptr;
  int32_t capacity = 0;
  int32_t color = 0;
  bool drawn = false;
  const plot_symbol_record* record = nullptr;  // the markers
  const plot_symbol_record* label = nullptr;   // the count labels
  char position[8] = {'N', 'W', ' ', ' ', ' ', ' ', ' ', ' '};
  // Lets a flush forced by a full buffer leave the class unmarked, as the explicit flush of
  // medians does.
  bool median_only = false;
  // The start value lies so far from any plotted position that the first point of a level opens a
  // new run.
  double run_x = 0, run_y = DBL_MAX;
  int32_t run = 1;
  gfx_clip_rect clip{};

  // Starts an empty batch with the markers of r. Pairs not yet flushed are dropped, so flush
  // before changing records, and set buffer before the first call. A null record turns add into a
  // no-op.
  void use(const plot_symbol_record* r) {
    record = r;
    batch = gfx_marker_batch{};
    if (r == nullptr) return;
    marker_batch_of(*r, buffer, 0, &batch);
    color = host_gfx_color_index(nullptr, r->marker_color);
  }
  // Medians are drawn without marking their class: the key names data points.
  void flush(bool mark = true) {
    if (batch.count <= 0) return;
    host_gfx_draw_markers(nullptr, &batch, color, &clip);
    drawn = drawn || mark;
    batch.count = 0;
  }
  void add(double x, double y) {
    if (buffer == nullptr || record == nullptr) return;
    buffer[2 * batch.count] = x;
    buffer[2 * batch.count + 1] = y;
    // Flushing as soon as the buffer is full keeps the next pair within capacity, however many
    // rows a level has.
    if (++batch.count >= capacity) flush(!median_only);
  }
};

// Working state of one panel. The layout is held by reference, so the context must have one before
// construction. The level count becomes 0 when there are no level values, which keeps the loops
// from reading a null array.
struct panel {
  proc_context* ctx;
  plot_layout& l;
  const bool pplot;
  const int32_t levels;
  const double* level;
  class_batch cls[CLASS_COUNT];

  explicit panel(proc_context* c)
      : ctx(c),
        l(*c->plot_layout_record),
        pplot(c->relation.probability_panel_wanted != 0),
        levels(c->matrix_rows > 0 && c->row_level_values != nullptr ? c->matrix_rows : 0),
        level(c->row_level_values) {}

  double H(double v) const { return map_horizontal(&l, v); }
  double V(double v) const { return map_vertical(&l, v); }
  // Gives a position on the transformed stress axis, which still has to go through H to become a
  // graph coordinate; a level outside the relation's domain comes back missing.
  double S(double x) const { return relation_axis_position(ctx, x); }
  gfx_clip_rect clip() const {
    return {static_cast<float>(l.plot_left), static_cast<float>(l.plot_bottom),
            static_cast<float>(l.plot_left + l.plot_width), static_cast<float>(l.plot_bottom + l.plot_height)};
  }

  // With PPLOT the point records come first and the censored classes follow them.
  const plot_symbol_record* class_record(int32_t c) const {
    const plot_symbol_records_view v = view();
    if (v.classes == nullptr) return nullptr;
    if (c == EXACT) return v.classes;
    const int32_t right = pplot ? v.sets : 1;
    // With PPLOT and 3 symbol sets the right-censored record is number 3 and the left-censored one
    // number 4; without PPLOT they are 1 and 2.
    return v.classes + right + (c == LEFT ? 1 : 0);
  }
  struct plot_symbol_records_view {
    const plot_symbol_record* classes;
    int32_t sets;
  };
  plot_symbol_records_view view() const {
    const plot_symbols& s = ctx->plot.symbols;
    return {s.classes != nullptr ? s.classes : s.points, s.symbol_sets > 0 ? s.symbol_sets : 1};
  }

  void *allocate(uint64_t bytes) {
    void* p = pool_allocate(ctx->statement_pool, bytes, 0x2004);
    if (p == nullptr) host_report_no_memory(bytes);
    return p;
  }

  // Clears the per-panel flags and draws the parts in stacking order: frame, legend, grid, axes,
  // then reference lines. H and S give usable positions only after the axes call, so the body must
  // not run earlier.
  void setup() {
    ctx->plot.levels.extra_values = 0;
    ctx->plot.levels.extra_list = nullptr;
    ctx->flags.censored_marks_plotted = 0;
    ctx->flags.cenbin = 0;
    if (ctx->flags.cframe_given) draw_plot_frame(ctx);
    if (gfx_legend* g = ctx->plot.percentile_legend) {
      // The legend is given the whole area including the pads around the plot, with corners
      // running from lower left through upper left and upper right to lower right.
      const double x0 = l.plot_left - l.horizontal_offset, y0 = l.plot_bottom - l.vertical_offset;
      const double x1 = l.plot_left + l.plot_width + l.right_offset;
      const double y1 = l.plot_bottom + l.plot_height + l.vertical_axis_offset;
      const double corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
      ctx->plot_frame.zero = 0;
      for (int i = 0; i < 4; ++i) {
        ctx->plot_frame.corner[i][0] = static_cast<float>(corners[i][0]);
        ctx->plot_frame.corner[i][1] = static_cast<float>(corners[i][1]);
      }
      host_gfx_draw_legend(nullptr, g, &ctx->plot_frame);
      if (g->pool != nullptr) host_pool_free(g->pool);
      g->pool = nullptr;
      // The legend is drawn once: its pool has just been released, so the pointer is cleared to
      // keep later code from using it.
      ctx->plot.percentile_legend = nullptr;
    }
    if (ctx->flags.grid) {
      ctx->plot.probability_grid = 0;
      ctx->flags.censored_marks_plotted = 0;
      ctx->flags.cenbin = 0;
      draw_probability_grid_lines(ctx);
    }
    draw_relation_plot_axes(ctx);
    if (ctx->references.vertical.count != 0) {
      ctx->references.vertical_intersect = 0;
      draw_vaxis_reference_lines(ctx, nullptr);
    }
    if (ctx->references.stress.count != 0) draw_stress_reference_lines(ctx);
  }

  // Hands the box routine one axis position per level. The array comes from the statement pool
  // because the context keeps pointing to it after this method returns. Without levels nothing is
  // drawn and the status is 0.
  int32_t boxes() {
    if (levels == 0) return 0;
    auto* at = static_cast<double*>(allocate(8ull * static_cast<uint64_t>(levels)));
    if (at == nullptr) return 1;
    // Each box keeps the slot of its level: a level off the relation's domain
    // is left out where it stands rather than shifting the others.
    for (int32_t k = 0; k < levels; ++k) at[k] = S(level[k]);
    ctx->plot.levels.positions = at;
    ctx->plot.levels.extra_values = 0;
    draw_group_box_plots(ctx);
    return 0;
  }

  // The class and plotted lifetime of one stored row.
  bool classify(const double* row, int32_t* e, double* m) const {
    const bool ln = ctx->log_natural != 0;
    if (ctx->response_form == RESPONSE_INTERVAL) {
      const double a = row[0], b = row[1];
      if (plot_missing(a)) {
        if (plot_missing(b)) return false;
        *e = CENSOR_LEFT, *m = b;
      } else if (plot_missing(b)) {
        *e = CENSOR_RIGHT, *m = a;
      } else if (a >= b) {
        *e = CENSOR_EXACT, *m = a;
      } else {
        *e = CENSOR_INTERVAL;
        // The midpoint on the data scale, then to the axis's decades.
        if (ln)
          *m = std::log10((std::exp(a) + std::exp(b)) / 2);
        else if (ctx->log_base10)
          *m = std::log10((std::pow(10.0, a) + std::pow(10.0, b)) / 2);
        else
          *m = (a + b) / 2;
        // The midpoint is already in decades, so it must bypass the conversion below. Bounds ln
        // 100 and ln 300 give log10 of 200, about 2.30; a second scaling would misplace the point.
        return true;
      }
    } else if (ctx->response_form == RESPONSE_CENSORED) {
      *m = row[0];
      *e = static_cast<int32_t>(row[1]);
    } else {
      *m = row[0];
      *e = CENSOR_EXACT;
    }
    if (plot_missing(*m)) return false;
    if (ln) *m *= kLog10E;
    return true;
  }

  // Writes the count of a finished run beside its first point. A single point gets no label, and
  // the count goes back to 1 for the next run.
  void end_run(class_batch& b) {
    if (b.run >= 2 && b.label != nullptr)
      draw_count_label(ctx, b.label, b.run, b.run_x, b.run_y, b.position);
    b.run = 1;
  }

  // Adds a marker to the batch of its class and keeps the count labels going. Interval-censored
  // points share the exact batch, and a code outside the four known ones draws nothing.
  void point(int32_t e, double x, double y, double f, bool freq) {
    class_batch* b = e == CENSOR_EXACT || e == CENSOR_INTERVAL ? &cls[EXACT]
                     : e == CENSOR_RIGHT                      ? &cls[RIGHT]
                     : e == CENSOR_LEFT                       ? &cls[LEFT]
                                                              : nullptr;
    if (b == nullptr) return;
    b->add(x, y);
    if (!ctx->flags.show_multiples || b->label == nullptr) return;
    if (freq) {
      // The cap keeps a huge frequency within the 32-bit count. With frequencies each row is
      // labelled on its own, so no runs are formed.
      if (f > 1) draw_count_label(ctx, b->label, static_cast<int32_t>(std::min(f, 2e9)), x, y, b->position);
      return;
    }
    // Only neighbouring rows of a class can form a run, so equal lifetimes that arrive apart are
    // counted apart. Positions 40, 40, 40, 55 leave a run of 3, labelled when 55 arrives.
    if (std::fabs(y - b->run_y) >= kSameLifetime) {
      end_run(*b);
      b->run_x = x, b->run_y = y;
    } else {
      ++b->run;
    }
  }

  // Plots the stored rows of one level at abscissa x. A failed read passes its status up before
  // the last runs are labelled.
  int32_t level_points(group_record* g, double x) {
    const bool freq = ctx->freq_count > 0;
    // The frequency follows the response columns: one for a single response, two for a value with
    // its censoring code or for a pair of bounds.
    const int32_t freq_column = ctx->response_form == RESPONSE_SINGLE ? 1 : 2;
    const int32_t st = for_each_group_row(ctx, g, [&](const double* row) {
      int32_t e = 0;
      double m = 0;
      if (!classify(row, &e, &m)) return 0;
      const double f = freq ? std::trunc(row[freq_column]) : 1;
      point(e, x, V(m), f, freq);
      return 0;
    });
    if (st != 0) return st;
    // No further row arrives to close the last run of each class, so it is closed here.
    if (ctx->flags.show_multiples && !freq)
      for (class_batch& b : cls) end_run(b);
    return 0;
  }

  // Draws the data points of each level or just its median, then the key. The buffers are
  // allocated once and reused from level to level. Returns 1 when a buffer cannot be had.
  int32_t points_or_medians(bool medians) {
    const int32_t per_block = ctx->rows_per_block > 0 ? ctx->rows_per_block : kRowsPerBlock;
    const plot_symbols& sym = ctx->plot.symbols;
    for (int32_t c = 0; c < CLASS_COUNT; ++c) {
      cls[c].buffer = static_cast<double*>(allocate(16ull * static_cast<uint64_t>(per_block)));
      if (cls[c].buffer == nullptr) return 1;
      cls[c].capacity = per_block;
      cls[c].clip = clip();
      cls[c].median_only = medians;
    }
    // Censored points often sit just above the failures of their level: their
    // counts go on the other side so that the two labels do not cover each other.
    for (class_batch& b : cls) std::memcpy(b.position, ctx->flags.show_multiples_position, 8);
    for (int32_t c : {RIGHT, LEFT})
      for (char& ch : cls[c].position) ch = ch == 'W' ? 'E' : ch == 'E' ? 'W' : ch;
    // Count labels for exact points use the first point record even when the level has markers of
    // its own; a null record turns the labels off.
    cls[EXACT].label = sym.points;
    cls[RIGHT].label = class_record(RIGHT);
    cls[LEFT].label = class_record(LEFT);
    int32_t k = 0;
    for (group_record* g = ctx->group_list; g != nullptr && k < levels; g = next_group(g), ++k) {
      if (ctx->flags.readout) continue;
      const double sx = S(level[k]);
      // A level outside the relation's domain is skipped, but k still advances, so later levels
      // keep their own stress and symbol.
      if (plot_missing(sx)) continue;
      const double x = H(sx);
      // With PPLOT each level has its own symbol as long as the sets last; levels beyond them fall
      // back to the common record.
      const bool own = pplot && sym.points != nullptr && k < sym.symbol_sets;
      cls[EXACT].use(own ? sym.points + k : class_record(EXACT));
      cls[RIGHT].use(class_record(RIGHT));
      cls[LEFT].use(class_record(LEFT));
      // Equal lifetimes in two levels must not join into one run, so the run state starts afresh.
      for (class_batch& b : cls) b.run = 1, b.run_y = DBL_MAX;
      if (medians) {
        const double* median = g->box_slots[2];
        // A level without failures has no median.
        if (median != nullptr && std::isfinite(*median) && std::fabs(*median) < DBL_MAX) cls[EXACT].add(x, V(*median));
        // Passing false leaves the class unmarked, so a panel of medians gets no key entries.
        cls[EXACT].flush(false);
        continue;
      }
      if (int32_t st = level_points(g, x); st != 0) return st;
      for (class_batch& b : cls) b.flush();
    }
    key();
    return 0;
  }

  // The point classes drawn, above the bottom left corner, the first nearest the axis.
  void key() {
    if (!ctx->flags.inset) return;
    static const struct {
      int32_t form, cls;
      uint32_t message;
    } kEntries[] = {
        {RESPONSE_CENSORED, RIGHT, 676}, {RESPONSE_CENSORED, EXACT, 675}, {RESPONSE_SINGLE, EXACT, 675},
        {RESPONSE_INTERVAL, LEFT, 677},  {RESPONSE_INTERVAL, RIGHT, 676}, {RESPONSE_INTERVAL, EXACT, 678},
    };
    const double h = l.text_height;
    const double m = cls[EXACT].record != nullptr ? cls[EXACT].record->marker_size : 0;
    const double g = std::max(h, m);
    const double mx = l.plot_left + m / 2 + h / 2, tx = mx + m / 2 + h * l.cell_aspect;
    const double y0 = l.plot_bottom - g / 2, ty0 = y0 - m / 2;
    int32_t n = 0;
    for (const auto& e : kEntries) {
      if (e.form != ctx->response_form || !cls[e.cls].drawn || cls[e.cls].record == nullptr) continue;
      // With PPLOT the exact points can change symbol from level to level, so one key marker could
      // not stand for them.
      if (pplot && e.cls == EXACT) continue;
      ++n;
      class_batch& b = cls[e.cls];
      // Entries are 1.25 g apart. With plot_bottom 10 and g 2 the first marker sits at 11.5 and
      // the second at 14.
      const double xy[2] = {mx, y0 + 1.25 * g * n};
      b.batch.points = xy;
      b.batch.count = 1;
      host_gfx_draw_markers(nullptr, &b.batch, b.color, nullptr);
      b.batch.count = 0;
      // The batch pointed at a local pair that ends with this pass, so it is given its own buffer
      // back.
      b.batch.points = b.buffer;
      char text[kKeyText + 1] = {};
      host_format_message(text, kKeyText, 510, e.message);
      gfx_text_block tb;
      host_gfx_init_text(&tb);
      float box[8] = {};
      std::memcpy(tb.font, l.value_font, 8);
      tb.color = ctx->plot.colors.text_color;
      tb.box = box;
      tb.placement = 1;
      tb.text = text;
      tb.length = static_cast<int16_t>(strnlen(text, kKeyText));
      tb.height = static_cast<float>(h);
      tb.x = static_cast<float>(tx);
      tb.y = static_cast<float>(ty0 + 1.25 * g * n);
      host_gfx_draw_text(&tb);
    }
  }

  // FITTYPE=MODEL without CLASS variables: the fit's stress index in the
  // MODEL, where its lines run on past the outer levels; -1 where they stop.
  int32_t model_ends_stress() const {
    if (!ctx->relation.model_curves || ctx->group_variable_count < 1) return -1;
    const model_state* s = model_of(ctx);
    // A MODEL with CLASS effects gives -1, since a stress value alone does not settle its
    // quantile.
    if (s == nullptr || s->model_context == nullptr || s->model_context->model->class_count > 0) return -1;
    return model_stress_index(ctx, ctx->group_variables[0]);
  }

  // The levels at the two ends of the stress range, whatever their order in the list.
  void outer_levels(int32_t* low, int32_t* high) const {
    *low = *high = 0;
    for (int32_t k = 1; k < levels; ++k) {
      if (level[k] < level[*low]) *low = k;
      if (level[k] > level[*high]) *high = k;
    }
  }

  // Draws one line per percentile through the levels' estimates and, when the MODEL allows it,
  // runs each line on past the outer levels. Missing inputs mean nothing to draw and give 0; only
  // a failed allocation gives 1.
  int32_t plotfit() {
    const int32_t P = ctx->relation.plotfit_count;
    const curve_point* values = ctx->plot.levels.percentiles;
    const plot_symbol_record* lines = ctx->plot.symbols.percentile_lines;
    if (P <= 0 || levels == 0 || values == nullptr || lines == nullptr) return 0;
    auto* xy = static_cast<double*>(allocate(16ull * static_cast<uint64_t>(levels)));
    if (xy == nullptr) return 1;
    const double bottom = l.plot_bottom, top = l.plot_bottom + l.plot_height;
    const gfx_clip_rect rect = clip();
    bool told = false;
    auto y_of = [&](double v) {
      const double y = plot_missing(v) ? v : V(ctx->log_natural ? v * kLog10E : v);
      // The note about values outside the frame is logged at most once per panel; the value is
      // still returned and the clip rectangle trims the line.
      if (!told && !plot_missing(y) && (y < bottom || y > top)) {
        host_log_message(510, 199);
        told = true;
      }
      return y;
    };
    const int32_t stress = model_ends_stress();
    int32_t low = 0, high = 0;
    outer_levels(&low, &high);
    const double A = ctx->plot.stress.minimum, B = ctx->plot.stress.maximum;
    // The margins are fractions of the stress range: for a range of 100 to 200 with both at 0.1,
    // the ends are 110 and 190.
    const double ends[2] = {A + (B - A) * ctx->criteria.pcntl_lower, B - (B - A) * ctx->criteria.pcntl_upper};
    const int32_t outer[2] = {low, high};
    for (int32_t i = 0; i < P; ++i) {
      const plot_symbol_record& r = lines[i];
      const int32_t color = host_gfx_color_index(nullptr, r.line_color);
      gfx_polyline line{};
      line.line_type = r.line_type;
      line.flags = 0x60;  // straight between levels: nothing is estimated in between
      for (int32_t k = 0; k < levels; ++k) {
        xy[2 * k] = H(S(level[k]));
        // Estimates are stored level by level: with P = 3, level 2 and percentile 1 are at index
        // 7.
        xy[2 * k + 1] = y_of(values[k * P + i].value);
      }
      if (levels > 1) {
        line.count = levels;
        line.points = xy;
        host_gfx_draw_polyline(nullptr, &line, color, &rect);
      }
      // Reached even with a single level, where no line is drawn but both extensions still start
      // from that level's point.
      if (stress < 0) continue;
      // Straight on the relation's axis, where the MODEL's location is linear.
      const double p = ctx->relation.plotfit_percents[i] / 100;
      for (int32_t e = 0; e < 2; ++e) {
        const double q = model_quantile_at_stress(ctx, 0, ends[e], stress, nullptr, p);
        // Each segment joins the MODEL's quantile at the end stress to the estimate at the nearest
        // outer level, taken from the xy values just filled for this percentile.
        const double segment[4] = {H(S(ends[e])), y_of(q), xy[2 * outer[e]], xy[2 * outer[e] + 1]};
        line.count = 2;
        line.points = segment;
        host_gfx_draw_polyline(nullptr, &line, color, &rect);
      }
    }
    return 0;
  }
};

}  // namespace

int32_t draw_relation_plot_panel(proc_context* ctx) {
  // This test must come before the panel is built, because its constructor dereferences the
  // layout.
  if (ctx->plot_layout_record == nullptr) return 0;
  panel p(ctx);
  p.setup();
  int32_t st = 0;
  // Boxes win over points, and points win over medians, when several are asked for.
  if (ctx->relation.show_boxes)
    st = p.boxes();
  else if (ctx->relation.show_data_points || ctx->relation.show_medians)
    st = p.points_or_medians(!ctx->relation.show_data_points);
  if (st != 0) return st;
  if (ctx->relation.plotfit) st = p.plotfit();
  set_plot_line_width(ctx, 1);
  return st;
}
