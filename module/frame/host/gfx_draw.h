// Device-graphics drawing, text, colour, symbol and style calls as the plot
// code makes them (HV_GFX).
#pragma once
#include <cstdint>

#include "frame/host/gfx.h"

// Makes the drawing calls of the plot code: text blocks, fonts, colours, lines, boxes, symbols,
// style lookups and clip areas. Each wrapper forwards its arguments through the device-graphics
// macro and returns the result unchanged. A text block is initialized first, then filled in by the
// caller, and the same block serves for measuring and drawing. Style lookups share a few function
// types, so there the entry number alone decides which attribute is read.
inline void host_gfx_init_text(gfx_text_block* b) { ZEB_GFX_CALL(GFX_INIT_TEXT, fn_gfx_init_text)(b); }
// Takes the same writable block as host_gfx_draw_text, so a caller can measure and then draw
// without building a second one.
inline int32_t host_gfx_measure_text(gfx_text_block* b) {
  return ZEB_GFX_CALL(GFX_MEASURE_TEXT, fn_gfx_measure_text)(b);
}
inline int32_t host_gfx_draw_text(gfx_text_block* b) { return ZEB_GFX_CALL(GFX_DRAW_TEXT, fn_gfx_draw_text)(b); }
inline void host_gfx_init_text_rotation(gfx_text_rotation* r, double angle) {
  ZEB_GFX_CALL(GFX_INIT_TEXT_ROTATION, fn_gfx_init_text_rotation)(r, angle);
}
// The input text has a length, but font8 is an output with none passed, so its size is fixed by
// agreement and not checked here.
inline int32_t host_gfx_resolve_font(const char* text, int32_t length, char* font8) {
  return ZEB_GFX_CALL(GFX_RESOLVE_FONT, fn_gfx_resolve_font)(text, length, font8);
}
inline int32_t host_gfx_color_index(void* unused, const char* name8) {
  return ZEB_GFX_CALL(GFX_COLOR_INDEX, fn_gfx_color_index)(unused, name8);
}
// Gives two results, the name through name8 and an index through index. host_gfx_color_index goes
// the other way, from a name to its return value.
inline int32_t host_gfx_device_color_name(int32_t number, char* name8, int32_t* index) {
  return ZEB_GFX_CALL(GFX_DEVICE_COLOR_NAME, fn_gfx_device_color_name)(number, name8, index);
}
inline int32_t host_gfx_draw_line(void* unused, double x1, double y1, double x2, double y2, int32_t line_type,
                                  int32_t color) {
  return ZEB_GFX_CALL(GFX_DRAW_LINE, fn_gfx_draw_line)(unused, x1, y1, x2, y2, line_type, color);
}
// Five int32_t arguments follow the pattern: fill colour, outline mode, outline colour, line type,
// width. The compiler accepts them in any order, so compare a call with this list when changing
// it.
inline int32_t host_gfx_draw_box(void* unused, double x0, double y0, double x1, double y1, const char* pattern8,
                                 int32_t fill_color, int32_t outline_mode, int32_t outline_color, int32_t line_type,
                                 int32_t width) {
  return ZEB_GFX_CALL(GFX_DRAW_BOX, fn_gfx_draw_box)(unused, x0, y0, x1, y1, pattern8, fill_color, outline_mode,
                                                     outline_color, line_type, width);
}
// The value comes first here and the axis after it; host_gfx_size_to_units has unit and axis first
// and the size last. An int converts silently to double and a double to int, so a mixed-up order
// may still compile.
inline double host_gfx_snap_to_cell(void* unused, double value, int32_t axis, int32_t mode) {
  return ZEB_GFX_CALL(GFX_SNAP_TO_CELL, fn_gfx_snap_to_cell)(unused, value, axis, mode);
}
inline double host_gfx_size_to_units(void* unused, int32_t unit, int32_t axis, double size) {
  return ZEB_GFX_CALL(GFX_SIZE_TO_UNITS, fn_gfx_size_to_units)(unused, unit, axis, size);
}
// The records are writable and count tells how many there are; the array must have at least that
// many.
inline int32_t host_gfx_init_symbols(void* unused, int32_t count, plot_symbol_record* records) {
  return ZEB_GFX_CALL(GFX_INIT_SYMBOLS, fn_gfx_init_symbols)(unused, count, records);
}
// Returns a 16-bit value, which keeps its sign when widened to int32_t; a negative code stays
// negative.
inline int16_t host_gfx_symbol_code(const char* name8) {
  return ZEB_GFX_CALL(GFX_SYMBOL_CODE, fn_gfx_symbol_code)(name8);
}
// Both legend and viewport are writable, so pass a copy of the viewport if the one before
// placement is still needed.
inline int32_t host_gfx_place_legend(void* unused, gfx_legend* legend, double* viewport) {
  return ZEB_GFX_CALL(GFX_PLACE_LEGEND, fn_gfx_place_legend)(unused, legend, viewport);
}
inline int32_t host_gfx_style_font(const gfx_context* c, const char* element, int32_t length, char* font8,
                                   double* height) {
  return ZEB_GFX_CALL(GFX_STYLE_FONT, fn_gfx_style_font)(c, element, length, font8, height);
}
// Uses the same function type as the line-width lookup. If the two entries were exchanged, the
// call would still compile and fill v with the other attribute.
inline int32_t host_gfx_style_line_type(const gfx_context* c, const char* element, int32_t length, int32_t* v) {
  return ZEB_GFX_CALL(GFX_STYLE_LINE_TYPE, fn_gfx_style_int)(c, element, length, v);
}
inline int32_t host_gfx_style_line_width(const gfx_context* c, const char* element, int32_t length, int32_t* v) {
  return ZEB_GFX_CALL(GFX_STYLE_LINE_WIDTH, fn_gfx_style_int)(c, element, length, v);
}
// The three colour lookups share one type and write to name8 with no capacity argument. They yield
// a name, whereas the drawing calls take colours as int32_t.
inline int32_t host_gfx_style_line_color(const gfx_context* c, const char* element, int32_t length, char* name8) {
  return ZEB_GFX_CALL(GFX_STYLE_LINE_COLOR, fn_gfx_style_color)(c, element, length, name8);
}
inline int32_t host_gfx_style_color(const gfx_context* c, const char* element, int32_t length, char* name8) {
  return ZEB_GFX_CALL(GFX_STYLE_COLOR, fn_gfx_style_color)(c, element, length, name8);
}
inline int32_t host_gfx_style_wall_color(const gfx_context* c, const char* element, int32_t length, char* name8) {
  return ZEB_GFX_CALL(GFX_STYLE_WALL_COLOR, fn_gfx_style_color)(c, element, length, name8);
}
inline int32_t host_gfx_check_fill_patterns(int32_t count, void* records, int32_t code) {
  return ZEB_GFX_CALL(GFX_CHECK_FILL_PATTERNS, fn_gfx_check_fill_patterns)(count, records, code);
}
// Line and clip rectangle are const, and the colour is passed separately, so one polyline can be
// drawn again in another colour without being changed.
inline int32_t host_gfx_draw_polyline(void* unused, const gfx_polyline* line, int32_t color, const gfx_clip_rect* clip) {
  return ZEB_GFX_CALL(GFX_DRAW_POLYLINE, fn_gfx_draw_polyline)(unused, line, color, clip);
}
inline int32_t host_gfx_draw_markers(void* unused, const gfx_marker_batch* batch, int32_t color,
                                     const gfx_clip_rect* clip) {
  return ZEB_GFX_CALL(GFX_DRAW_MARKERS, fn_gfx_draw_markers)(unused, batch, color, clip);
}
// The token is writable here and const in host_gfx_remove_clip_area, so the caller keeps it
// between the two calls. The arguments named zero and seven are not filled in by the wrapper.
inline int32_t host_gfx_add_clip_area(void* unused, gfx_clip_request* request, uint64_t* token, int32_t zero,
                                      int32_t seven) {
  return ZEB_GFX_CALL(GFX_ADD_CLIP_AREA, fn_gfx_add_clip_area)(unused, request, token, zero, seven);
}
// Takes a pointer to tokens together with a count, so the count must not exceed the tokens stored
// there; a single token goes by its address with a count of 1.
inline int32_t host_gfx_remove_clip_area(void* unused, int32_t two, const uint64_t* token, int32_t count, int32_t zero,
                                         int32_t seven) {
  return ZEB_GFX_CALL(GFX_REMOVE_CLIP_AREA, fn_gfx_remove_clip_area)(unused, two, token, count, zero, seven);
}
