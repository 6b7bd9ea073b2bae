// The design records of one model: how its observations are read, its CLASS
// and continuous variables, its effects, and the crossproducts accumulator.
// Plain structures; every array hangs from a host pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/callables.h"
#include "abi/data.h"
#include "abi/interface.h"
#include "abi/parser.h"
#include "abi/trees.h"

struct lev_context;
struct lev_model;
struct lev_run;

// Observation flags of the classification.
enum lev_observation_flag : int32_t {
  LEV_BAD_WEIGHT = 0x01,
  LEV_UNUSABLE = 0x02,
  LEV_RESPONSE_MISSING = 0x04,
  LEV_NOT_A_LEVEL = 0x08,
  LEV_CONT_MISSING = 0x10,
  LEV_PRODUCT_MISSING = 0x20,
  LEV_MEMBER_ALLOWED = 0x40,
};

// lev_model.flags
inline constexpr uint8_t kLevNoColumnNames = 0x01;
inline constexpr uint8_t kLevUtilityCopy = 0x02;
inline constexpr uint8_t kLevCombinationsOnly = 0x08;
inline constexpr uint8_t kLevFullRank = 0x10;
inline constexpr uint8_t kLevNoCentring = 0x20;
inline constexpr uint8_t kLevNoIntercept = 0x40;
// lev_model.flags2
inline constexpr uint8_t kLevZeroWeightOk = 0x10;
inline constexpr uint8_t kLevKeepMissing = 0x40;
inline constexpr uint8_t kLevNamesRenumbered = 0x80;

// Worst statuses kept in lev_model.rc.
inline constexpr int32_t kLevRcWarning = 4;
inline constexpr int32_t kLevRcReference = 112;
inline constexpr int32_t kLevRcError = 1012;

// One level's representative stored value: a double, or a text and its length.
struct lev_level_value {
  union {
    double number;
    char* text;
  };
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(lev_level_value) == 16);

struct lev_class_var {
  host_variable_info info;
  int32_t level_count;
  char** level_texts;
  char** sorted_texts;
  int32_t* sorted_levels;
  int32_t in_multimember;
  int32_t formatted_width;
  int32_t buffer_offset;
  int32_t widest_level;
  int32_t widest_raw;
  int32_t order;
  int32_t keep_leading_blanks;
  int32_t truncation_noted;
  int32_t truncation_message[2];  // group, number; 0, 0: message 14 of group 172
  int32_t param;
  int32_t missing_is_level;
  char* ref_text;
  int32_t ref_index;
  int32_t ref_index_copy;
  int32_t descending;
  int32_t cprefix;
  int32_t lprefix;
  int32_t no_name_part;
  double* coding;
  lev_level_value* level_values;
  // The sorted texts as the lookup's numbers (lead, tail a level), made with
  // the level table; null where a table was set up without them.
  uint64_t* sorted_keys;
};

struct lev_cont_var {
  host_variable_info info;
  int32_t range_state;  // 0 no value, 1 all values equal, 2 a range
  double midrange;
  double half_range;
};

// Per effect, the current observation: product of its continuous members and
// the row of its level combination.
struct lev_effect_work {
  double product;
  int32_t row;
  int32_t reserved;
};
static_assert(sizeof(lev_effect_work) == 16);

struct lev_effect {
  char* name;
  char* parsed_name;
  int32_t first_column;
  int32_t column_count;
  int32_t class_columns;
  int32_t cont_count;
  int32_t* cont_members;
  int32_t crossed_count;
  int32_t* crossed;  // view into class_members
  int32_t nested_count;
  int32_t* nested;  // view into class_members
  int32_t constructed_count;
  int32_t* constructed;
  int32_t class_count;     // crossed + nested
  int32_t* class_members;  // crossed, then nested; a work list of the same length behind
  int32_t combination_count;
  int32_t* combinations;  // rows of crossed levels, then nested levels
  int32_t* full_rank_table;
  int32_t* column_levels;
  int32_t column_level_length;
  int32_t all_class_count;
  int32_t* all_class_members;
  double* column_summary;
  int32_t* constructed_total;
  lev_model* model;
  uint8_t missing_allowed;
  uint8_t is_copy;
  parsed_effect* parsed;
};

// Per continuous variable the weighted sums a standardised polynomial needs.
struct lev_standardize_stats {
  double* sums;
  double* sums_of_squares;
  double frequency_total;
  double observations;
  double weight_total;
  int32_t variable_count;
  int32_t* variables;  // the continuous variables constructed effects use
};

struct lev_model {
  int32_t column_count;
  uint8_t flags;
  uint8_t flags2;
  int32_t class_count;
  lev_class_var* class_vars;
  int32_t cont_count;
  lev_cont_var* cont_vars;
  lev_cont_var* frequency;
  double frequency_value;
  int32_t constructed_count;
  void* constructed;
  int32_t parsed_effect_count;
  int32_t* effect_copies;
  int32_t* constructed_index;
  int32_t effect_count;
  lev_effect* effects;
  lev_effect_work* effect_work;
  int32_t default_order;
  int32_t default_param;
  int32_t default_missing_level;
  int32_t default_ref;
  int32_t default_descending;
  char level_separator;
  char** column_names;
  char** column_labels;
  int32_t width_rule;
  int32_t widest_value;
  int32_t total_width;
  int32_t effect_name_length;
  uint8_t name_style;
  uint8_t x_names;
  int32_t x_prefix_width;
  const char* cross_separator;
  int32_t cross_separator_length;  // length + 1
  void* filter_data;
  lev_standardize_stats* standardize_freq;
  lev_standardize_stats* standardize_weighted;
  int32_t rc;
};

// A derived matrix held by the accumulator's cache.
struct sscp_cache_node {
  sscp_cache_node* next;
  int32_t code;
  void* matrix;
};

// The swept SSCP's record of swept and singular pivots.
struct sscp_sweep_record {
  const int32_t* column_count;
  double* dependence;  // row length column_count
  int32_t* swept;
  double tolerance;
};

typedef int32_t (*sscp_read_extra_fn)(lev_context*, double* extra);
typedef int32_t (*sscp_read_weight_fn)(lev_context*, double* weight);

struct sscp_accumulator {
  sscp_cache_node* cache;
  int32_t q;
  int32_t p;
  uint32_t flags;  // bit 0 sweep in place; bit 1 the sweep tolerance is a floor
  double sweep_tolerance;
  sscp_read_extra_fn read_extra;
  sscp_read_weight_fn read_weight;
  host_callable methods[6];  // accumulate, Cholesky, coefficients, residual, raw, hypotheses
  double* extra_values;
};

// Where a view puts each role's values in its buffer, fixed when the view is
// made so that reading an observation only copies.
struct lev_view_layout {
  int32_t cont;
  int32_t responses;
  int32_t class_formatted;  // -1 in the raw view
  int32_t weights;
  int32_t frequency;
  int32_t class_raw;
  int32_t size;
};

struct lev_data_access {
  host_data_set* data_set;
  host_view* formatted_view;
  host_view* raw_view;
  char* formatted_buffer;
  char* raw_buffer;
  host_pool* pool;  // the BY group's pool: the design buffers
  // The views and their buffers belong to the pool they were made for; a
  // view made for an earlier BY group is dropped before it is used again.
  host_pool* views_pool;
  host_ds_request request;
  lev_view_layout formatted_layout;  // set with formatted_view
  lev_view_layout raw_layout;        // set with raw_view
};

typedef int32_t (*lev_pass_fn)(lev_context*);
typedef int32_t (*lev_roles_fn)(lev_context*, const char* codes, ...);
typedef void (*lev_filter_fn)(lev_context*, int32_t* use, void* filter_data);

struct lev_context {
  lev_data_access* data_access;
  int32_t response_count;
  lev_cont_var* responses;
  lev_cont_var* weights;
  int32_t weight_count;
  lev_cont_var* frequency;
  lev_model* model;
  void* thread_state;
  int32_t max_levels;
  int32_t* level_index;
  double* cont_values;
  double* coding_buffer;
  sscp_accumulator sscp;
  char** formatted_values;
  int32_t threaded;
  uint8_t read_formatted;
  lev_pass_fn pass_start;
  lev_pass_fn read_next;
  lev_roles_fn read_roles;
  lev_filter_fn level_filter;
};

// Hooks of the threaded levelization; null while it is not built in, and the
// single-thread passes run.
struct lev_thread_hooks {
  // The threaded level pass: 0 done, else failed (the pool then has no workers).
  int32_t (*level_pass)(lev_run*, lev_model*);
  // The number of workers a pool has.
  int32_t (*worker_count)(void* pool);
  // The threaded combination pass into the effects' tuple trees (nodes from
  // the pool): 0 done, else nothing found and the single pass runs.
  int32_t (*combination_pass)(lev_context*, host_pool*, host_tree_node**);
};
extern lev_thread_hooks g_lev_thread_hooks;
