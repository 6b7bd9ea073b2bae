// Utility-file vector (HV_UFILE): private temporary stores of fixed-size
// records, read and written in bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/interface.h"

extern "C" {

struct host_utility_file_object;
typedef host_utility_file_object* host_utility_file;

// Creation attributes (240 bytes, zeroed by the caller).
struct host_ufile_attributes {
  uint8_t reserved_00[80];
  uint32_t kind;  // 80: kUfileTemporary
  uint8_t reserved_54[156];
};

}  // extern "C"

static_assert(sizeof(host_ufile_attributes) == 240);
static_assert(offsetof(host_ufile_attributes, kind) == 80);

namespace hostabi {

// Bit 31: private, deleted on close; the low 16 bits: the size every
// transfer is a multiple of (0 or 1: any size).
inline constexpr uint32_t kUfileTemporary = 0x80000008u;
inline constexpr uint32_t kUfilePrivate = 0x80000000u;
// The status of a read that found fewer bytes than asked (not a failure);
// under kStatusMask it is kStatusEndOfUtilityData.
inline constexpr int32_t kStatusUfileEndOfData = static_cast<int32_t>(kStatusEndOfUtilityData);
inline constexpr int32_t kStatusUfileIo = static_cast<int32_t>(0x80000802u);

// Vector HV_UFILE.
enum ufile_entry : uint32_t {
  UFILE_CREATE = 0,
  UFILE_WRITE = 1,
  UFILE_READ = 2,
  UFILE_REWIND = 3,
  UFILE_SEEK = 4,
  UFILE_TELL = 5,
  UFILE_CLOSE = 6,
};

// (&handle, attributes) -> status; the handle is null on failure
typedef int32_t (*fn_ufile_create)(host_utility_file* handle, const host_ufile_attributes* attributes);
// (handle, buffer, bytes) -> status: written at the position, which moves on
typedef int32_t (*fn_ufile_write)(host_utility_file handle, const void* buffer, int64_t bytes);
// (handle, buffer, bytes) -> 0, or kStatusUfileEndOfData when fewer bytes were
// left: those are read and the rest of the buffer is zero-filled
typedef int32_t (*fn_ufile_read)(host_utility_file handle, void* buffer, int64_t bytes);
// (handle, 0) -> status: to the start
typedef int32_t (*fn_ufile_rewind)(host_utility_file handle, int32_t mode);
// (handle, byte position) -> status; a position past the end is refused
typedef int32_t (*fn_ufile_seek)(host_utility_file handle, double position);
// (handle, &byte position) -> status
typedef int32_t (*fn_ufile_tell)(host_utility_file handle, double* position);
// (handle, 1 delete) -> status; the handle is dead afterwards. A private
// file is deleted whatever the second argument says.
typedef int32_t (*fn_ufile_close)(host_utility_file handle, int32_t delete_it);

}  // namespace hostabi
