// Callables: the host calls module routines only through callables it made.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/callables.h"

namespace host::data {

// Calls the routine of a live callable as a host_callback_fn; a callable that
// is not live gives kStatusInvalidArgument after a logged error.
int32_t call_callable(host_callable c, void* work, void* a, void* b, void* cc);
bool callable_live(host_callable c);
std::size_t live_callables();

}  // namespace host::data
