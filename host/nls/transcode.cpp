// The text transcoder behind fixed-width fields: the session encoding is
// UTF-8, so transcoding copies whole characters and never leaves a character
// cut at the end of a field.
#include <cstring>

#include "abi/core.h"
#include "abi/interface.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

// Length of the UTF-8 character starting at s (n bytes left), or 0 when the
// bytes there form none.
int32_t character_length(const unsigned char* s, int32_t n) {
  const unsigned char c = s[0];
  int32_t k;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    k = 2;
    cp = c & 0x1fu;
  } else if (c >= 0xe0 && c <= 0xef) {
    k = 3;
    cp = c & 0x0fu;
  } else if (c >= 0xf0 && c <= 0xf4) {
    k = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (n < k) return 0;
  for (int32_t i = 1; i < k; ++i) {
    if ((s[i] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3fu);
  }
  // Overlong forms, surrogates and values past the last code point are no characters.
  if ((k == 3 && cp < 0x800) || (k == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return k;
}

int32_t nls_cursor_init(nls_cursor* cursor, const char* text, int32_t length) {
  if (cursor == nullptr || length < 0 || (length > 0 && text == nullptr)) return kStatusInvalidArgument;
  std::memset(cursor, 0, sizeof *cursor);
  cursor->text = text;
  cursor->length = length;
  return 0;
}

int32_t nls_transcode(nls_cursor* cursor, char* out, int32_t capacity) {
  if (cursor == nullptr || capacity < 0 || (capacity > 0 && out == nullptr)) return kStatusInvalidArgument;
  const auto* s = reinterpret_cast<const unsigned char*>(cursor->text);
  int32_t written = 0;
  while (cursor->position < cursor->length) {
    const int32_t left = cursor->length - cursor->position;
    const int32_t k = character_length(s + cursor->position, left);
    const int32_t need = k == 0 ? 1 : k;
    if (written + need > capacity) break;
    if (k == 0)
      out[written] = '?';
    else
      std::memcpy(out + written, s + cursor->position, static_cast<size_t>(k));
    written += need;
    cursor->position += k == 0 ? 1 : k;
  }
  return written;
}

HOST_ROUTINE(HV_NLS, NLS_CURSOR_INIT, fn_nls_cursor_init, nls_cursor_init);
HOST_ROUTINE(HV_NLS, NLS_TRANSCODE, fn_nls_transcode, nls_transcode);

}  // namespace
}  // namespace host
