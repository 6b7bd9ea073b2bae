// Colours of a device graph from options, the graph style and the device's
// colour list; the filled plot area and censored band; the fill patterns.
#pragma once
#include <cstdint>

struct proc_context;

enum color_option_id : int32_t {
  OPT_CFRAME = 30,
  OPT_CTEXT = 31,
  OPT_CHREF = 34,
  OPT_CVREF = 38,
  OPT_CGRID = 41,
  OPT_CAXIS = 42,
  OPT_CFRAMETOP = 43,
  OPT_CFRAMESIDE = 44,
  OPT_CCENSOR = 79,
  OPT_CBOXES = 83,
  OPT_CBOXFILL = 84,
  OPT_CSREF = 95,
  OPT_CPLOTFIT = 100,
};

void plot_resolve_colors(proc_context* ctx);
void draw_plot_frame(proc_context* ctx);
void plot_adjust_fill_patterns(proc_context* ctx);
