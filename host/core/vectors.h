// Registration of host routines in their vectors. Each host file registers the
// routines it implements from a static initialiser; the interface copies them
// into the vector tables it hands to the module.
#pragma once
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>

#include "abi/interface.h"

namespace host {

void register_routine(uint32_t vector, uint32_t entry, void* routine);
// The registered routine, or null.
void* registered_routine(uint32_t vector, uint32_t entry);

// The slots of a vector the module may call: each the registered routine, or a
// stand-in that logs which service is missing, fails the step and answers zero
// (a null handle).
void fill_vector(uint32_t vector, std::span<void*, hostabi::kEntriesPerVector> slots);

// What a routine that threw answers, after the message and the failed step.
void report_routine_exception(uint32_t vector, uint32_t entry, bool no_memory, const char* what);
double failed_double();

template <class R>
R failed_answer(bool no_memory) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_floating_point_v<R>) {
    return static_cast<R>(failed_double());
  } else {
    return static_cast<R>(no_memory ? static_cast<int32_t>(0x80002001u) : static_cast<int32_t>(0x80002002u));
  }
}

// The barrier between a host routine and the module's frames: nothing thrown
// unwinds past it. Variadic routines cannot be forwarded and call it themselves.
template <class R, class Body>
R guarded_call(uint32_t vector, uint32_t entry, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report_routine_exception(vector, entry, true, nullptr);
    return failed_answer<R>(true);
  } catch (const std::exception& e) {
    report_routine_exception(vector, entry, false, e.what());
  } catch (...) {
    report_routine_exception(vector, entry, false, nullptr);
  }
  return failed_answer<R>(false);
}

template <uint32_t V, uint32_t E, class Fn, Fn F>
struct guarded;
template <uint32_t V, uint32_t E, class R, class... A, R (*F)(A...)>
struct guarded<V, E, R (*)(A...), F> {
  static R call(A... a) noexcept {
    return guarded_call<R>(V, E, [&]() -> R { return F(a...); });
  }
  static void* address() { return reinterpret_cast<void*>(&call); }
};
template <uint32_t V, uint32_t E, class R, class... A, R (*F)(A..., ...)>
struct guarded<V, E, R (*)(A..., ...), F> {
  static void* address() { return reinterpret_cast<void*>(F); }
};

struct routine_registrar {
  routine_registrar(uint32_t vector, uint32_t entry, void* routine) { register_routine(vector, entry, routine); }
};

}  // namespace host

#define HOST_CONCAT_INNER(a, b) a##b
#define HOST_CONCAT(a, b) HOST_CONCAT_INNER(a, b)
// HOST_ROUTINE(vector, entry, routine type, function): the static_cast checks the
// function against the type both sides agreed on; the module calls it through
// the exception barrier.
#define HOST_ROUTINE(vector, entry, type, fn)                                            \
  static const ::host::routine_registrar HOST_CONCAT(host_routine_reg_, __LINE__)(       \
      (vector), (entry),                                                                 \
      ::host::guarded<static_cast<uint32_t>(vector), static_cast<uint32_t>(entry), type, \
                      static_cast<type>(fn)>::address())
