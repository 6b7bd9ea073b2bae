// The driver of the host's sort service: wraps its own callback and the
// request's routines as host callables for one run and releases them after.
#pragma once
#include <cstdint>

#include "abi/sort.h"

// Fills a zeroed request for one run over `input` with the host's own sort
// routines, the keys and the record layout; the caller may set the output store.
void prepare_host_sort(host_sort_request* request, host_utility_file input, sort_key_field* keys,
                       int32_t key_count, int32_t record_length, void* record_buffer, host_pool* pool);
// 0 when the records were sorted, otherwise the host's status (the caller
// logs it). Every callable made for the run is released before it returns.
int32_t run_host_sort(host_sort_request* request);
// Called by the host through the callable at offset 16 with the work record
// (the request from offset 32 on) and three values passed through unchanged.
int32_t sort_callback_thunk(void* work, void* a, void* b, void* c);
// Releases and clears the callables of the routine slots (offsets 240 to 296).
void free_sort_thunks(void* work);
