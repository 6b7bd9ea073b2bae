// The layout of one device plot: axis ranges and ticks, text sizes, the pads
// and gaps around the data area, the panel grid and the two axis mappings, in
// graph units (percent of the graphics area). One per plot statement, from the
// statement pool; filled in stages and read by every drawing routine.
#pragma once
#include <cstdint>

#include "abi/gfx.h"

struct proc_context;

// The viewport the host leaves after the heading lines.
struct gfx_viewport {
  double x0, y0, x1, y1;
};

struct plot_layout {
  double horizontal_data_max;
  double horizontal_data_min;
  double horizontal_axis_min;
  double horizontal_axis_max;
  double horizontal_tick_step;
  double stress_axis_min;
  double stress_axis_max;
  double vertical_data_max;
  double vertical_data_min;
  double vertical_axis_min;
  double vertical_axis_max;
  double vertical_tick_step;
  double text_height;
  double value_text_height;
  double horizontal_text_margin;
  double top_gap;
  double vertical_text_clearance;
  double horizontal_text_clearance;
  double horizontal_square_shift;
  double vertical_square_shift;
  double vertical_offset;
  double vertical_axis_offset;
  double horizontal_offset;
  double right_offset;
  double horizontal_offset_copy[2];
  double tick_label_row_height;
  double vertical_tick_length;
  double horizontal_tick_length;
  double vertical_tick_label_gap;
  double horizontal_tick_label_gap;
  double horizontal_panel_gap;
  double vertical_panel_gap;
  double box_half_width;
  double title_gap;
  double bottom_margin;
  double top_margin;
  double plot_height;
  double plot_width;
  double spare_height;
  double plot_left;
  double plot_bottom;
  double side_strip_width;
  double top_strip_height;
  double label_width_unit;
  double vertical_mapping_scale;
  double vertical_mapping_origin;
  double horizontal_mapping_scale;
  double horizontal_mapping_origin;
  double cell_width;   // H
  double cell_height;  // I
  double cell_aspect;  // J
  double largest_marker_size;
  double symbol_height;
  double widest_horizontal_tick_label;
  double widest_vertical_tick_label;
  double widest_stress_tick_label;
  double first_horizontal_label_width;
  double* horizontal_ticks;
  double* vertical_ticks;
  double* stress_ticks;  // positions in transformed units, then values in stress units
  double first_panel_left;
  double first_panel_bottom;
  double panel_width;
  double panel_height;
  int32_t box_fill_color;
  int32_t box_outline_color;
  int32_t page_count;
  int32_t page_number;
  int32_t panel_row;
  int32_t panel_column_number;
  int32_t vertical_label_skip;
  int32_t horizontal_label_skip;
  int32_t vertical_tick_decimals;
  int32_t horizontal_tick_decimals;
  int32_t stress_tick_decimals;
  int32_t last_shown_percent;
  int32_t first_shown_percent;
  int32_t last_estimate_percent;
  int32_t first_estimate_percent;
  int32_t horizontal_division_count;
  int32_t vertical_division_count;
  int32_t stress_division_count;
  int32_t stress_tick_count;
  int32_t horizontal_tick_count;
  int32_t vertical_tick_count;
  char label_font[8];
  char value_font[8];
  char fourth_font[8];
  char data_font[8];
  char axis_colour_name[8];
  void* graph_catalogue;
  void* graphics_context;
  uint8_t value_font_blank;
  uint8_t cell_snapping;
  uint8_t first_column_title;
  uint8_t first_column_axis;
  uint8_t last_row_title;
  uint8_t last_row_axis;
  uint8_t axis_label_note_given;
  char exponent_labels;
  uint8_t inset_follows;
  gfx_viewport* viewport;
  void* spare_symbol_record;
};
