// The two ways the sort service orders records it holds in memory, open to
// the tests so that each answer can be checked against the other.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/sort.h"

namespace host::data {

// The stable order of the n records of len bytes at base by keys[0..nkeys),
// written to order[0..n): by comparisons of the keys, for any keys.
void order_by_comparison(const std::byte* base, size_t n, size_t len, const sort_key_spec* keys, int32_t nkeys,
                         uint32_t* order);

// The same order through the keys' unsigned images, most significant digit
// first. False, order untouched, when the images of a record's keys are too
// long for it; throws std::bad_alloc when its memory cannot be had.
bool order_by_images(const std::byte* base, size_t n, size_t len, const sort_key_spec* keys, int32_t nkeys,
                     uint32_t* order);

}  // namespace host::data
