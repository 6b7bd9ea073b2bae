// The model description of a regression statement: its variable tables and
// effects, with the intercept in front.
#pragma once
#include <cstdint>

#include "design/design_records.h"

// 0 when the model is described; 1012 (also in model->rc) when the host has
// no memory for its tables or an effect names a constructed effect that does
// not exist.
int32_t lev_setup_model_effects(lev_model* model, host_data_set* ds, int32_t cont_slot, int32_t class_slot,
                                statement_node* statement, int32_t effect_slot, int32_t no_intercept,
                                int32_t full_rank);
// 0, or 1012 when the pool has no memory.
int32_t lev_init_effect_record(lev_effect* effect, parsed_effect* parsed, host_pool* pool);
int32_t lev_find_effect(parsed_effect* parsed, lev_model* model, int32_t* first, int32_t* count);
bool lev_same_effect_members(const parsed_effect* a, const parsed_effect* b);
// The pool of the model's step-long arrays.
host_pool* lev_model_pool();
