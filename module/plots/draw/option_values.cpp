/*
 * Reads option values from a statement's slots; both readers ask option_value_count first, which
 * also rules out a null slot before they use it.
 */
#include "plots/draw/option_values.h"

#include "frame/statement.h"

int32_t option_value_count(const statement_node* node, int32_t id) {
  const option_slot* s = statement_slot(node, id);
  if (s == nullptr || s->given == 0) return 0;
  if (s->list == nullptr) return 1;
  // With a list, the value field holds the list's length, not an option value.
  return s->value.count > 0 ? s->value.count : 0;
}

const char* option_name_at(const statement_node* node, int32_t id, int32_t i) {
  int32_t n = option_value_count(node, id);
  if (n == 0) return nullptr;
  const option_slot* s = statement_slot(node, id);
  if (s->list == nullptr) return s->value.name;
  // Names lie 8 bytes apart: in a list of 3, i = 5 reads index 2, at byte 16.
  return static_cast<const char*>(s->list) + 8 * (i < n ? i : n - 1);
}

double option_number_at(const statement_node* node, int32_t id, int32_t i, double fallback) {
  int32_t n = option_value_count(node, id);
  if (n == 0) return fallback;
  const option_slot* s = statement_slot(node, id);
  if (s->list == nullptr) return s->value.number;
  return static_cast<const double*>(s->list)[i < n ? i : n - 1];
}
