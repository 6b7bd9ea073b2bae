#include "host/data/sort_algorithms.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "host/core/parts.h"
#include "host/data/formats.h"
#include "host/data/raw_memory.h"

namespace host::data {

using namespace hostabi;

namespace sorting {

digit digit_for(size_t m, uint64_t lowest, uint64_t highest) {
  const int span = std::bit_width(highest - lowest);
  const int wanted = std::clamp(static_cast<int>(std::bit_width(m)) - 3, 1, 11);
  const int bits = std::min(wanted, span);
  const int shift = span - bits;
  return {lowest, shift, static_cast<size_t>((highest - lowest) >> shift)};
}

// From this many records dealt buckets are sorted in parts side by side (a
// thread costs more on fewer), at most kMostSortParts of them.
constexpr size_t kRecordsForParts = size_t{1} << 18;
constexpr size_t kMostSortParts = 8;

// Each bucket's first place from the sizes of the buckets before it.
void bucket_starts(const uint32_t* sizes, size_t buckets, uint32_t* starts) {
  uint32_t sum = 0;
  for (size_t b = 0; b < buckets; ++b) {
    starts[b] = sum;
    sum += sizes[b];
  }
}

std::vector<key_image> images_of(const sort_key_field* keys, int32_t nkeys) {
  std::vector<key_image> out;
  for (int32_t k = 0; k < nkeys; ++k)
    out.push_back({keys[k].offset, keys[k].order == kSortDescending ? ~uint64_t{0} : 0});
  return out;
}

}  // namespace sorting

namespace {

using namespace sorting;

// Records whose key images take at most this many 64-bit words are ordered
// through entries of their images and their number (see order_by_images).
constexpr size_t kMostImageWords = 5;
constexpr size_t kLongestEntry = 8 * (kMostImageWords + 1);
// Runs this short are sorted by insertion; runs of up to so many buckets keep
// their counts on the stack.
constexpr size_t kInsertionRun = 32;
constexpr size_t kFewBuckets = 256;

// Missing values sort below every number, by their kind's rank: their images
// are the rank moved above zero, far below the image of any number.
constexpr int kMissingRankShift = 256;

inline uint64_t double_image(uint64_t u) {
  constexpr uint64_t kExponent = 0x7FF0000000000000ull;
  if ((u & kExponent) == kExponent) return static_cast<uint64_t>(missing_rank(std::bit_cast<double>(u)) + kMissingRankShift);
  return number_image(u);
}

static_assert(std::endian::native == std::endian::little, "character images load bytes little-endian");

// One 64-bit word of a record's key image: a whole double key, or up to 8
// bytes of a character key, first byte highest (the bytes past a key's end
// are zeros in every record, so they never decide).
struct image_word {
  int32_t offset;
  int32_t bytes;    // 0: a double
  uint64_t invert;  // all ones for a descending key
  uint64_t of(const std::byte* rec) const {
    uint64_t u = 0;
    if (bytes == 0) {
      std::memcpy(&u, rec + offset, sizeof u);
      return double_image(u) ^ invert;
    }
    if (bytes == 8)
      std::memcpy(&u, rec + offset, sizeof u);
    else
      std::memcpy(&u, rec + offset, static_cast<size_t>(bytes));
    return __builtin_bswap64(u) ^ invert;
  }
};

// A word of an image already made, at its place in an entry.
struct stored_image {
  int32_t offset;
  uint64_t of(const std::byte* entry) const {
    uint64_t u;
    std::memcpy(&u, entry + offset, sizeof u);
    return u;
  }
};

// Whether record a sorts before record b by keys[0..nkeys).
template <class Key>
inline bool image_less(const std::byte* a, const std::byte* b, const Key* keys, int nkeys) {
  for (int k = 0; k < nkeys; ++k) {
    const uint64_t x = keys[k].of(a), y = keys[k].of(b);
    if (x != y) return x < y;
  }
  return false;
}

template <size_t L, class Key>
void insertion_sort(std::byte* base, size_t m, size_t len, const Key* keys, int nkeys) {
  const size_t step = carried<L>::length(len);
  std::byte held[kLongestEntry];
  // The record moving down keeps its first key's image: most comparisons end there.
  auto before = [&](uint64_t first, const std::byte* a, const std::byte* b) {
    const uint64_t other = keys[0].of(b);
    return first != other ? first < other : image_less(a, b, keys + 1, nkeys - 1);
  };
  for (size_t i = 1; i < m; ++i) {
    std::byte* rec = base + i * step;
    const uint64_t first = keys[0].of(rec);
    if (!before(first, rec, rec - step)) continue;
    std::memcpy(held, rec, step);
    size_t j = i;
    do {
      std::memcpy(base + j * step, base + (j - 1) * step, step);
      --j;
    } while (j > 0 && before(first, held, base + (j - 1) * step));
    std::memcpy(base + j * step, held, step);
  }
}

// Sorts records (or entries) by Key images that Key::of reads from them.
template <class Key>
struct bucket_sorter {
  const Key* keys;
  int nkeys;
  size_t len;
  raw_block scratch;
  bool failed = false;  // the scratch block could not be had

  // Sorts the m records at base by keys[k..), stably; keys before k are the
  // same in all of them.
  template <size_t L>
  void sort(std::byte* base, size_t m, int k) {
    const size_t step = carried<L>::length(len);
    if (m <= kInsertionRun) return insertion_sort<L, Key>(base, m, len, keys + k, nkeys - k);
    uint64_t lowest = 0, highest = 0;
    for (; k < nkeys; ++k) {
      lowest = highest = keys[k].of(base);
      for (size_t i = 1; i < m; ++i) {
        const uint64_t u = keys[k].of(base + i * step);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
      }
      if (lowest != highest) break;
    }
    if (k == nkeys) return;  // all the same: already in order
    const Key key = keys[k];
    const digit d = digit_for(m, lowest, highest);
    const size_t buckets = d.buckets();
    // Most runs here are short: their counts live on the stack.
    uint32_t few[2 * kFewBuckets];
    std::vector<uint32_t> many;
    uint32_t* sizes = few;
    if (buckets > kFewBuckets) {
      many.resize(2 * buckets);
      sizes = many.data();
    }
    uint32_t* next = sizes + buckets;
    std::fill(sizes, sizes + buckets, 0u);
    for (size_t i = 0; i < m; ++i) ++sizes[d.of(key.of(base + i * step))];
    bucket_starts(sizes, buckets, next);
    if (scratch.size() < m * step) {
      // Grown by half again at least, so that a few large runs do not each take a new block.
      if (!scratch.allocate(std::max(m * step, scratch.size() + scratch.size() / 2))) {
        failed = true;
        return;
      }
    }
    std::byte* to = scratch.data();
    for (size_t i = 0; i < m; ++i) {
      const std::byte* rec = base + i * step;
      std::memcpy(to + next[d.of(key.of(rec))]++ * step, rec, step);
    }
    std::memcpy(base, to, m * step);
    size_t at = 0;
    for (size_t b = 0; b < buckets; ++b) {
      if (sizes[b] > 1) sort<L>(base + at * step, sizes[b], k);
      if (failed) return;
      at += sizes[b];
    }
  }

  void sort_any(std::byte* base, size_t m, int k) {
    by_record_length(len, [&]<size_t L>() { sort<L>(base, m, k); });
  }
};

}  // namespace

namespace {

// Sorts the records of len bytes at base, dealt into buckets of sizes[0..buckets),
// each bucket in place and stably by keys[first..nkeys). The buckets are cut
// into runs of about as many records, sorted side by side, each through its
// own scratch block: a bucket is sorted alone either way. False when a
// scratch block cannot be had.
template <class Key>
bool sort_buckets(std::byte* base, size_t len, const Key* keys, int nkeys, int first, const uint32_t* sizes,
                  size_t buckets) {
  size_t n = 0;
  for (size_t b = 0; b < buckets; ++b) n += sizes[b];
  const size_t parts = parts_worth(n, kRecordsForParts, kMostSortParts);
  std::vector<size_t> first_bucket(parts + 1, buckets);
  first_bucket[0] = 0;
  for (size_t b = 0, part = 1, sum = 0; b < buckets && part < parts; ++b) {
    sum += sizes[b];
    while (part < parts && sum >= n / parts * part) first_bucket[part++] = b + 1;
  }
  std::vector<char> failed(parts, 0);
  run_in_parts(parts, [&](size_t p) {
    bucket_sorter<Key> sorter{keys, nkeys, len, {}};
    size_t at = 0;
    for (size_t b = 0; b < first_bucket[p]; ++b) at += sizes[b];
    for (size_t b = first_bucket[p]; b < first_bucket[p + 1] && !sorter.failed; ++b) {
      if (sizes[b] > 1) sorter.sort_any(base + at * len, sizes[b], first);
      at += sizes[b];
    }
    failed[p] = sorter.failed ? 1 : 0;
  });
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

}  // namespace

bool sort_dealt_buckets(std::byte* records, size_t len, const sort_key_field* keys, int32_t nkeys, int first,
                        const uint32_t* sizes, size_t buckets) {
  const std::vector<key_image> images = images_of(keys, nkeys);
  return sort_buckets(records, len, images.data(), nkeys, first, sizes, buckets);
}

void order_by_comparison(const std::byte* base, size_t n, size_t len, const sort_key_field* keys, int32_t nkeys,
                         uint32_t* order) {
  auto less = [&](uint32_t i, uint32_t j) {
    const std::byte* a = base + i * len;
    const std::byte* b = base + j * len;
    for (int32_t k = 0; k < nkeys; ++k) {
      const sort_key_field& key = keys[k];
      int c;
      if (key.type == kSortKeyDouble) {
        double x, y;
        std::memcpy(&x, a + key.offset, sizeof x);
        std::memcpy(&y, b + key.offset, sizeof y);
        c = compare_doubles(x, y);
      } else {
        c = std::memcmp(a + key.offset, b + key.offset, static_cast<size_t>(key.length));
      }
      if (c != 0) return key.order == kSortDescending ? c > 0 : c < 0;
    }
    return false;
  };
  std::iota(order, order + n, 0u);
  std::stable_sort(order, order + n, less);
}

// Each record becomes an entry of its key images and its number, dealt by
// the first word that varies into buckets of its range, and the buckets are
// sorted as routine b sorts dealt records: the comparison sort reached each
// key through the order, all over the records, and spent most of its time in
// missing-value checks.
bool order_by_images(const std::byte* base, size_t n, size_t len, const sort_key_field* keys, int32_t nkeys,
                     uint32_t* order) {
  std::vector<image_word> words;
  for (int32_t k = 0; k < nkeys; ++k) {
    const uint64_t invert = keys[k].order == kSortDescending ? ~uint64_t{0} : 0;
    if (keys[k].type == kSortKeyDouble) {
      words.push_back({keys[k].offset, 0, invert});
      continue;
    }
    for (int32_t at = 0; at < keys[k].length; at += 8)
      words.push_back({keys[k].offset + at, std::min<int32_t>(8, keys[k].length - at), invert});
  }
  if (words.size() > kMostImageWords) return false;
  const int nw = static_cast<int>(words.size());
  std::vector<uint64_t> low(words.size(), ~uint64_t{0}), high(words.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    for (int j = 0; j < nw; ++j) {
      const uint64_t u = words[j].of(base + i * len);
      low[j] = std::min(low[j], u);
      high[j] = std::max(high[j], u);
    }
  }
  int k = 0;
  while (k < nw && low[k] == high[k]) ++k;
  std::iota(order, order + n, 0u);
  if (k == nw) return true;  // every key the same: the input order
  const digit d = digit_for(n, low[k], high[k]);
  raw_vector<uint32_t> sizes(d.buckets(), 0u), next(d.buckets());
  for (size_t i = 0; i < n; ++i) ++sizes[d.of(words[k].of(base + i * len))];
  bucket_starts(sizes.data(), sizes.size(), next.data());
  const size_t step = 8 * (words.size() + 1);
  raw_block entries;
  if (!entries.allocate(n * step)) throw std::bad_alloc();
  by_record_length(step, [&]<size_t L>() {
    const size_t fixed = carried<L>::length(step);
    for (size_t i = 0; i < n; ++i) {
      uint64_t image[kMostImageWords + 1];
      for (int j = 0; j < nw; ++j) image[j] = words[j].of(base + i * len);
      image[nw] = i;
      std::memcpy(entries.data() + next[d.of(image[k])]++ * fixed, image, fixed);
    }
  });
  std::vector<stored_image> stored;
  for (int j = 0; j < nw; ++j) stored.push_back({8 * j});
  if (!sort_buckets(entries.data(), step, stored.data(), nw, k, sizes.data(), sizes.size())) throw std::bad_alloc();
  for (size_t i = 0; i < n; ++i) {
    uint64_t number;
    std::memcpy(&number, entries.data() + i * step + 8 * words.size(), sizeof number);
    order[i] = static_cast<uint32_t>(number);
  }
  return true;
}

}  // namespace host::data
