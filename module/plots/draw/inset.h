// The inset of a plot: a small box of labelled summary values (counts, fitted
// parameters, the confidence level, the fit method), from defaults or from an
// INSET statement after the plot statement; its placement inside the plot and
// its drawing over it.
#pragma once
#include <cstdint>

#include "abi/gfx.h"

struct proc_context;
struct group_record;
struct statement_node;

struct inset_line {
  int32_t value_length;
  int32_t label_length;
  char value[24];
  char label[24];
  uint8_t zero;
  inset_line* next;
};

struct inset_contents {
  double margin;  // vertical units
  double margin_x;
  double box_x0, box_y0, box_x1, box_y1;
  double label_width;
  double value_width;
  double box_width;
  double box_height;
  double header_width;
  double column_gap;
  double line_gap;
  double line_height;
  double header_band_x0, header_band_x1, header_band_y;
  uint8_t fill_given, header_fill_given, frame_color_given;
  char fill_color[8], frame_color[8], text_color[8], header_text_color[8], header_fill_color[8];
  char font[8];
  int32_t header_length;
  char header[40];
  uint8_t no_frame;
  char position[8];
  double x, y;
  uint8_t unit;  // 2 DATA, 3 PERCENT
  char reference_point[8];
  uint8_t position_kind;  // 0 default, 1 keyword, 2 coordinates
  uint8_t inset_on;
  uint8_t height_given;
  uint8_t compact;
  double cell_height;
  double* items;  // item codes ended by 300
  int32_t item_places;
  int32_t line_count;
  int32_t item_index, label_index;
  int32_t clip_count;
  uint64_t clip_token;
  inset_line* lines;
  inset_contents* next_inset;
};

// Item codes of the list.
inline constexpr int32_t INSET_UNCENSORED = 0;
inline constexpr int32_t INSET_RIGHT = 1;
inline constexpr int32_t INSET_CONFIDENCE = 2;
inline constexpr int32_t INSET_FIT = 9;
inline constexpr int32_t INSET_RSQUARE = 10;
inline constexpr int32_t INSET_LEFT = 11;
inline constexpr int32_t INSET_INTERVAL = 12;
inline constexpr int32_t INSET_N = 13;
inline constexpr int32_t INSET_FAILURE_MODES = 14;
inline constexpr int32_t INSET_LABEL_FOLLOWS = 100;
inline constexpr int32_t INSET_END = 300;
inline constexpr int32_t INSET_EMPTY = 999;

// 0, or 1016 after an allocation failure. The record goes to ctx->plot.inset.
int32_t build_inset_contents(proc_context* ctx, group_record* g);
void set_inset_text_attributes(proc_context* ctx, inset_contents* in, int32_t from_inset, const statement_node* inset,
                               gfx_text_block* block);
// 0, or 1 when the position is refused (the inset is then off).
int32_t draw_inset(proc_context* ctx, group_record* g);
int32_t draw_inset_background(proc_context* ctx);
