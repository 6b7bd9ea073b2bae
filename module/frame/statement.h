// Finding parsed statements and reading their options.
#pragma once
#include <cstdint>

#include "abi/parser.h"

// The number of parsed statements (the procedure statement included) whose
// keyword text begins with `keyword`; *out receives the last of them and is
// left alone when there is none.
int32_t find_statement(const char* keyword, statement_node** out);

// The slot's number when id is at most the node's highest id and the option
// was given, else `default_value`: one id can be asked of any statement kind.
double get_option_value(const statement_node* node, int32_t id, double default_value);

// The slot of option id, or null when the node has no such id.
const option_slot* statement_slot(const statement_node* node, int32_t id);

// The count of a list slot that was given, else 0.
int32_t slot_list_count(const statement_node* node, int32_t id);
// The variable numbers of a list slot that was given, else null.
const int32_t* slot_variable_numbers(const statement_node* node, int32_t id);

// Whether the keyword text begins with prefix.
bool keyword_begins(const statement_node* node, const char* prefix);
