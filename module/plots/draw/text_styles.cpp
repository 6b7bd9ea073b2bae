/*
 * Computes the text measures of a plot's layout: fonts, heights, tick-number decimals and widths,
 * offsets, gaps and strips. A text_setup object carries the device cells and the heights found so
 * far from step to step, and the results go into the layout. The steps depend on their order: the
 * fonts decide whether text snaps to character cells, the tick labels are measured in the final
 * font and height, and the offsets and panel gap build on those widths. Missing graphics state or
 * options are replaced by fallbacks.
 */
#include "plots/draw/text_styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/gfx_draw.h"
#include "frame/statement.h"
#include "plots/draw/axis_scale.h"
#include "util/locale_text.h"
#include "util/numeric.h"
#include "util/text.h"

namespace {

constexpr int32_t kLocaleFontItem = 19;

// A font field counts as not chosen when it holds eight blanks or begins with a zero byte.
bool blank(const char* font8) { return all_bytes_equal(' ', font8, 8) || font8[0] == '\0'; }

bool given(const statement_node* st, int32_t id) {
  const option_slot* s = statement_slot(st, id);
  return s != nullptr && s->given;
}

// The length is clamped to 0 to 8 before the copy, so it cannot read past buf whatever the lookup
// stored in n.
void locale_font(char* font8) {
  char buf[8];
  int32_t n = sizeof buf;
  get_locale_text(kLocaleFontItem, buf, &n, "SIMPLEX ", 8);
  copy_blank_padded(buf, n < 0 ? 0 : n > 8 ? 8 : n, font8, 8);
}

// A style element's font and height; false when the style lacks it.
bool style_font(const gfx_context* c, const char* element, char* font8, double* height) {
  // The lookup goes to locals, so the caller's font and height keep their values when it fails.
  // fonts relies on this for its blanks and zero heights.
  char f[8];
  double h = 0;
  if (!host_gfx_style_font(c, element, static_cast<int32_t>(std::strlen(element)), f, &h)) return false;
  std::memcpy(font8, f, 8);
  *height = h;
  return true;
}

double measured_width(const char* font8, double height, const char* text, int32_t length) {
  gfx_text_block b;
  host_gfx_init_text(&b);
  std::memcpy(b.font, font8, 8);
  b.height = static_cast<float>(height);
  b.text = text;
  b.length = static_cast<int16_t>(length);
  host_gfx_measure_text(&b);
  return b.width;
}

struct tick_labels {
  int32_t decimals;
  double widest;
  double first;
};

// Decimals and widest label of one axis's tick values. The decimals are those
// the values need, at most `cap` (when cap >= 0); exponent notation whenever
// the axis shows powers of ten beyond 1e6 or below 1e-6.
tick_labels measure_tick_labels(const double* values, int32_t count, double lo, double hi, bool log_axis,
                                bool exponent, int32_t cap, const char* font8, double height) {
  tick_labels out{0, 0, 0};
  if (values == nullptr || count <= 0) return out;
  // A tick closer to zero than this, relative to the larger axis end, counts as 0; otherwise
  // rounding noise such as 1e-17 would dictate the format of the whole axis.
  const double zero = std::max(std::fabs(lo), std::fabs(hi)) * kAxisEpsilon * 1000;
  auto value_at = [&](int32_t i) {
    double v = std::fabs(values[i]) <= zero ? 0 : values[i];
    if (log_axis) {
      // Ticks of a log axis are stored as powers of ten, so tick 3 is measured as the label of
      // 1000. The zero test above acts on the power, hence a near-zero tick becomes 1.
      uint32_t status = 0;
      v = checked_pow(10, v, &status);
    }
    return v;
  };
  // m keeps the lowest negative code and d the most decimals. m starts positive, so that m < 0
  // later tells whether a negative code turned up.
  int32_t m = 10, d = -1;
  for (int32_t i = 0; i < count; ++i) {
    const double v = value_at(i);
    int32_t decimals = 0, code = 99;
    format_tick_number(nullptr, v, &decimals, &code, 1);
    if (code < 0) {
      format_tick_number(nullptr, v, &decimals, &code, 1);
      m = std::min(m, code);
    } else {
      d = std::max(d, decimals);
    }
  }
  // A single value with a negative code decides for the whole axis, ahead of the decimals of the
  // others.
  int32_t decimals = m < 0 ? m : d;
  // Values that need 4 decimals under a cap of 2 get 2. Negative codes pass unchanged, and a cap
  // of -1 sets no limit.
  if (cap >= 0 && decimals > cap) decimals = cap;
  out.decimals = decimals;
  const int32_t code = exponent ? -1 : decimals;
  // Widths need a second pass, because the common code is known only after all values have been
  // seen.
  for (int32_t i = 0; i < count; ++i) {
    char text[10];
    int32_t n = tick_label_text(text, value_at(i), code);
    double w = measured_width(font8, height, text, n);
    out.widest = std::max(out.widest, w);
    if (i == 0) out.first = w;
  }
  return out;
}

// What the steps of the set-up share: the statement, the layout being set,
// the device's cells and the text heights found so far.
struct text_setup {
  proc_context* ctx;
  const statement_node* st;
  plot_layout& l;
  const plot_flags& f;
  const gfx_context* c;
  const gfx_state* gs;
  const gfx_options* go;
  bool style;
  // Cell height, cell width and cell aspect of the device. Multiplying a vertical length by J
  // gives the matching horizontal one, dividing goes the other way.
  double I = 0, H = 0, J = 1;
  double label_height = 0, value_height = 0, data_height = 0;
  // Set when the style has a value font; only then may its height serve as the value text height.
  bool value_found = false;
  double h = 0;
  // Size of the censored marks or of the cenbin text, from which offsets reserves room; 0 when
  // neither is drawn.
  double F = 0;
  // Makes the cenbin room under ROTATE use the label width unit instead of the text height.
  bool width_choice = false;

  void cells_and_pads();
  void fonts(bool hardware_font, bool turn);
  void data_font();
  void heights();
  void gaps_and_clearances();
  void tick_labels_measured();
  void offsets();
  void ticks_and_label_gaps();
  void group_strips();
};

void text_setup::cells_and_pads() {
  I = gs != nullptr ? gs->cell_height : 0;
  H = gs != nullptr ? gs->cell_width : 0;
  // Later steps divide by J, so a missing or non-positive aspect becomes 1.
  J = gs != nullptr && gs->cell_aspect > 0 ? gs->cell_aspect : 1;
  l.cell_width = H;
  l.cell_height = I;
  l.cell_aspect = J;
  l.horizontal_offset = get_option_value(st, OPT_HOFFSET, 1.0);
  l.vertical_offset = get_option_value(st, OPT_VOFFSET, 1.0);
}

// The style's fonts, then FONT=, then the host's text font.
void text_setup::fonts(bool hardware_font, bool turn) {
  // Blanks mean that no font has been chosen, which the tests below and in data_font depend on.
  std::memset(l.label_font, ' ', 8);
  std::memset(l.value_font, ' ', 8);
  std::memset(l.fourth_font, ' ', 8);
  std::memset(l.data_font, ' ', 8);
  if (style) {
    style_font(c, "GraphLabelText", l.label_font, &label_height);
    value_found = style_font(c, "GraphValueText", l.value_font, &value_height);
    style_font(c, "GraphDataText", l.data_font, &data_height);
  }
  char* statement_font = ctx->axes.font;
  if (!blank(statement_font)) {
    std::memcpy(l.label_font, statement_font, 8);
    std::memcpy(l.value_font, statement_font, 8);
  } else if (go != nullptr && !blank(go->text_font)) {
    std::memcpy(l.label_font, go->text_font, 8);
    std::memcpy(l.value_font, go->text_font, 8);
  }

  // A hardware font is drawn on the device's character cells, except in
  // group panels, whose strips need a scalable font.
  l.cell_snapping = 0;
  if (blank(l.value_font) && hardware_font) {
    l.cell_snapping = 1;
    if (ctx->layout != LAYOUT_ALL_DATA) {
      // This writes through the pointer into the context's own axes.font, so a later call finds a
      // statement font there.
      locale_font(statement_font);
      std::memcpy(l.value_font, statement_font, 8);
      l.cell_snapping = 0;
    }
  }
  // Read after the hardware-font step, which may just have filled the value font.
  l.value_font_blank = blank(l.value_font);
  width_choice = l.value_font_blank || turn;
}

// The font of texts inside the data area.
void text_setup::data_font() {
  // The order is INFONT=, the host's text font, the style's data font, the value font and, on
  // character cells, the locale font. If none applies the font stays blank.
  if (const option_slot* s = statement_slot(st, OPT_INFONT); s != nullptr && s->given && s->list != nullptr) {
    const char* text = static_cast<const char*>(s->list);
    host_gfx_resolve_font(text, static_cast<int32_t>(strnlen(text, 256)), l.data_font);
  } else if (go != nullptr && !blank(go->text_font)) {
    std::memcpy(l.data_font, go->text_font, 8);
  } else if (style) {
    // the style's data font stays
  } else if (!blank(l.value_font)) {
    std::memcpy(l.data_font, l.value_font, 8);
  } else if (l.cell_snapping) {
    locale_font(l.data_font);
  }
}

// HEIGHT= comes first, then the host's text height, the style's label height and the cell height.
// Texts inside the data area go by INHEIGHT=, then the style's value height, then the general
// height just found.
void text_setup::heights() {
  if (given(st, OPT_HEIGHT))
    h = get_option_value(st, OPT_HEIGHT, I);
  else if (go != nullptr && go->text_height > 0)
    h = host_gfx_size_to_units(nullptr, go->text_unit, 2, go->text_height);
  else if (style && label_height > 0)
    h = label_height;
  else
    h = I;
  l.text_height = h;
  F = f.censored_marks_plotted ? l.largest_marker_size : f.cenbin ? h : 0;
  if (given(st, OPT_INHEIGHT))
    l.value_text_height = get_option_value(st, OPT_INHEIGHT, h);
  else if (value_found && value_height > 0)
    l.value_text_height = value_height;
  else
    l.value_text_height = h;
}

void text_setup::gaps_and_clearances() {
  l.horizontal_panel_gap = given(st, OPT_INTERTILE) ? std::max(0.0, get_option_value(st, OPT_INTERTILE, 1.0)) : 1.0;
  // Dividing by the aspect makes both gaps look alike: with J = 2 a horizontal gap of 1 goes with
  // a vertical gap of 0.5.
  l.vertical_panel_gap = l.horizontal_panel_gap / J;
  // A viewport that starts at 0 gets more room at the top. Elsewhere snapped text gets none and
  // scalable text a quarter of a cell.
  const bool top_of_area = (l.viewport != nullptr ? l.viewport->y0 : ctx->plot.graph.viewport[1]) == 0;
  if (l.cell_snapping) {
    l.horizontal_text_margin = H;
    l.top_gap = top_of_area ? I : 0;
    l.label_width_unit = H;
    l.vertical_text_clearance = I;
    l.horizontal_text_clearance = H;
  } else {
    l.horizontal_text_margin = 1.0;
    l.top_gap = top_of_area ? 1 / J : 0.25 * I;
    l.label_width_unit = h * J;
    l.horizontal_text_clearance = 0.5 * h;
    l.vertical_text_clearance = 0.5 * h / J;
  }
  if (f.inborder) l.top_gap = I;
}

void text_setup::tick_labels_measured() {
  const bool hlog = ctx->plot.lifetime.horizontal_log, vlog = ctx->plot.lifetime.vertical_log;
  // The limits of a log axis are powers, so 6 stands for 1e6. One axis beyond the range switches
  // the labels of all axes to exponent notation.
  const bool hexp = hlog && (l.horizontal_axis_max > 6 || l.horizontal_axis_min < -6);
  const bool vexp = vlog && (l.vertical_axis_max > 6 || l.vertical_axis_min < -6);
  l.exponent_labels = hexp || vexp ? 'E' : ' ';
  const bool exponent = l.exponent_labels == 'E';
  // The limit of two decimals goes with the lifetime axis, which is horizontal here and vertical
  // under ROTATE. An MCF plot limits its vertical axis as well.
  tick_labels hl = measure_tick_labels(l.horizontal_ticks, l.horizontal_tick_count, l.horizontal_axis_min,
                                       l.horizontal_axis_max, hlog, exponent, f.rotate ? -1 : 2, l.value_font, h);
  l.horizontal_tick_decimals = hl.decimals;
  l.widest_horizontal_tick_label = hl.widest;
  l.first_horizontal_label_width = hl.first;
  if (ctx->relation.stress_axis_wanted && l.stress_ticks != nullptr && l.stress_tick_count > 0) {
    // The stress ticks are two runs of equal length, and the label values are the second: with 4
    // ticks they begin at index 4.
    const double* labels = l.stress_ticks + l.stress_tick_count;
    tick_labels sl = measure_tick_labels(labels, l.stress_tick_count, labels[0], labels[l.stress_tick_count - 1],
                                         false, exponent, 2, l.value_font, h);
    l.stress_tick_decimals = sl.decimals;
    l.widest_stress_tick_label = sl.widest;
  }
  const bool vcap = f.rotate || ctx->plot_kind == PLOT_KIND_MCFPLOT;
  tick_labels vl = measure_tick_labels(l.vertical_ticks, l.vertical_tick_count, l.vertical_axis_min,
                                       l.vertical_axis_max, vlog, exponent, vcap ? 2 : -1, l.value_font, h);
  l.vertical_tick_decimals = vl.decimals;
  l.widest_vertical_tick_label = vl.widest;
}

void text_setup::offsets() {
  const double S = 0.5 * I;
  const bool band = f.censored_marks_plotted || f.cenbin;
  if (l.cell_snapping) {
    double vertical;
    // A negative offset is not snapped; it leaves just the half cell.
    if (l.vertical_offset >= 0) {
      vertical = host_gfx_snap_to_cell(nullptr, l.vertical_offset, 2, 0) + S;
    } else {
      vertical = S;
    }
    // Snapped offsets add up: with a half cell of 1, J = 0.5 and a snapped vertical offset of 2,
    // vertical is 3, and a snapped horizontal offset of 1 becomes 2.5.
    l.horizontal_offset =
        l.horizontal_offset >= 0 ? host_gfx_snap_to_cell(nullptr, l.horizontal_offset, 1, 0) + vertical * J : S * J;
    l.vertical_axis_offset = vertical;
    l.vertical_offset = 0;
  } else {
    l.vertical_axis_offset = l.vertical_offset;
  }
  // Censored marks or bins need a band beside the axis, a quarter larger than their size. Under
  // ROTATE the band widens the right offset instead.
  if (band && !f.rotate) l.vertical_axis_offset += 1.25 * F;
  // Taken after snapping and before the right side is widened, so the copies hold the plain
  // offset.
  l.horizontal_offset_copy[0] = l.horizontal_offset_copy[1] = l.horizontal_offset;
  l.right_offset = l.horizontal_offset;
  if (f.censored_marks_plotted && f.rotate)
    l.right_offset += 1.25 * l.symbol_height;
  else if (f.cenbin && f.rotate)
    l.right_offset += 1.25 * (width_choice ? l.label_width_unit : h);
  if (ctx->relation.stress_axis_wanted && ctx->relation.probability_panel_wanted) {
    // Half of each widest label, plus a quarter, must fit between the two panels. With widths 6
    // and 10 that is 10; offsets of 3 and 3 and a gap of 1 leave 3 uncovered, so the gap grows to
    // 4.
    double W = (l.widest_horizontal_tick_label + l.widest_stress_tick_label) * 1.25 * 0.5 - l.right_offset -
               l.horizontal_offset - l.horizontal_panel_gap;
    if (W > 0) l.horizontal_panel_gap += W;
  }
}

void text_setup::ticks_and_label_gaps() {
  const double S = 0.5 * I;
  // Ticks are 0.4 of a cell height and at most 1 unit long.
  const double V = std::min(0.4 * I, 1.0);
  l.horizontal_tick_length = V;
  l.vertical_tick_length = V / J;
  if (l.cell_snapping) {
    // With H = 2, an offset of 3 and V = 0.8 the gap starts at -2.8 and rises by 2 to -0.8 and
    // then 1.2. A cell width of 0 must skip the loop, which would not end.
    double E = 0.5 * H - l.horizontal_offset - V;
    // Whole cells, so that the labels stay on the device's character grid.
    if (H > 0)
      while (E < 0.25) E += H;
    l.horizontal_tick_label_gap = E;
    l.vertical_tick_label_gap = I - V / J;
    l.title_gap = 0;
  } else {
    l.vertical_tick_label_gap = S;
    l.horizontal_tick_label_gap = S * J;
    l.title_gap = 0.2 * h;
  }
}

// Strips of group panels.
void text_setup::group_strips() {
  l.side_strip_width = 0;
  l.top_strip_height = 0;
  // Overlaid groups share a panel, so both strips keep the size 0.
  if (f.overlay) return;
  const double W = 1.6 * h, K = W * J;
  const statement_variables& v = ctx->variables;
  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    l.side_strip_width = ctx->panels.side_strip ? K + l.horizontal_text_clearance : 0;
    l.top_strip_height = ctx->panels.top_strip ? l.vertical_text_clearance + W : 0;
    // A group label adds a second strip and a panel gap: with h = 2, J = 1 and gap and clearance
    // of 1, a strip of 4.2 becomes 3.2 + 4.2 + 1 = 8.4.
    if (v.group_label_given[0]) {
      if (ctx->panels.side_strip) l.side_strip_width = K + l.side_strip_width + l.horizontal_panel_gap;
      if (ctx->panels.top_strip) l.top_strip_height = W + l.top_strip_height + l.vertical_panel_gap;
    }
  } else if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    l.side_strip_width = K + l.horizontal_text_clearance;
    l.top_strip_height = l.vertical_text_clearance + W;
    // With two variables the first label belongs to the side strip and the second to the top
    // strip.
    if (v.group_label_given[0]) l.side_strip_width = K + l.side_strip_width + l.horizontal_panel_gap;
    if (v.group_label_given[1]) l.top_strip_height = W + l.top_strip_height + l.vertical_panel_gap;
  }
}

}  // namespace

int32_t plot_setup_text_styles(proc_context* ctx) {
  plot_layout& l = *ctx->plot_layout_record;
  const auto* c = static_cast<const gfx_context*>(l.graphics_context);
  const gfx_state* gs = c != nullptr ? c->state : nullptr;
  const gfx_options* go = c != nullptr ? c->options : nullptr;
  // Members after style keep the initialisers of the struct until their step sets them.
  text_setup t{ctx, ctx->current_statement, l, ctx->flags, c, gs, go, go != nullptr && go->style != nullptr};
  const bool hardware_font = gs != nullptr && (gs->flags & 0x04) != 0;
  const bool turn = hostabi::statement_flag(t.st, kFlagTurnVerticalLabels);
  t.cells_and_pads();
  t.fonts(hardware_font, turn);
  t.data_font();
  t.heights();
  t.gaps_and_clearances();
  t.tick_labels_measured();
  t.offsets();
  t.ticks_and_label_gaps();
  t.group_strips();
  return 0;
}
