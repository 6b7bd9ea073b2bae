/*
 * Runs one host sort from a request that the caller has prepared. run_host_sort parks the entry
 * routine in callable slot 0 and hands the host a callable around sort_callback_thunk. When the
 * host calls it, the thunk takes the entry routine out, runs it and fills the slots with callables
 * for the request's routines. After the run these are released, whether or not the sort succeeded.
 */
#include "util/sort_driver.h"

#include "frame/host/callables.h"
#include "frame/host/sort.h"

namespace {

constexpr int kRoutineSlots = 8;

// The host passes the address of the work part inside the request; stepping back by the same
// offset that work_of adds recovers the whole request.
host_sort_request* request_of(void* work) {
  return reinterpret_cast<host_sort_request*>(static_cast<char*>(work) - hostabi::kSortWorkOffset);
}

void* work_of(host_sort_request* request) { return reinterpret_cast<char*>(request) + hostabi::kSortWorkOffset; }

}  // namespace

int32_t sort_callback_thunk(void* work, void* a, void* b, void* c) {
  host_sort_request* r = request_of(work);
  host_callback_fn entry = reinterpret_cast<host_callback_fn>(r->callable_slots[0]);
  // Slot 0 has two uses: it must be emptied of the raw entry routine before the loop below stores
  // a real callable there.
  r->callable_slots[0] = nullptr;
  int32_t result = entry != nullptr ? entry(work, a, b, c) : hostabi::kStatusInvalidArgument;
  void* names = callable_name_table();
  for (int k = 0; k < kRoutineSlots; ++k) {
    if (r->routine_slots[k] == nullptr) continue;
    host_callable made = nullptr;
    if (host_make_callable(r->routine_slots[k], &made, names, g_module.module_handle) == 0)
      r->callable_slots[k] = made;
  }
  return result;
}

void free_sort_thunks(void* work) {
  host_sort_request* r = request_of(work);
  for (int k = kRoutineSlots - 1; k >= 0; --k) {
    void* slot = r->callable_slots[k];
    if (slot == nullptr) continue;
    // A host that never called the wrapper leaves the parked entry routine
    // here; it is not a callable.
    if (!(k == 0 && slot == reinterpret_cast<void*>(r->entry_routine)))
      host_release_callable(static_cast<host_callable>(slot));
    r->callable_slots[k] = nullptr;
  }
}

int32_t run_host_sort(host_sort_request* request) {
  if (request == nullptr) return hostabi::kStatusInvalidArgument;
  request->callable_slots[0] = reinterpret_cast<void*>(request->entry_routine);
  void* names = callable_name_table();
  host_callable thunk = nullptr;
  host_callable routine_a = nullptr;
  int32_t status = host_make_callable(reinterpret_cast<void*>(&sort_callback_thunk), &thunk, names,
                                      g_module.module_handle);
  if (status == 0) {
    request->thunk_callable = thunk;
    if (request->routine_a != nullptr) {
      status = host_make_callable(reinterpret_cast<void*>(request->routine_a), &routine_a, names,
                                  g_module.module_handle);
      if (status == 0) request->routine_a_callable = routine_a;
    }
  }
  if (status == 0) status = host_sort_run(request);
  // Runs on failure too: slot 0 may still hold the parked routine, and the thunk may have filled
  // slots before the sort failed.
  free_sort_thunks(work_of(request));
  if (routine_a != nullptr) host_release_callable(routine_a);
  if (thunk != nullptr) host_release_callable(thunk);
  // The request must not keep callables that are gone.
  request->routine_a_callable = nullptr;
  request->thunk_callable = nullptr;
  return status;
}

void prepare_host_sort(host_sort_request* request, host_utility_file input, sort_key_field* keys,
                       int32_t key_count, int32_t record_length, void* record_buffer, host_pool* pool) {
  // Only three of the eight routine slots are set here. The request must be zeroed beforehand,
  // because the thunk wraps each slot that is not null.
  request->entry_routine = host_sort_entry_routine();
  request->routine_a = host_sort_routine_a();
  request->routine_slots[0] = reinterpret_cast<void*>(host_sort_routine_b());
  request->routine_slots[1] = reinterpret_cast<void*>(host_sort_routine_c());
  request->routine_slots[2] = reinterpret_cast<void*>(host_sort_routine_d());
  request->input_store = input;
  request->keys = keys;
  request->key_count = key_count;
  request->record_length = record_length;
  request->minus_one = -1;
  request->record_buffer = record_buffer;
  request->pool = pool;
}
