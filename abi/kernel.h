// The kernel-extension object (host_interface.kernel_ext): events, tasks on
// threads of their own, memory arenas, loadable extensions (trees,
// associative arrays, re-entrant formats), named host values and the text
// conversion service. Everything here may be called from any task; an object
// made by one task may be used by another only as the events hand it over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/data.h"
#include "abi/interface.h"
#include "abi/trees.h"

extern "C" {

struct host_event;
struct host_task_impl;

struct host_task {
  volatile int32_t stop_request;  // set by the owner before it stops the task
  int32_t state;                  // 1 running
  host_task_impl* impl;
};

typedef int32_t (*host_task_routine)(void* argument);
// (task, argument, condition code) -> 2: the task ends through its recovery
typedef int32_t (*host_condition_handler)(host_task* task, void* argument, int32_t code);

struct host_task_start {
  host_task_routine routine;
  void* argument;
  uint32_t flags;
  uint32_t reserved;
  host_event* ended;  // set by the host when the task has ended
};

struct host_extension {
  void (*release)(host_extension* self);
};

// Trees over caller-owned nodes whose first bytes are a host_tree_node.
struct host_tree_attributes {
  int32_t element_count;  // key elements
  int32_t key_position;   // byte offset of the key in the node
  int32_t element_code;   // 1 bytes, 8 one double, 9 signed 32-bit numbers
  int32_t flags;
};
struct host_ext_tree;
struct host_tree_extension {
  host_extension base;
  host_ext_tree* (*create)(host_tree_extension* self, const host_tree_attributes* attributes);
  // The node already holding an equal key, else the node given, now linked.
  host_tree_node* (*insert)(host_ext_tree* tree, host_tree_node* node);
  // The node whose key equals the key at key (a pointer to key bytes).
  host_tree_node* (*find)(host_ext_tree* tree, const void* key);
  host_tree_node* (*first)(host_ext_tree* tree);
  host_tree_node* (*next)(host_ext_tree* tree, host_tree_node* node);
  void (*destroy)(host_ext_tree* tree);
};

// A format call: the value formatted into output, blank-filled to max_width.
struct host_format_request {
  int32_t width;
  int32_t decimals;
  const void* value;
  int32_t value_length;  // 8 for a double, else the text length
  int32_t flag;
  char* output;
  int32_t max_width;
  int32_t output_length;  // after the call
};
struct host_format_object {
  int32_t (*format)(host_format_object* self, host_format_request* request);
  void (*release)(host_format_object* self);
  int32_t text_form;  // 2: takes and gives 16-bit characters; 1: takes them only
  int32_t reserved;
};
// Formats of data-set variables, each copy for one task's use alone.
struct host_format_extension {
  host_extension base;
  int32_t (*start)(host_format_extension* self);
  host_format_object* (*attach)(host_format_extension* self, host_data_set* ds, int32_t variable_number);
};

struct host_transcoder;
struct host_text_conversion {
  // Between the host encoding (encoding) and 16-bit characters; to_host 1
  // converts 16-bit text to the host encoding.
  host_transcoder* (*create)(const uint8_t* encoding, int32_t to_host);
  // (transcoder, input, input bytes, output, capacity bytes, &output bytes) -> 0
  int32_t (*convert)(host_transcoder* t, const void* in, int32_t in_bytes, void* out, int32_t capacity,
                     int32_t* out_bytes);
  void (*destroy)(host_transcoder* t);
};

struct host_kernel_ext {
  uint32_t version;
  uint32_t reserved;
  // Events: set with a status, reset, test (1 when set; never blocks).
  host_event* (*event_create)(const void* attributes);
  int32_t (*event_set)(host_event* e, int32_t status);
  int32_t (*event_reset)(host_event* e);
  int32_t (*event_test)(host_event* e, int32_t* status);
  void (*event_destroy)(host_event* e);
  // Memory pools: allocation through the pool's own first word; name may be null.
  host_pool* (*pool_create)(uint32_t flags, const char* name);
  void (*pool_destroy)(host_pool* p);
  // Tasks.
  host_task* (*task_create)(const host_task_start* start);
  void (*task_release)(host_task* t);
  host_task* (*current_task)();
  host_task* (*default_task)();
  int32_t (*task_register_handler)(host_task* t, host_condition_handler handler, void* argument,
                                   void** registration);
  void (*task_unregister_handler)(host_task* t, void* registration);
  // (task, count, events, &index, flag, timeout ms; -1 none) -> 0 with the
  // index of a set event; kStatusTaskRecover after a condition was handled.
  int32_t (*task_wait)(host_task* t, int32_t count, host_event** events, int32_t* index, int32_t flag,
                       int64_t timeout);
  // Extensions by their 16-bit-character name.
  host_extension* (*load_extension)(const char16_t* name, int32_t length);
  // (name, length, type, out, &size) -> 0; type 3: size bytes into out
  int32_t (*get_named_value)(const char16_t* name, int32_t length, int32_t type, void* out, int64_t* size);
  host_text_conversion* text_conversion;
  void (*hook)();
};

}  // extern "C"

static_assert(offsetof(host_task, stop_request) == 0);
static_assert(offsetof(host_kernel_ext, event_create) == 8);

namespace hostabi {

inline constexpr int32_t kStatusTaskNoWork = static_cast<int32_t>(0x803fc009u);
inline constexpr int32_t kStatusTaskNoMemory = static_cast<int32_t>(0x803fc002u);
// A wait that returns after the task's condition handler asked for recovery.
inline constexpr int32_t kStatusTaskRecover = static_cast<int32_t>(0x803fc00au);
inline constexpr uint32_t kTaskStartFlags = 0x80000000u;
inline constexpr uint32_t kArenaFlags = 0x10000001u;
inline constexpr int32_t kFormatWideText = 2;
inline constexpr int32_t kFormatWideInput = 1;

}  // namespace hostabi
