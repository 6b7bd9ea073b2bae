// Registration of host routines in their vectors. Each host file registers the
// routines it implements from a static initialiser; the interface copies them
// into the vector tables it hands to the module.
#pragma once
#include <cstdint>

#include "abi/interface.h"

namespace host {

void register_routine(uint32_t vector, uint32_t entry, void* routine);
// The registered routine, or null.
void* registered_routine(uint32_t vector, uint32_t entry);

struct routine_registrar {
  routine_registrar(uint32_t vector, uint32_t entry, void* routine) { register_routine(vector, entry, routine); }
};

}  // namespace host

#define HOST_CONCAT_INNER(a, b) a##b
#define HOST_CONCAT(a, b) HOST_CONCAT_INNER(a, b)
// HOST_ROUTINE(vector, entry, routine type, function): the static_cast checks the
// function against the type both sides agreed on.
#define HOST_ROUTINE(vector, entry, type, fn)                                 \
  static const ::host::routine_registrar HOST_CONCAT(host_routine_reg_, __LINE__)( \
      (vector), (entry), reinterpret_cast<void*>(static_cast<type>(fn)))
