// Callables as the module makes and releases them.
#pragma once
#include <cstdint>

#include "abi/callables.h"
#include "frame/host/call.h"

inline int32_t host_make_callable(void* routine, host_callable* callable, void* name_table, void* module_handle) {
  return hostcall::routine<hostabi::fn_make_callable>(hostabi::HV_CALLABLES, hostabi::CALLABLE_MAKE)(
      routine, callable, name_table, module_handle);
}
inline int32_t host_release_callable(host_callable callable) {
  return hostcall::routine<hostabi::fn_release_callable>(hostabi::HV_CALLABLES, hostabi::CALLABLE_RELEASE)(callable);
}
// The name table callables are made in: that of the preferred host state when
// there is one (the value 1 stands for the current state), else the current one.
inline void* callable_name_table() {
  host_interface* hi = g_module.host;
  host_state* st = hi->state;
  if (hi->preferred_state != nullptr) {
    void* first = *static_cast<void**>(hi->preferred_state);
    if (first != nullptr && first != reinterpret_cast<void*>(1)) st = static_cast<host_state*>(first);
  }
  return st != nullptr ? st->name_table : nullptr;
}
