// Callables vector (HV_CALLABLES): the host calls module routines only through
// callables it made.
#pragma once
#include <cstdint>

#include "abi/interface.h"

extern "C" {
struct host_callable_object;
typedef host_callable_object* host_callable;
// The form of every routine the host calls back: (work record, a, b, c).
typedef int32_t (*host_callback_fn)(void* work, void* a, void* b, void* c);
}

namespace hostabi {

enum callables_entry : uint32_t {
  CALLABLE_MAKE = 0,
  CALLABLE_RELEASE = 1,
};

// (routine, &callable, name table, module handle) -> status
typedef int32_t (*fn_make_callable)(void* routine, host_callable* callable, void* name_table, void* module_handle);
// (callable) -> status; releasing one that is not live is refused
typedef int32_t (*fn_release_callable)(host_callable callable);

}  // namespace hostabi
