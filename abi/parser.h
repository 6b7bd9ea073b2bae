// The statement parser as both sides see it: the parse record, the records
// the parser builds (statement nodes, option slots, parsed effects), the
// grammar descriptor with the declarative tables it points to, and the
// entries of vector HV_PARSER. Wire layouts: offsets fixed and checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/interface.h"

extern "C" {

// One valued option of a statement, indexed by option id.
struct option_slot {
  // 0 not given; else nonzero. Reference-line labels: 2 one text, 3 a list;
  // a number list is marked 3.
  uint8_t given;
  uint8_t reserved_01;
  // Where the option that gave the slot was written (its keyword); 0 when the
  // parser has no place for it. Messages about the value name it.
  uint16_t column;    // +2
  uint32_t line;      // +4
  union {
    double number;    // a number
    char name[8];     // an 8-character blank-padded name, or the statement label
    void* handle;     // a data-set handle
    int32_t count;    // the count of a list, or the length of a text
  } value;            // +8
  // The list or text: variable numbers (u32), numbers (double), names (8
  // characters each), texts (NUL-ended entries of max + 1 bytes: 17 for texts
  // of at most 16), a NUL-ended text, or the first parsed_effect.
  void* list;         // +16
};

struct statement_node {
  statement_node* next;       // +0
  char keyword[32];           // +8 the keyword as the statement began, NUL-ended
  uint8_t flags[8];           // +40 statement_flag bits
  uint8_t reserved_48[24];
  int32_t highest_id;         // +72
  int32_t reserved_76;
  option_slot* slots;         // +80 highest_id + 1 entries
};

// One effect term of MODEL or LOGSCALE. Members are indices into the
// procedure statement's continuous list (slot 1) or CLASS list (slot 2).
struct parsed_effect {
  parsed_effect* next;        // +0 in statement order
  int32_t cont_count;         // +8
  int32_t* cont;              // +16
  int32_t crossed_count;      // +24
  int32_t* crossed;           // +32
  int32_t nested_count;       // +40
  int32_t* nested;            // +48
  int32_t other_count;        // +56 compared, never filled by this host
  int32_t* other;             // +64
  char* name;                 // +72 NUL-ended
  int32_t name_length;        // +80
};

// Hung on the parse record while effect terms are read: the effect-name length.
struct lev_effect_parse_record {
  int32_t name_length;
  int32_t flag;  // always 1
  int32_t counter_a;
  int32_t counter_b;
  void* reserved;
  void* list1_head;
  void** list1_tail;  // starts at &list1_head
  void* list2_head;
  void** list2_tail;
  int32_t counters[4];
};

struct grammar_descriptor;

// The module's parse-hook block (32 bytes): the grammar and the effect routine.
struct parse_hook_block {
  grammar_descriptor* grammar;  // +0
  void* zero_8;                 // +8
  void* zero_16;                // +16
  void* effect_routine;         // +24
};

// The step's parse record (320 bytes): the host parser fills it.
struct parse_record {
  statement_node* head;             // +0 submitted order, procedure statement first
  uint8_t reserved_8[16];
  int16_t error_count;              // +24
  uint8_t reserved_26[118];
  void* effect_routine;             // +144 the host's effect-term routine
  uint8_t reserved_152[8];
  lev_effect_parse_record* effect;  // +160
  parse_hook_block* hooks;          // +168
  uint8_t reserved_176[64];
  void* stream_2;                   // +240
  void* stream_1;                   // +248
  uint8_t host_value[8];            // +256
  void* stream_3;                   // +264
  uint8_t reserved_272[40];
  uint8_t syntax_trace;             // +312
  uint8_t semantic_trace;           // +313
  uint8_t reserved_314[6];
};

// Per-statement callback block (192 bytes, on the caller's stack).
typedef int32_t (*statement_callback_fn)(void* a, void* b, void* c, void* d);
struct parser_callback_block {
  uint8_t reserved_0[40];
  statement_callback_fn on_statement;  // +40
  uint8_t reserved_48[144];
};

// ---- The declarative grammar -------------------------------------------------

// One semantic action: a routine code and up to three operands.
struct grammar_action {
  uint8_t code;
  int16_t op[3];
};

// How an option's value is written after its keyword.
enum grammar_value_form : uint8_t {
  VF_NONE = 0,          // bare keyword
  VF_EQUALS = 1,        // "= value"
  VF_OPT_EQUALS = 2,    // "[=] value"
  VF_TRAILING = 3,      // optional value without "=" (PLOTFIT 1 2)
  VF_PAREN = 4,         // "( value )", required
  VF_OPT_PAREN = 5,     // "[( value )]"
  VF_OPT_VALUE = 6,     // bare, or "= value"
  VF_PAIR_SLASH = 7,    // "= n [/ m]"
  VF_RELATIONS = 8,     // "= relation" or "= (relation [variable], ...)"
};

// Range checks of the value just stored (action 20).
enum grammar_range : uint8_t {
  RC_NONE = 0,
  RC_OPEN = 1,     // lower < v < upper
  RC_CLOSED = 2,   // lower <= v <= upper
  RC_ABOVE = 3,    // v > lower
  RC_INTEGER = 4,  // a whole number
};

struct grammar_option {
  const char* names;                // blank-separated aliases, upper case
  uint8_t form;                     // grammar_value_form
  uint8_t action_count;
  grammar_action actions[3];
  uint8_t range;                    // grammar_range
  double lower, upper;
  const grammar_option* choices;    // keyword values
  uint16_t choice_count;
  const grammar_option* sub;        // parenthesised sub-options after the option or choice
  uint16_t sub_count;
  const grammar_option* modifiers;  // keywords that may directly follow the option
  uint16_t modifier_count;
};

// Body forms: how a statement is written between its keyword and "/".
enum grammar_body : uint8_t {
  BODY_PROC = 0,      // options only
  BODY_BY = 1,        // [DESCENDING] variable ... [NOTSORTED]
  BODY_VARS = 2,      // a variable list (or one variable) into body_slot
  BODY_CHOICE = 3,    // [=] one of items
  BODY_RESPONSE = 4,  // response [= variables or effects]
  BODY_EFFECTS = 5,   // effects into body_slot
  BODY_FMODE = 6,     // mode = variable ( values )
  BODY_MAKE = 7,      // 'table' options
  BODY_INSET = 8,     // items [= 'label'] ...
};

// Response forms, bits of grammar_statement.response_forms.
enum grammar_response_bits : uint16_t {
  RF_SINGLE = 1u << 0,     // y
  RF_CENSORED = 1u << 1,   // y * c (values)
  RF_INTERVAL = 1u << 2,   // (l, r)
  RF_TRIALS = 1u << 4,     // y (t)
  RF_MCF = 1u << 5,        // ([INTERVAL=] l, r, [RECURRENCES=] n, [CENSOR=] c)
  RF_EFFECTS = 1u << 8,    // "= effects" (MODEL); else "= variables"
  RF_ONE_GROUP = 1u << 9,  // "= one variable" (RPLOT's stress)
  RF_RIGHT_IN_5 = 1u << 10,  // interval's right end in slot 5 (MODEL)
  RF_LABEL = 1u << 11,     // takes a statement label into slot 25
  RF_COVARIATE = 1u << 12, // "variable = numbers" option into slots 117 and 118
  RF_OPTIONAL = 1u << 13,  // the response may be left out (ANALYZE's counts as options)
};

struct grammar_option_list {
  const grammar_option* options;
  uint16_t count;
};

struct grammar_statement {
  const char* names;          // keywords, blank-separated, upper case
  int16_t highest_id;         // -1: values go into the procedure statement's node
  uint8_t body;               // grammar_body
  uint8_t body_kind;          // BODY_VARS: list kind (1 one variable, 3 variables)
  int16_t body_slot;
  uint16_t response_forms;
  // Options after "/" (BODY_PROC and BODY_MAKE: after the body), searched in order.
  grammar_option_list option_lists[5];
  grammar_option_list items;      // BODY_CHOICE, BODY_FMODE, BODY_INSET
};

// The grammar handed to the host parser (328 bytes).
struct grammar_descriptor {
  uint16_t format;                        // +0 1
  uint16_t statement_count;               // +2
  uint16_t keyword_count;                 // +4
  uint16_t reserved_6;
  const grammar_statement* statements;    // +8
  const char* const* keywords;            // +16 every keyword, alphabetical
  uint8_t reserved_24[112];
  void* routine_a;                        // +136 host callables (unused by this host)
  void* routine_b;                        // +144
  uint8_t reserved_152[40];
  uint32_t token_classes;                 // +192 19
  uint8_t reserved_196[52];
  void* parse_handle;                     // +248
  uint8_t reserved_256[72];
};

}  // extern "C"

static_assert(sizeof(option_slot) == 24);
static_assert(offsetof(option_slot, column) == 2);
static_assert(offsetof(option_slot, line) == 4);
static_assert(offsetof(option_slot, value) == 8);
static_assert(offsetof(option_slot, list) == 16);
static_assert(offsetof(statement_node, keyword) == 8);
static_assert(offsetof(statement_node, flags) == 40);
static_assert(offsetof(statement_node, highest_id) == 72);
static_assert(offsetof(statement_node, slots) == 80);
static_assert(offsetof(parsed_effect, cont_count) == 8);
static_assert(offsetof(parsed_effect, crossed_count) == 24);
static_assert(offsetof(parsed_effect, nested_count) == 40);
static_assert(offsetof(parsed_effect, other_count) == 56);
static_assert(offsetof(parsed_effect, name) == 72);
static_assert(offsetof(parsed_effect, name_length) == 80);
static_assert(sizeof(parse_hook_block) == 32);
static_assert(offsetof(parse_hook_block, effect_routine) == 24);
static_assert(sizeof(parse_record) == 320);
static_assert(offsetof(parse_record, error_count) == 24);
static_assert(offsetof(parse_record, effect_routine) == 144);
static_assert(offsetof(parse_record, effect) == 160);
static_assert(offsetof(parse_record, hooks) == 168);
static_assert(offsetof(parse_record, stream_2) == 240);
static_assert(offsetof(parse_record, stream_1) == 248);
static_assert(offsetof(parse_record, host_value) == 256);
static_assert(offsetof(parse_record, stream_3) == 264);
static_assert(offsetof(parse_record, syntax_trace) == 312);
static_assert(offsetof(parse_record, semantic_trace) == 313);
static_assert(sizeof(parser_callback_block) == 192);
static_assert(offsetof(parser_callback_block, on_statement) == 40);
static_assert(sizeof(grammar_descriptor) == 328);
static_assert(offsetof(grammar_descriptor, statements) == 8);
static_assert(offsetof(grammar_descriptor, routine_a) == 136);
static_assert(offsetof(grammar_descriptor, routine_b) == 144);
static_assert(offsetof(grammar_descriptor, token_classes) == 192);
static_assert(offsetof(grammar_descriptor, parse_handle) == 248);

namespace hostabi {

// Semantic action codes of the grammar.
enum grammar_action_code : uint8_t {
  ACT_BEGIN_PROC = 1,
  ACT_INTO_PROC = 2,
  ACT_BEGIN_STATEMENT = 3,
  ACT_END_STATEMENT = 4,
  ACT_SET_FLAG = 5,         // k
  ACT_STORE_VALUE = 6,      // slot, kind (1 number, 2 name of 8, 3 text, 5 name or text), max
  ACT_APPEND_TEXT = 7,      // slot, kind (3 one text or a list, marked 2 or 3), max
  ACT_STORE_LIST = 8,       // slot, kind (1 one variable, 3 variables, 4 numbers, 7 names, 8 texts), max
  ACT_VARIABLE_PART = 9,
  ACT_VARIABLE_RANGE = 10,
  ACT_DATA_SET = 17,        // slot: opens the named data set
  ACT_DEFAULT_DATA_SET = 18,  // slot: the host's default data set when none is named
  ACT_RANGE_CHECK = 20,
  ACT_LABEL = 23,           // slot 25
  ACT_ITEM_CODE = 24,       // slot, code
  ACT_BY_LIST = 29,
  ACT_STORE_CONSTANT = 33,  // slot, value
  ACT_CATALOGUE = 35,       // library slot, name slot
  ACT_OUT_DATA_SET = 36,    // slot: an output data set's name
  ACT_EFFECTS = 39,         // slot
};

// Slot kinds of ACT_STORE_VALUE and ACT_STORE_LIST.
enum slot_kind : int16_t {
  SK_NUMBER = 1,
  SK_NAME = 2,
  SK_TEXT = 3,
  SK_VARIABLES = 3,
  SK_NUMBERS = 4,
  SK_NAME_OR_TEXT = 5,
  SK_NAMES = 7,
  SK_TEXTS = 8,
  SK_ONE_VARIABLE = 1,
};

// Vector HV_PARSER.
enum parser_entry : uint32_t {
  PARSER_INIT_PARSE_STATE = 0,
  PARSER_GET_PARSE_VALUE = 1,
  PARSER_GET_STREAM_HANDLE_1 = 2,
  PARSER_GET_STREAM_HANDLE_2 = 3,
  PARSER_GET_STREAM_HANDLE_3 = 4,
  PARSER_LOG_CONTROL = 5,
  PARSER_GET_PARSE_HANDLE = 6,
  PARSER_RELEASE_PARSE = 7,
  PARSER_RUN_STATEMENT_PARSER = 8,
  PARSER_GET_STATEMENT_RECORD = 9,
  PARSER_EFFECT_TERMS = 10,
};
// (name table) -> 0: a fresh parse state for the step
typedef int32_t (*fn_init_parse_state)(void* name_table);
// (name table, 8 bytes) -> 0: the step's number as an i64
typedef int32_t (*fn_get_parse_value)(void* name_table, void* value);
// () -> the parse state's source, message and trace streams
typedef void* (*fn_get_stream_handle)(void);
// (null, level) -> 0: -2 messages only; otherwise an error also echoes its source line
typedef int32_t (*fn_log_control)(void* unused, int32_t level);
// () -> the step's parse handle
typedef void* (*fn_get_parse_handle)(void);
// (handle, 24, 0) -> 0: frees everything the parse built
typedef int32_t (*fn_release_parse)(void* handle, int32_t item_size, int32_t zero);
// (grammar, parse record, trace mode 1 SEM + 2 SYN, callbacks, 0, 0) -> 0, or a
// status when the parse could not run; parse errors are counted in the record
typedef int32_t (*fn_run_statement_parser)(grammar_descriptor* grammar, parse_record* record, int32_t trace,
                                           parser_callback_block* callbacks, void* zero1, void* zero2);
// (handle) -> the node of the statement being parsed (the last finished one)
typedef statement_node* (*fn_get_statement_record)(void* handle);
// (parse record, node) -> errors: resolves the node's effect terms into parsed_effects
typedef int32_t (*fn_effect_terms)(parse_record* record, statement_node* node);

// The FMODE statement's mode values (slot 12): texts of at most this many
// characters, in NUL-ended entries of kFmodeTextMax + 1 bytes. Data values
// are whole however long; the statement must be able to name them.
inline constexpr int kFmodeTextMax = 256;

// Where the parse record hangs on the host state.
inline constexpr std::size_t kHostStateParseRecord = 0x100;

inline parse_record* hung_parse_record(host_state* state) {
  parse_record* p = nullptr;
  if (state != nullptr)
    std::memcpy(&p, reinterpret_cast<uint8_t*>(state) + kHostStateParseRecord, sizeof p);
  return p;
}
inline void hang_parse_record(host_state* state, parse_record* record) {
  if (state != nullptr) std::memcpy(reinterpret_cast<uint8_t*>(state) + kHostStateParseRecord, &record, sizeof record);
}

// Byte and mask of statement_flag k.
inline bool statement_flag(const statement_node* node, int k) {
  return k >= 0 && k < 64 && (node->flags[k / 8] & (0x80u >> (k % 8))) != 0;
}
inline void set_statement_flag(statement_node* node, int k) {
  if (k >= 0 && k < 64) node->flags[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
}

}  // namespace hostabi
