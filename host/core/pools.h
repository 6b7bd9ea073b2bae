// Host memory pools: bump allocation in chunks, freed whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "abi/interface.h"
#include "host/core/bulk_memory.h"

namespace host {

class pool {
 public:
  // Creation flags are accepted for the interface; only allocation flags matter.
  pool(uint64_t first_size, uint64_t growth_size, uint32_t flags);
  // Requests above the limit fail as out of memory (MEMMAXREQUEST= lowers it).
  void set_request_limit(uint64_t bytes) { request_limit_ = bytes; }
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  host_pool* abi() { return &abi_; }
  static pool* from_abi(host_pool* p);

  // Null when the request cannot be met. Blocks are 16-byte aligned.
  void* allocate(uint64_t bytes, uint32_t flags);
  // A block handed back before the pool is freed is reused for a request of
  // the same rounded size (walk stacks and shrunk buffers come and go).
  void release(void* block);

 private:
  host_pool abi_;  // must stay first: the module calls through these words
  uint64_t growth_size_;
  uint64_t request_limit_ = uint64_t{1} << 36;
  struct chunk {
    bulk_bytes data;
    uint64_t size;
    uint64_t used;
  };
  std::vector<chunk> chunks_;
  std::unordered_map<uint64_t, std::vector<void*>> free_blocks_;
};

// Every pool made for the module, so that one left over at the end of a step is
// still freed and a pool freed twice is caught.
class pool_registry {
 public:
  host_pool* create(uint64_t first_size, uint64_t growth_size, uint32_t flags);
  // False when the pool is not one of ours (already freed, or foreign).
  bool release(host_pool* p);
  void release_all();
  std::size_t live_count() const { return pools_.size(); }
  ~pool_registry() { release_all(); }

 private:
  std::unordered_set<pool*> pools_;
};

// The largest single request a pool accepts; larger ones fail as out of memory.
inline constexpr uint64_t kMaxPoolRequest = uint64_t{1} << 36;

// The request that a pool of this thread last refused for being over its
// request limit (MEMMAXREQUEST=), then forgotten; 0 when there is none. The
// report of a failed allocation names the option instead of the memory.
uint64_t take_request_over_limit();

}  // namespace host
