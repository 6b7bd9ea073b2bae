/*
 * Collects the graphs a plot makes in one list per output destination, then hands all the lists to
 * the output manager in one submission. Opening builds a collection of empty lists keyed by
 * destination name, registering appends an entry to the list under the current key, and submitting
 * walks the destinations and packs each list into an array. Entries and arrays live in the
 * registration's pool, so closing, which frees the pool and the destination list, has to come
 * after submission. Device lookup and module loading work on their own, through names in the host
 * session's table.
 */
#include "plots/draw/registration.h"

#include <cstring>

#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "util/text.h"

namespace {

using namespace hostabi;

// Device cache of the host session (host-shared format).
struct device_cache_entry {
  device_cache_entry* next;      // +0
  device_cache_entry* previous;  // +8
  char device_name[8];           // +16
  uint8_t device_record[1000];   // +24
  void* catalog_entry;           // +1024
  int16_t library_index;         // +1032
  int16_t use_count;             // +1034
  uint8_t reserved_1036[4];
  double date;  // +1040
};
// The host reads and writes this layout too, so a field that moved would make both sides read the
// wrong bytes; these checks stop the build instead.
static_assert(sizeof(device_cache_entry) == 1048);
static_assert(offsetof(device_cache_entry, catalog_entry) == 1024);
static_assert(offsetof(device_cache_entry, use_count) == 1034);
static_assert(offsetof(device_cache_entry, date) == 1040);

// Value stored under "__GCB_GRAPH" in the session's name table; find_device_entry walks its cache
// chain. Eleven 8-byte pointers fill bytes 0 to 87, which puts the chain head at 88.
struct device_library_state {
  void* libraries[11];        // +0 .. +80
  device_cache_entry* cache;  // +88
  int16_t library_count;      // +96
  int16_t cached_count;       // +98
};
static_assert(offsetof(device_library_state, cache) == 88);
static_assert(offsetof(device_library_state, cached_count) == 98);

// Byte position of the 32-bit device class inside a device record.
constexpr int32_t kDeviceClassOffset = 176;

void* session_name_table() {
  host_state* st = g_module.host->state;
  return st == nullptr ? nullptr : st->name_table;
}

// A failed lookup becomes null. A found entry may still hold a null value, so callers test both.
host_name_entry* find_name(const char* name) {
  host_name_entry* e = nullptr;
  int32_t rc = host_name_table_find(session_name_table(), name, static_cast<int32_t>(std::strlen(name)), 0, &e);
  return rc == 0 ? e : nullptr;
}

gfx_options* fetch_options() {
  gfx_options* o = host_gfx_get_options(session_name_table(), g_module.host->state);
  if (o != nullptr) o->fetched = 1;
  return o;
}

}  // namespace

// Accepts i from 0 to count - 1 and gives null for anything else. The stored entry can itself be
// null, so callers test the result even inside a counted loop.
gfx_destination_entry* destination_at(const out_destination_list* list, int32_t i) {
  if (list == nullptr || i < 0 || i >= list->count || list->elements == nullptr) return nullptr;
  return static_cast<gfx_destination_entry*>(list->elements[i].entry);
}

void take_destination_settings(gfx_options* o, const gfx_destination_entry* d) {
  // Blanks first, so a destination without a device leaves eight blanks, which find_device_entry
  // takes as no device, and not the name from an earlier destination.
  std::memset(o->device, ' ', 8);
  if (d->device_length > 0 && d->device != nullptr)
    copy_blank_padded(d->device, d->device_length > 8 ? 8 : d->device_length, o->device, 8);
  // A size of zero or less keeps the size already in the options. The flag bits are only set here,
  // never cleared.
  if (d->hsize > 0) {
    o->hsize = d->hsize;
    o->size_flags |= 0x20;
  }
  if (d->vsize > 0) {
    o->vsize = d->vsize;
    o->size_flags |= 0x40;
  }
  // A negative length or null text counts as empty, and longer text is cut to the buffer. The
  // length is stored even when it is 0, so text of an earlier destination no longer counts.
  int16_t n = d->device_text_length < 0 || d->device_text == nullptr ? 0 : d->device_text_length;
  if (n > static_cast<int16_t>(sizeof o->device_text)) n = sizeof o->device_text;
  if (n > 0) std::memcpy(o->device_text, d->device_text, static_cast<size_t>(n));
  o->device_text_length = n;
  std::memcpy(o->destination_bytes, d->bytes_88, 8);
  // These two are inverted: a setting of 0 turns the switch on.
  o->switch_6256 = d->setting_72 == 0;
  o->switch_6260 = d->setting_76 == 0;
  // A nonzero setting leaves the bit as it was.
  if (d->setting_80 == 0) o->flags &= static_cast<uint8_t>(~0x20);
}

// Keys are upper case at both ends, so that a destination named in lower case
// finds its graphs again after its name was upper-cased for its catalogue.
host_text destination_key_text(const char* name, int32_t length) {
  // Only the first 255 characters form the key, so a name of 300 characters is stored and looked
  // up by the same shortened key.
  char buf[256];
  int32_t n = length < 0 ? 0 : length > 255 ? 255 : length;
  if (n > 0) std::memcpy(buf, name, static_cast<size_t>(n));
  host_upcase_text(buf, n);
  return host_text_from_chars(buf, n);
}

// Needs manager and output_root set beforehand. Returns 0, 1016 when the pool cannot be created,
// or 1012 for other failures.
int32_t open_graph_registration(graph_registration* r) {
  r->no_registration = 0;
  r->pool = host_pool_create(2048, 1024, 2);
  if (r->pool == nullptr) {
    host_report_no_memory(0);
    return 1016;
  }
  out_args a;
  out_args_reset(&a);
  out_args_pointer(&a, OUT_A_DESTINATIONS, OUT_T_POINTER, &r->destinations);
  // Cleared before the call that fills it through the address above, so a failed call leaves null
  // and closing skips the release.
  r->destinations = nullptr;
  int32_t rc = out_list_destinations(r->manager, a.count, a.items);
  if (rc != 0 || r->destinations == nullptr || r->destinations->count <= 0) {
    host_log_message(580, 18);
    close_graph_registration(r);
    return 1012;
  }
  if (host_load_module(0x40074, "ZEBXGSUB", 1) != 0) {
    close_graph_registration(r);
    host_end_step(1012, 0);
    return 1012;
  }
  uint64_t word = 0;
  host_gfx_device_module_init(&word, 2);
  r->options = fetch_options();
  if (r->options == nullptr) {
    close_graph_registration(r);
    return 1012;
  }
  // Classes 7200 to 7204 turn registration off: 7202 does, 7205 does not. A device that is not in
  // the cache leaves it on. The lookup also raises the device's use count.
  if (const uint8_t* device = static_cast<const uint8_t*>(find_device_entry(r->options->device))) {
    int32_t cls;
    std::memcpy(&cls, device + kDeviceClassOffset, sizeof cls);
    if (cls >= kDeviceClassFirstUnregistered && cls <= kDeviceClassLastUnregistered) r->no_registration = 1;
  }
  // Holds 8 or 0, not 1 or 0; submission tests it only for nonzero.
  r->registering = r->options->flags & 8;
  // This success return comes before r->lists is assigned, and registering and submitting both
  // search r->lists.
  if (r->no_registration) return 0;

  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_FAMILY, "collection");
  out_args_cstr(&a, OUT_A_CLASS, "associativearray");
  // The object argument goes in as null and is filled by the call; the slot number is how the new
  // object is read back.
  int32_t slot = out_args_object(&a, OUT_A_OBJECT, nullptr);
  if (output_check(out_create_object(r->output_root, a.count, a.items)) < 0) return 1012;
  r->lists = a.items[slot].object;
  for (int32_t i = 0; i < r->destinations->count; ++i) {
    gfx_destination_entry* d = destination_at(r->destinations, i);
    if (d == nullptr || d->name == nullptr || d->name_length <= 0) continue;
    // Rewrites the name in place before the key is made, so submission, which builds its key from
    // the same field, finds this list again.
    translate_characters(d->name, d->name_length, "__", "()", 2);
    out_args_reset(&a);
    out_args_cstr(&a, OUT_A_FAMILY, "collection");
    out_args_cstr(&a, OUT_A_CLASS, "list");
    slot = out_args_object(&a, OUT_A_OBJECT, nullptr);
    if (output_check(out_create_object(r->output_root, a.count, a.items)) < 0) return 1012;
    output_object* list = a.items[slot].object;
    out_args_reset(&a);
    out_args_text(&a, OUT_A_POSITIONAL, destination_key_text(d->name, d->name_length));
    out_args_object(&a, OUT_A_POSITIONAL, list);
    if (output_check(out_add_item(r->lists, a.count, a.items)) < 0) return 1012;
  }
  return 0;
}

// Each pointer is nulled after its release, so a second call does nothing. Every graph entry goes
// with the pool, so pointers held in the lists are dead afterwards.
void close_graph_registration(graph_registration* r) {
  if (r->destinations != nullptr) {
    out_args a;
    out_args_reset(&a);
    out_args_pointer(&a, OUT_A_DESTINATIONS, OUT_T_POINTER, r->destinations);
    out_free_destinations(r->manager, a.count, a.items);
    r->destinations = nullptr;
  }
  if (r->pool != nullptr) {
    host_pool_free(r->pool);
    r->pool = nullptr;
  }
}

// Returns 1016 when the pool gives no memory, otherwise 0, even when the destination has no list
// and the graph is therefore left out.
int32_t register_graph_entry(graph_registration* r) {
  gfx_output_state* state = host_get_output_state(nullptr);
  gfx_pending_name* pending = state != nullptr ? state->pending : nullptr;
  // Zero-filled: the reserved bytes go to the output manager too.
  auto* e = static_cast<graph_entry*>(pool_allocate(r->pool, sizeof(graph_entry), 0x2000 | kPoolZeroFill));
  if (e == nullptr) {
    host_report_no_memory(sizeof(graph_entry));
    return 1016;
  }
  std::memcpy(e->libref, r->libref, 8);
  // Keeps the length within the 32-character field: 40 becomes 32 and a negative length becomes 0.
  int16_t n = r->catalog_length < 0 ? 0 : r->catalog_length > 32 ? 32 : r->catalog_length;
  e->catalog_length = n;
  std::memcpy(e->catalog, r->catalog, static_cast<size_t>(n));
  e->entry_name_length = 8;
  std::memcpy(e->entry_name, r->entry_name, 8);
  e->description = r->description;
  // A pending name takes the place of the graph name for this one entry. It is used up before the
  // list is looked up, so it is gone even if the destination has no list.
  if (pending != nullptr && pending->length > 0) {
    int16_t len = pending->length > 32 ? 32 : pending->length;
    e->name = host_text_from_chars(pending->chars, len);
    pending->length = 0;  // a pending name is used once
  } else {
    e->name = r->graph_name;
  }
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_POSITIONAL, r->destination_key);
  int32_t slot = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  if (out_find_item(r->lists, a.count, a.items) != 0 || a.items[slot].object == nullptr) return 0;
  output_object* list = a.items[slot].object;
  out_args_reset(&a);
  out_args_pointer(&a, OUT_A_POSITIONAL, OUT_T_POINTER, e);
  output_check(out_add_item(list, a.count, a.items));
  return 0;
}

// Element i belongs to destination i. A destination without graphs is skipped but keeps its slot,
// so later ones do not shift.
int32_t submit_graph_registration(graph_registration* r) {
  if (!r->registering) return 0;
  // Sets the bit again from the state saved at opening, whatever happened to the options since.
  r->options->flags |= 8;
  int32_t count = r->destinations->count;
  auto* header = static_cast<graph_entry_arrays*>(pool_allocate(r->pool, sizeof(graph_entry_arrays), 0x2002));
  auto* elements = static_cast<graph_entry_element*>(
      pool_allocate(r->pool, sizeof(graph_entry_element) * static_cast<uint64_t>(count), 0x2002));
  if (header == nullptr || elements == nullptr) {
    host_report_no_memory(sizeof(graph_entry_element) * static_cast<uint64_t>(count));
    return 1016;
  }
  header->count = static_cast<int16_t>(count);
  header->elements = elements;
  for (int32_t i = 0; i < count; ++i) {
    gfx_destination_entry* d = destination_at(r->destinations, i);
    if (d == nullptr || d->name == nullptr) continue;
    host_text key = destination_key_text(d->name, d->name_length);
    // Upper-cased in the list itself, because the same destination list is passed along in the
    // submit call below.
    host_upcase_text(d->name, d->name_length);
    // Compared after upper-casing, so "document" matches as well. Such a destination is packed
    // only when it is the first in the list.
    if (i > 0 && d->name_length == 8 && std::memcmp(d->name, "DOCUMENT", 8) == 0) continue;
    out_args a;
    out_args_reset(&a);
    out_args_text(&a, OUT_A_POSITIONAL, key);
    int32_t slot = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
    if (out_find_item(r->lists, a.count, a.items) != 0 || a.items[slot].object == nullptr) continue;
    output_object* list = a.items[slot].object;
    out_args_reset(&a);
    int32_t q = out_args_i32(&a, OUT_A_ITEM_COUNT, 0);
    if (out_get_attribute(list, a.count, a.items) != 0) continue;
    int32_t items = a.items[q].i32;
    if (items <= 0) continue;
    auto* arr = static_cast<graph_entry_item*>(
        pool_allocate(r->pool, sizeof(graph_entry_item) * static_cast<uint64_t>(items), 0x2002));
    if (arr == nullptr) {
      host_report_no_memory(sizeof(graph_entry_item) * static_cast<uint64_t>(items));
      return 1016;
    }
    elements[i].count = static_cast<int16_t>(items);
    elements[i].items = arr;
    // List positions start at 1 and the array at 0: with three items, k runs from 1 to 3 and fills
    // arr[0] to arr[2].
    for (int32_t k = 1; k <= items; ++k) {
      out_args_reset(&a);
      out_args_i32(&a, OUT_A_POSITIONAL, k);
      int32_t p = out_args_pointer(&a, OUT_A_POSITIONAL, OUT_T_POINTER, nullptr);
      out_find_item(list, a.count, a.items);
      arr[k - 1].seven = 7;
      arr[k - 1].entry = static_cast<graph_entry*>(a.items[p].pointer);
    }
  }
  out_args a;
  out_args_reset(&a);
  out_args_text(&a, OUT_A_NAME, r->graph_name);
  out_args_text(&a, OUT_A_LABEL, r->description);
  out_args_pointer(&a, OUT_A_DESTINATIONS, OUT_T_POINTER, r->destinations);
  out_args_pointer(&a, OUT_A_ENTRY_ARRAYS, OUT_T_POINTER, header);
  output_check(out_submit_graph_entries(r->manager, a.count, a.items));
  return 0;
}

// Reads exactly eight characters with no terminator needed, so shorter names must be padded. Each
// hit raises the entry's use count, and nothing here lowers it again.
void* find_device_entry(const char* device_name8) {
  if (device_name8 == nullptr || device_name8[0] == ' ' || device_name8[0] == '\0') return nullptr;
  char name[8];
  std::memcpy(name, device_name8, 8);
  host_upcase_text(name, 8);
  host_name_entry* e = find_name("__GCB_GRAPH");
  auto* state = e == nullptr ? nullptr : static_cast<device_library_state*>(e->value);
  if (state == nullptr) return nullptr;
  // A cached device whose catalogue entry is still open; this host reads no
  // device catalogues, so a device it has not cached has no record.
  for (device_cache_entry* c = state->cache; c != nullptr; c = c->next)
    if (std::memcmp(c->device_name, name, 8) == 0 && c->catalog_entry != nullptr) {
      ++c->use_count;
      return c->device_record;
    }
  return nullptr;
}

namespace {
// An entry under the first name with a null value counts as absent, and the second name is tried.
bool graphics_library_present() {
  host_name_entry* e = find_name("__ELP_GSUBLIB");
  if (e == nullptr || e->value == nullptr) e = find_name("__GCB_GSUBLIB");
  return e != nullptr && e->value != nullptr;
}
}  // namespace

// Returns -1 when the precheck refuses, 1 when a module, the device or the library is not
// available, and 0 on success. The last two parameters are not used.
int32_t load_graphics_modules(gfx_options* options, int32_t, int32_t) {
  if (host_graphics_precheck(nullptr, 1, 2) != 0) return -1;
  // The result is ignored, so a failure to load this module does not stop the rest.
  host_load_module(0x4010c, "ZEBCHT7 ", 2);
  // With the library already there, only the device is prepared and neither module below is
  // loaded.
  if (graphics_library_present()) return host_gfx_prepare_device(options) != 0 ? 1 : 0;
  static const struct {
    uint32_t code;
    const char* name;
  } kModules[] = {{0x40074, "ZEBXGSUB"}, {0x40076, "ZEBXGGXL"}};
  for (const auto& m : kModules)
    if (host_load_module(m.code, m.name, 1) != 0) {
      host_log_message(129, 53, m.name);
      return 1;
    }
  if (host_gfx_prepare_device(options) != 0) return 1;
  // Tested again because loading both modules without error does not prove that the library's name
  // is now in the session table.
  if (!graphics_library_present()) return 1;
  host_gfx_library_found(255);
  return 0;
}
