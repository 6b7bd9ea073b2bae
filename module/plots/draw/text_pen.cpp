/*
 * Keeps one host text block with a fixed font, height and colour and reuses it: set or number
 * chooses the text, then measure or draw acts on it.
 */
#include "plots/draw/text_pen.h"

#include <cstring>

#include "frame/host/gfx_draw.h"
#include "plots/draw/axis_scale.h"

plot_text_pen::plot_text_pen(const char* font8, double height, int32_t color) {
  host_gfx_init_text(&tb);
  std::memcpy(tb.font, font8, 8);
  tb.height = static_cast<float>(height);
  tb.color = color;
  tb.box = box;
  tb.text = text;
  tb.length = 0;
}

void plot_text_pen::set(const char* s, int32_t n) {
  tb.text = s;
  tb.length = static_cast<int16_t>(n);
}

double plot_text_pen::measure() {
  tb.x = tb.y = 0;
  host_gfx_measure_text(&tb);
  return tb.width;
}

double plot_text_pen::number(double v, int32_t code) {
  // An earlier set may have left the block pointing at a caller's text, so it is aimed back at the
  // pen's buffer.
  tb.text = text;
  tb.length = static_cast<int16_t>(tick_label_text(text, v, code));
  return measure();
}

void plot_text_pen::draw(double x, double y, int32_t placement) {
  tb.x = static_cast<float>(x);
  tb.y = static_cast<float>(y);
  tb.placement = placement;
  host_gfx_draw_text(&tb);
}
