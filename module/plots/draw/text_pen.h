// One text block that measures and draws short texts one after another in
// one font, height and colour: tick numbers, counts and reference labels.
#pragma once
#include <cstdint>

#include "abi/gfx.h"

struct plot_text_pen {
  gfx_text_block tb;
  float box[8];
  char text[24];  // the pen's own buffer, for numbers and counts

  plot_text_pen(const char* font8, double height, int32_t color);
  // The block points at the pen's own members.
  plot_text_pen(const plot_text_pen&) = delete;
  plot_text_pen& operator=(const plot_text_pen&) = delete;

  // A text of the caller's; it must stay until it is drawn.
  void set(const char* s, int32_t n);
  // The width of the current text.
  double measure();
  // A tick number (tick_label_text with `code`) in the pen's buffer; its width.
  double number(double v, int32_t code);
  void draw(double x, double y, int32_t placement);
};
