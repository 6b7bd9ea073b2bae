// The sort service: records of a utility file sorted by their keys into another.
// The run goes through the request's callables: the module's wrapper (which
// calls the entry routine and wraps routines b to d), then routine a (read),
// b (sort), c (write) and d (finish).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "abi/sort.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/callables.h"
#include "host/data/data_messages.h"
#include "host/data/raw_memory.h"
#include "host/data/sort_algorithms.h"
#include "host/data/utility_files.h"

namespace host::data {
namespace {

using namespace hostabi;
using namespace sorting;

constexpr int64_t kWriteChunkRecords = 8192;
// Records up to this length whose keys are all doubles are moved themselves by
// the sort (see deal_records); longer ones are sorted through an order.
constexpr size_t kLongestCarriedRecord = 24;
// Records of this many bytes have their block made ready while the input is
// counted and dealt.
constexpr int64_t kPreparedFrom = int64_t{4} << 20;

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
  prepared_memory prepared;  // the records' block, ahead of routine a's passes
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
    const sort_key_field& key = r->keys[k];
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
  if (bytes >= kPreparedFrom) s->prepared.prepare(static_cast<size_t>(bytes), 0);
  const bool all_doubles = std::all_of(r->keys, r->keys + r->key_count,
                                       [](const sort_key_field& k) { return k.type == kSortKeyDouble; });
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
// stays in the caches, and a key of few values takes few passes
// (sort_algorithms.h).
constexpr int64_t kDealBlockRecords = 4096;
// The sample of the first key that sets the dealing's range: pieces of
// records spread evenly over the input.
constexpr size_t kSampledPieces = 64;
constexpr size_t kSamplePiece = 16;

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

// Routine b: a stable sort by the keys, most significant first.
int32_t sort_order(void* work, void*, void*, void*) {
  host_sort_request* r = request_of(work);
  sort_run* s = run_of(r);
  if (s == nullptr || !s->validated) return kStatusInvalidArgument;
  const size_t len = static_cast<size_t>(r->record_length);
  const sort_key_field* keys = r->keys;
  const int32_t nkeys = r->key_count;
  if (s->dealt_key >= 0) {
    s->records_in_order = true;
    if (s->dealt_key >= nkeys) return 0;
    if (!sort_dealt_buckets(s->records.data(), len, keys, nkeys, s->dealt_key, s->bucket_sizes.data(),
                            s->bucket_sizes.size()))
      return refuse("there is no memory to sort the records");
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
  s->prepared.finish();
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
