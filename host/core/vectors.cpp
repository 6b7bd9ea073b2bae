#include "host/core/vectors.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace host {
namespace {

using table = std::vector<std::array<void*, hostabi::kEntriesPerVector>>;

table& routines() {
  static table t(hostabi::kVectorCount);
  return t;
}

}  // namespace

void register_routine(uint32_t vector, uint32_t entry, void* routine) {
  if (vector >= hostabi::kVectorCount || entry >= hostabi::kEntriesPerVector) {
    // A programming error in the host itself: fail loudly at start-up.
    std::fprintf(stderr, "host: routine registered outside its vector (%u, %u)\n", vector, entry);
    std::abort();
  }
  routines()[vector][entry] = routine;
}

void* registered_routine(uint32_t vector, uint32_t entry) {
  if (vector >= hostabi::kVectorCount || entry >= hostabi::kEntriesPerVector) return nullptr;
  return routines()[vector][entry];
}

}  // namespace host
