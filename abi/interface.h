// The host interface as both sides see it: the record handed to pwl_main, the
// vector numbers, pools and the statuses compared by value. Wire layout: the
// offsets are fixed and checked.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct host_pool;
// First two words of every pool: its allocate and free routines.
typedef void* (*host_pool_alloc_fn)(host_pool* pool, uint64_t bytes, uint32_t flags);
typedef void (*host_pool_release_fn)(host_pool* pool, void* block, int32_t zero, int32_t four);
struct host_pool {
  host_pool_alloc_fn allocate;
  host_pool_release_fn release;
};

// Locale object: upper-casing goes through the host when it and its +0x18 are set.
struct host_collation {
  int32_t enabled;  // non-zero: compares go through the host's locale compare
};
struct host_locale {
  uint8_t reserved_00[0x18];
  host_collation* collation;  // +0x18
};

struct host_state {
  uint8_t reserved_000[0x110];
  void* name_table;  // +0x110
};

struct host_settings_record {
  uint8_t reserved_000[0x310];
  const int32_t* setting;  // +0x310: the one setting the module copies
};

struct host_interface {
  void*** vectors;              // +0x00 one routine table per vector number
  uint8_t* used;                // +0x08 one byte per vector
  uint8_t reserved_10[0x10];
  host_state* state;            // +0x20
  host_pool* pool;              // +0x28 the host's own pool
  const uint8_t* upcase_table;  // +0x30 256 bytes
  uint8_t reserved_38[0x10];
  const double* constants;      // +0x48 element 46 is the missing value
  host_pool* allocator_50;      // +0x50
  uint8_t reserved_58[0x10];
  host_locale* locale;          // +0x68
  uint8_t reserved_70[0x28];
  host_pool* allocator_98;      // +0x98
  uint8_t reserved_a0[0x120];
  void* preferred_state;        // +0x1c0 for making callables
  uint8_t reserved_1c8[0x28];
  host_settings_record* settings;  // +0x1f0
  uint8_t reserved_1f8[0x98];
  void* kernel_ext;             // +0x290
};

}  // extern "C"

static_assert(offsetof(host_interface, vectors) == 0x00);
static_assert(offsetof(host_interface, used) == 0x08);
static_assert(offsetof(host_interface, state) == 0x20);
static_assert(offsetof(host_interface, pool) == 0x28);
static_assert(offsetof(host_interface, upcase_table) == 0x30);
static_assert(offsetof(host_interface, constants) == 0x48);
static_assert(offsetof(host_interface, allocator_50) == 0x50);
static_assert(offsetof(host_interface, locale) == 0x68);
static_assert(offsetof(host_interface, allocator_98) == 0x98);
static_assert(offsetof(host_interface, preferred_state) == 0x1c0);
static_assert(offsetof(host_interface, settings) == 0x1f0);
static_assert(offsetof(host_interface, kernel_ext) == 0x290);
static_assert(offsetof(host_state, name_table) == 0x110);
static_assert(offsetof(host_settings_record, setting) == 0x310);
static_assert(offsetof(host_locale, collation) == 0x18);

namespace hostabi {

// Vector numbers: one host library each.
enum host_vector : uint32_t {
  HV_KERNEL = 0x0,
  HV_CALLABLES = 0x1,
  HV_NLS = 0x4,
  HV_TREES = 0xa,
  HV_SWEEP = 0xb,
  HV_CORE = 0x1e,
  HV_PARSER = 0x1f,
  HV_UFILE = 0x27,
  HV_SETTINGS = 0x28,
  HV_GFX = 0x74,
  HV_ANNOTATE = 0x75,
  HV_GMODULES = 0x78,
  HV_DATES = 0x9b,
  HV_INTERNAL_ERRORS = 0xc5,
  HV_DATA = 0xcb,
  HV_TEXT = 0x140,
  HV_OUTPUT_ROOT = 0x146,
  HV_SORT = 0x1d8,
};
inline constexpr uint32_t kVectorCount = 0x1d9;
// Room per vector; entry numbers are the host's choice and stay below this.
inline constexpr uint32_t kEntriesPerVector = 64;

// Index of the missing value in the host constants.
inline constexpr int kConstMissing = 46;
inline constexpr int kConstCount = 64;

// Statuses compared whole, and those compared under kStatusMask.
inline constexpr int32_t kStatusNameAbsent = static_cast<int32_t>(0x80008026u);
inline constexpr int32_t kStatusNoSuchMethod = static_cast<int32_t>(0x80008001u);
inline constexpr uint32_t kStatusMask = 0x803fffffu;
inline constexpr uint32_t kStatusEndOfUtilityData = 0x801u;
inline constexpr uint32_t kStatusEndOfCatalogue = 0x1c00au;
inline constexpr int32_t kStatusNoMemory = static_cast<int32_t>(0x80002001u);
inline constexpr int32_t kStatusInvalidArgument = static_cast<int32_t>(0x80002002u);
inline constexpr int32_t kStatusNotAvailable = static_cast<int32_t>(0x80002003u);
inline constexpr int32_t kStatusIntegerOverflow = static_cast<int32_t>(0x8000200du);
inline constexpr int32_t kStatusTaskFixed = static_cast<int32_t>(0x803fc004u);

// Pool flags: bit 0x2 asks for a zero-filled block.
inline constexpr uint32_t kPoolZeroFill = 0x2;

}  // namespace hostabi
