// What the design columns of an effect with constructed members stand for:
// the CLASS levels behind a column, the columns an observation falls in, the
// level a list of texts names, and per-effect sums of a coefficient vector.
#pragma once
#include <cstdint>

#include "design/constructed_effects.h"

// The member level tables of the multimember and collection records: per
// member a row over the union levels, or per CLASS member a row over the
// collection's CLASS columns, giving the member's level (-1 where it has
// none). 0, or 1012 when the pool has no memory.
int32_t lev_build_member_level_maps(lev_model* model, host_pool* pool);

// The CLASS levels behind the effect's column `column` (0 is its first):
// those of its multimember and collection members, then its own. Returns the
// number of its own CLASS levels.
int32_t lev_column_member_levels(const lev_effect* effect, int32_t column, int32_t* out);
// Every effect's CLASS variables, those reached through its constructed
// members first; 0, or 1012 when the pool has no memory.
int32_t lev_collect_effect_class_vars(lev_context* ctx);
// out[e] = factor x the sum of x over effect e's columns (divided by a
// defined, nonzero divisor); effects with continuous constructed members also
// get a per-column summary. 0, or 1012 when the pool has no memory.
int32_t lev_effect_coefficient_summaries(lev_context* ctx, const double* x, double* out, const double* divisors,
                                         double factor);
// The record's columns the current observation falls in; -1 for kinds other
// than multimember and collection. `marks` holds the record's level count.
int32_t lev_constructed_observation_columns(lev_context* ctx, const lev_constructed_effect* record, int32_t* out,
                                            uint8_t* marks);
// Position p < constructed members: the member's union level or collection
// column the texts name; p = constructed members: the row of the observed
// combination of the effect's own CLASS levels. -1 when none matches.
int32_t lev_find_member_level_by_text(const lev_effect* effect, int32_t position, const char* const* texts,
                                      int32_t count);
// 0 when the texts are equal once their leading and trailing blanks are dropped.
int32_t compare_trimmed_texts(const char* a, int32_t length_a, const char* b, int32_t length_b);
int32_t lev_member_text_count(const lev_effect* effect, int32_t position);
int32_t lev_effect_text_count(const lev_effect* effect);
