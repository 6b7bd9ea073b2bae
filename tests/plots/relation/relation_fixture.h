// A relation panel 60 x 60 at (20, 20) with unit pads and text height 2.5,
// measured with fixed-width metrics, and readers of its display list.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plots/draw/axis_scale.h"
#include "plots/plot_fixture.h"
#include "plots/draw/relation_transforms.h"

namespace relation_test {

namespace hg = host::graphics;

// A straight two-point line from the display list, kept with its line type so that a test can tell
// solid lines from dashed ones.
struct segment {
  double x1, y1, x2, y2;
  int line_type;
};

// The constructor fills the vertical mapping but not the horizontal one, so relation() has to run
// before H() means anything. The context holds a bare pointer into levels: whoever replaces that
// vector must set row_level_values and matrix_rows again.
struct relation_case : plot_test::plot_case {
  std::vector<double> levels;

  relation_case() {
    use_graphics(false);
    open_entry();
    statement();
    plot_layout &l = layout;
    l.plot_left = l.plot_bottom = 20;
    l.plot_width = l.plot_height = 60;
    l.horizontal_offset = l.vertical_offset = l.right_offset =
        l.vertical_axis_offset = 1;
    l.vertical_tick_length = l.horizontal_tick_length = 1.5;
    l.vertical_tick_label_gap = l.horizontal_tick_label_gap = 0.5;
    l.tick_label_row_height = 2.5;
    l.vertical_text_clearance = 0.5;
    l.text_height = 2.5;
    l.label_width_unit = 2.5;
    l.cell_width = 1;
    l.symbol_height = 2;
    std::memcpy(l.value_font, "SIMPLEX ", 8);
    l.vertical_mapping_scale = 20; // lifetimes 0..3 (decades) up the panel
    l.vertical_mapping_origin = 20;
    ctx.panels.rows = ctx.panels.columns = 1;
    ctx.plot.page_start = ctx.plot.page_end = 1;
    ctx.fit_method_code = 1;
    std::memcpy(ctx.variables.group_info[0].name, "TEMP", 4);
  }

  // Stress levels under a relation, with the stress axis scaled over them.
  void relation(int32_t code, std::vector<double> v,
                double lower = std::nan(""), double upper = std::nan("")) {
    // NaN for a bound means that it was not given. The vector must hold at least one level, since
    // its smallest and largest elements are dereferenced. A failed assertion leaves only this
    // method, not the test that called it.
    uint32_t label = 0;
    ctx.relation.relation_code = code;
    ctx.relation.transform = relation_transform_of(code, &label);
    ctx.relation.stress_lower_given = !std::isnan(lower);
    ctx.relation.stress_lower = lower;
    ctx.relation.stress_upper_given = !std::isnan(upper);
    ctx.relation.stress_upper = upper;
    levels = std::move(v);
    ctx.row_level_values = levels.data();
    ctx.matrix_rows = static_cast<int32_t>(levels.size());
    ASSERT_EQ(plot_scale_stress_axis(
                  &ctx, *std::min_element(levels.begin(), levels.end()),
                  *std::max_element(levels.begin(), levels.end())),
              0);
  }

  // Takes a position on the relation's axis. A raw stress will do only where the relation leaves
  // it unchanged; otherwise pass it through relation_axis_position first.
  double H(double v) const {
    return layout.horizontal_mapping_origin +
           v * layout.horizontal_mapping_scale;
  }
  // The frame's lower edge: 20 - 1 = 19 with the layout above.
  double fb() const { return layout.plot_bottom - layout.vertical_offset; }

  std::vector<segment> lines() const {
    std::vector<segment> out;
    for (const hg::op &o : ops())
      if (o.kind == hg::op_kind::path && o.points.size() == 2 && !o.closed)
        out.push_back({o.points[0].x, o.points[0].y, o.points[1].x,
                       o.points[1].y, o.line.line_type});
    return out;
  }
  // The pointers lead into the display list itself, so use them before anything more is drawn.
  std::vector<const hg::op *> of_kind(hg::op_kind k) const {
    std::vector<const hg::op *> out;
    for (const hg::op &o : ops())
      if (o.kind == k)
        out.push_back(&o);
    return out;
  }
};

} // namespace relation_test
