// Locale items and the number reader as the module calls them (HV_NLS).
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "frame/host/call.h"

inline const void* host_nls_get_item(int32_t item) {
  return hostcall::routine<hostabi::fn_nls_get_item>(hostabi::HV_NLS, hostabi::NLS_GET_ITEM)(item);
}
inline int32_t host_read_number(void* record) {
  return hostcall::routine<hostabi::fn_read_number>(hostabi::HV_NLS, hostabi::NLS_READ_NUMBER)(record);
}
