// The sort service: records of a utility file sorted by their keys into another.
// The run goes through the request's callables: the module's wrapper (which
// calls the entry routine and wraps routines b to d), then routine a (read),
// b (sort), c (write) and d (finish).
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "abi/sort.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/callables.h"
#include "host/data/data_messages.h"
#include "host/data/formats.h"
#include "host/data/raw_memory.h"
#include "host/data/sort_algorithms.h"
#include "host/data/utility_files.h"

namespace host::data {
namespace {

using namespace hostabi;

constexpr int64_t kWriteChunkRecords = 8192;
// Records up to this length whose keys are all doubles are moved themselves by
// the sort (see deal_records); longer ones are sorted through an order.
constexpr size_t kLongestCarriedRecord = 24;
// Records whose key images take at most this many 64-bit words are ordered
// through entries of their images and their number (see order_by_images).
constexpr size_t kMostImageWords = 5;
constexpr size_t kLongestEntry = 8 * (kMostImageWords + 1);

// The arrays are written in full before they are read, so they are not cleared.
struct sort_run {
  raw_block records;
  raw_vector<uint32_t> order;
  int64_t count = 0;
  bool validated = false;
  bool records_in_order = false;  // the records themselves were sorted: no order to follow
  // Set by routine a when it dealt the records into buckets: the first key
  // that varies, and each bucket's size in order.
  int dealt_key = -1;
  raw_vector<uint32_t> bucket_sizes;  // of up to 2^11 buckets: bulk memory, used again
};

host_sort_request* request_of(void* work) {
  return reinterpret_cast<host_sort_request*>(static_cast<char*>(work) - kSortWorkOffset);
}

sort_run* run_of(host_sort_request* r) {
  sort_run* s;
  std::memcpy(&s, r->host_area, sizeof s);
  return s;
}

int32_t refuse(const std::string& why) {
  session::current().log(kDataGroup, kMsgSortRequest, severity::error,
                         format_message(kDataGroup, kMsgSortRequest, why.c_str()));
  return kStatusInvalidArgument;
}

// Entry routine: checks the request.
int32_t sort_entry(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr) return refuse("the sort entry was called outside a sort run");
  if (r->record_length <= 0) return refuse("the record length must be positive");
  if (r->key_count <= 0 || r->keys == nullptr) return refuse("there must be at least one key");
  if (ufile_remaining(r->input_store) < 0) return refuse("the input store is not an open utility file");
  if (r->output_store != nullptr && ufile_remaining(r->output_store) < 0)
    return refuse("the output store is not an open utility file");
  for (int32_t k = 0; k < r->key_count; ++k) {
    const sort_key_spec& key = r->keys[k];
    std::string which = "key " + std::to_string(k + 1) + ": ";
    if (key.offset < 0 || key.length <= 0 || key.offset + key.length > r->record_length)
      return refuse(which + "it does not lie inside the record");
    if (key.type == kSortKeyDouble && key.length != 8) return refuse(which + "a double key has 8 bytes");
    if (key.type != kSortKeyDouble && key.type != kSortKeyChars) return refuse(which + "the type must be 1 or 2");
    if (key.order != kSortAscending && key.order != kSortDescending) return refuse(which + "the order must be 1 or 2");
  }
  s->validated = true;
  return 0;
}

int32_t deal_records(host_sort_request* r, sort_run* s, bool* dealt);

// Routine a: reads the input store from its position to its end.
int32_t sort_read(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr || !s->validated) return kStatusInvalidArgument;
  int64_t bytes = ufile_remaining(r->input_store);
  if (bytes < 0) return kStatusInvalidArgument;
  if (bytes % r->record_length != 0)
    return refuse("the input store holds " + std::to_string(bytes) + " bytes, not a whole number of records");
  s->count = bytes / r->record_length;
  if (s->count > static_cast<int64_t>(UINT32_MAX)) return refuse("too many records");
  const bool all_doubles = std::all_of(r->keys, r->keys + r->key_count,
                                       [](const sort_key_spec& k) { return k.type == kSortKeyDouble; });
  if (all_doubles && static_cast<size_t>(r->record_length) <= kLongestCarriedRecord && s->count > 1) {
    bool dealt = false;
    const int32_t st = deal_records(r, s, &dealt);
    if (st != 0 || dealt) return st;
  }
  if (!s->records.allocate(static_cast<size_t>(bytes)))
    return refuse("there is no memory for the " + std::to_string(bytes) + " bytes of the records");
  if (bytes > 0) {
    int32_t st = ufile_read(r->input_store, s->records.data(), bytes);
    if (st != 0) return st;
  }
  return 0;
}

// Short records whose keys are all doubles are sorted themselves, most
// significant digit first. Routine a deals them from the input store into
// buckets by the place of the first key in its range as it reads them, so the
// sort needs one block of the records' size besides the input; routine b then sorts
// each bucket the same way in place, through a scratch block as large as its
// largest bucket, down to runs short enough for insertion. Each bucket's work
// stays in the caches, and a key of few values takes few passes.
constexpr size_t kInsertionRun = 32;
constexpr size_t kFewBuckets = 256;
constexpr int64_t kDealBlockRecords = 4096;
// The sample of the first key that sets the dealing's range: pieces of
// records spread evenly over the input.
constexpr size_t kSampledPieces = 64;
constexpr size_t kSamplePiece = 16;

// The order-keeping unsigned image of the bits of a double that is not a
// missing value, without branches: it runs for every record in every pass.
inline uint64_t number_image(uint64_t u) {
  u = u == 0x8000000000000000ull ? 0 : u;  // -0 and 0 compare equal, so they must keep their input order
  return (u >> 63) != 0 ? ~u : u | 0x8000000000000000ull;
}

// Missing values sort below every number, by their kind's rank: their images
// are the rank moved above zero, far below the image of any number.
constexpr int kMissingRankShift = 256;

inline uint64_t double_image(uint64_t u) {
  constexpr uint64_t kExponent = 0x7FF0000000000000ull;
  if ((u & kExponent) == kExponent) return static_cast<uint64_t>(missing_rank(std::bit_cast<double>(u)) + kMissingRankShift);
  return number_image(u);
}

// A double key of records dealt by routine a, known not to be missing.
struct key_image {
  int32_t offset;
  uint64_t invert;  // all ones for a descending key
  uint64_t of(const std::byte* rec) const {
    uint64_t u;
    std::memcpy(&u, rec + offset, sizeof u);
    return number_image(u) ^ invert;
  }
};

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

digit digit_for(size_t m, uint64_t lowest, uint64_t highest) {
  const int span = std::bit_width(highest - lowest);
  const int wanted = std::clamp(static_cast<int>(std::bit_width(m)) - 3, 1, 11);
  const int bits = std::min(wanted, span);
  const int shift = span - bits;
  return {lowest, shift, static_cast<size_t>((highest - lowest) >> shift)};
}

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
void bucket_starts(const uint32_t* sizes, size_t buckets, uint32_t* starts) {
  uint32_t sum = 0;
  for (size_t b = 0; b < buckets; ++b) {
    starts[b] = sum;
    sum += sizes[b];
  }
}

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

std::vector<key_image> images_of(const sort_key_spec* keys, int32_t nkeys) {
  std::vector<key_image> out;
  for (int32_t k = 0; k < nkeys; ++k)
    out.push_back({keys[k].offset, keys[k].order == kSortDescending ? ~uint64_t{0} : 0});
  return out;
}

// Routine a's dealing of short all-double records (see above). The range of
// the first key is taken from an even sample of the input, so that the
// records are read twice (counted, then dealt), not three times; a short
// input, or a sample whose first key has one value, is measured exactly
// instead, and then the dealing is by the first key that varies. *dealt is
// false when a key value is missing, with the input store back where it was:
// the records are then read as they stand and sorted through an order.
int32_t deal_records(host_sort_request* r, sort_run* s, bool* dealt) {
  *dealt = false;
  const size_t len = static_cast<size_t>(r->record_length);
  const size_t n = static_cast<size_t>(s->count);
  const std::vector<key_image> keys = images_of(r->keys, r->key_count);
  const int nkeys = r->key_count;
  double from = 0;
  int32_t st = ufile_tell(r->input_store, &from);
  if (st != 0) return st;
  raw_vector<std::byte> block(static_cast<size_t>(kDealBlockRecords) * len);
  // Reads records [first, first + count) in blocks; visit(record) for each.
  auto read_range = [&](size_t first, size_t count, auto&& visit) -> int32_t {
    int32_t at = ufile_seek(r->input_store, from + static_cast<double>(first * len));
    if (at != 0) return at;
    for (size_t done = 0; done < count;) {
      const size_t m = std::min(count - done, static_cast<size_t>(kDealBlockRecords));
      at = ufile_read(r->input_store, block.data(), static_cast<int64_t>(m * len));
      if (at != 0) return at;
      for (size_t i = 0; i < m; ++i) visit(block.data() + i * len);
      done += m;
    }
    return 0;
  };
  auto missing_key = [&](const std::byte* rec) {
    bool any = false;
    for (int k = 0; k < nkeys; ++k) {
      double x;
      std::memcpy(&x, rec + keys[k].offset, sizeof x);
      any = any || is_missing(x);
    }
    return any;
  };
  bool missing = false;
  int k = 0;
  uint64_t lowest = ~uint64_t{0}, highest = 0;
  bool sampled = false;
  if (n >= kSampledPieces * kSamplePiece * 4) {
    for (size_t piece = 0; piece < kSampledPieces && !missing; ++piece) {
      st = read_range(piece * (n / kSampledPieces), kSamplePiece, [&](const std::byte* rec) {
        missing = missing || missing_key(rec);
        const uint64_t u = keys[0].of(rec);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
      });
      if (st != 0) return st;
    }
    sampled = !missing && lowest != highest;
  }
  if (!sampled && !missing) {
    std::vector<uint64_t> low(keys.size(), ~uint64_t{0}), high(keys.size(), 0);
    st = read_range(0, n, [&](const std::byte* rec) {
      missing = missing || missing_key(rec);
      for (int j = 0; j < nkeys; ++j) {
        const uint64_t u = keys[j].of(rec);
        low[j] = std::min(low[j], u);
        high[j] = std::max(high[j], u);
      }
    });
    if (st != 0) return st;
    while (k < nkeys && low[k] == high[k]) ++k;
    if (k < nkeys) {
      lowest = low[k];
      highest = high[k];
    }
  }
  if (missing) return ufile_seek(r->input_store, from);
  // With no key varying, every record goes to one bucket: the input order is the sorted order.
  const key_image key = k < nkeys ? keys[k] : key_image{0, 0};
  const digit d = k < nkeys ? digit_for(n, lowest, highest) : digit{};
  raw_vector<uint32_t>& sizes = s->bucket_sizes;
  sizes.assign(d.buckets(), 0u);
  st = read_range(0, n, [&](const std::byte* rec) {
    if (sampled) missing = missing || missing_key(rec);
    ++sizes[d.of(key.of(rec))];
  });
  if (st != 0) return st;
  if (missing) return ufile_seek(r->input_store, from);
  raw_vector<uint32_t> next(sizes.size());
  bucket_starts(sizes.data(), sizes.size(), next.data());
  if (!s->records.allocate(n * len))
    return refuse("there is no memory for the " + std::to_string(n * len) + " bytes of the records");
  std::byte* to = s->records.data();
  // Each record moved by a copy of its fixed length, not a call.
  auto deal = [&]<size_t L>() {
    const size_t step = carried<L>::length(len);
    return read_range(0, n,
                      [&](const std::byte* rec) { std::memcpy(to + next[d.of(key.of(rec))]++ * step, rec, step); });
  };
  st = by_record_length(len, deal);
  if (st != 0) return st;
  s->dealt_key = k;
  *dealt = true;
  return 0;
}

}  // namespace

void order_by_comparison(const std::byte* base, size_t n, size_t len, const sort_key_spec* keys, int32_t nkeys,
                         uint32_t* order) {
  auto less = [&](uint32_t i, uint32_t j) {
    const std::byte* a = base + i * len;
    const std::byte* b = base + j * len;
    for (int32_t k = 0; k < nkeys; ++k) {
      const sort_key_spec& key = keys[k];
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
bool order_by_images(const std::byte* base, size_t n, size_t len, const sort_key_spec* keys, int32_t nkeys,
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
  bucket_sorter<stored_image> sorter{stored.data(), nw, step, {}};
  size_t at = 0;
  for (uint32_t size : sizes) {
    if (size > 1) sorter.sort_any(entries.data() + at * step, size, k);
    if (sorter.failed) throw std::bad_alloc();
    at += size;
  }
  for (size_t i = 0; i < n; ++i) {
    uint64_t number;
    std::memcpy(&number, entries.data() + i * step + 8 * words.size(), sizeof number);
    order[i] = static_cast<uint32_t>(number);
  }
  return true;
}

namespace {

// Routine b: a stable sort by the keys, most significant first.
int32_t sort_order(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr || !s->validated) return kStatusInvalidArgument;
  const size_t len = static_cast<size_t>(r->record_length);
  const sort_key_spec* keys = r->keys;
  const int32_t nkeys = r->key_count;
  if (s->dealt_key >= 0) {
    s->records_in_order = true;
    if (s->dealt_key >= nkeys) return 0;
    const std::vector<key_image> images = images_of(keys, nkeys);
    bucket_sorter<key_image> sorter{images.data(), nkeys, len, {}};
    size_t at = 0;
    for (uint32_t size : s->bucket_sizes) {
      if (size > 1) sorter.sort_any(s->records.data() + at * len, size, s->dealt_key);
      if (sorter.failed) return refuse("there is no memory to sort the records");
      at += size;
    }
    return 0;
  }
  const auto n = static_cast<size_t>(s->count);
  s->order.resize(n);
  const std::byte* base = s->records.data();
  try {
    if (order_by_images(base, n, len, keys, nkeys, s->order.data())) return 0;
  } catch (const std::bad_alloc&) {
    return refuse("there is no memory to sort the records");
  }
  order_by_comparison(base, n, len, keys, nkeys, s->order.data());
  return 0;
}

// Copies records order[0..m) one after another into out. The reads go all
// over the records, so each is asked for some records ahead; the common
// lengths get a copy of fixed size.
template <size_t L>
void gather_fixed(const std::byte* base, const uint32_t* order, size_t m, std::byte* out) {
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < m; ++k, out += L) {
    if (k + kAhead < m) __builtin_prefetch(base + size_t{order[k + kAhead]} * L);
    std::memcpy(out, base + size_t{order[k]} * L, L);
  }
}

void gather_records(const std::byte* base, size_t len, const uint32_t* order, size_t m, std::byte* out) {
  switch (len) {
    case 8: return gather_fixed<8>(base, order, m, out);
    case 16: return gather_fixed<16>(base, order, m, out);
    case 24: return gather_fixed<24>(base, order, m, out);
    case 32: return gather_fixed<32>(base, order, m, out);
    case 48: return gather_fixed<48>(base, order, m, out);
    default:
      for (size_t k = 0; k < m; ++k, out += len) std::memcpy(out, base + size_t{order[k]} * len, len);
  }
}

// Routine c: writes the records in order, into a new store when none was given.
int32_t sort_write(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr || !s->validated) return kStatusInvalidArgument;
  if (r->output_store == nullptr) {
    host_ufile_attributes attrs{};
    attrs.kind = kUfileTemporary;
    int32_t st = ufile_create(&r->output_store, &attrs);
    if (st != 0) return st;
  }
  const size_t len = static_cast<size_t>(r->record_length);
  if (s->records_in_order) {
    // An empty output store takes the sorted block itself when the budget has
    // room: no copy, and no second block of the same size.
    const auto bytes = static_cast<int64_t>(s->records.size());
    if (bytes > 0 && ufile_adopt(r->output_store, s->records.data(), bytes, bytes)) {
      s->records.release();
      return 0;
    }
    // In pieces, so that the store grows as it would record by record.
    const size_t piece = static_cast<size_t>(kWriteChunkRecords) * len;
    for (size_t at = 0; at < s->records.size(); at += piece) {
      const size_t m = std::min(piece, s->records.size() - at);
      int32_t st = ufile_write(r->output_store, s->records.data() + at, static_cast<int64_t>(m));
      if (st != 0) return st;
    }
    return ufile_rewind(r->output_store, 0);
  }
  const size_t n = s->order.size();
  raw_vector<std::byte> chunk(std::min(n, static_cast<size_t>(kWriteChunkRecords)) * len);
  for (size_t i = 0; i < n;) {
    const size_t m = std::min(n - i, static_cast<size_t>(kWriteChunkRecords));
    gather_records(s->records.data(), len, s->order.data() + i, m, chunk.data());
    i += m;
    int32_t st = ufile_write(r->output_store, chunk.data(), static_cast<int64_t>(m * len));
    if (st != 0) return st;
  }
  return ufile_rewind(r->output_store, 0);
}

// Routine d: lets the run's memory go.
int32_t sort_finish(void* work, void*, void*, void*) {
  sort_run* s = run_of(request_of(work));
  if (s == nullptr) return kStatusInvalidArgument;
  s->records.reset();
  raw_vector<uint32_t>().swap(s->order);
  raw_vector<uint32_t>().swap(s->bucket_sizes);
  return 0;
}

int32_t sort_run_request(host_sort_request* r) {
  if (r == nullptr) return refuse("no request");
  if (!callable_live(r->thunk_callable)) return refuse("the request has no live callable at offset 16");
  sort_run run;
  sort_run* p = &run;
  std::memcpy(r->host_area, &p, sizeof p);
  void* work = reinterpret_cast<char*>(r) + kSortWorkOffset;
  auto step = [&](host_callable c, host_callback_fn direct) -> int32_t {
    if (c != nullptr) return call_callable(c, work, r, nullptr, nullptr);
    if (direct != nullptr) return direct(work, r, nullptr, nullptr);
    return refuse("a sort routine was not made callable");
  };
  int32_t st = call_callable(r->thunk_callable, work, r, nullptr, nullptr);
  // The wrapper has wrapped routines b, c and d into the first callable slots.
  auto slot = [&](int k) { return static_cast<host_callable>(r->callable_slots[k]); };
  if (st == 0) st = step(r->routine_a_callable, r->routine_a == nullptr ? &sort_read : nullptr);
  if (st == 0) st = step(slot(0), nullptr);
  if (st == 0) st = step(slot(1), nullptr);
  if (slot(2) != nullptr && callable_live(slot(2))) {
    int32_t fin = step(slot(2), nullptr);
    if (st == 0) st = fin;
  }
  std::memset(r->host_area, 0, sizeof p);
  return st;
}

HOST_ROUTINE(HV_SORT, SORT_RUN, fn_sort_run, sort_run_request);
HOST_ROUTINE(HV_SORT, SORT_ENTRY_ROUTINE, host_callback_fn, sort_entry);
HOST_ROUTINE(HV_SORT, SORT_ROUTINE_A, host_callback_fn, sort_read);
HOST_ROUTINE(HV_SORT, SORT_ROUTINE_B, host_callback_fn, sort_order);
HOST_ROUTINE(HV_SORT, SORT_ROUTINE_C, host_callback_fn, sort_write);
HOST_ROUTINE(HV_SORT, SORT_ROUTINE_D, host_callback_fn, sort_finish);

}  // namespace
}  // namespace host::data
