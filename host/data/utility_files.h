// Utility files: private temporary stores of records, read and written in
// bytes. They are held in memory while all of them together stay within the
// memory budget (option UTILMEM, in bytes); a file that would pass it moves to
// the run's temporary folder, where it lives only as an open descriptor (its
// name is removed at once), so nothing is left behind however the run ends. A
// file still open when its step ends is closed then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/ufile.h"

namespace host::data {

// The vector routines, callable from host code (the sort service).
int32_t ufile_create(host_utility_file* handle, const host_ufile_attributes* attributes);
int32_t ufile_write(host_utility_file handle, const void* buffer, int64_t bytes);
int32_t ufile_read(host_utility_file handle, void* buffer, int64_t bytes);
int32_t ufile_rewind(host_utility_file handle, int32_t mode);
int32_t ufile_seek(host_utility_file handle, double position);
int32_t ufile_tell(host_utility_file handle, double* position);
int32_t ufile_close(host_utility_file handle, int32_t delete_it);

// Makes block (of capacity bytes, from raw_allocate, its first `bytes` written)
// the memory of an empty file held in memory, when the budget has room for it:
// the file then holds those bytes at position 0 and releases the block when
// closed. False, with the block still the caller's, otherwise.
bool ufile_adopt(host_utility_file handle, std::byte* block, int64_t capacity, int64_t bytes);

// Bytes from the position to the end; -1 for a handle that is not live.
int64_t ufile_remaining(host_utility_file handle);
// Number of utility files open.
std::size_t open_utility_files();
// Whether a live file has moved to disk.
bool ufile_on_disk(host_utility_file handle);
// Bytes the files held in memory take, all together.
int64_t utility_bytes_in_memory();

}  // namespace host::data
