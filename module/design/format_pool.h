// Per-worker formatting of CLASS values: a host format object may not be
// shared between threads, so every worker gets its own copy of each CLASS
// variable's format, its own buffers and its own text transcoders.
#pragma once
#include <cstdint>

#include "abi/data.h"
#include "abi/kernel.h"

struct lev_format_pool;

struct lev_format_slot {
  char* output;            // the output text (in text_buffer)
  int64_t output_length;
  double input_value;      // numeric variable
  char* input_text;        // character variable: the text, a zero byte after it
  int32_t input_length;
  int32_t reserved;
  char* text_buffer;       // widest stored length + widest output width bytes
  char* work;              // 2 x widest output width: the format writes here
  char* conversion;        // 2 x the larger width, with a character variable
  host_format_object** formats;  // one copy per variable
  lev_format_pool* pool;
  host_transcoder* output_transcoder;  // 16-bit text to the host encoding
  host_transcoder* input_transcoder;   // host encoding to 16-bit text
};

struct lev_format_pool {
  uint8_t encoding[8];
  int32_t worker_count;
  int32_t variable_count;
  int32_t widest_output;
  int32_t widest_stored;
  int32_t* type;
  int32_t* output_width;
  int32_t* format_width;
  int32_t* format_decimals;
  int32_t* variable_number;
  host_data_set* data_set;
  host_pool* memory;
  host_format_extension* extension;
  host_text_conversion* conversion;
  lev_format_slot* slots;
};

// Status: 0 made; 1 memory, a format copy or the format extension missing;
// 2 bad arguments; 3 the host encoding cannot be read. Null on failure, with
// everything made so far released.
lev_format_pool* lev_format_pool_create(host_data_set* ds, const uint32_t* variable_numbers, int32_t count,
                                        int32_t workers, int32_t* status, int32_t width_rule);
void lev_format_pool_release(lev_format_pool** pool);
// 0 done; 1 no pool or no transcoder; 2 variable out of range; 3 the format
// call or the input conversion failed; 4 the output conversion failed.
int32_t lev_format_value(lev_format_slot* slot, int32_t variable);
// The output width of a variable under the model's width rule.
int32_t lev_format_output_width(const host_variable_info& info, int32_t width_rule);
