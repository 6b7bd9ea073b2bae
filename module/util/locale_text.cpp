#include "util/locale_text.h"

#include <cstring>

#include "frame/host/core.h"
#include "frame/host/nls.h"
#include "util/text.h"

namespace {

bool two_alternatives(int32_t item) { return (item >= 8 && item <= 10) || (item >= 18 && item <= 22); }

int32_t copy_out(const char* text, int32_t n, char* buffer, int32_t capacity) {
  int32_t k = n < capacity ? n : capacity;
  if (k < 0) k = 0;
  if (k > 0) std::memcpy(buffer, text, static_cast<size_t>(k));
  return k;
}

int32_t read_plain(number_reading_record* r, bool percent) {
  if (r->flags & 1) {
    if (r->width < 1) return kInformatWidthLow;
    if (r->width > 32) return kInformatWidthHigh;
    if (r->decimals < 0) return kInformatDecimalsLow;
    if (r->decimals > 31) return kInformatDecimalsHigh;
  }
  if (r->result == nullptr) return kInformatWidthLow;
  *r->result = host_missing_value();
  char buf[33];
  int32_t n = r->width;
  if (static_cast<uint32_t>(n) > r->available) n = static_cast<int32_t>(r->available);
  if (n > 32) n = 32;
  if (n < 0 || r->text == nullptr) n = 0;
  std::memcpy(buf, r->text, static_cast<size_t>(n));
  const bool had_percent = percent && std::memchr(buf, '%', static_cast<size_t>(n)) != nullptr;
  n = remove_characters(buf, n, ",$%) ", 5);
  if (n == 0) return 0;
  bool negative = false;
  int32_t start = 0;
  if (buf[0] == '-' || buf[0] == '(') {
    negative = true;
    start = 1;
  }
  if (std::memchr(buf + start, '(', static_cast<size_t>(n - start)) != nullptr) return kInformatParenthesis;
  while (start < n && buf[start] == '-') ++start;
  if (start == n) return kInformatOnlyMinus;

  number_reading_record call = *r;
  call.text = buf + start;
  call.width = n - start;
  call.available = static_cast<uint32_t>(n - start);
  int32_t status = host_read_number(&call);
  if (status != 0) {
    int32_t m = remove_characters(buf + start, n - start, "-(", 2);
    call.width = m;
    call.available = static_cast<uint32_t>(m);
    status = m > 0 ? host_read_number(&call) : status;
  }
  r->result_size = 8;
  if (status != 0) return status;
  double v = *r->result;
  if (!is_missing_value(v)) {
    if (negative) v = -v;
    if (had_percent) v /= 100;
  }
  *r->result = v;
  return 0;
}

}  // namespace

int32_t get_locale_text(int32_t item, char* buffer, int32_t* length, const char* default_text, int32_t default_length) {
  const int32_t capacity = *length;
  if (item < 0) {
    *length = 0;
    return -1;
  }
  const auto* record = static_cast<const unsigned char*>(host_nls_get_item(item));
  if (record == nullptr) {
    *length = default_text != nullptr ? copy_out(default_text, default_length, buffer, capacity) : 0;
    return 0;
  }
  int32_t n;
  std::memcpy(&n, record + 8, 4);
  const char* text = reinterpret_cast<const char*>(record + 12);
  if (two_alternatives(item)) {
    const void* semi = n > 0 ? std::memchr(text, ';', static_cast<size_t>(n)) : nullptr;
    if (semi != nullptr) {
      int32_t p = static_cast<int32_t>(static_cast<const char*>(semi) - text);
      if (host_query_option("GSTYLE", 6))
        *length = copy_out(text + p + 1, n - p - 1, buffer, capacity);
      else
        *length = copy_out(text, p == 0 ? n : p, buffer, capacity);
      return 0;
    }
  }
  *length = copy_out(text, n, buffer, capacity);
  return 0;
}

int32_t comma_informat(number_reading_record* r) { return read_plain(r, false); }
int32_t percent_informat(number_reading_record* r) { return read_plain(r, true); }
