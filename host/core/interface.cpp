/*
 * Builds the host_interface record and everything it points to. The constructor fills one table
 * per vector, then points the record's fields at the owner's own members. Those pointers lead into
 * the object itself, so it must stay alive for as long as the record is in use.
 */
#include "host/core/interface.h"

#include <bit>
#include <cctype>

#include "host/core/vectors.h"
#include "host/core/kernel_slot.h"

namespace host {

double missing_value() {
  // Exponent all ones; complement of byte 5 is 0x2E, the ordinary missing kind.
  return std::bit_cast<double>(uint64_t{0xFFFFD10000000000ull});
}

interface_owner::interface_owner()
    : tables_(hostabi::kVectorCount),
      vector_pointers_(hostabi::kVectorCount),
      used_(hostabi::kVectorCount),
      own_pool_(65536, 65536, 0),
      allocator_50_(65536, 65536, 0),
      allocator_98_(65536, 65536, 0) {
  for (uint32_t v = 0; v < hostabi::kVectorCount; ++v) {
    fill_vector(v, tables_[v]);
    // The outer vector got its full size in the initialiser list and must not grow later, or these
    // pointers would dangle.
    vector_pointers_[v] = tables_[v].data();
  }
  for (int c = 0; c < 256; ++c) upcase_[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  constants_[hostabi::kConstMissing] = missing_value();
  settings_.setting = &setting_value_;
  record_.vectors = vector_pointers_.data();
  record_.used = used_.data();
  record_.state = &state_;
  record_.pool = own_pool_.abi();
  record_.upcase_table = upcase_.data();
  record_.constants = constants_.data();
  record_.allocator_50 = allocator_50_.abi();
  record_.locale = nullptr;  // no collation: compares go through the upper-case table
  record_.allocator_98 = allocator_98_.abi();
  record_.preferred_state = &state_;
  record_.settings = &settings_;
  // Copied once, here: an extension registered after construction does not reach this record. With
  // none registered, kernel_ext_ keeps its zeroed fields.
  if (const host_kernel_ext* k = registered_kernel_extension()) kernel_ext_ = *k;
  record_.kernel_ext = &kernel_ext_;
}

}  // namespace host
