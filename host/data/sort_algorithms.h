// How the sort service orders the records it holds in memory. Keys become
// unsigned images that order as the keys do; records are dealt into buckets by
// the first image that varies, most significant first, down to runs short
// enough for insertion. Any keys can also be ordered by comparisons, which the
// tests check the images against. The service's routines (sort_service.cpp)
// read and write the stores around these.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "abi/sort.h"

namespace host::data {
namespace sorting {

// The order-keeping unsigned image of the bits of a double that is not a
// missing value, without branches: it runs for every record in every pass.
inline uint64_t number_image(uint64_t u) {
  u = u == 0x8000000000000000ull ? 0 : u;  // -0 and 0 compare equal, so they must keep their input order
  return (u >> 63) != 0 ? ~u : u | 0x8000000000000000ull;
}

// A double key of records known to hold no missing value.
struct key_image {
  int32_t offset;
  uint64_t invert;  // all ones for a descending key
  uint64_t of(const std::byte* rec) const {
    uint64_t u;
    std::memcpy(&u, rec + offset, sizeof u);
    return number_image(u) ^ invert;
  }
};

// The images of keys that are all doubles.
std::vector<key_image> images_of(const sort_key_field* keys, int32_t nkeys);

// The digit of a run of m records whose key images lie in [lowest, highest]:
// the place of an image in that range, in about m/8 buckets, at most 2^11: a
// dealing into more places than the caches keep open lines for writes each
// record to memory on its own (a million records sorted a fifth faster so).
// An image outside the range (dealing from a sample of it) goes to the end
// bucket on its side, which keeps the buckets in order.
struct digit {
  uint64_t lowest = 0;
  int shift = 0;
  size_t last = 0;  // the highest bucket
  size_t of(uint64_t image) const {
    if (image < lowest) return 0;
    return std::min(static_cast<size_t>((image - lowest) >> shift), last);
  }
  size_t buckets() const { return last + 1; }
};

digit digit_for(size_t m, uint64_t lowest, uint64_t highest);

template <size_t L>
struct carried {
  static size_t length(size_t) { return L; }
};
template <>
struct carried<0> {
  static size_t length(size_t len) { return len; }
};

// f.template operator()<L>() with L the record length when it is one of the
// common ones (a copy of fixed size then), else with L = 0.
template <class F>
auto by_record_length(size_t len, F&& f) {
  switch (len) {
    case 8: return f.template operator()<8>();
    case 16: return f.template operator()<16>();
    case 24: return f.template operator()<24>();
    case 32: return f.template operator()<32>();
    case 40: return f.template operator()<40>();
    case 48: return f.template operator()<48>();
    default: return f.template operator()<0>();
  }
}

// Each bucket's first place from the sizes of the buckets before it.
void bucket_starts(const uint32_t* sizes, size_t buckets, uint32_t* starts);

}  // namespace sorting

// Sorts records of len bytes dealt into buckets of sizes[0..buckets), in
// order of the images of keys[first] (all double keys, none missing; the keys
// before first the same in all records): each bucket in place and stably by
// keys[first..nkeys). False when its scratch memory cannot be had.
bool sort_dealt_buckets(std::byte* records, size_t len, const sort_key_field* keys, int32_t nkeys, int first,
                        const uint32_t* sizes, size_t buckets);

// The stable order of the n records of len bytes at base by keys[0..nkeys),
// written to order[0..n): by comparisons of the keys, for any keys.
void order_by_comparison(const std::byte* base, size_t n, size_t len, const sort_key_field* keys, int32_t nkeys,
                         uint32_t* order);

// The same order through the keys' unsigned images, most significant digit
// first. False, order untouched, when the images of a record's keys are too
// long for it; throws std::bad_alloc when its memory cannot be had.
bool order_by_images(const std::byte* base, size_t n, size_t len, const sort_key_field* keys, int32_t nkeys,
                     uint32_t* order);

}  // namespace host::data
