// The records the module answers from pwl_main, which the host reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/interface.h"

extern "C" {

typedef void (*procedure_main_fn)(void* arg1, void* arg2, void* arg3, void* arg4);

// Read only by the host; wire format, 48 bytes.
struct module_record {
  uint16_t zero;             // 0x00
  uint16_t all_ones;         // 0x02
  uint32_t size_a;           // 0x04
  uint32_t size_b;           // 0x08
  char name[12];             // 0x0c
  procedure_main_fn main;    // 0x18
  uint32_t field_20;         // 0x20
  uint32_t field_24;         // 0x24
  uint32_t field_28;         // 0x28
  uint32_t field_2c;         // 0x2c
};

// Returned by pwl_main; wire format, 112 bytes followed by its module list.
struct image_info_record {
  char marker[24];              // 0x00
  uint32_t magic;               // 0x18
  uint32_t version;             // 0x1c
  char host_release[6];         // 0x20
  char host_release_id[20];     // 0x26
  char build_date[30];          // 0x3a
  const module_record* const* module_list;  // 0x58 points at modules below
  const char* notice;           // 0x60
  char level[8];                // 0x68
  const module_record* modules[2];  // 0x70 the module, then null
};


}  // extern "C"

static_assert(sizeof(module_record) == 48);
static_assert(offsetof(module_record, all_ones) == 0x02);
static_assert(offsetof(module_record, size_a) == 0x04);
static_assert(offsetof(module_record, size_b) == 0x08);
static_assert(offsetof(module_record, name) == 0x0c);
static_assert(offsetof(module_record, main) == 0x18);
static_assert(offsetof(module_record, field_20) == 0x20);
static_assert(offsetof(module_record, field_24) == 0x24);
static_assert(offsetof(module_record, field_28) == 0x28);
static_assert(offsetof(module_record, field_2c) == 0x2c);

static_assert(offsetof(image_info_record, magic) == 0x18);
static_assert(offsetof(image_info_record, version) == 0x1c);
static_assert(offsetof(image_info_record, host_release) == 0x20);
static_assert(offsetof(image_info_record, host_release_id) == 0x26);
static_assert(offsetof(image_info_record, build_date) == 0x3a);
static_assert(offsetof(image_info_record, module_list) == 0x58);
static_assert(offsetof(image_info_record, notice) == 0x60);
static_assert(offsetof(image_info_record, level) == 0x68);
static_assert(offsetof(image_info_record, modules) == 0x70);

// pwl_main as the host finds it in the loaded library.
typedef image_info_record* (*pwl_main_fn)(host_interface* host, void* module_handle);

inline constexpr uint32_t kImageMagic = 0xb0bdebedu;
