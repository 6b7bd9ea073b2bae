// Design preparation, design rows and column names of one model.
#pragma once
#include <cstdint>

#include "design/design_records.h"

// 0 ready; 1 a CLASS variable without levels or a continuous variable without
// a value; 2 a reference level given as text is not a level; 1012 when the
// host has no memory for the design.
int32_t lev_prepare_design(lev_context* ctx);
// Ends the BY group for the design: drops the views, forgets every array
// that lived in the BY-group pool (the caller frees the pool), and makes the
// next group levelize again.
void lev_end_by_group(lev_context* ctx);
int32_t lev_effect_column_count(lev_model* model, int32_t effect);
int lev_compare_level_tuples(const void* a, const void* b, int32_t key_length, int32_t key_offset);
int32_t lev_warn_single_level_class_vars(lev_context* ctx);

// Design rows.
void lev_build_design_row(lev_context* ctx, const double* cont_values, const int32_t* level_index, double* row);
int32_t lev_code_effect_class_part(lev_context* ctx, int32_t effect, double* out);
void lev_code_class_level(const lev_class_var* cv, double* out, int32_t level, int32_t k, double v);
void lev_expand_product(double* values, int32_t n, const double* factor, int32_t m);
void lev_expand_by_factor(double* values, int32_t n, const double* factor, int32_t m);
int32_t lev_accumulate_observation(lev_context* ctx, double* packed, double w, int32_t q, const double* extra);

// Column names and labels.
int32_t lev_build_column_level_table(lev_context* ctx, int32_t count, const int32_t* effects);
int32_t lev_build_full_rank_table(lev_model* model, host_pool* pool, int32_t count, const int32_t* effects);
int32_t lev_build_column_names(lev_context* ctx, int32_t count, const int32_t* effects);
int32_t lev_make_column_names_unique(lev_context* ctx);
// The VALIDVARNAME rule: names of at most 8 characters under V6, else 32;
// under ANY level texts keep their characters.
struct lev_name_rule {
  int32_t length = 32;
  bool any = false;
};
lev_name_rule lev_read_name_rule();
// A text of digits and number signs (not starting with E) made a name part in
// place: + P, - N, . D; any other text is left as it is.
void lev_number_text_as_name(char* text, int32_t n);
int32_t name_append_with_separator(char* field, const char* text, int32_t field_length, int32_t text_length,
                                   const char* separator, int32_t separator_length);
