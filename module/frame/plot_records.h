// The records the drawing code of one plot statement keeps in the
// proc_context: the scaled lifetime and stress axes of the current run, the
// colour indices, the symbol records and the legends. The axis functions write
// here and never into the statement's options, so every BY group starts from
// the options as given.
#pragma once
#include <cstdint>

#include "abi/gfx.h"
#include "abi/core.h"

struct graph_registration;

// What the set-up keeps for the current destination and graph.
struct graph_setup {
  graph_registration* registration;  // the driver's, for the current statement
  void* catalog;                     // made anew for every destination
  gfx_context* context;
  double viewport[4];  // x0, y0, x1, y1 after the heading lines, one cell in
  const host_text* by_lines;
  int32_t by_count;
  char entry_name[8];     // the name the host gave the current entry
  host_text description;  // kept for the next graph of an unknown kind
};

// The result of nice_axis_scale. While the scaling runs `increment` holds the
// wanted number of intervals and `mantissa` the number of mantissas.
struct axis_scale {
  double minimum;
  double maximum;
  double increment;
  int32_t mantissa;
};

// The lifetime axis of the current run (decimal logarithms on a log scale).
struct lifetime_axis_run {
  axis_scale scale;
  uint8_t minimum_given;  // the user's end survived the checks against the data
  uint8_t maximum_given;
  uint8_t exact_count;
  uint8_t horizontal_log;  // axis-is-logarithmic flags, set by the analysis driver
  uint8_t vertical_log;
  int32_t division_count;
  double* ticks;
  int32_t tick_count;
  double* bin_boundaries;  // CENBIN
  int32_t bin_boundary_count;
  int32_t* bin_counters;  // one per bin: bin_boundary_count - 1
};

// The stress axis of the current run.
struct stress_axis_run {
  double minimum;  // the axis ends in stress units
  double maximum;
  uint8_t exact_count;
  int32_t tick_target;
  const double* sref_positions;  // SREF= through the relation transform
  int32_t sref_count;
};

// The stress levels of the relation panel being drawn.
struct relation_level_run {
  int32_t first_visible;  // indices into the level list, set by the relation axes
  int32_t last_visible;
  double* positions;      // one relation-transformed stress per level, for the box plots
  uint8_t extra_values;   // the box plots' list of extra values is used only when set
  void* extra_list;
  struct curve_point* percentiles;  // PLOTFIT: levels x percents, level-major; `value` on the analysis scale
};

struct fill_pattern_record {
  char pattern[8];
  char color[8];
  uint8_t reserved[48];
};
static_assert(sizeof(fill_pattern_record) == 64);

struct plot_colors {
  int32_t text_color;
  int32_t axis_color;
  int32_t href_color;
  int32_t vref_color;
  int32_t sref_color;
  int32_t grid_color;
  int32_t wall_color;
  int32_t strip_top_color;
  int32_t strip_side_color;
  int32_t band_color;
  char second_color_name[8];
};

struct plot_symbols {
  plot_symbol_record* points;      // one per symbol set
  plot_symbol_record* censored;    // one per symbol set
  plot_symbol_record* fmode;       // one per failure mode (FMODE COMBINE)
  plot_symbol_record* combined;    // the combined line's legend sample, just before fmode
  plot_symbol_record* classes;     // the three point classes of relation plots
  plot_symbol_record* percentile_lines;
  int32_t symbol_sets;
  int32_t percentile_count;
  int32_t filled_count;  // records filled per group
  double jitter;
};

struct plot_records {
  lifetime_axis_run lifetime;
  stress_axis_run stress;
  relation_level_run levels;
  plot_colors colors;
  plot_symbols symbols;
  fill_pattern_record fill_patterns[3];
  // The symbol records of the group being drawn, and the graph's inset.
  plot_symbol_record* group_points;
  plot_symbol_record* group_censored;
  struct inset_contents* inset;
  gfx_legend* group_legend;
  gfx_legend* percentile_legend;
  gfx_legend* mode_legend;
  uint8_t page_start;  // the driver's first and last panel of a page
  uint8_t page_end;
  uint8_t probability_grid;  // grid lines at the probability-axis entries
  uint8_t mcf_difference;    // the MCF plot shows the difference of two groups
  graph_setup graph;  // the current destination's catalogue, context and entry
};
