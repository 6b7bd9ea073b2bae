// Reading a model's observations and judging each one: level numbers of its
// CLASS values, checked and centred continuous values, responses, weight and
// frequency, and per effect the product and the row of its level combination.
#pragma once
#include <cstdint>

#include "design/design_records.h"
#include "design/levels.h"

// Passes over the BY group: rewind (or restart the request) and read the next
// observation (1 read, 0 at the end).
int32_t lev_pass_start_rewind(lev_context* ctx);
int32_t lev_pass_start_request(lev_context* ctx);
int32_t lev_read_next_inline(lev_context* ctx);
int32_t lev_read_next_request(lev_context* ctx);
// Role letters z y c u b w f, one pointer per letter; 1 when the values were fetched.
int32_t lev_read_roles(lev_context* ctx, const char* codes, ...);
// Makes both views for the BY group's pool: 0, or 1012 when the host has no
// memory for them.
int32_t lev_make_views(lev_context* ctx);
// Drops the two views of the data access (their buffers went with the pool
// they were made from).
void lev_release_views(lev_data_access* access);

// Level-run thunks: the run's owner is the lev_context.
int32_t lev_run_start_pass_thunk(lev_run* run, lev_model* model);
int32_t lev_run_read_next_thunk(lev_run* run, lev_model* model);
int32_t lev_run_read_values(lev_run* run, lev_model* model);
int32_t lev_run_level_filter_thunk(lev_run* run);

int32_t lev_classify_observation(lev_context* ctx, double* responses, double* weight, double* frequency);
int32_t lev_read_extra_values(lev_context* ctx, double* responses);
int32_t lev_read_weight(lev_context* ctx, double* weight);
int32_t lev_check_missing_members(int32_t* flags, lev_context* ctx, lev_model* model, int32_t effect);
int32_t lev_find_combination(const lev_effect* effect, const int32_t* level_index);
int32_t lev_compare_combination(const lev_effect* effect, int32_t row, const int32_t* level_index);
