/*
 * Turns the measured parts of a plot (text heights, label widths, offsets, gaps) into the geometry
 * of its first panel. plot_compute_layout works in place on ctx->plot_layout_record, whose
 * measured fields must be filled beforehand: it counts pages, sums the margins and divides the
 * rest of the viewport among the panels. Label skips, frame corners and axis mappings then follow
 * from the resulting data area. The size checks come before the frame and the mappings, so a
 * return of 2000 leaves those two as they were.
 */
#include "plots/draw/layout.h"

#include <cmath>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/statement.h"
#include "frame/plot_layout.h"

namespace {

constexpr double kEpsilon = 1.053671212772351e-8;

// Rounds up for positive counts: 7 groups on 3 rows give (7 + 2) / 3 = 3 pages. A divisor of 0 or
// less returns a unchanged.
int32_t ceil_div(int32_t a, int32_t b) { return b <= 0 ? a : (a + b - 1) / b; }

// A tick or label count from a double: non-finite values and values beyond
// int range become the fallback rather than undefined conversions.
int32_t to_count(double v, int32_t fallback) {
  if (!std::isfinite(v) || v > 1e9 || v < -1e9) return fallback;
  return static_cast<int32_t>(v);
}

// position = origin + value * scale; a degenerate axis maps to 0.
void axis_mapping(double length, double min, double max, double start, double* scale, double* origin) {
  // A NaN limit fails this test too and takes the degenerate branch. With length 50, min 0, max 10
  // and start 20 the scale is 5 and the origin 20, so the value 10 lands on 70.
  if (max - min > 0) {
    *scale = length / (max - min);
    *origin = start - min * *scale;
  } else {
    *scale = *origin = 0;
  }
}

// The negated form makes a NaN count as below the limit; a plain v < limit would let it through.
bool below(double v, double limit) { return !(v >= limit); }

int32_t too_small(proc_context* ctx, bool grid_given) {
  host_log_message(510, 34);
  if (grid_given) host_log_message(510, 35);
  (void)ctx;
  return 2000;
}

}  // namespace

int32_t plot_page_count(int32_t group_layout, int32_t groups, int32_t column_levels, int32_t rows, int32_t columns) {
  if (rows < 1) rows = 1;
  if (columns < 1) columns = 1;
  switch (group_layout) {
    case LAYOUT_ONE_VARIABLE:
      // Rows win over columns here: 7 groups with 2 rows and 3 columns need 4 pages, and the 3 is
      // not used.
      if (rows > 1) return ceil_div(groups, rows);
      if (columns > 1) return ceil_div(groups, columns);
      return groups;
    case LAYOUT_TWO_VARIABLES:
      // Rows and columns are paged separately: 5 groups on 2 rows and 4 levels on 3 columns take 3
      // * 2 = 6 pages.
      return ceil_div(groups, rows) * ceil_div(column_levels, columns);
    default:
      return 1;
  }
}

int32_t plot_compute_layout(proc_context* ctx) {
  plot_layout& l = *ctx->plot_layout_record;
  // v is a copy, so the later shift of l.viewport->y0 does not reach it; y0 carries that shift
  // instead.
  const gfx_viewport v = l.viewport != nullptr ? *l.viewport : gfx_viewport{0, 0, 100, 100};
  double y0 = v.y0;
  const double H = l.cell_width, I = l.cell_height, J = l.cell_aspect, h = l.text_height;
  const int32_t rows = ctx->panels.rows < 1 ? 1 : ctx->panels.rows;
  const int32_t columns = ctx->panels.columns < 1 ? 1 : ctx->panels.columns;
  const statement_node* node = ctx->current_statement;
  const bool grid_given = statement_slot(node, 67) != nullptr && (statement_slot(node, 67)->given ||
                                                                  (statement_slot(node, 68) != nullptr &&
                                                                   statement_slot(node, 68)->given));
  const bool relation = ctx->plot_kind == PLOT_KIND_RPLOT;
  const bool mcf = ctx->plot_kind == PLOT_KIND_MCFPLOT;

  l.first_column_title = l.first_column_axis = l.last_row_title = l.last_row_axis = 1;
  const int32_t groups = ctx->layout == LAYOUT_TWO_VARIABLES ? ctx->matrix_rows : ctx->plotted_group_count;
  l.page_count = plot_page_count(ctx->layout, groups, ctx->matrix_columns, rows, columns);

  l.tick_label_row_height = h;
  l.bottom_margin = l.vertical_offset + l.vertical_tick_length + l.vertical_tick_label_gap + h + l.top_gap;
  // A relation plot gives up the label row only when both of its labels are off, since either one
  // still needs it.
  const bool horizontal_label_off =
      relation ? ctx->flags.no_horizontal_label && ctx->flags.no_stress_label : ctx->flags.no_horizontal_label;
  if (!horizontal_label_off) l.bottom_margin += h + l.vertical_text_clearance;
  l.top_margin = l.top_gap + l.vertical_axis_offset + l.top_strip_height;
  if (!(l.vertical_axis_offset != 0) && J != 0) l.top_margin += 0.3 * h / J;

  l.plot_left = v.x0 + l.horizontal_offset + l.horizontal_text_margin + l.side_strip_width;
  if (!ctx->flags.no_vertical_label) l.plot_left += l.label_width_unit + l.horizontal_text_clearance;
  l.plot_left += l.widest_vertical_tick_label + l.horizontal_tick_label_gap + l.horizontal_tick_length;
  l.plot_width = v.x1 - l.plot_left - l.right_offset - l.horizontal_text_margin;
  // The last horizontal label is centred on the right end: it needs 0.625 of its width there.
  double need, room;
  if (ctx->relation.stress_axis_wanted) {
    need = 0.625 * l.widest_stress_tick_label;
    room = l.horizontal_offset + l.horizontal_text_margin;
  } else {
    need = 0.625 * l.widest_horizontal_tick_label;
    room = l.right_offset + l.horizontal_text_margin;
  }
  // Only the part of the label that the room does not cover is taken: need 5 against room 3
  // narrows the area by 2. This precedes the division, so the columns share the loss.
  if (need > room) l.plot_width -= need - room;
  // Between two columns lie the panel gap and both side offsets. A width of 100 with 2 columns and
  // 10 between them leaves 45 each.
  if (columns > 1)
    l.plot_width = (l.plot_width - (columns - 1) * (l.horizontal_panel_gap + l.horizontal_offset + l.right_offset)) /
                   columns;
  if (below(l.plot_width, H)) return too_small(ctx, grid_given);

  // The skip is the number of divisions passed over between two labels. Label 10 plus gap 2 at
  // spacing 5 gives 2.4 - 1 = 1.4, so 2 are skipped. kEpsilon keeps an exact fit, 12 at spacing
  // 12, from being rounded up to 1.
  const double gap = l.cell_snapping ? H : H / 2;
  const double spacing = l.horizontal_division_count > 0 ? l.plot_width / l.horizontal_division_count : l.plot_width;
  l.horizontal_label_skip = to_count(std::ceil((gap + l.widest_horizontal_tick_label) / spacing - (1 + kEpsilon)), 0);

  l.plot_height = v.y1 - y0 - l.top_margin - l.bottom_margin;
  l.spare_height = 0;
  // Whole cells per tick interval need at least two divisions; with fewer the
  // height is left as it is.
  if (l.cell_snapping && mcf && l.vertical_division_count >= 2 && I > 0) {
    // m is the number of whole cells that fit and d the number of intervals. With m = 23 and d = 5
    // each interval gets 4 cells, the height becomes 20 cells, and half of the spare 3 goes below
    // the plot. kEpsilon keeps rounding from losing a cell.
    const double t = l.plot_height + kEpsilon;
    const int32_t m = to_count(std::floor(t / I + kEpsilon), 0);
    const int32_t d = l.vertical_division_count - 1;
    if (m < d) {
      l.plot_height = t;
      host_log_message(510, 34);
      return 2000;
    }
    l.plot_height = (m / d) * d * I;
    l.spare_height = t - l.plot_height;
    y0 += l.spare_height / 2;
    // Written back so that the viewport and y0 agree; a later call on the same record starts from
    // the raised edge.
    if (l.viewport != nullptr) l.viewport->y0 = y0;
  }
  if (rows > 1)
    l.plot_height =
        (l.plot_height - (rows - 1) * (l.vertical_panel_gap + l.vertical_offset + l.vertical_axis_offset)) / rows;
  if (below(l.plot_height, I)) return too_small(ctx, grid_given);
  // Must follow the cell snapping, which may have raised y0.
  l.plot_bottom = y0 + l.bottom_margin;
  const double vspacing = l.vertical_division_count > 0 ? l.plot_height / l.vertical_division_count : l.plot_height;
  l.vertical_label_skip = to_count(std::ceil(I / vspacing - (1 + kEpsilon)), 0);
  // A cell height of 0 gives ceil(-(1 + kEpsilon)) = -1, which is no valid skip.
  if (l.vertical_label_skip < 0) l.vertical_label_skip = 0;

  // The frame lies outside the data area by the offset of each side, while the mappings below use
  // the data area itself, so an axis minimum falls inside the frame by that offset.
  const double L = l.plot_left - l.horizontal_offset, B = l.plot_bottom - l.vertical_offset;
  const double R = l.plot_left + l.plot_width + l.right_offset, T = l.plot_bottom + l.plot_height + l.vertical_axis_offset;
  ctx->plot_frame.zero = 0;
  const double corners[4][2] = {{L, B}, {L, T}, {R, T}, {R, B}};
  for (int i = 0; i < 4; ++i) {
    ctx->plot_frame.corner[i][0] = static_cast<float>(corners[i][0]);
    ctx->plot_frame.corner[i][1] = static_cast<float>(corners[i][1]);
  }
  axis_mapping(l.plot_height, l.vertical_axis_min, l.vertical_axis_max, l.plot_bottom, &l.vertical_mapping_scale,
               &l.vertical_mapping_origin);
  axis_mapping(l.plot_width, l.horizontal_axis_min, l.horizontal_axis_max, l.plot_left, &l.horizontal_mapping_scale,
               &l.horizontal_mapping_origin);
  l.first_panel_left = l.plot_left;
  l.first_panel_bottom = l.plot_bottom;
  l.panel_width = l.plot_width;
  l.panel_height = l.plot_height;
  return 0;
}
