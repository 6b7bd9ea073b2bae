/*
 * Builds one process-wide table of function pointers, g_kernel, and registers it during static
 * initialization, so that callers reach every service here through that object. Tasks are
 * std::threads that announce their end through an event, and waiting, setting and testing events
 * all go through one lock. Arenas, trees, transcoders and attached formats are separate heap
 * objects that the caller creates and later destroys through the same table. The extensions are
 * static tables found by name. Atomic failure controls sit across these paths and make a chosen
 * wait, arena allocation or encoding lookup fail on demand.
 */
#include "host/kernel/kernel_ext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "host/core/kernel_slot.h"
#include "host/core/number_text.h"
#include "host/core/pools.h"
#include "host/data/data_set.h"
#include "host/data/formats.h"
#include "host/data/tree_core.h"

extern "C" {

// Events share one lock and one condition: a task waits for any of several
// events, and events are set only once per handed-over chunk.
struct host_event {
  // Stays true until event_reset, since a wait that finds it does not clear it. Both fields are
  // guarded by g_event_lock.
  bool set = false;
  int32_t status = 0;
};

// The caller holds a pointer to abi, whose impl member points back to this object; task_release
// and the handler functions find the rest of the task that way.
struct host_task_impl {
  host_task abi{};
  std::thread thread;
  host_task_start start{};
  host_condition_handler handler = nullptr;
  void* handler_argument = nullptr;
};

struct host_ext_tree {
  // A copy of the caller's attributes. They fix where the key lies in a node and how keys compare,
  // so they must not change while the tree holds nodes.
  host_tree_attributes attributes{};
  host_tree_node* root = nullptr;
};

struct host_transcoder {
  // Nonzero converts UTF-16 to UTF-8, zero converts UTF-8 to UTF-16.
  int32_t to_host = 0;
};

}  // extern "C"

namespace host::kernel {
namespace {

using namespace hostabi;

std::mutex g_event_lock;
std::condition_variable g_event_signal;

std::atomic<int64_t> g_wait_failure{0};
std::atomic<int32_t> g_wait_failure_code{0};
std::atomic<int64_t> g_arena_failure{0};
std::atomic<bool> g_encoding_failure{false};

// Set by run_task for the length of the routine, so it is null on a thread that was not started
// here.
thread_local host_task* t_current_task = nullptr;

// Counts a use down to the one that is told to fail.
bool countdown_fails(std::atomic<int64_t>& counter) {
  int64_t n = counter.load();
  while (n > 0) {
    // A failed exchange reloads n, so concurrent callers each take a different count and just one
    // of them sees the 1. Starting from 3, the calls return false, false, true, and then false
    // again because the counter rests at 0.
    if (counter.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

// --- events -------------------------------------------------------------------

host_event* event_create(const void*) { return new (std::nothrow) host_event(); }

int32_t event_set(host_event* e, int32_t status) {
  if (e == nullptr) return kStatusInvalidArgument;
  {
    // The flag and its status change under one lock, so a tester cannot see the event set with an
    // old status.
    std::lock_guard<std::mutex> lock(g_event_lock);
    e->set = true;
    e->status = status;
  }
  // All waiters must wake, because the condition is shared: a single notification could go to a
  // task that waits for a different event and be lost.
  g_event_signal.notify_all();
  return 0;
}

int32_t event_reset(host_event* e) {
  if (e == nullptr) return kStatusInvalidArgument;
  std::lock_guard<std::mutex> lock(g_event_lock);
  e->set = false;
  e->status = 0;
  return 0;
}

int32_t event_test(host_event* e, int32_t* status) {
  if (e == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_event_lock);
  // The status is handed out even when the event is not set; it is then 0 unless event_set has run
  // since the last reset.
  if (status != nullptr) *status = e->status;
  return e->set ? 1 : 0;
}

// No task may still have this event in a wait list, as the wait's predicate reads through the
// pointer.
void event_destroy(host_event* e) { delete e; }

// --- memory pools -------------------------------------------------------------

// An arena belongs to one task at a time; it is a host pool of its own, not
// one of the step's, so a worker never touches shared allocator state.
struct arena {
  host_pool abi;  // first: the module allocates through these words
  host::pool memory{0, 65536, 0};
  // True only for arenas created with exactly kArenaFlags. Other pools neither use up the failure
  // countdown nor fail because of it.
  bool counted = false;
};

void* arena_allocate(host_pool* p, uint64_t bytes, uint32_t flags) {
  // The cast works because abi is the first member of arena, so both pointers have the same
  // address.
  auto* a = reinterpret_cast<arena*>(p);
  // The forced failure is decided before the pool is asked, so it looks like exhausted memory and
  // leaves the pool unchanged.
  if (a->counted && countdown_fails(g_arena_failure)) return nullptr;
  return a->memory.allocate(bytes, flags);
}

void arena_release(host_pool* p, void* block, int32_t, int32_t) {
  if (block != nullptr) reinterpret_cast<arena*>(p)->memory.release(block);
}

host_pool* pool_create(uint32_t flags, const char*) {
  auto* a = new (std::nothrow) arena();
  if (a == nullptr) return nullptr;
  a->abi.allocate = &arena_allocate;
  a->abi.release = &arena_release;
  a->counted = flags == kArenaFlags;
  return &a->abi;
}

void pool_destroy(host_pool* p) { delete reinterpret_cast<arena*>(p); }

// --- tasks --------------------------------------------------------------------

// The task boundary: whatever escapes the routine is a condition for the
// task's handler, and the ended event is set however the routine ends.
void run_task(host_task_impl* t) {
  t_current_task = &t->abi;
  try {
    t->start.routine(t->start.argument);
  } catch (...) {
    if (t->handler != nullptr) t->handler(&t->abi, t->handler_argument, 0);
  }
  // The state is cleared before the ended event is set, so a task woken by that event already
  // reads 0. The object itself outlives this thread, since task_release joins before it deletes.
  t->abi.state = 0;
  t_current_task = nullptr;
  if (t->start.ended != nullptr) event_set(t->start.ended, 0);
}

// Starts the routine on a new thread and returns the handle, or null when there is no routine or
// the thread cannot be started.
host_task* task_create(const host_task_start* start) {
  if (start == nullptr || start->routine == nullptr) return nullptr;
  auto t = std::make_unique<host_task_impl>();
  t->abi.impl = t.get();
  // Both abi fields and the start record must be in place before the thread exists: a short
  // routine can finish, and set state to 0, before this function returns.
  t->abi.state = 1;
  // Copied, so the caller's start record may go away after this call. The argument and the ended
  // event it points to must live on until the task has used them.
  t->start = *start;
  try {
    t->thread = std::thread(run_task, t.get());
  } catch (...) {
    return nullptr;
  }
  // Ownership passes to the caller here, and task_release is what gives it back.
  return &t.release()->abi;
}

void task_release(host_task* task) {
  if (task == nullptr) return;
  host_task_impl* t = task->impl;
  // Blocks until the routine has returned. Deleting without the join would end the program,
  // because destroying a joinable std::thread calls std::terminate.
  if (t->thread.joinable()) t->thread.join();
  delete t;
}

host_task* current_task() { return t_current_task; }
host_task* default_task() { return nullptr; }

// A task has room for one handler, so a second registration replaces the first. The registration
// token is just the impl pointer, and task_unregister_handler ignores it.
int32_t task_register_handler(host_task* task, host_condition_handler handler, void* argument, void** registration) {
  if (task == nullptr || handler == nullptr) return kStatusInvalidArgument;
  task->impl->handler = handler;
  task->impl->handler_argument = argument;
  if (registration != nullptr) *registration = task->impl;
  return 0;
}

void task_unregister_handler(host_task* task, void*) {
  if (task == nullptr) return;
  task->impl->handler = nullptr;
  task->impl->handler_argument = nullptr;
}

// Waits until one of the events is set and stores its position in index. A negative timeout waits
// without limit, otherwise it is in milliseconds, and 0 merely checks.
int32_t task_wait(host_task* task, int32_t count, host_event** events, int32_t* index, int32_t, int64_t timeout) {
  if (count < 1 || events == nullptr || index == nullptr) return kStatusInvalidArgument;
  // The countdown comes last in the condition, so waits without a task or a handler do not use it
  // up. This runs before the lock is taken, which lets the handler set or test events without
  // deadlock.
  if (task != nullptr && task->impl->handler != nullptr && countdown_fails(g_wait_failure)) {
    // A condition delivered at a safe point: the handler decides, the task
    // then takes its recovery path.
    if (task->impl->handler(task, task->impl->handler_argument, g_wait_failure_code.load()) == 2)
      return kStatusTaskRecover;
  }
  std::unique_lock<std::mutex> lock(g_event_lock);
  // Runs with the lock held. When several events are set, the lowest position wins, and null
  // entries are skipped.
  auto any_set = [&] {
    for (int32_t i = 0; i < count; ++i)
      if (events[i] != nullptr && events[i]->set) {
        *index = i;
        return true;
      }
    return false;
  };
  if (timeout < 0) {
    g_event_signal.wait(lock, any_set);
    return 0;
  }
  // Running out of time also returns 0. The caller tells it apart by index: with 3 events, 0 to 2
  // name an event and 3 means none was set in time.
  if (g_event_signal.wait_for(lock, std::chrono::milliseconds(timeout), any_set)) return 0;
  *index = count;
  return 0;
}

// --- extensions ---------------------------------------------------------------

bool name_is(const char16_t* name, int32_t length, const char* want) {
  const auto n = static_cast<int32_t>(std::strlen(want));
  if (name == nullptr || length != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (name[i] != static_cast<char16_t>(want[i])) return false;
  return true;
}

// Trees: the keyed-tree service's core over the same node header, with the
// element codes' comparisons.
int compare_nodes(const host_tree_attributes& a, const void* x, const void* y) {
  const auto* p = static_cast<const unsigned char*>(x);
  const auto* q = static_cast<const unsigned char*>(y);
  switch (a.element_code) {
    case 8: {
      double u = 0;
      double v = 0;
      // Values are copied out with memcpy because a key can start at an offset that is not aligned
      // for its type.
      std::memcpy(&u, p, 8);
      std::memcpy(&v, q, 8);
      return host::data::compare_doubles(u, v);
    }
    case 9:
      for (int32_t i = 0; i < a.element_count; ++i) {
        int32_t u = 0;
        int32_t v = 0;
        std::memcpy(&u, p + 4 * i, 4);
        std::memcpy(&v, q + 4 * i, 4);
        if (u != v) return u < v ? -1 : 1;
      }
      return 0;
    default:
      return std::memcmp(p, q, static_cast<size_t>(a.element_count));
  }
}

// The key lies inside the node's own record, key_position bytes from the start of its header. With
// a position of 40 it begins at byte 40 of the node.
const unsigned char* key_of(const host_ext_tree* t, const host_tree_node* n) {
  return reinterpret_cast<const unsigned char*>(n) + t->attributes.key_position;
}

// A node against a node, for insertion and the successor search.
struct node_compare {
  const host_ext_tree* t;
  int operator()(const host_tree_node* x, const host_tree_node* y) const {
    return compare_nodes(t->attributes, key_of(t, x), key_of(t, y));
  }
};

host_ext_tree* tree_create(host_tree_extension*, const host_tree_attributes* attributes) {
  if (attributes == nullptr || attributes->element_count < 1 || attributes->key_position < 0) return nullptr;
  auto* t = new (std::nothrow) host_ext_tree();
  if (t != nullptr) t->attributes = *attributes;
  return t;
}

// The probe is the bare key, not a record.
host_tree_node* tree_find(host_ext_tree* t, const void* key) {
  if (t == nullptr || key == nullptr) return nullptr;
  return host::data::tree_core::find(t->root, key, [t](const void* k, const host_tree_node* n) {
    return compare_nodes(t->attributes, k, key_of(t, n));
  });
}

// The node is linked in place and stays the caller's memory. Its key must not change afterwards,
// since find and next rely on the order it had at insertion.
host_tree_node* tree_insert(host_ext_tree* t, host_tree_node* node) {
  if (t == nullptr || node == nullptr) return nullptr;
  return host::data::tree_core::insert(&t->root, node, node_compare{t});
}

host_tree_node* tree_first(host_ext_tree* t) {
  if (t == nullptr) return nullptr;
  return host::data::tree_core::first(t->root);
}

host_tree_node* tree_next(host_ext_tree* t, host_tree_node* node) {
  if (t == nullptr || node == nullptr) return nullptr;
  return host::data::tree_core::next(t->root, node, node_compare{t});
}

// Frees only the tree's own record; the nodes belong to whoever inserted them.
void tree_destroy(host_ext_tree* t) { delete t; }

// The extensions are static objects, so giving one back frees nothing.
void release_nothing(host_extension*) {}

host_tree_extension g_trees{{&release_nothing}, &tree_create, &tree_insert, &tree_find,
                            &tree_first,        &tree_next,   &tree_destroy};
// The associative arrays are loaded beside the trees; the levelization keeps
// its raw-value caches in trees and asks the arrays for nothing else.
host_extension g_arrays{&release_nothing};

// Formats: each attached object carries its own copy of the variable's
// format, so tasks format in parallel without sharing anything.
struct format_copy {
  host_format_object abi;  // first
  host::data::display_format format;
  bool numeric = true;
  int length = 8;
};

int32_t format_value(host_format_object* self, host_format_request* r) {
  auto* f = reinterpret_cast<format_copy*>(self);
  if (r == nullptr || r->value == nullptr || r->output == nullptr || r->max_width < 0) return kStatusInvalidArgument;
  // A width of 0 or less means the full max_width, and a larger request is capped to it: with
  // max_width 8, both 0 and 12 give 8.
  const int32_t width = std::min(r->width > 0 ? r->width : r->max_width, r->max_width);
  std::string text;
  if (f->numeric) {
    double v = 0;
    std::memcpy(&v, r->value, 8);
    text = host::data::format_number_in_width(v, f->format, width);
  } else {
    // A negative length counts as empty text. Numeric values ignore value_length and are read as 8
    // bytes.
    const auto n = static_cast<size_t>(std::max(r->value_length, 0));
    text = host::data::format_chars(std::string_view(static_cast<const char*>(r->value), n), f->format, f->length);
  }
  put_in_field(text, r->output, width);
  // Reports the width of the field, not the length of the formatted text.
  r->output_length = width;
  return 0;
}

void format_release(host_format_object* self) { delete reinterpret_cast<format_copy*>(self); }

int32_t format_start(host_format_extension*) { return 0; }

host_format_object* format_attach(host_format_extension*, host_data_set* ds, int32_t number) {
  // Must come before data_set::of, which is called only for a live handle.
  if (!host::data::data_set::is_live(ds)) return nullptr;
  const auto& vars = host::data::data_set::of(ds).variables();
  if (number < 1 || number > static_cast<int32_t>(vars.size())) return nullptr;
  // Variable numbers start at 1, so number 1 is vars[0].
  const host::data::variable& v = vars[static_cast<size_t>(number) - 1];
  auto* f = new (std::nothrow) format_copy();
  if (f == nullptr) return nullptr;
  f->abi.format = &format_value;
  f->abi.release = &format_release;
  f->format = v.format;
  f->numeric = v.numeric();
  f->length = v.length;
  return &f->abi;
}

host_format_extension g_formats{{&release_nothing}, &format_start, &format_attach};

host_extension* load_extension(const char16_t* name, int32_t length) {
  if (name_is(name, length, "qzeavl")) return &g_trees.base;
  if (name_is(name, length, "qzeaa")) return &g_arrays;
  if (name_is(name, length, "qzefmt")) return &g_formats.base;
  return nullptr;
}

// The host encoding of texts: UTF-8, named in an 8-byte identifier.
constexpr uint8_t kHostEncoding[8] = {'U', 'T', 'F', '-', '8', 0, 0, 0};

// size holds the room in out on entry and the bytes written on success. Both names known here give
// 8 bytes.
int32_t get_named_value(const char16_t* name, int32_t length, int32_t type, void* out, int64_t* size) {
  if (out == nullptr || size == nullptr || type != 3) return kStatusInvalidArgument;
  if (name_is(name, length, "host.cpucount")) {
    if (*size < 8) return kStatusInvalidArgument;
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is reported.
    const int64_t n = std::max(1u, std::thread::hardware_concurrency());
    std::memcpy(out, &n, 8);
    *size = 8;
    return 0;
  }
  if (name_is(name, length, "QZNLS.KPW_SESSION_CEI")) {
    if (g_encoding_failure.load() || *size < 8) return kStatusNameAbsent;
    std::memcpy(out, kHostEncoding, 8);
    *size = 8;
    return 0;
  }
  return kStatusNameAbsent;
}

// Text conversion between UTF-8 and 16-bit characters (UTF-16).
host_transcoder* transcoder_create(const uint8_t*, int32_t to_host) {
  auto* t = new (std::nothrow) host_transcoder();
  if (t != nullptr) t->to_host = to_host;
  return t;
}

// Characters beyond the 16-bit range travel as surrogate pairs; a lone
// surrogate or a malformed sequence is refused, never passed on.
int32_t transcoder_convert(host_transcoder* t, const void* in, int32_t in_bytes, void* out, int32_t capacity,
                           int32_t* out_bytes) {
  if (t == nullptr || in == nullptr || out == nullptr || out_bytes == nullptr || in_bytes < 0) return kStatusInvalidArgument;
  std::u16string wide;
  std::string narrow;
  if (t->to_host != 0) {
    const auto* w = static_cast<const char16_t*>(in);
    const int32_t n = in_bytes / 2;
    for (int32_t i = 0; i < n; ++i) {
      char32_t c = w[i];
      if (c >= 0xD800 && c < 0xE000) {
        // Refuses a low half that comes first, a high half at the end of the input, and a high
        // half not followed by a low one.
        if (c >= 0xDC00 || i + 1 >= n || w[i + 1] < 0xDC00 || w[i + 1] >= 0xE000) return kStatusInvalidArgument;
        // Joins the pair and steps over its second unit: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600, written below as F0 9F 98 80.
        c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
      }
      if (c < 0x80) {
        narrow += static_cast<char>(c);
      } else if (c < 0x800) {
        narrow += static_cast<char>(0xC0 | (c >> 6));
        narrow += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        narrow += static_cast<char>(0xE0 | (c >> 12));
        narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        narrow += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        narrow += static_cast<char>(0xF0 | (c >> 18));
        narrow += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        narrow += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if (static_cast<int64_t>(narrow.size()) > capacity) return kStatusInvalidArgument;
    std::memcpy(out, narrow.data(), narrow.size());
    *out_bytes = static_cast<int32_t>(narrow.size());
    return 0;
  }
  const auto* b = static_cast<const unsigned char*>(in);
  for (int32_t i = 0; i < in_bytes;) {
    char32_t c = b[i];
    // The first byte tells how many continuation bytes follow.
    const int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : (c >= 0xC0 ? 1 : 0));
    // The length test keeps the loop below inside the input: E2 82 with nothing after it needs two
    // more bytes but has one, so it is refused.
    if ((c >= 0x80 && c < 0xC0) || c >= 0xF8 || i + extra >= in_bytes) return kStatusInvalidArgument;
    // Drops the length marker bits and keeps the payload: C3 A9 starts as 3, and the loop makes it
    // (3 << 6) | 0x29 = 0xE9.
    c = extra == 3 ? (c & 0x07) : (extra == 2 ? (c & 0x0F) : (extra == 1 ? (c & 0x1F) : c));
    for (int k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return kStatusInvalidArgument;
      c = (c << 6) | (b[i + k] & 0x3F);
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kStatusInvalidArgument;
    // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives
    // 0xD83D and lower part 0x200 gives 0xDE00.
    if (c >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  // The capacity is in bytes, so each 16-bit unit counts twice.
  if (static_cast<int64_t>(wide.size()) * 2 > capacity) return kStatusInvalidArgument;
  std::memcpy(out, wide.data(), wide.size() * 2);
  *out_bytes = static_cast<int32_t>(wide.size() * 2);
  return 0;
}

void transcoder_destroy(host_transcoder* t) { delete t; }

host_text_conversion g_conversion{&transcoder_create, &transcoder_convert, &transcoder_destroy};

// The initializers are positional, so their order must follow the members of host_kernel_ext.
host_kernel_ext g_kernel{1,
                         0,
                         &event_create,
                         &event_set,
                         &event_reset,
                         &event_test,
                         &event_destroy,
                         &pool_create,
                         &pool_destroy,
                         &task_create,
                         &task_release,
                         &current_task,
                         &default_task,
                         &task_register_handler,
                         &task_unregister_handler,
                         &task_wait,
                         &load_extension,
                         &get_named_value,
                         &g_conversion,
                         nullptr};

}  // namespace

host_kernel_ext* kernel_extension() { return &g_kernel; }

namespace {
// The comma expression exists to run the registration as a side effect of initialization. It must
// stay below g_kernel in this file, as it hands out that address.
const bool g_registered = (register_kernel_extension(&g_kernel), true);
}  // namespace

void fail_task_wait(int64_t n, int32_t code) {
  // The code is stored before the count, so a wait that sees the new count also reads the matching
  // code.
  g_wait_failure_code = code;
  g_wait_failure = n;
}
void fail_arena_allocation(int64_t n) { g_arena_failure = n; }
void fail_encoding_value(bool fail) { g_encoding_failure = fail; }
void reset_failures() {
  fail_task_wait(0, 0);
  fail_arena_allocation(0);
  fail_encoding_value(false);
}

}  // namespace host::kernel
