/*
 * Hands out blocks from the installed bulk memory for sizes from kBulkBlock (524288 bytes) up, and
 * from new[] otherwise or when none is installed. The deleter remembers which, so a block goes
 * back the same way.
 */
#include "host/core/bulk_memory.h"

#include <new>
#include <utility>

namespace host {
namespace {

bulk_memory& bulk() {
  static bulk_memory b{};
  return b;
}

}  // namespace

bulk_memory set_pool_bulk_memory(bulk_memory memory) { return std::exchange(bulk(), memory); }

void bulk_free::operator()(std::byte* p) const {
  // Uses the release function installed at this moment, which must accept blocks handed out
  // earlier.
  if (bulk)
    host::bulk().release(p, size);
  else
    delete[] p;
}

bulk_bytes take_bulk_bytes(std::size_t size) {
  const bulk_memory& b = bulk();
  if (size >= kBulkBlock && b.allocate != nullptr && b.release != nullptr)
    return bulk_bytes(b.allocate(size), bulk_free{true, size});
  return bulk_bytes(new (std::nothrow) std::byte[size], bulk_free{false, size});
}

}  // namespace host
