// Settings by name for the module: the session's options, including the test
// settings, through a handle; and the memory amount buffers may grow to.
#include <string>

#include "abi/core.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

void* get_settings_handle() { return &session::current().opts(); }

int32_t get_named_setting(void* handle, const char* name, int32_t name_length, int32_t type, double* value) {
  if (handle == nullptr || name == nullptr || name_length < 0 || value == nullptr || type != 'N')
    return kStatusInvalidArgument;
  const auto* opts = static_cast<const options*>(handle);
  const std::string key(name, static_cast<size_t>(name_length));
  if (!opts->text(key)) return kStatusNameAbsent;
  const auto d = opts->number(key);
  if (!d) return kStatusInvalidArgument;
  *value = *d;
  return 0;
}

// 1 GiB, in KiB: the host keeps no accounting of its own to report.
uint64_t get_memory_size() { return uint64_t{1} << 20; }

HOST_ROUTINE(HV_SETTINGS, SET_GET_SETTINGS_HANDLE, fn_get_settings_handle, get_settings_handle);
HOST_ROUTINE(HV_SETTINGS, SET_GET_NAMED_SETTING, fn_get_named_setting, get_named_setting);
HOST_ROUTINE(HV_CORE, CORE_GET_MEMORY_SIZE, fn_get_memory_size, get_memory_size);

}  // namespace
}  // namespace host
