// The parse of one step: the memory of the records it builds, what the host
// keeps beside them (BY order, slot kinds, effect terms awaiting the CLASS
// list), and the parse handle that the module holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi/parser.h"

namespace host::parser {

// Zero-filled, 16-byte aligned blocks that live as long as the parse.
class arena {
 public:
  void* allocate(std::size_t bytes);
  char* copy_text(std::string_view text);  // NUL-ended
  template <class T>
  T* make_array(std::size_t n) {
    return static_cast<T*>(allocate(sizeof(T) * (n == 0 ? 1 : n)));
  }

 private:
  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
};

// What a slot holds, for the dumps and traces (the wire record does not say).
enum class slot_content : uint8_t {
  none,
  number,
  name,
  text,
  data_set,
  variables,
  numbers,
  names,
  texts,
  effects,
  label,
};

struct by_variable {
  uint32_t number = 0;
  bool descending = false;
};

// A name in an effect term, kept with its place for the messages.
struct effect_name {
  std::string name;
  int line = 0;
  int column = 0;
};
struct effect_term {
  std::vector<effect_name> crossed;
  std::vector<effect_name> nested;
};
// A term, or terms joined by | with an optional @n.
struct effect_expression {
  std::vector<effect_term> terms;
  int max_order = 0;  // 0: no @n
};
struct pending_effects {
  int slot = 0;
  std::vector<effect_expression> expressions;
};

struct slot_info {
  slot_content content = slot_content::none;
  int text_width = 0;  // texts: bytes per entry
};

class step_parse {
 public:
  arena memory;
  statement_node* current = nullptr;  // the last statement finished
  statement_node* procedure = nullptr;
  std::vector<by_variable> by;
  bool by_notsorted = false;
  int32_t log_level = 0;
  int64_t step_number = 0;
  void* data_set = nullptr;  // the input data set the variables resolve through
  int error_count = 0;
  std::unordered_map<const statement_node*, std::map<int, slot_info>> slot_kinds;
  std::unordered_map<const statement_node*, pending_effects> effects;
  // Three opaque stream handles the module keeps; they name the parse's
  // source, message and trace streams.
  struct stream {
    const char* role;
  } source{"source"}, messages{"messages"}, trace{"trace"};

  void set_kind(const statement_node* node, int slot, slot_content c, int width = 0) {
    slot_kinds[node][slot] = slot_info{c, width};
  }
  slot_info kind_of(const statement_node* node, int slot) const;
};

// The step's parse state, made on first use; null when create is false and
// there is none. It ends with the step.
step_parse* current_parse(bool create);
void release_parse(step_parse* parse);

// One line per given slot: "id:kind=value"; flags first.
std::string dump_node(const statement_node* node, const step_parse* parse);

// Parses a step's text with the grammar into the record: nodes appended in
// order, errors counted. The callback block's routine runs after each node.
int32_t run_parser(const grammar_descriptor& grammar, parse_record& record, step_parse& parse, int32_t trace,
                   const parser_callback_block* callbacks, std::string_view text, int first_line);

// Resolves a MODEL or LOGSCALE node's effect terms into parsed_effects; the
// number of errors.
int32_t resolve_effects(parse_record* record, statement_node* node);

}  // namespace host::parser
