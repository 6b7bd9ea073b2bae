/*
 * Draws the grid lines inside a panel, the axis labels of a page of panels and the title line
 * above them. The public functions don't call one another: each takes its positions from the plot
 * layout record, which must be filled in beforehand, and shares the small helpers that build,
 * measure and draw one text block. The label and title functions choose a text, measure it against
 * the span of the panels, replace or shrink it when it is too long, and then centre it. The only
 * layout field written here is the flag that the replacement note has been given.
 */
#include "plots/draw/grid_labels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/statement.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/draw/text_styles.h"
#include "util/text.h"

namespace {

// A pad beside the probability axis at or below this size counts as no pad, which absorbs rounding
// in the layout's arithmetic.
constexpr double kTiny = 1.110223024625157e-12;
// Distance kept below the next major tick, so that a minor line whose logarithm rounds to just
// under that tick is not drawn next to it.
constexpr double kGridTolerance = 1.110223024625157e-13;
constexpr int32_t kLabelBuffer = 1024;
// Bounds the minor lines between two ticks that are far apart.
constexpr int32_t kMostMinorLines = 1000;

const gfx_context* context_of(const proc_context* ctx) {
  return static_cast<const gfx_context*>(ctx->plot_layout_record->graphics_context);
}
// Tests the whole chain of pointers, so the style lookups below run only when there is a style to
// ask; null at any step means no style.
bool style_active(const gfx_context* c) { return c != nullptr && c->options != nullptr && c->options->style != nullptr; }

// Axis 1 is x and axis 2 is y. Without cell snapping the value comes back unchanged, so callers
// need not test the flag themselves.
double snap(const plot_layout& l, double v, int32_t axis) {
  return l.cell_snapping ? host_gfx_snap_to_cell(nullptr, v, axis, 0) : v;
}

// Step of the minor probability lines below entry p (percent).
double minor_step(double p) {
  // Entry 0.05 steps by 0.01 and entry 5 steps by 1, so with 10 as the next entry the minor lines
  // fall at 6, 7, 8 and 9. The limits are strict: an entry of exactly 0.1 already steps by 0.1.
  return p < 0.001 ? 1e-4 : p < 0.01 ? 0.001 : p < 0.1 ? 0.01 : p < 1 ? 0.1 : 1;
}

// Borrowed characters with their length. Nothing is owned and a NUL is not promised, so go by the
// length and keep the source alive while this is in use.
struct text_of {
  const char* chars;
  int32_t length;
};

// A blank-padded field's characters without the trailing blanks.
text_of field_text(const char* chars, int32_t capacity) {
  // The capacity bounds the scan because a field that is full has no NUL to stop at.
  int32_t n = static_cast<int32_t>(strnlen(chars, static_cast<size_t>(capacity)));
  return {chars, trimmed_length(chars, n)};
}
text_of name_of(const host_variable_info& v) { return field_text(v.name, sizeof v.name); }
text_of label_of(const host_variable_info& v) {
  // The stored length is held to the size of the array; zero or less gives an empty text, which
  // the callers take as "no label".
  return v.label_length > 0 ? field_text(v.label, std::min<int32_t>(v.label_length, sizeof v.label)) : text_of{v.label, 0};
}
text_of distribution_of(const proc_context* ctx) { return field_text(ctx->distribution_name, 16); }

// A text block in the value font, the text colour and height h.
gfx_text_block text_block(const proc_context* ctx, const char* text, int32_t length, double height, float* box,
                          gfx_text_rotation* rotation) {
  const plot_layout& l = *ctx->plot_layout_record;
  gfx_text_block b;
  host_gfx_init_text(&b);
  std::memcpy(b.font, l.value_font, 8);
  b.color = ctx->plot.colors.text_color;
  b.height = static_cast<float>(height);
  b.placement = 1;
  b.box = box;
  b.rotation = rotation;
  b.text = text;
  // The block holds a 16-bit length, so a longer text is cut rather than wrapped to a negative
  // number.
  b.length = static_cast<int16_t>(std::min(length, 32767));
  return b;
}

double text_width(const proc_context* ctx, const char* text, int32_t length, double height) {
  float box[8] = {};
  // Uses the same block settings as draw_text_at, so the measured width is that of the text as it
  // will be drawn.
  gfx_text_block b = text_block(ctx, text, length, height, box, nullptr);
  host_gfx_measure_text(&b);
  return b.width;
}

// The turned text's extent along y: third minus first corner.
double turned_extent(const proc_context* ctx, const char* text, int32_t length, double height) {
  float box[8] = {};
  gfx_text_rotation r;
  host_gfx_init_text_rotation(&r, 90);
  gfx_text_block b = text_block(ctx, text, length, height, box, &r);
  host_gfx_measure_text(&b);
  // The corners are stored as x, y pairs, so index 1 is the first corner's y and index 5 the
  // third's. The absolute value makes the order of the corners irrelevant.
  return std::fabs(static_cast<double>(box[5]) - box[1]);
}

void draw_text_at(const proc_context* ctx, const char* text, int32_t length, double height, double x, double y,
                  bool turned) {
  float box[8] = {};
  // The block only points to the box and the rotation, so both must live until the draw call
  // returns. The rotation is set up just for turned text and otherwise not passed on.
  gfx_text_rotation r;
  if (turned) host_gfx_init_text_rotation(&r, 90);
  gfx_text_block b = text_block(ctx, text, length, height, box, turned ? &r : nullptr);
  b.x = static_cast<float>(x);
  b.y = static_cast<float>(y);
  host_gfx_draw_text(&b);
}

// The axis-label text of the lifetime axis when the response variable has no
// label: the distribution name and the variable names, with the threshold
// noted when one is in use.
int32_t lifetime_title(const proc_context* ctx, char* buffer) {
  const text_of d = distribution_of(ctx);
  const text_of a = name_of(ctx->response_info[0]);
  // Interval responses are held in two variables, so their title names both.
  if (ctx->interval_form) {
    const text_of b = name_of(ctx->response_info[1]);
    return host_format_message(buffer, kLabelBuffer, 510, ctx->threshold_in_force ? 915 : 685, d.length, d.chars,
                               a.length, a.chars, b.length, b.chars);
  }
  return host_format_message(buffer, kLabelBuffer, 510, ctx->threshold_in_force ? 914 : 122, d.length, d.chars, a.length,
                             a.chars);
}

// The response variable's name (of the second one for interval responses when
// asked), with the threshold noted.
int32_t lifetime_name(const proc_context* ctx, char* buffer, bool second) {
  const text_of n = name_of(ctx->response_info[second && ctx->interval_form ? 1 : 0]);
  return host_format_message(buffer, kLabelBuffer, 510, ctx->threshold_in_force ? 917 : 916, n.length, n.chars);
}

int32_t copy_text(char* buffer, text_of t) {
  int32_t n = std::min(t.length, kLabelBuffer);
  // No NUL is added: the returned length is the only end mark, and the rest of the buffer keeps
  // its blanks.
  std::memcpy(buffer, t.chars, static_cast<size_t>(n));
  return n;
}

// The PAXISLABEL= text, or a zero length when not given.
text_of probability_label_option(const proc_context* ctx) {
  const option_slot* s = statement_slot(ctx->current_statement, OPT_PAXISLABEL);
  if (s == nullptr || !s->given || s->list == nullptr) return {"", 0};
  const char* t = static_cast<const char*>(s->list);
  // At most 40 characters are taken. An empty option gives length zero, which makes the callers
  // fall back to the default text as if it had not been given.
  return {t, static_cast<int32_t>(strnlen(t, 40))};
}

void note_replaced_once(proc_context* ctx, text_of was, text_of by) {
  plot_layout& l = *ctx->plot_layout_record;
  // The flag lives in the layout record, so further labels or panels drawn with the same record do
  // not repeat the note.
  if (l.axis_label_note_given) return;
  l.axis_label_note_given = 1;
  host_log_message(510, 41, was.length, was.chars, by.length, by.chars);
}

// Returns null after reporting the shortage; the callers then leave the label out and return.
char* label_buffer(proc_context* ctx) {
  auto* b = static_cast<char*>(pool_allocate(ctx->statement_pool, kLabelBuffer, 0x3006));
  if (b == nullptr) {
    host_report_no_memory(kLabelBuffer);
    return nullptr;
  }
  // Blanks keep leftover pool bytes from being read as text when the buffer is trimmed later.
  std::memset(b, ' ', kLabelBuffer);
  return b;
}

}  // namespace

// Draws lines for the probability entries first and for the lifetime ticks second, through one
// helper that turns an axis value into a line across the panel. Which axis is horizontal depends
// on the rotate flag, so both passes hand the helper that direction.
void draw_probability_grid_lines(proc_context* ctx) {
  const plot_layout& l = *ctx->plot_layout_record;
  const statement_node* st = ctx->current_statement;
  const plot_flags& f = ctx->flags;
  const gfx_context* c = context_of(ctx);
  const bool style = style_active(c);

  int32_t line_type = 35;
  if (const option_slot* s = statement_slot(st, OPT_LGRID); s != nullptr && s->given) {
    double v = std::trunc(s->value.number);
    // The value is held to 1 through 46 after truncation: 2.9 gives 2 and 60 gives 46. The negated
    // test also sends a value that is not a number to 1.
    line_type = !(v >= 1) ? 1 : v > 46 ? 46 : static_cast<int32_t>(v);
  } else if (style) {
    int32_t v = 0;
    if (host_gfx_style_line_type(c, "GraphGridLines", 14, &v)) line_type = v;
  }
  int32_t width = 1;
  if (const option_slot* s = statement_slot(st, OPT_WAXIS); s != nullptr && s->given) {
    width = width_option(ctx, OPT_WAXIS);
  } else if (style) {
    int32_t v = 0;
    if (host_gfx_style_line_width(c, "GraphGridLines", 14, &v)) width = v;
  }
  set_plot_line_width(ctx, width);
  const int32_t color = ctx->plot.colors.grid_color;

  const double L = l.plot_left, B = l.plot_bottom, W = l.plot_width, Ht = l.plot_height;
  // The lines run past the plot area through its pads, so that they reach the frame.
  const double fl = L - l.horizontal_offset, fb = B - l.vertical_offset;
  double fr = L + W + l.right_offset, ft = B + Ht + l.vertical_axis_offset;
  // The lines stop at the band of censored marks.
  if (f.censored_marks_plotted || f.cenbin) {
    if (f.rotate)
      fr = L + W + l.horizontal_offset;
    else
      ft = B + Ht + l.vertical_offset;
  }
  auto H = [&](double v) { return l.horizontal_mapping_origin + v * l.horizontal_mapping_scale; };
  auto V = [&](double v) { return l.vertical_mapping_origin + v * l.vertical_mapping_scale; };
  // A line across the panel at the position of axis value v: vertical when
  // the axis runs horizontally.
  auto across = [&](bool along_horizontal, double v) {
    if (along_horizontal)
      host_gfx_draw_line(nullptr, H(v), fb, H(v), ft, line_type, color);
    else
      host_gfx_draw_line(nullptr, fl, V(v), fr, V(v), line_type, color);
  };

  const std_quantile_fn Q = ctx->distribution.std_quantile;
  const double* p = ctx->axes.percents;
  if (ctx->plot.probability_grid && Q != nullptr && p != nullptr) {
    const double s = f.rotate ? l.horizontal_offset : l.vertical_offset;
    const int32_t first = l.first_shown_percent;
    // The clamp keeps the index inside the percents table even when the layout's last shown entry
    // lies beyond it.
    const int32_t last = std::min(l.last_shown_percent, ctx->axes.percent_count - 1);
    // Without a pad the first and last entries lie on the frame.
    const int32_t end = s <= kTiny ? last - 1 : last;
    for (int32_t i = first; i <= end; ++i) {
      if (i != first || s > kTiny) across(f.rotate, Q(p[i] / 100));
      // Leaving out the last entry keeps the read of p[i + 1] within the shown entries. Entries of
      // 10 percent and more get no minor lines.
      if (f.mpgrid && i != last && p[i] > 1e-4 && p[i] < 10) {
        const double d = minor_step(p[i]);
        for (int32_t k = 1; k < kMostMinorLines && p[i] + k * d < p[i + 1]; ++k) across(f.rotate, Q((p[i] + k * d) / 100));
      }
    }
  }

  if (f.grid) {
    const bool along = !f.rotate;  // the lifetime axis runs horizontally
    const double* t = along ? l.horizontal_ticks : l.vertical_ticks;
    const int32_t n = along ? l.horizontal_tick_count : l.vertical_tick_count;
    // On a vertical lifetime axis the constant 1 means the first tick gets its line in any case.
    // On a horizontal one a zero pad puts that tick on the frame, and its line is left out.
    const double pad_low = along ? l.horizontal_offset : 1;
    const double pad_high = along ? l.horizontal_offset : l.vertical_axis_offset;
    for (int32_t i = 0; t != nullptr && i < n; ++i) {
      if (i == 0 && pad_low <= 0) continue;
      if (i == n - 1 && pad_high <= 0) continue;
      across(along, t[i]);
    }
    if (f.minor_log_grid && (ctx->log_natural || ctx->log_base10)) {
      for (int32_t i = 0; t != nullptr && i + 1 < n; ++i) {
        const double P = std::floor(t[i]);
        // The ticks are decimal logarithms, so this finds the first whole multiple of the decade
        // at or above tick i. Between ticks 0 and 1, k starts at 1, which is the tick itself and
        // is passed over; 2 to 9 give lines at 0.301 to 0.954; 10 reaches the next tick and ends
        // the loop.
        double k = std::ceil(std::pow(10.0, t[i] - P));
        for (int32_t m = 0; m < kMostMinorLines; ++m, k += 1) {
          const double u = std::log10(k) + P;
          if (!(u < t[i + 1] - kGridTolerance)) break;
          if (u != t[i]) across(along, u);
        }
      }
    }
  }
  // Line width is a setting that outlasts this call, so it goes back to 1 for whatever is drawn
  // next.
  set_plot_line_width(ctx, 1);
}

void draw_horizontal_axis_label(proc_context* ctx) {
  plot_layout& l = *ctx->plot_layout_record;
  double h = l.text_height;
  const double y = snap(l,
                        (l.vertical_offset + l.vertical_axis_offset + l.vertical_panel_gap + l.plot_height) * l.panel_row +
                            l.first_panel_bottom + l.vertical_square_shift - l.vertical_offset -
                            l.vertical_tick_length - l.vertical_tick_label_gap - l.tick_label_row_height -
                            l.vertical_text_clearance - h,
                        2);
  // At least the panel being drawn, so that a page never has no width.
  const int32_t cols = std::max(l.panel_column_number, 1);
  // The span of all columns with the gaps between them, one gap fewer than columns; the label has
  // to fit in it and is centred on it.
  const double S = cols * (l.horizontal_offset + l.panel_width + l.right_offset) + (cols - 1) * l.horizontal_panel_gap;

  char* buffer = label_buffer(ctx);
  if (buffer == nullptr) return;
  int32_t n;
  if (ctx->flags.rotate) {
    const text_of given = probability_label_option(ctx);
    if (given.length > 0) {
      n = copy_text(buffer, given);
      if (text_width(ctx, buffer, n, h) > S) {
        n = host_format_message(buffer, kLabelBuffer, 510, 40);
        // The option's text lies outside the buffer, so the note can still quote it although the
        // buffer already holds the replacement.
        note_replaced_once(ctx, given, {buffer, n});
      }
    } else {
      n = host_format_message(buffer, kLabelBuffer, 510, 40);
    }
  } else {
    const host_variable_info& v = ctx->response_info[0];
    const text_of label = label_of(v);
    if (label.length > 0) {
      n = copy_text(buffer, label);
      if (text_width(ctx, buffer, n, h) > S) {
        note_replaced_once(ctx, label, name_of(v));
        n = lifetime_name(ctx, buffer, false);
      }
    } else if (ctx->plot_kind == PLOT_KIND_MCFPLOT) {
      n = copy_text(buffer, name_of(v));
    } else {
      n = lifetime_title(ctx, buffer);
    }
  }
  double w = text_width(ctx, buffer, n, h);
  if (w > S && w > 0) {
    // With a span of 60 and a width of 80, a height of 4 becomes 3. The width is measured again
    // because the centring below needs the real one.
    h *= S / w;
    w = text_width(ctx, buffer, n, h);
  }
  const double x = snap(l, l.first_panel_left - l.horizontal_offset + (S - w) / 2, 1);
  draw_text_at(ctx, buffer, n, h, x, y, false);
}

void draw_vertical_axis_label(proc_context* ctx) {
  plot_layout& l = *ctx->plot_layout_record;
  const bool stacked = l.value_font_blank || hostabi::statement_flag(ctx->current_statement, kFlagTurnVerticalLabels);
  double h = l.text_height;
  // The rows from the current one to the top of the page, and at least one, so that the height the
  // label is centred on cannot be zero rows.
  const int32_t r = std::max(ctx->panels.rows - l.panel_row, 1);
  const double m = r * (l.vertical_offset + l.vertical_axis_offset + l.panel_height) + (r - 1) * l.vertical_panel_gap;
  double x = ctx->plot.graph.viewport[0] + l.side_strip_width + l.horizontal_text_margin + l.horizontal_square_shift;
  if (!stacked) x += l.label_width_unit;

  char* buffer = label_buffer(ctx);
  if (buffer == nullptr) return;
  int32_t n;
  if (ctx->flags.rotate) {
    const text_of label = label_of(ctx->response_info[0]);
    if (label.length > 0) {
      n = copy_text(buffer, label);
      // A stacked text needs one text height per position, a turned one its measured extent; each
      // must leave a little of the height free. The same limits decide below whether the text is
      // shrunk.
      const bool too_long =
          stacked ? n * h > 0.96 * m : turned_extent(ctx, buffer, n, h) > 0.92 * m;
      if (too_long) n = lifetime_name(ctx, buffer, true);
    } else {
      n = lifetime_title(ctx, buffer);
    }
  } else {
    const text_of given = probability_label_option(ctx);
    if (given.length > 0)
      n = copy_text(buffer, given);
    else if (ctx->plot_kind == PLOT_KIND_MCFPLOT)
      n = host_format_message(buffer, kLabelBuffer, 510, ctx->plot.mcf_difference ? 148 : 121);
    else
      n = host_format_message(buffer, kLabelBuffer, 510, 40);
  }
  // Trailing blanks would count as rows of a stacked label and push it off centre.
  n = trimmed_length(buffer, n);

  const double base = (l.vertical_offset + l.vertical_axis_offset + l.vertical_panel_gap + l.plot_height) * l.panel_row +
                      l.first_panel_bottom + l.vertical_square_shift - l.vertical_offset;
  if (stacked) {
    double extent = n * h;
    bool scaled = false;
    if (extent > 0.96 * m && extent > 0) {
      // With m at 100, 30 positions of height 4 need 120, more than 96, so the height drops to 3.2
      // and the extent to 96.
      h *= 0.96 * m / extent;
      extent = n * h;
      scaled = true;
    }
    double y = base + (m - extent) / 2;
    // A shrunk text no longer matches the height of the cells, and snapping its rows would space
    // them unevenly.
    if (!scaled) y = snap(l, y, 2);
    for (int32_t k = 0; k < n; ++k) {
      if (buffer[k] == ' ') continue;
      // The first position is the highest: for n = 3 and h = 4 the offsets are 8, 4 and 0. A blank
      // is not drawn but keeps its row.
      double yk = y + (n - 1 - k) * h;
      if (!scaled) yk = snap(l, yk, 2);
      draw_text_at(ctx, buffer + k, 1, h, x, yk, false);
    }
    return;
  }
  double extent = turned_extent(ctx, buffer, n, h);
  if (extent > 0.92 * m && extent > 0) {
    h *= 0.92 * m / extent;
    extent = turned_extent(ctx, buffer, n, h);
  }
  const double y = snap(l, base + (m - extent) / 2, 2);
  draw_text_at(ctx, buffer, n, h, x, y, true);
}

// Only probability plots and PLOT_KIND_RPLOT build a title here; for other kinds the length stays
// zero and nothing is drawn.
void draw_group_title_line(proc_context* ctx) {
  const plot_layout& l = *ctx->plot_layout_record;
  char field[100];
  std::memset(field, ' ', sizeof field);
  const text_of d = distribution_of(ctx);
  int32_t n = 0;
  char kind[100];
  if (ctx->plot_kind == PLOT_KIND_PROBPLOT) {
    int32_t k = host_format_message(kind, sizeof kind, 510, 95);
    n = gather_into_field(field, sizeof field, ' ', 2, d.chars, d.length, kind, trimmed_length(kind, k));
  } else if (ctx->plot_kind == PLOT_KIND_RPLOT) {
    int32_t k = host_format_message(kind, sizeof kind, 510, 96);
    const text_of rel = field_text(ctx->relation.relation_name, 20);
    n = gather_into_field(field, sizeof field, ' ', 3, d.chars, d.length, rel.chars, rel.length, kind,
                          trimmed_length(kind, k));
    // Overwrites the position right after the distribution name, which ties the name to the
    // relation with a hyphen. The test keeps the write inside the field.
    if (d.length < static_cast<int32_t>(sizeof field)) field[d.length] = '-';
  }
  n = trimmed_length(field, n);
  if (n == 0) return;
  const int32_t cols = ctx->panels.columns > 0 ? ctx->panels.columns : 1;
  const double S = cols * (l.horizontal_offset + l.plot_width + l.right_offset) + (cols - 1) * l.horizontal_panel_gap;
  double h = l.text_height;
  double w = text_width(ctx, field, n, h);
  if (w > S && w > 0) {
    h *= S / w;
    w = text_width(ctx, field, n, h);
  }
  // The text height used here is the shrunk one, so a title that was reduced sits closer to the
  // top gap.
  const double y = (l.viewport != nullptr ? l.viewport->y1 : ctx->plot.graph.viewport[3]) - l.top_gap - 1.2 * h;
  // Centred on the panels it spans.
  draw_text_at(ctx, field, n, h, l.first_panel_left + S / 2 - w / 2, y, false);
}
