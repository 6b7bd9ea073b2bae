// Utility-file services as the module calls them.
#pragma once
#include <cstdint>

#include "abi/ufile.h"
#include "frame/host/call.h"

inline int32_t host_ufile_create(host_utility_file* handle, const host_ufile_attributes* attributes) {
  return hostcall::routine<hostabi::fn_ufile_create>(hostabi::HV_UFILE, hostabi::UFILE_CREATE)(handle, attributes);
}
inline int32_t host_ufile_write(host_utility_file handle, const void* buffer, int64_t bytes) {
  return hostcall::routine<hostabi::fn_ufile_write>(hostabi::HV_UFILE, hostabi::UFILE_WRITE)(handle, buffer, bytes);
}
inline int32_t host_ufile_read(host_utility_file handle, void* buffer, int64_t bytes) {
  return hostcall::routine<hostabi::fn_ufile_read>(hostabi::HV_UFILE, hostabi::UFILE_READ)(handle, buffer, bytes);
}
inline int32_t host_ufile_rewind(host_utility_file handle, int32_t mode) {
  return hostcall::routine<hostabi::fn_ufile_rewind>(hostabi::HV_UFILE, hostabi::UFILE_REWIND)(handle, mode);
}
inline int32_t host_ufile_seek(host_utility_file handle, double position) {
  return hostcall::routine<hostabi::fn_ufile_seek>(hostabi::HV_UFILE, hostabi::UFILE_SEEK)(handle, position);
}
inline int32_t host_ufile_tell(host_utility_file handle, double* position) {
  return hostcall::routine<hostabi::fn_ufile_tell>(hostabi::HV_UFILE, hostabi::UFILE_TELL)(handle, position);
}
inline int32_t host_ufile_close(host_utility_file handle, int32_t delete_it) {
  return hostcall::routine<hostabi::fn_ufile_close>(hostabi::HV_UFILE, hostabi::UFILE_CLOSE)(handle, delete_it);
}
// Whether a utility-file status means the end of its data. The module's readers
// fail on any short read; the tests check the host's status by this.
inline bool ufile_end_of_data(int32_t status) {
  return (static_cast<uint32_t>(status) & hostabi::kStatusMask) == hostabi::kStatusEndOfUtilityData;
}
