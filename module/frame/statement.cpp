/*
 * Statements are found by keyword prefix in the parse record's linked list, and their options are
 * read through one range-checked slot lookup, so a null node, an unknown id or an option not given
 * yields the default, zero or null.
 */
#include "frame/statement.h"

#include <cstring>

#include "frame/host/parser.h"

int32_t find_statement(const char* keyword, statement_node** out) {
  parse_record* record = module_parse_record();
  if (record == nullptr || keyword == nullptr) return 0;
  int32_t length = 0;
  while (keyword[length] != '\0') ++length;
  int32_t count = 0;
  for (statement_node* node = record->head; node != nullptr; node = node->next) {
    int32_t i = 0;
    while (i < length && i < static_cast<int32_t>(sizeof node->keyword) && node->keyword[i] == keyword[i]) ++i;
    // A keyword longer than the node's field stops short of length and never matches; an empty one
    // matches every node.
    if (i == length) {
      ++count;
      if (out != nullptr) *out = node;
    }
  }
  return count;
}

const option_slot* statement_slot(const statement_node* node, int32_t id) {
  // The highest id is itself a valid index, so slots must hold highest_id + 1 entries.
  if (node == nullptr || id < 0 || id > node->highest_id || node->slots == nullptr) return nullptr;
  return &node->slots[id];
}

double get_option_value(const statement_node* node, int32_t id, double default_value) {
  const option_slot* slot = statement_slot(node, id);
  if (slot == nullptr || slot->given == 0) return default_value;
  return slot->value.number;
}

int32_t slot_list_count(const statement_node* node, int32_t id) {
  const option_slot* s = statement_slot(node, id);
  return s != nullptr && s->given ? s->value.count : 0;
}

const int32_t* slot_variable_numbers(const statement_node* node, int32_t id) {
  const option_slot* s = statement_slot(node, id);
  return s != nullptr && s->given && s->value.count > 0 ? static_cast<const int32_t*>(s->list) : nullptr;
}

bool keyword_begins(const statement_node* node, const char* prefix) {
  if (node == nullptr) return false;
  size_t n = std::strlen(prefix);
  if (n > sizeof node->keyword) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = node->keyword[i];
    // Only the node's text is raised to capitals, so prefix must come in capitals: PLOT matches a
    // node reading plot, while plot matches none.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}
