// Device-graphics vector (HV_GFX) and graphics-module vector (HV_GMODULES): the
// records the plot code exchanges with the host graphics service. Host
// formats: offsets and widths fixed and checked; the bytes not named belong to
// the host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/core.h"
#include "abi/interface.h"

extern "C" {

struct host_data_set;

// The graphics options of the session (one record; the context's option
// values point at it too).
struct gfx_options {
  uint8_t reserved_0000[8];
  double hsize;  // +8 inches
  double vsize;  // +16
  uint8_t reserved_0018[48];
  double text_height;  // +72
  uint8_t reserved_0050[192];
  char device[8];  // +272 blank-padded
  uint8_t reserved_0118[120];
  char text_color[8];  // +400
  char text_font[8];   // +408
  uint8_t reserved_01a0[174];
  int16_t fetched;  // +590 set to 1 by the procedure after each fetch
  uint8_t reserved_0250[12];
  int32_t text_unit;  // +604
  uint8_t reserved_0260[110];
  uint8_t flags;  // +718 bit 3: graphs are registered; bit 5: per destination
  uint8_t reserved_02cf[3901];
  uint8_t size_flags;  // +4620 0x20 hsize given, 0x40 vsize given
  uint8_t reserved_120d[1353];
  int16_t device_text_length;  // +5974
  char device_text[256];       // +5976
  void* style;                 // +6232 non-null when a graph style is active
  uint8_t reserved_1860[8];
  uint8_t destination_bytes[8];  // +6248
  int32_t switch_6256;           // +6256
  int32_t switch_6260;           // +6260
};

struct gfx_state_head {
  uint8_t reserved_00[94];
  int16_t line_width;  // +94 mirrors the state's line width
};

struct gfx_state {
  gfx_state_head* head;  // +0
  uint8_t reserved_008[144];
  host_data_set* data_set;  // +152 the input data set (set by the procedure)
  uint8_t reserved_0a0[272];
  double cell_width;   // +432 graph units
  double cell_height;  // +440
  uint8_t reserved_1c0[16];
  double cell_aspect;  // +464
  uint8_t reserved_1d8[216];
  int32_t line_width;  // +688
  uint8_t reserved_2b4[132];
  uint8_t flags;  // +824 bit 2: the device draws with its own hardware font
  uint8_t reserved_339[7];
};

struct gfx_device_info {
  uint8_t reserved_000[144];
  double width;   // +144
  double height;  // +152
  uint8_t reserved_0a0[96];
  int32_t color_count;  // +256
  uint8_t reserved_104[172];
  char background[8];  // +432
  uint8_t reserved_1b8[428];
  char compact;  // +868 'Y' when compact insets are allowed
  uint8_t reserved_365[155];
};

struct gfx_context {
  gfx_state* state;  // +0
  uint8_t reserved_08[16];
  gfx_device_info* device;  // +24
  uint8_t reserved_20[16];
  gfx_options* options;  // +48
};

struct gfx_text_rotation {
  double angle;  // degrees
  double zero;
};

// One text to measure or draw (at least 96 bytes on the caller's stack).
struct gfx_text_block {
  int32_t reserved_00;
  float width;  // +0x04 written when measured (graph units)
  int32_t reserved_08;
  int32_t color;                // +0x0c colour index
  float* box;                   // +0x10 8 floats: the corners when measured
  gfx_text_rotation* rotation;  // +0x18 null: horizontal
  char font[8];                 // +0x20
  float x, y;                   // +0x28, +0x2c
  float height;                 // +0x30
  uint8_t reserved_34[12];
  int32_t placement;  // +0x40 1: x is the left end, 2: the right end, 3: the centre
  int32_t reserved_44;
  int16_t length;  // +0x48
  uint8_t reserved_4a[14];
  const char* text;  // +0x58
};

struct gfx_polyline {
  int32_t count;      // +0
  int16_t line_type;  // +4
  int16_t zero;       // +6
  uint8_t flags;      // +8 0x60 straight, 0xE0 curves
  uint8_t reserved_09[7];
  const double* points;  // +16 (x, y) pairs
};

struct gfx_marker_batch {
  char name1[8];  // +0
  char name2[8];  // +8
  float size;     // +16
  float scale;    // +20
  uint8_t reserved_18[8];
  int32_t count;  // +32
  int16_t code;   // +36
  uint8_t flags;  // +38
  uint8_t reserved_27;
  const double* points;  // +40 (x, y) pairs
};

struct gfx_clip_rect {
  float x0, y0, x1, y1;
};

// The plot frame of the current panel: an int 0, then four corners.
struct gfx_plot_frame {
  int32_t zero;
  float corner[4][2];  // (L, B), (L, T), (R, T), (R, B)
};

// Clip-area request: byte 13 is 1 for an area drawing stays inside, 0 for one
// it stays out of.
struct gfx_clip_request {
  uint64_t token;  // +0 returned
  int16_t count;   // +8 returned
  int16_t two;     // +10
  uint8_t byte12;  // +12
  uint8_t inside;  // +13
  uint8_t reserved_0e[2];
  uint8_t byte16;  // +16
  uint8_t reserved_11[7];
  const double* box;  // +24 x0, y0, x1, y1
};

struct gfx_name_ref {
  int16_t length;
  int16_t length2;
  uint8_t reserved_04[4];
  const char* chars;
};

struct gfx_long_name {
  int16_t length;
  char chars[256];
};

struct gfx_legend_item {
  int16_t buffer_length;  // 40
  int16_t length;
  uint8_t reserved_04[4];
  char* text;
};

struct plot_symbol_record {
  uint8_t reserved_000[268];
  float marker_size;  // +268
  uint8_t reserved_110[4];
  float scale;          // +276
  int16_t marker_code;  // +280 -1: no marker
  int16_t line_type;    // +282
  uint8_t reserved_11c[12];
  char line_color[8];    // +296
  char marker_color[8];  // +304
  char marker_name1[8];  // +312
  char marker_name2[8];  // +320
  uint8_t reserved_148[8];
  uint8_t lines_only;  // +336 'J'
  uint8_t reserved_151[55];
};

struct gfx_legend {
  uint8_t reserved_000[112];
  char frame_color[8];  // +112
  uint8_t reserved_078[16];
  char kind;  // +136 'L' lines, 'S' symbols, 'B' both (a symbol on its line)
  uint8_t reserved_089[39];
  int16_t minus1_176, minus1_178;
  uint8_t reserved_0b4[12];
  uint8_t flag_192;  // 0x08
  uint8_t reserved_0c1[143];
  gfx_legend_item* items;       // +336
  plot_symbol_record* symbols;  // +344
  uint8_t reserved_160[16];
  host_pool* pool;  // +368 attached by the host when placed
  uint8_t reserved_178[24];
  // Placement the host keeps between place and draw (host bytes).
  float placed[4];  // +400
  int32_t minus1_416;
  int32_t legend_number;  // +420
  int32_t item_count;     // +424
  int32_t zero_428;
  uint8_t reserved_1b0[48];
  int16_t title_buffer_length;  // +480
  int16_t title_length;         // +482
  uint8_t reserved_1e4[4];
  char* title;          // +488
  char text_color[8];   // +496
  char blanks_504[8];   // +504
  char b_512, e_513;    // 'B', 'E'
  uint8_t reserved_202[54];
};

// Destination entry of the output manager's destination list.
struct gfx_destination_entry {
  uint8_t reserved_00[2];
  int16_t device_length;  // +2
  uint8_t reserved_04[4];
  const char* device;  // +8
  uint8_t reserved_10[2];
  int16_t name_length;  // +18
  uint8_t reserved_14[4];
  char* name;  // +24 (the procedure edits it in place)
  uint8_t reserved_20[2];
  int16_t device_text_length;  // +34
  uint8_t reserved_24[4];
  const char* device_text;  // +40
  uint8_t reserved_30[24];
  int32_t setting_72;  // +72
  int32_t setting_76;  // +76
  int32_t setting_80;  // +80
  uint8_t reserved_54[4];
  uint8_t bytes_88[8];  // +88
  uint8_t reserved_60[8];
  double hsize;  // +104
  double vsize;  // +112
};

// A name-table entry: its value at +40.
struct host_name_entry {
  uint8_t reserved_00[40];
  void* value;  // +40
};

// The pending graph name of the output service: i16 length at +228 and the
// characters from +230.
struct gfx_pending_name {
  uint8_t reserved_000[228];
  int16_t length;  // +228
  char chars[32];  // +230
};

struct gfx_output_state {
  uint8_t reserved_000[216];
  gfx_pending_name* pending;  // +216
};

// One axis of a panel for the annotate service (904 bytes, zeroed).
struct gfx_annotate_axis {
  uint8_t reserved_000[32];
  double area_x;        // +32 plot left less the horizontal offset
  double area_y;        // +40 plot bottom less the vertical offset
  double offset_low;    // +48
  double offset_high;   // +56
  double extent;        // +64 both offsets and the plot's width or height
  uint8_t reserved_048[72];
  double minimum;  // +144 axis units
  double maximum;  // +152
  uint8_t reserved_0a0[24];
  double label_angle;  // +184
  uint8_t reserved_0c0[32];
  double scale;   // +224
  double origin;  // +232
  uint8_t reserved_0f0[120];
  int32_t one;  // +360
  int32_t two;  // +364
  uint8_t reserved_170[80];
  const double* range;  // +448
  uint8_t reserved_1c8[232];
  char kind;  // +688 'F'
  uint8_t reserved_2b1[215];
};

// Request of the annotate service (120 bytes, zeroed).
struct gfx_annotate_request {
  int32_t size;  // +0 60
  int32_t zero;  // +4
  char entry_name[8];         // +8
  host_data_set* input;       // +16
  host_data_set* annotate;    // +24 the prepared copy, coordinates in axis units
  void* catalog;              // +32
  const double* viewport;     // +40
  const gfx_annotate_axis* horizontal;  // +48
  const gfx_annotate_axis* vertical;    // +56
  uint8_t reserved_40[48];
  uint64_t zero_112;  // +112
};

}  // extern "C"

static_assert(sizeof(gfx_annotate_axis) == 904);
static_assert(offsetof(gfx_annotate_axis, area_x) == 32);
static_assert(offsetof(gfx_annotate_axis, extent) == 64);
static_assert(offsetof(gfx_annotate_axis, minimum) == 144);
static_assert(offsetof(gfx_annotate_axis, label_angle) == 184);
static_assert(offsetof(gfx_annotate_axis, scale) == 224);
static_assert(offsetof(gfx_annotate_axis, one) == 360);
static_assert(offsetof(gfx_annotate_axis, range) == 448);
static_assert(offsetof(gfx_annotate_axis, kind) == 688);
static_assert(sizeof(gfx_annotate_request) == 120);
static_assert(offsetof(gfx_annotate_request, entry_name) == 8);
static_assert(offsetof(gfx_annotate_request, annotate) == 24);
static_assert(offsetof(gfx_annotate_request, viewport) == 40);
static_assert(offsetof(gfx_annotate_request, vertical) == 56);
static_assert(offsetof(gfx_annotate_request, zero_112) == 112);
static_assert(offsetof(host_name_entry, value) == 40);
static_assert(offsetof(gfx_pending_name, length) == 228);
static_assert(offsetof(gfx_pending_name, chars) == 230);
static_assert(offsetof(gfx_output_state, pending) == 216);
static_assert(offsetof(gfx_options, hsize) == 8);
static_assert(offsetof(gfx_options, vsize) == 16);
static_assert(offsetof(gfx_options, text_height) == 72);
static_assert(offsetof(gfx_options, device) == 272);
static_assert(offsetof(gfx_options, text_color) == 400);
static_assert(offsetof(gfx_options, text_font) == 408);
static_assert(offsetof(gfx_options, fetched) == 590);
static_assert(offsetof(gfx_options, text_unit) == 604);
static_assert(offsetof(gfx_options, flags) == 718);
static_assert(offsetof(gfx_options, size_flags) == 4620);
static_assert(offsetof(gfx_options, device_text_length) == 5974);
static_assert(offsetof(gfx_options, device_text) == 5976);
static_assert(offsetof(gfx_options, style) == 6232);
static_assert(offsetof(gfx_options, destination_bytes) == 6248);
static_assert(offsetof(gfx_options, switch_6256) == 6256);
static_assert(offsetof(gfx_options, switch_6260) == 6260);
static_assert(offsetof(gfx_state_head, line_width) == 94);
static_assert(offsetof(gfx_state, data_set) == 152);
static_assert(offsetof(gfx_state, cell_width) == 432);
static_assert(offsetof(gfx_state, cell_height) == 440);
static_assert(offsetof(gfx_state, cell_aspect) == 464);
static_assert(offsetof(gfx_state, line_width) == 688);
static_assert(offsetof(gfx_state, flags) == 824);
static_assert(offsetof(gfx_device_info, width) == 144);
static_assert(offsetof(gfx_device_info, height) == 152);
static_assert(offsetof(gfx_device_info, color_count) == 256);
static_assert(offsetof(gfx_device_info, background) == 432);
static_assert(offsetof(gfx_device_info, compact) == 868);
static_assert(offsetof(gfx_context, device) == 24);
static_assert(offsetof(gfx_context, options) == 48);
static_assert(offsetof(gfx_text_block, width) == 0x04);
static_assert(offsetof(gfx_text_block, color) == 0x0c);
static_assert(offsetof(gfx_text_block, box) == 0x10);
static_assert(offsetof(gfx_text_block, rotation) == 0x18);
static_assert(offsetof(gfx_text_block, font) == 0x20);
static_assert(offsetof(gfx_text_block, x) == 0x28);
static_assert(offsetof(gfx_text_block, y) == 0x2c);
static_assert(offsetof(gfx_text_block, height) == 0x30);
static_assert(offsetof(gfx_text_block, placement) == 0x40);
static_assert(offsetof(gfx_text_block, length) == 0x48);
static_assert(offsetof(gfx_text_block, text) == 0x58);
static_assert(sizeof(gfx_text_block) == 96);
static_assert(sizeof(gfx_text_rotation) == 16);
static_assert(offsetof(gfx_polyline, line_type) == 4);
static_assert(offsetof(gfx_polyline, flags) == 8);
static_assert(offsetof(gfx_polyline, points) == 16);
static_assert(sizeof(gfx_marker_batch) == 48);
static_assert(offsetof(gfx_marker_batch, size) == 16);
static_assert(offsetof(gfx_marker_batch, scale) == 20);
static_assert(offsetof(gfx_marker_batch, count) == 32);
static_assert(offsetof(gfx_marker_batch, code) == 36);
static_assert(offsetof(gfx_marker_batch, flags) == 38);
static_assert(offsetof(gfx_marker_batch, points) == 40);
static_assert(sizeof(gfx_clip_rect) == 16);
static_assert(sizeof(gfx_plot_frame) == 36);
static_assert(offsetof(gfx_clip_request, count) == 8);
static_assert(offsetof(gfx_clip_request, two) == 10);
static_assert(offsetof(gfx_clip_request, inside) == 13);
static_assert(offsetof(gfx_clip_request, byte16) == 16);
static_assert(offsetof(gfx_clip_request, box) == 24);
static_assert(sizeof(gfx_legend_item) == 16);
static_assert(sizeof(plot_symbol_record) == 392);
static_assert(offsetof(plot_symbol_record, marker_size) == 268);
static_assert(offsetof(plot_symbol_record, scale) == 276);
static_assert(offsetof(plot_symbol_record, marker_code) == 280);
static_assert(offsetof(plot_symbol_record, line_type) == 282);
static_assert(offsetof(plot_symbol_record, line_color) == 296);
static_assert(offsetof(plot_symbol_record, marker_color) == 304);
static_assert(offsetof(plot_symbol_record, marker_name1) == 312);
static_assert(offsetof(plot_symbol_record, marker_name2) == 320);
static_assert(offsetof(plot_symbol_record, lines_only) == 336);
static_assert(sizeof(gfx_legend) == 568);
static_assert(offsetof(gfx_legend, frame_color) == 112);
static_assert(offsetof(gfx_legend, kind) == 136);
static_assert(offsetof(gfx_legend, minus1_176) == 176);
static_assert(offsetof(gfx_legend, flag_192) == 192);
static_assert(offsetof(gfx_legend, items) == 336);
static_assert(offsetof(gfx_legend, symbols) == 344);
static_assert(offsetof(gfx_legend, pool) == 368);
static_assert(offsetof(gfx_legend, minus1_416) == 416);
static_assert(offsetof(gfx_legend, legend_number) == 420);
static_assert(offsetof(gfx_legend, item_count) == 424);
static_assert(offsetof(gfx_legend, title_buffer_length) == 480);
static_assert(offsetof(gfx_legend, title) == 488);
static_assert(offsetof(gfx_legend, text_color) == 496);
static_assert(offsetof(gfx_legend, b_512) == 512);
static_assert(offsetof(gfx_destination_entry, device_length) == 2);
static_assert(offsetof(gfx_destination_entry, device) == 8);
static_assert(offsetof(gfx_destination_entry, name_length) == 18);
static_assert(offsetof(gfx_destination_entry, name) == 24);
static_assert(offsetof(gfx_destination_entry, device_text_length) == 34);
static_assert(offsetof(gfx_destination_entry, device_text) == 40);
static_assert(offsetof(gfx_destination_entry, setting_72) == 72);
static_assert(offsetof(gfx_destination_entry, setting_80) == 80);
static_assert(offsetof(gfx_destination_entry, bytes_88) == 88);
static_assert(offsetof(gfx_destination_entry, hsize) == 104);
static_assert(offsetof(gfx_destination_entry, vsize) == 112);

namespace hostabi {

// Vector HV_GFX.
enum gfx_entry : uint32_t {
  GFX_GET_OPTIONS = 0,
  GFX_GET_CONTEXT = 1,
  GFX_OPEN_CATALOG = 2,
  GFX_NEW_ENTRY = 3,
  GFX_OPEN_ENTRY = 4,
  GFX_END_ENTRY = 5,
  GFX_SET_ENTRY_LABEL = 6,
  GFX_DRAW_TITLES = 7,
  GFX_VIEWPORT_AFTER_TITLES = 8,
  GFX_INIT_TEXT = 9,
  GFX_MEASURE_TEXT = 10,
  GFX_DRAW_TEXT = 11,
  GFX_INIT_TEXT_ROTATION = 12,
  GFX_RESOLVE_FONT = 13,
  GFX_COLOR_INDEX = 14,
  GFX_DRAW_LINE = 15,
  GFX_DRAW_POLYLINE = 16,
  GFX_DRAW_MARKERS = 17,
  GFX_DRAW_BOX = 18,
  GFX_ADD_CLIP_AREA = 19,
  GFX_REMOVE_CLIP_AREA = 20,
  GFX_SNAP_TO_CELL = 21,
  GFX_SIZE_TO_UNITS = 22,
  GFX_INIT_SYMBOLS = 23,
  GFX_SYMBOL_CODE = 24,
  GFX_PLACE_LEGEND = 25,
  GFX_DRAW_LEGEND = 26,
  GFX_DEVICE_COLOR_NAME = 27,
  GFX_TERMINATE = 28,
  GFX_DEVICE_MODULE_INIT = 29,
  GFX_PREPARE_DEVICE = 30,
  GFX_LIBRARY_FOUND = 31,
  GFX_DEVICE_ENTRY_CREATED = 32,
  GFX_TRIM_DEVICE_CACHE = 33,
  GFX_PRECHECK = 34,
  GFX_GET_OUTPUT_STATE = 35,
  GFX_STYLE_FONT = 36,
  GFX_STYLE_LINE_TYPE = 37,
  GFX_STYLE_LINE_WIDTH = 38,
  GFX_STYLE_LINE_COLOR = 39,
  GFX_STYLE_COLOR = 40,
  GFX_STYLE_WALL_COLOR = 41,
  GFX_CHECK_FILL_PATTERNS = 42,
  GFX_RESOLVE_LEGEND_NAME = 50,
};

// Vector HV_ANNOTATE.
enum annotate_entry : uint32_t {
  ANNOTATE_DRAW = 0,
};
typedef int32_t (*fn_annotate_draw)(const gfx_annotate_request* request);

// Vector HV_GMODULES: graphics modules by name, from the host's fixed registry.
enum gmodule_entry : uint32_t {
  GMODULE_LOAD = 0,
  GMODULE_NAME_TABLE_FIND = 1,
};

typedef gfx_options* (*fn_gfx_get_options)(void* name_table, void* session);
typedef gfx_context* (*fn_gfx_get_context)(void* name_table, void* session);
typedef int32_t (*fn_gfx_open_catalog)(void* unused, const char* libref8, const gfx_name_ref* catalog, void** handle,
                                       int32_t four, int32_t one);
typedef int32_t (*fn_gfx_new_entry)(void* unused, int32_t size, void* catalog, void** entry, char* entry_name8,
                                    const char* name8, const gfx_long_name* long_name, const char* description256,
                                    int32_t one, int32_t name_given, int32_t zero, const host_text* by_lines,
                                    int32_t by_count);
typedef int32_t (*fn_gfx_open_entry)(void* unused, void* entry);
// (unused, {entry, 0}, 0) -> 0, or 1 when the entry could not be finished
typedef int32_t (*fn_gfx_end_entry)(void* unused, void** entry_pair, int32_t zero);
typedef int32_t (*fn_gfx_set_entry_label)(const char* entry_name8, host_text description);
typedef int32_t (*fn_gfx_draw_titles)(void* unused, const host_text* by_lines, int32_t by_count);
typedef int32_t (*fn_gfx_viewport_after_titles)(void* unused, double* viewport, int32_t by_count,
                                                const host_text* by_lines);
typedef void (*fn_gfx_init_text)(gfx_text_block* block);
typedef int32_t (*fn_gfx_measure_text)(gfx_text_block* block);
typedef int32_t (*fn_gfx_draw_text)(gfx_text_block* block);
typedef void (*fn_gfx_init_text_rotation)(gfx_text_rotation* rotation, double angle);
// (text, length, &8-character font) -> 0; the font a name stands for
typedef int32_t (*fn_gfx_resolve_font)(const char* text, int32_t length, char* font8);
// (unused, 8-character colour name) -> index, -1 for a name that is no colour
typedef int32_t (*fn_gfx_color_index)(void* unused, const char* name8);
typedef int32_t (*fn_gfx_draw_line)(void* unused, double x1, double y1, double x2, double y2, int32_t line_type,
                                    int32_t color);
typedef int32_t (*fn_gfx_draw_polyline)(void* unused, const gfx_polyline* line, int32_t color,
                                        const gfx_clip_rect* clip);
typedef int32_t (*fn_gfx_draw_markers)(void* unused, const gfx_marker_batch* batch, int32_t color,
                                       const gfx_clip_rect* clip);
// (unused, x0, y0, x1, y1, 8-character pattern, fill colour, outline mode,
// outline colour, line type, width); pattern "E"/"EMPTY" fills nothing
typedef int32_t (*fn_gfx_draw_box)(void* unused, double x0, double y0, double x1, double y1, const char* pattern8,
                                   int32_t fill_color, int32_t outline_mode, int32_t outline_color, int32_t line_type,
                                   int32_t width);
typedef int32_t (*fn_gfx_add_clip_area)(void* unused, gfx_clip_request* request, uint64_t* token, int32_t zero,
                                        int32_t seven);
typedef int32_t (*fn_gfx_remove_clip_area)(void* unused, int32_t two, const uint64_t* token, int32_t count,
                                           int32_t zero, int32_t seven);
// (unused, value, axis 1 x / 2 y, mode) -> the value on whole character cells
typedef double (*fn_gfx_snap_to_cell)(void* unused, double value, int32_t axis, int32_t mode);
// (unused, unit code, axis, size) -> graph units
typedef double (*fn_gfx_size_to_units)(void* unused, int32_t unit, int32_t axis, double size);
typedef int32_t (*fn_gfx_init_symbols)(void* unused, int32_t count, plot_symbol_record* records);
typedef int16_t (*fn_gfx_symbol_code)(const char* name8);
typedef int32_t (*fn_gfx_place_legend)(void* unused, gfx_legend* legend, double* viewport);
typedef int32_t (*fn_gfx_draw_legend)(void* unused, gfx_legend* legend, const gfx_plot_frame* frame);
// (colour number from 1, &8-character name, &index) -> 0
typedef int32_t (*fn_gfx_device_color_name)(int32_t number, char* name8, int32_t* index);
// () -> 0, or nonzero when the device graphics could not be closed cleanly
typedef int32_t (*fn_gfx_terminate)();
typedef int32_t (*fn_gfx_device_module_init)(uint64_t* word, int32_t mode);
typedef int32_t (*fn_gfx_prepare_device)(gfx_options* options);
typedef void (*fn_gfx_library_found)(int32_t code);
typedef void (*fn_gfx_device_entry_created)(void* entry);
typedef void (*fn_gfx_trim_device_cache)(void* unused, int32_t zero);
typedef int32_t (*fn_gfx_precheck)(void* unused, int32_t one, int32_t two);
// (vector code, 8-character module name, mode) -> 0, or a status for a name
// the host does not know
typedef int32_t (*fn_gmodule_load)(uint32_t code, const char* name8, int32_t mode);
// (name table, name, length, scope, &entry) -> 0, or kStatusNameAbsent
typedef int32_t (*fn_name_table_find)(void* name_table, const char* name, int32_t length, int32_t scope,
                                      host_name_entry** entry);
typedef gfx_output_state* (*fn_gfx_get_output_state)(void* unused);
// Elements of the active graph style: (context, element, length, &out) -> 1
// when the style has the element (and the value), else 0.
typedef int32_t (*fn_gfx_style_font)(const gfx_context* context, const char* element, int32_t length, char* font8,
                                     double* height);
typedef int32_t (*fn_gfx_style_int)(const gfx_context* context, const char* element, int32_t length, int32_t* value);
typedef int32_t (*fn_gfx_style_color)(const gfx_context* context, const char* element, int32_t length, char* name8);
// (count, records of 64 bytes: pattern name and colour name, code) ->
// the number of records the device cannot fill as asked
typedef int32_t (*fn_gfx_check_fill_patterns)(int32_t count, void* records, int32_t code);
// (8-character legend name) -> the legend's number, -1 for a name the host
// does not know
typedef int32_t (*fn_gfx_resolve_legend_name)(const char* name8);

}  // namespace hostabi
