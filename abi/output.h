// Output objects as both sides see them: the tagged argument record, the
// class record and method nodes the module walks, the method ids, the
// argument ids and types, and vector HV_OUTPUT_ROOT. Wire layout: the offsets
// are fixed and checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/core.h"
#include "abi/interface.h"

extern "C" {

struct out_class_record;

// Every output object starts with its class record.
struct output_object {
  const out_class_record* cls;  // +0x00
};

struct out_arg;
// (object, data word, operation code, argument count, arguments) -> status
typedef int32_t (*out_method_fn)(output_object* object, void* data, int32_t operation, int32_t count, out_arg* args);

// What a method node or a direct slot points to: the routine first, its
// operation code at +0x10.
struct out_method_descriptor {
  out_method_fn routine;  // +0x00
  void* reserved_08;      // +0x08
  int32_t operation;      // +0x10
  int32_t reserved_14;    // +0x14
};

struct out_method_node {
  const out_method_node* next;              // +0x00 next node of the chain
  void* data;                               // +0x08
  const out_method_descriptor* descriptor;  // +0x10
  uint32_t method_id;                       // +0x18
  uint32_t reserved_1c;                     // +0x1c
};

struct out_direct_slot {
  const out_method_descriptor* descriptor;  // +0x00
  void* data;                               // +0x08
};

struct out_class_record {
  void* reserved_00;                      // +0x00
  const out_class_record* parent;         // +0x08 null at the top
  const out_method_node* const* buckets;  // +0x10 first node of each chain
  uint8_t reserved_18[0x08];
  out_direct_slot set_attributes;  // +0x20
  out_direct_slot get_attribute;   // +0x30
  uint8_t reserved_40[0x10];
  out_direct_slot release;  // +0x50
  uint8_t reserved_60[0x20];
  int32_t mask;  // +0x80 bucket index = id & mask
  int32_t reserved_84;
};

// Value at +8 of a type 20 (characters) or 27/28 (list) argument: the count
// at +10, the pointer at +16.
struct out_arg_counted {
  uint16_t reserved_08;
  uint16_t count;  // +10
  int32_t reserved_0c;
};
// Value at +8 of a type 13 argument: the i32 at +12.
struct out_arg_flag {
  int32_t reserved_08;
  int32_t value;  // +12
};

// One tagged argument, 24 bytes.
struct out_arg {
  uint16_t id;    // +0
  uint16_t type;  // +2
  uint32_t reserved_04;
  union {
    char character;           // type 1
    int32_t i32;              // types 3, 4
    double f64;               // type 5
    void* pointer;            // types 7, 9, 11, 17, 67
    output_object* object;    // type 12 (written back by the host when out)
    void (*routine)();        // type 14
    host_text text;           // type 66
    out_arg_counted counted;  // types 20, 27, 28
    out_arg_flag flag;        // type 13
  };                          // +8
  const void* list;           // +16 characters of type 20, items of 27/28
};

// Cell routine of out_write_matrix (argument 112, state 226).
typedef double (*out_matrix_cell_fn)(void* state, int32_t row, int32_t column);

// Destination list of out_list_destinations: count at +2, elements at +8.
struct out_destination_element {
  uint8_t reserved_00[8];
  void* entry;  // +8 the destination entry (the graphics service's format)
  uint8_t reserved_10[8];
};
struct out_destination_list {
  uint16_t reserved_00;
  int16_t count;  // +2
  uint32_t reserved_04;
  out_destination_element* elements;  // +8
};

}  // extern "C"

static_assert(sizeof(output_object) == 8);
static_assert(offsetof(out_method_descriptor, routine) == 0x00);
static_assert(offsetof(out_method_descriptor, operation) == 0x10);
static_assert(offsetof(out_method_node, next) == 0x00);
static_assert(offsetof(out_method_node, data) == 0x08);
static_assert(offsetof(out_method_node, descriptor) == 0x10);
static_assert(offsetof(out_method_node, method_id) == 0x18);
static_assert(sizeof(out_direct_slot) == 16);
static_assert(offsetof(out_class_record, parent) == 0x08);
static_assert(offsetof(out_class_record, buckets) == 0x10);
static_assert(offsetof(out_class_record, set_attributes) == 0x20);
static_assert(offsetof(out_class_record, get_attribute) == 0x30);
static_assert(offsetof(out_class_record, release) == 0x50);
static_assert(offsetof(out_class_record, mask) == 0x80);
static_assert(sizeof(out_arg) == 24);
static_assert(offsetof(out_arg, id) == 0);
static_assert(offsetof(out_arg, type) == 2);
static_assert(offsetof(out_arg, i32) == 8);
static_assert(offsetof(out_arg, f64) == 8);
static_assert(offsetof(out_arg, pointer) == 8);
static_assert(offsetof(out_arg, counted) + offsetof(out_arg_counted, count) == 10);
static_assert(offsetof(out_arg, flag) + offsetof(out_arg_flag, value) == 12);
static_assert(offsetof(out_arg, list) == 16);
static_assert(offsetof(out_destination_list, count) == 2);
static_assert(offsetof(out_destination_list, elements) == 8);
static_assert(sizeof(out_destination_element) == 24);
static_assert(offsetof(out_destination_element, entry) == 8);

namespace hostabi {

// Vector HV_OUTPUT_ROOT.
enum output_root_entry : uint32_t {
  OUTPUT_CREATE_ROOT_OBJECT = 0,
};
// (&root, 0, host state, parse state) -> status
typedef int32_t (*fn_create_root_object)(output_object** root, int32_t zero, void* host_state, void* parse_state);

// Method ids.
enum out_method : int32_t {
  OUT_CREATE_OBJECT = 147,
  OUT_ADD_ITEM = 164,
  OUT_FIND_ITEM = 175,
  OUT_ADD_MAKE_REQUEST = 286,
  OUT_END_COLUMNS = 298,
  OUT_END_ROWS = 299,
  OUT_OPEN_GROUP = 300,
  OUT_SET_DYNAMICS = 316,
  OUT_ADD_ROW = 329,
  OUT_ADD_COLUMN = 338,
  OUT_PUT_NOTE = 358,
  OUT_WRITE_MATRIX = 388,
  OUT_BEGIN_OUTPUT = 422,
  OUT_END_OUTPUT = 428,
  OUT_BEGIN_PROCEDURE = 439,
  OUT_LIST_DESTINATIONS = 2385,
  OUT_RENDER_GRAPH = 2826,
  OUT_SUBMIT_GRAPH_ENTRIES = 4966,
  OUT_FREE_DESTINATIONS = 4968,
};

// Operation codes of the direct slots.
inline constexpr int32_t kOutOpSetAttributes = 1;
inline constexpr int32_t kOutOpGetAttribute = 2;
inline constexpr int32_t kOutOpRelease = 4;

// Argument types.
enum out_arg_type : uint16_t {
  OUT_T_CHAR = 1,
  OUT_T_I32 = 3,
  OUT_T_I32_VALUE = 4,
  OUT_T_DOUBLE = 5,
  OUT_T_POINTER = 7,
  OUT_T_POINTER_9 = 9,
  OUT_T_ARRAY = 11,
  OUT_T_OBJECT = 12,
  OUT_T_FLAG = 13,
  OUT_T_ROUTINE = 14,
  OUT_T_ADDRESS = 17,
  OUT_T_CHARS = 20,
  OUT_T_LIST = 27,
  OUT_T_ARG_LIST = 28,
  OUT_T_TEXT = 66,
  OUT_T_OBJECT_SLOT = 67,
};

// Argument ids the procedure passes.
enum out_arg_id : uint16_t {
  OUT_A_POSITIONAL = 0,
  OUT_A_TYPE = 103,
  OUT_A_STORAGE = 105,
  OUT_A_CELL_ROUTINE = 112,
  OUT_A_NAME = 138,
  OUT_A_FAMILY = 143,
  OUT_A_OBJECT = 144,
  OUT_A_CLASS = 146,
  OUT_A_KIND_148 = 148,
  OUT_A_ITEM_COUNT = 158,
  OUT_A_EXTRA_ARGS = 174,
  OUT_A_CELL_STATE = 226,
  OUT_A_TITLE = 267,
  OUT_A_NOTE_CODE = 273,
  OUT_A_FLAG_280 = 280,
  OUT_A_BUFFER = 285,
  OUT_A_VALUE = 287,
  OUT_A_LENGTH = 289,
  OUT_A_LABEL = 296,
  OUT_A_CONTINUED = 300,
  OUT_A_OUT_DATA_SET = 307,
  OUT_A_LABEL2 = 310,
  OUT_A_DYNAMIC_NAME = 311,
  OUT_A_ATTR_332 = 332,
  OUT_A_ATTR_333 = 333,
  OUT_A_ATTR_336 = 336,
  OUT_A_TEMPLATE = 339,
  OUT_A_FLAG_366 = 366,
  OUT_A_LINE = 376,
  OUT_A_MESSAGE_GROUP = 383,
  OUT_A_ARRAY = 389,
  OUT_A_ROWS = 390,
  OUT_A_COLUMNS = 391,
  OUT_A_DECIMALS = 393,
  OUT_A_SEPARATOR = 396,
  OUT_A_COLUMN_LABELS = 399,
  OUT_A_ROW_LABELS = 409,
  OUT_A_NOTE_TEXT = 577,
  OUT_A_SOURCE_SLOT = 784,
  OUT_A_TEMPLATE_GRAPHICS = 1334,
  OUT_A_VARIABLE = 2224,
  OUT_A_BEGIN_2558 = 2558,
  OUT_A_PHANTOM = 2640,
  OUT_A_DATA_SOURCES = 2829,
  OUT_A_DESTINATIONS = 4964,
  OUT_A_ENTRY_ARRAYS = 4967,
  // Ours: MAKE's NOPRINT, so that the host leaves the table out of what it prints.
  OUT_A_NOPRINT = 10201,
};

// Column types (argument 103 of out_add_column).
enum out_column_type : int32_t {
  OUT_COL_I32 = 3,
  OUT_COL_DOUBLE = 5,
  OUT_COL_CHARS = 6,
  OUT_COL_TEXT = 66,
};

}  // namespace hostabi
