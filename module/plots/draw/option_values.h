// The i-th value of a plot option that is absent, one value or a list: an
// index past the list's end repeats its last value.
#pragma once
#include <cstdint>

#include "abi/parser.h"

// The option's count of values: 0 absent (or an empty list), 1 one value.
int32_t option_value_count(const statement_node* node, int32_t id);
// The i-th 8-character name; null when the option is absent.
const char* option_name_at(const statement_node* node, int32_t id, int32_t i);
// The i-th number; `fallback` when the option is absent.
double option_number_at(const statement_node* node, int32_t id, int32_t i, double fallback);
