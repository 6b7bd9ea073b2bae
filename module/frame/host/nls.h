// Locale items and the number reader as the module calls them (HV_NLS).
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "frame/host/call.h"

// Asks the host's language vector for locale items, number reading and transcoding. Transcoding
// takes two calls: one sets a cursor over a text and its length, the next takes that cursor with
// an output buffer and its capacity.
inline const void* host_nls_get_item(int32_t item) {
  return hostcall::routine<hostabi::fn_nls_get_item>(hostabi::HV_NLS, hostabi::NLS_GET_ITEM)(item);
}
// The record is untyped and carries both input and result, since only a status is returned.
inline int32_t host_read_number(void* record) {
  return hostcall::routine<hostabi::fn_read_number>(hostabi::HV_NLS, hostabi::NLS_READ_NUMBER)(record);
}
inline int32_t host_nls_query(int32_t query, int32_t item, int32_t argument) {
  return hostcall::routine<hostabi::fn_nls_query>(hostabi::HV_NLS, hostabi::NLS_QUERY)(query, item, argument);
}
// The cursor belongs to the caller and must last until the transcoding is done.
inline int32_t host_nls_cursor_init(hostabi::nls_cursor* cursor, const char* text, int32_t length) {
  return hostcall::routine<hostabi::fn_nls_cursor_init>(hostabi::HV_NLS, hostabi::NLS_CURSOR_INIT)(cursor, text,
                                                                                                  length);
}
inline int32_t host_nls_transcode(hostabi::nls_cursor* cursor, char* out, int32_t capacity) {
  return hostcall::routine<hostabi::fn_nls_transcode>(hostabi::HV_NLS, hostabi::NLS_TRANSCODE)(cursor, out, capacity);
}
