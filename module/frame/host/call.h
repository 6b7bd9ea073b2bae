// How every host call is made: look the routine up in its vector, mark the
// vector used, call it with the arguments unchanged.
#pragma once
#include <cstdint>

#include "frame/host/globals.h"

namespace hostcall {

template <class Fn>
inline Fn routine(uint32_t vector, uint32_t entry) {
  host_interface* hi = g_module.host;
  hi->used[vector] = 1;
  return reinterpret_cast<Fn>(hi->vectors[vector][entry]);
}

}  // namespace hostcall
