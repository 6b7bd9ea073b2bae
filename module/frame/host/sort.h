// Sort service as the module calls it, and the host routines a request names.
#pragma once
#include <cstdint>

#include "abi/sort.h"
#include "frame/host/call.h"

inline int32_t host_sort_run(host_sort_request* request) {
  return hostcall::routine<hostabi::fn_sort_run>(hostabi::HV_SORT, hostabi::SORT_RUN)(request);
}
// The host's own routines that the caller puts into the request.
inline host_callback_fn host_sort_entry_routine() {
  return hostcall::routine<host_callback_fn>(hostabi::HV_SORT, hostabi::SORT_ENTRY_ROUTINE);
}
inline host_callback_fn host_sort_routine_a() {
  return hostcall::routine<host_callback_fn>(hostabi::HV_SORT, hostabi::SORT_ROUTINE_A);
}
inline host_callback_fn host_sort_routine_b() {
  return hostcall::routine<host_callback_fn>(hostabi::HV_SORT, hostabi::SORT_ROUTINE_B);
}
inline host_callback_fn host_sort_routine_c() {
  return hostcall::routine<host_callback_fn>(hostabi::HV_SORT, hostabi::SORT_ROUTINE_C);
}
inline host_callback_fn host_sort_routine_d() {
  return hostcall::routine<host_callback_fn>(hostabi::HV_SORT, hostabi::SORT_ROUTINE_D);
}
