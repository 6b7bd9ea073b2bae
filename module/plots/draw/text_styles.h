// The fonts and text heights of a device plot, the decimals and widest labels
// of its tick numbers, and the offsets, tick lengths, gaps and strips that the
// layout adds up.
#pragma once
#include <cstdint>

struct proc_context;

enum text_style_option_id : int32_t {
  OPT_HOFFSET = 61,
  OPT_VOFFSET = 62,
  OPT_INTERTILE = 63,
  OPT_INFONT = 70,
  OPT_HEIGHT = 77,
  OPT_INHEIGHT = 78,
};
inline constexpr int kFlagTurnVerticalLabels = 28;

// Once per destination, after the symbols and before the layout. 0.
int32_t plot_setup_text_styles(proc_context* ctx);
