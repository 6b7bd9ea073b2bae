// Constructed effects: design columns a model builds from several variables by
// a rule of its own (multimember, collection, spline, polynomial), declared by
// EFFECT statements and named by the effect terms of MODEL and LOGSCALE.
// Building the records reads the statements; preparing them needs the data.
// The procedure's grammar has no EFFECT statement, so no step builds one: the
// facility is kept, with its tests, for a statement list that holds them.
#pragma once
#include <cstdint>

#include "abi/ufile.h"
#include "design/design_records.h"

enum lev_constructed_kind : int32_t {
  LEV_MULTIMEMBER = 1,
  LEV_COLLECTION = 2,
  LEV_SPLINE = 3,
  LEV_POLYNOMIAL = 4,
};

struct lev_spline_options {
  uint8_t split_by_variable;
  uint8_t split_by_column;
  uint8_t method;           // 1 equal, 2 dyadic scales, 3 listed, 4 fractions, 5 percentiles, 6 whole sequence
  uint8_t basis;            // 1 B-spline, 2 truncated power
  uint8_t polynomial_part;  // truncated power: 2 intercept and powers, 1 powers only, 0 none
  uint8_t repeat_boundary;
  int32_t first_scale;
  int32_t last_scale;
  int32_t knot_count;
  int32_t degree;
  double lower_end;  // missing when not given
  double upper_end;
  int32_t list_count;
  double* knot_list;  // ascending
  // Filled when the data are known.
  int32_t scale;  // dyadic scales: the record's own
  int32_t total_knots;
  int32_t slot_count;  // one knot slot per variable, or one when split by variable
  int32_t* knot_counts;
  double** knots;
  int32_t columns_per_variable;
  double* work;
  double* work2;
};

struct lev_polynomial_options {
  uint8_t one_record;
  uint8_t standardize;  // 0 none, 1 centre, 2 scale, 3 both
  uint8_t repeat_names;
  uint8_t effect_prefix;
  uint8_t statistics;  // 1 frequency-weighted, 2 also weight-weighted, 3 midrange and half-range
  int32_t variable_count;
  int32_t degree;
  int32_t power_limit;
  int32_t term_count;
  int32_t* degree_terms;  // per degree 1..degree, the terms kept
  int32_t* cumulative;    // degree + 1 entries, the first 0
  int32_t* factors;       // a term of degree m is m continuous indices
  int32_t* lower_start;   // per degree from 2 and variable: where its terms of the degree below begin
  double* centres;
  double* scales;
  double* work;
  const char* prefix;
  int32_t prefix_length;
  const char* power_separator;
  int32_t power_separator_length;
  const char* product_separator;
  int32_t product_separator_length;
};

struct lev_constructed_effect {
  char* name;
  int32_t name_length;
  char* statement_name;
  int32_t statement_name_length;
  int32_t kind;
  int32_t cont_count;
  int32_t* cont_members;
  int32_t class_count;
  int32_t* class_members;
  int32_t level_count;
  int32_t column_count;
  int32_t variable_count;
  int32_t** member_maps;
  int32_t* union_member_levels;
  int32_t* collection_member_levels;
  int32_t widest_level_name;
  int32_t* level_name_lengths;
  char** level_names;
  int32_t statement_records;
  int32_t group_first;
  int32_t record_count;
  uint8_t is_part;
  uint8_t is_continuation;
  uint8_t statement_first;
  uint8_t separator_wanted;
  uint8_t normalize_row;
  char separator;
  double* values;
  lev_spline_options* spline;
  lev_polynomial_options* polynomial;
};

inline lev_constructed_effect* lev_constructed_records(lev_model* model) {
  return static_cast<lev_constructed_effect*>(model->constructed);
}

// Messages of constructed effects (group 174).
inline constexpr uint32_t kLevEffectGroup = 174;

// The model's constructed-effect records and their index (two ints per
// EFFECT statement: first record, records made). 0, or 1 after a message;
// model->rc holds the worst status (4 warning, 1012 error, 3000 no variables).
int32_t lev_build_constructed_effects(lev_model* model, host_data_set* ds, int32_t** index);

int32_t lev_read_spline_options(lev_model* model, lev_spline_options* options, const statement_node* statement,
                                const char* effect_name, int32_t length);
// 1 when the spline would have no column.
int32_t lev_check_spline_columns(lev_model* model, const lev_spline_options* options,
                                 const statement_node* statement);
// Basis columns of one variable (a dyadic spline's at its record's scale).
int32_t lev_spline_columns_per_variable(const lev_spline_options* options, int32_t scale);
// 0, or 1012 when the pool has no memory.
int32_t lev_build_polynomial_terms(lev_model* model, lev_polynomial_options* options, const int32_t* cont_indices,
                                   const statement_node* statement, const char* effect_name, int32_t length);
int32_t lev_name_polynomial_record(lev_model* model, lev_constructed_effect* record, const char* effect_name,
                                   int32_t length);
int32_t lev_polynomial_term_length(lev_model* model, const lev_polynomial_options* options, int32_t degree,
                                   const int32_t* factors);
int32_t lev_write_polynomial_term(lev_model* model, const lev_polynomial_options* options, int32_t degree,
                                  const int32_t* factors, char* out);
// The records the sizing pass counts for one statement.
int32_t lev_count_polynomial_terms(const statement_node* statement);

int32_t lev_find_class_members(lev_model* model, int32_t count, int32_t* numbers, int32_t* class_indices);
int32_t lev_mark_class_members(lev_model* model, int32_t count, int32_t* numbers);
int32_t lev_any_class_member(lev_model* model, int32_t count, const int32_t* numbers);
int32_t lev_add_continuous_members(host_data_set* ds, lev_model* model, int32_t count, const int32_t* numbers,
                                   int32_t* cont_indices);

void lev_sort_doubles(double* values, int32_t n);
int32_t lev_drop_excess_knots(lev_spline_options* options, const char* effect_name, int32_t length);
int32_t binomial_coefficient(int32_t n, int32_t k);

// ---- Preparation once the data are known ------------------------------------

// Sorted value stores of the variables that take percentile knots.
struct lev_knot_stores {
  int32_t status;
  int32_t variable_count;
  int32_t* variables;  // continuous indices, in table order
  int32_t* position;   // per continuous variable: among the stored ones, or -1
  host_utility_file* unsorted;
  host_utility_file* sorted;
  double observations;
  double frequency_total;  // 0 without a frequency variable
  int32_t record_length;   // 8, or 16 with the frequency after the value
};

// 0; 1 after message 70 or 71; 3 after a failed knot placement.
int32_t lev_prepare_constructed_effects(lev_context* ctx);
// 0, or 1 after message 63 (model->rc raised to 112).
int32_t lev_place_truncated_power_knots(lev_constructed_effect* record, lev_model* model, host_pool* pool,
                                        lev_knot_stores* stores);
int32_t lev_place_bspline_knots(lev_constructed_effect* record, lev_model* model, host_pool* pool,
                                lev_knot_stores* stores);
void lev_sort_knot_variables(lev_context* ctx, lev_knot_stores* stores);
void lev_release_knot_stores(lev_knot_stores* stores);
void lev_accumulate_standardize_stats(lev_context* ctx);
