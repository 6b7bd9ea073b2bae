// The host_interface record handed to the module, with everything it points to.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "abi/interface.h"
#include "abi/kernel.h"
#include "host/core/pools.h"

namespace host {

class interface_owner {
 public:
  interface_owner();
  interface_owner(const interface_owner&) = delete;
  interface_owner& operator=(const interface_owner&) = delete;

  host_interface* get() { return &record_; }

 private:
  host_interface record_{};
  std::vector<std::array<void*, hostabi::kEntriesPerVector>> tables_;
  std::vector<void**> vector_pointers_;
  std::vector<uint8_t> used_;
  std::array<double, hostabi::kConstCount> constants_{};
  std::array<uint8_t, 256> upcase_{};
  host_state state_{};
  host_settings_record settings_{};
  int32_t setting_value_ = 0;
  pool own_pool_;
  pool allocator_50_;
  pool allocator_98_;
  host_kernel_ext kernel_ext_{};  // a copy of the process's kernel extension
};

// The host's missing value: a NaN whose sixth byte marks the ordinary kind.
double missing_value();
// Inline: it runs for every value of every row the host reads or sorts.
inline bool is_missing(double v) {
  return (std::bit_cast<uint64_t>(v) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

}  // namespace host
