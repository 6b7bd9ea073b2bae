// The sort service: records of a utility file sorted by their keys into another.
// The run goes through the request's callables: the module's wrapper (which
// calls the entry routine and wraps routines b to d), then routine a (read),
// b (sort), c (write) and d (finish).
#include <algorithm>
#include <cstring>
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
#include "host/data/utility_files.h"

namespace host::data {
namespace {

using namespace hostabi;

constexpr int64_t kWriteChunkRecords = 8192;

// The arrays are written in full before they are read, so they are not cleared.
struct sort_run {
  raw_vector<std::byte> records;
  raw_vector<uint32_t> order;
  int64_t count = 0;
  bool validated = false;
  bool records_in_order = false;  // the records themselves were sorted: no order to follow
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
  s->records.resize(static_cast<size_t>(bytes));
  if (bytes > 0) {
    int32_t st = ufile_read(r->input_store, s->records.data(), bytes);
    if (st != 0) return st;
  }
  return 0;
}

// An order-keeping unsigned image of a double key (descending keys inverted); false for a
// missing value, whose special order the comparison sort keeps.
bool radix_image(double x, bool descending, uint64_t* out) {
  if (is_missing(x)) return false;
  if (x == 0) x = 0.0;  // -0 and 0 compare equal, so they must keep their input order
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  u = (u >> 63) != 0 ? ~u : u | 0x8000000000000000ull;
  *out = descending ? ~u : u;
  return true;
}

// A stable LSD radix sort of the order when every key is a double: the sort of large row
// stores spent most of its time in comparisons. False (order untouched) when a key is not
// a double or a value is missing.
bool radix_sort_order(sort_run* s, const std::byte* base, size_t len, const sort_key_spec* keys, int32_t nkeys) {
  for (int32_t k = 0; k < nkeys; ++k)
    if (keys[k].type != kSortKeyDouble) return false;
  const size_t n = s->order.size();
  raw_vector<uint64_t> image(n), image2(n);
  raw_vector<uint32_t> order2(n);
  constexpr int kBits = 11;
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<size_t> counts(kDigits * kBuckets);
  for (int32_t k = nkeys - 1; k >= 0; --k) {
    const sort_key_spec& key = keys[k];
    const bool descending = key.order == kSortDescending;
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t i = 0; i < n; ++i) {
      double x;
      std::memcpy(&x, base + s->order[i] * len + key.offset, sizeof x);
      if (!radix_image(x, descending, &image[i])) return false;
      for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((image[i] >> (d * kBits)) & (kBuckets - 1))];
    }
    for (int d = 0; d < kDigits; ++d) {
      size_t* c = &counts[d * kBuckets];
      if (std::any_of(c, c + kBuckets, [n](size_t v) { return v == n; })) continue;  // one digit value
      size_t sum = 0;
      for (size_t b = 0; b < kBuckets; ++b) {
        size_t v = c[b];
        c[b] = sum;
        sum += v;
      }
      for (size_t i = 0; i < n; ++i) {
        size_t at = c[(image[i] >> (d * kBits)) & (kBuckets - 1)]++;
        image2[at] = image[i];
        order2[at] = s->order[i];
      }
      image.swap(image2);
      s->order.swap(order2);
    }
  }
  return true;
}

// Short records whose keys are all doubles are sorted themselves, each pass
// moving whole records between two arrays: that takes less memory than an
// order with key images beside the records, and the sorted records are then
// written out one after another instead of gathered from all over.
constexpr size_t kLongestCarriedRecord = 24;

// The digits of one key: the passes start at its lowest bit that differs
// between records, so a key of few values takes one pass or none.
struct key_digits {
  int lowest = 0;
  int count = 0;  // passes; 0 when every record has the same key
};

// radix_image of a key known not to be missing, without branches: it runs for
// every record in every pass.
inline uint64_t present_image(const std::byte* rec, int32_t offset, uint64_t invert) {
  uint64_t u;
  std::memcpy(&u, rec + offset, sizeof u);
  u = u == 0x8000000000000000ull ? 0 : u;  // -0 sorts as 0
  u = (u >> 63) != 0 ? ~u : u | 0x8000000000000000ull;
  return u ^ invert;
}

// One digit's pass: each record to its bucket's next place. The common
// lengths get a copy of fixed size instead of a library call per record.
template <size_t L>
void scatter_fixed(const std::byte* from, size_t n, size_t len, int32_t offset, uint64_t invert, int shift,
                   size_t mask, size_t* next, std::byte* to) {
  const size_t step = L != 0 ? L : len;
  for (size_t i = 0; i < n; ++i) {
    const std::byte* rec = from + i * step;
    const size_t b = (present_image(rec, offset, invert) >> shift) & mask;
    std::memcpy(to + next[b]++ * step, rec, L != 0 ? L : len);
  }
}

void scatter_records(const std::byte* from, size_t n, size_t len, int32_t offset, uint64_t invert, int shift,
                     size_t mask, size_t* next, std::byte* to) {
  switch (len) {
    case 8: return scatter_fixed<8>(from, n, len, offset, invert, shift, mask, next, to);
    case 16: return scatter_fixed<16>(from, n, len, offset, invert, shift, mask, next, to);
    case 24: return scatter_fixed<24>(from, n, len, offset, invert, shift, mask, next, to);
    default: return scatter_fixed<0>(from, n, len, offset, invert, shift, mask, next, to);
  }
}

// False (records untouched) when a key value is missing.
bool radix_sort_records(sort_run* s, size_t len, const sort_key_spec* keys, int32_t nkeys) {
  constexpr int kBits = 11;
  constexpr int kMostDigits = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  const size_t n = static_cast<size_t>(s->count);
  s->records_in_order = true;
  if (n < 2) return true;
  std::vector<key_digits> digits(static_cast<size_t>(nkeys));
  for (int32_t k = 0; k < nkeys; ++k) {
    uint64_t first = 0, differ = 0;
    const bool descending = keys[k].order == kSortDescending;
    for (size_t i = 0; i < n; ++i) {
      double x;
      std::memcpy(&x, s->records.data() + i * len + keys[k].offset, sizeof x);
      uint64_t u;
      if (!radix_image(x, descending, &u)) {
        s->records_in_order = false;
        return false;
      }
      if (i == 0) first = u;
      differ |= u ^ first;
    }
    if (differ != 0) {
      const int low = __builtin_ctzll(differ), high = 63 - __builtin_clzll(differ);
      digits[static_cast<size_t>(k)] = {low, (high - low) / kBits + 1};
    }
  }
  raw_vector<std::byte> other(n * len);
  std::vector<size_t> counts(kMostDigits * kBuckets);
  std::byte* from = s->records.data();
  std::byte* to = other.data();
  for (int32_t k = nkeys - 1; k >= 0; --k) {
    const key_digits kd = digits[static_cast<size_t>(k)];
    if (kd.count == 0) continue;
    const int32_t offset = keys[k].offset;
    const uint64_t invert = keys[k].order == kSortDescending ? ~uint64_t{0} : 0;
    // The counts of every digit of the key in one pass: they do not depend on the order.
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t u = present_image(from + i * len, offset, invert) >> kd.lowest;
      for (int d = 0; d < kd.count; ++d) ++counts[d * kBuckets + ((u >> (d * kBits)) & (kBuckets - 1))];
    }
    for (int d = 0; d < kd.count; ++d) {
      size_t* c = &counts[d * kBuckets];
      if (std::any_of(c, c + kBuckets, [n](size_t v) { return v == n; })) continue;  // one value
      size_t sum = 0;
      for (size_t b = 0; b < kBuckets; ++b) {
        const size_t v = c[b];
        c[b] = sum;
        sum += v;
      }
      scatter_records(from, n, len, offset, invert, kd.lowest + d * kBits, kBuckets - 1, c, to);
      std::swap(from, to);
    }
  }
  if (from != s->records.data()) s->records.swap(other);
  return true;
}

// Routine b: a stable sort by the keys, most significant first.
int32_t sort_order(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr || !s->validated) return kStatusInvalidArgument;
  const size_t len = static_cast<size_t>(r->record_length);
  const sort_key_spec* keys = r->keys;
  const int32_t nkeys = r->key_count;
  const bool all_doubles =
      std::all_of(keys, keys + nkeys, [](const sort_key_spec& k) { return k.type == kSortKeyDouble; });
  if (all_doubles && len <= kLongestCarriedRecord && radix_sort_records(s, len, keys, nkeys)) return 0;
  s->order.resize(static_cast<size_t>(s->count));
  std::iota(s->order.begin(), s->order.end(), 0u);
  const std::byte* base = s->records.data();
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
  if (radix_sort_order(s, base, len, keys, nkeys)) return 0;
  std::iota(s->order.begin(), s->order.end(), 0u);
  std::stable_sort(s->order.begin(), s->order.end(), less);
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
  raw_vector<std::byte>().swap(s->records);
  raw_vector<uint32_t>().swap(s->order);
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
