// Device-graph registration: which graphs a plot statement made on which
// output destination, the device class of the current device, and the
// loading of the graphics modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/gfx.h"
#include "abi/output.h"

// One finished graph on one destination, handed to the output manager.
struct graph_entry {
  char libref[8];             // 0 GOUT= library reference, blanks when none
  int16_t catalog_length;     // 8
  char catalog[32];           // 10
  int16_t entry_name_length;  // 42 always 8
  char entry_name[8];         // 44
  uint8_t reserved_52[28];
  host_text name;         // 80
  host_text description;  // 88
  uint8_t reserved_96[8];
};
static_assert(sizeof(graph_entry) == 104);
static_assert(offsetof(graph_entry, catalog_length) == 8);
static_assert(offsetof(graph_entry, catalog) == 10);
static_assert(offsetof(graph_entry, entry_name_length) == 42);
static_assert(offsetof(graph_entry, entry_name) == 44);
static_assert(offsetof(graph_entry, name) == 80);
static_assert(offsetof(graph_entry, description) == 88);

// Item of a destination's graph list at submission.
struct graph_entry_item {
  uint16_t zero;
  uint16_t seven;
  uint32_t reserved_04;
  graph_entry* entry;  // +8
  uint8_t reserved_10[8];
};
struct graph_entry_element {
  uint8_t reserved_00[10];
  int16_t count;  // +10
  uint32_t reserved_0c;
  graph_entry_item* items;  // +16
};
struct graph_entry_arrays {
  uint16_t reserved_00;
  int16_t count;  // +2
  uint32_t reserved_04;
  graph_entry_element* elements;  // +8
};
static_assert(sizeof(graph_entry_item) == 24);
static_assert(offsetof(graph_entry_item, entry) == 8);
static_assert(sizeof(graph_entry_element) == 24);
static_assert(offsetof(graph_entry_element, count) == 10);
static_assert(offsetof(graph_entry_element, items) == 16);
static_assert(offsetof(graph_entry_arrays, elements) == 8);

struct graph_registration {
  gfx_options* options;
  output_object* manager;
  output_object* output_root;
  host_pool* pool;
  out_destination_list* destinations;
  host_text destination_key;
  host_text graph_name;
  host_text description;
  int16_t destination_name_length;
  char destination_name[32];
  int32_t no_registration;
  int32_t registering;
  int32_t host_registers;
  int32_t destination_index;
  output_object* lists;
  char libref[8];
  char entry_name[8];
  int16_t catalog_length;
  char catalog[32];
};

// Device classes whose graphs need no registration.
inline constexpr int32_t kDeviceClassFirstUnregistered = 7200;
inline constexpr int32_t kDeviceClassLastUnregistered = 7204;

int32_t open_graph_registration(graph_registration* r);
void close_graph_registration(graph_registration* r);
int32_t register_graph_entry(graph_registration* r);
int32_t submit_graph_registration(graph_registration* r);
// The device record of an 8-character device name, or null.
void* find_device_entry(const char* device_name8);
int32_t load_graphics_modules(gfx_options* options, int32_t mode, int32_t flag);

// The destination entry at index i of a destination list, or null.
gfx_destination_entry* destination_at(const out_destination_list* list, int32_t i);
// A destination's device settings (device, sizes, device text and switches)
// put into the graphics options it is drawn with.
void take_destination_settings(gfx_options* o, const gfx_destination_entry* d);
// The key of a destination's graph list: its name upper-cased.
host_text destination_key_text(const char* name, int32_t length);
