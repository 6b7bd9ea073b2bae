// Sort vector (HV_SORT): the request block and key descriptions of the host's
// sort service, and its five routines that the caller puts into the request.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/callables.h"
#include "abi/interface.h"
#include "abi/ufile.h"

extern "C" {

// One sort key (12 bytes).
struct sort_key_field {
  int32_t offset;  // 0 byte offset of the key in the record
  int16_t length;  // 4 key length in bytes
  int16_t type;    // 6 1 double, 2 characters
  int16_t order;   // 8 1 ascending, 2 descending
  uint8_t zero[2];
};

// The request (904 bytes, zeroed by the caller before filling). The work
// record that the host's routines receive begins at input_store.
struct host_sort_request {
  host_callback_fn entry_routine;     // 0 host_sort_entry_routine (caller); parked at 240
  host_callback_fn routine_a;         // 8 host_sort_routine_a (caller)
  host_callable thunk_callable;       // 16 callable of sort_callback_thunk (driver)
  host_callable routine_a_callable;   // 24 callable of routine_a, null without one (driver)
  host_utility_file input_store;      // 32 records to sort, positioned at the start
  host_utility_file output_store;     // 40 receives the sorted records; null: the sort makes one
  void* reserved_30;                  // 48
  int32_t key_count;                  // 56
  uint32_t reserved_3c;
  const sort_key_field* keys;  // 64 most significant first
  int32_t record_length;      // 72
  uint32_t reserved_4c;
  int32_t minus_one;  // 80 -1
  uint32_t reserved_54;
  void* record_buffer;  // 88 room for one record
  uint8_t reserved_60[80];
  void* routine_slots[8];      // 176 routine_b, routine_c, routine_d, then nulls
  void* callable_slots[8];     // 240 callables of the routine slots (the parked entry routine first)
  host_pool* pool;             // 304
  uint8_t host_area[592];      // 312 the host's
};

}  // extern "C"

static_assert(sizeof(sort_key_field) == 12);
static_assert(offsetof(sort_key_field, length) == 4);
static_assert(offsetof(sort_key_field, type) == 6);
static_assert(offsetof(sort_key_field, order) == 8);
static_assert(sizeof(host_sort_request) == 904);
static_assert(offsetof(host_sort_request, routine_a) == 8);
static_assert(offsetof(host_sort_request, thunk_callable) == 16);
static_assert(offsetof(host_sort_request, routine_a_callable) == 24);
static_assert(offsetof(host_sort_request, input_store) == 32);
static_assert(offsetof(host_sort_request, output_store) == 40);
static_assert(offsetof(host_sort_request, key_count) == 56);
static_assert(offsetof(host_sort_request, keys) == 64);
static_assert(offsetof(host_sort_request, record_length) == 72);
static_assert(offsetof(host_sort_request, minus_one) == 80);
static_assert(offsetof(host_sort_request, record_buffer) == 88);
static_assert(offsetof(host_sort_request, routine_slots) == 176);
static_assert(offsetof(host_sort_request, callable_slots) == 240);
static_assert(offsetof(host_sort_request, pool) == 304);
static_assert(offsetof(host_sort_request, host_area) == 312);

namespace hostabi {

inline constexpr int16_t kSortKeyDouble = 1;
inline constexpr int16_t kSortKeyChars = 2;
inline constexpr int16_t kSortAscending = 1;
inline constexpr int16_t kSortDescending = 2;
// Offset of the work record in the request.
inline constexpr std::size_t kSortWorkOffset = 32;

// Vector HV_SORT.
enum sort_entry : uint32_t {
  SORT_RUN = 0,
  SORT_ENTRY_ROUTINE = 1,
  SORT_ROUTINE_A = 2,
  SORT_ROUTINE_B = 3,
  SORT_ROUTINE_C = 4,
  SORT_ROUTINE_D = 5,
};

// (request) -> 0 when the records were sorted into the output store, else the status
typedef int32_t (*fn_sort_run)(host_sort_request* request);

}  // namespace hostabi
