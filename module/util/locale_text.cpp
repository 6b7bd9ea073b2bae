/*
 * Fetches locale items from the host and reads numbers written in a locale's style. The locale
 * readers rewrite the field into a plain form, with comma grouping, a point for decimals and a
 * leading minus, then pass a copied record to the plain reader. That one strips the decoration,
 * lets the host convert the digits and applies sign and percent itself. Host records are read in
 * both halves as a 4-byte length at offset 8 followed by the text at offset 12.
 */
#include "util/locale_text.h"

#include <cstring>

#include "frame/host/core.h"
#include "frame/host/nls.h"
#include "util/text.h"

namespace {

// Items whose text may hold two variants separated by ';', of which get_locale_text returns one.
bool two_alternatives(int32_t item) { return (item >= 8 && item <= 10) || (item >= 18 && item <= 22); }

// Cuts silently at capacity and adds no terminating zero, so callers must use the returned count;
// a negative length or capacity copies nothing.
int32_t copy_out(const char* text, int32_t n, char* buffer, int32_t capacity) {
  int32_t k = n < capacity ? n : capacity;
  if (k < 0) k = 0;
  if (k > 0) std::memcpy(buffer, text, static_cast<size_t>(k));
  return k;
}

// With percent set, "(12.5%)" is reduced to "(12.5", the host reads 12.5, and the result is
// -0.125.
int32_t read_plain(number_reading_record* r, bool percent) {
  // Widths and decimals are range-checked only when this flag bit is set, and a refusal here
  // leaves *result untouched; later failures come after it was set to missing.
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
  // The percent sign must be looked for before the next step removes it.
  const bool had_percent = percent && std::memchr(buf, '%', static_cast<size_t>(n)) != nullptr;
  // The closing parenthesis goes but the opening one stays, as it carries the sign. A field with
  // nothing left is a missing value, not an error.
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

  // The host gets a copy pointing into buf, so the caller's text, width and available stay as they
  // were.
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
  // A missing value skips sign and scaling and is stored as read.
  if (!is_missing_value(v)) {
    if (negative) v = -v;
    if (had_percent) v /= 100;
  }
  *r->result = v;
  return 0;
}

}  // namespace

// *length is the buffer's capacity on entry and the copied length on return. An absent item still
// returns 0, with the default text or an empty one.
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
  // For "ab;cd" p is 2: with GSTYLE on the result is "cd", otherwise "ab". When the text begins
  // with ';' and GSTYLE is off, the whole text is returned.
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

namespace {

enum locale_kind { LOCALE_NUMBER, LOCALE_CURRENCY, LOCALE_PERCENT };

// Removes every occurrence of `what` (k bytes) from buf[0..n); the new length.
int32_t remove_text(char* buf, int32_t n, const char* what, int32_t k) {
  // An empty pattern would match everywhere without advancing i, so the loop would never end.
  if (k <= 0) return n;
  int32_t out = 0;
  for (int32_t i = 0; i < n;) {
    if (i + k <= n && std::memcmp(buf + i, what, static_cast<size_t>(k)) == 0) {
      i += k;
      continue;
    }
    buf[out++] = buf[i++];
  }
  return out;
}

// The item's text holds the decimal, grouping, minus and plus characters, a digit '0' to '3' of
// flags, then currency symbols separated by ';'. A given locale record takes precedence over the
// item.
int32_t read_in_locale(const void* locale, int32_t item, number_reading_record* r, locale_kind kind) {
  const auto* record = static_cast<const unsigned char*>(locale != nullptr ? locale : host_nls_get_item(item));
  if (record == nullptr) return -1;
  int32_t length;
  std::memcpy(&length, record + 8, 4);
  const char* conv = reinterpret_cast<const char*>(record + 12);
  if (length < 5) return -1;
  const char decimal = conv[0], grouping = conv[1], minus = conv[2], plus = conv[3];
  const int flags = conv[4] >= '0' && conv[4] <= '3' ? conv[4] - '0' : 0;
  if (r->result == nullptr || r->text == nullptr) return comma_informat(r);

  // One byte of room for the leading minus of a negative text.
  char buf[34];
  int32_t n = r->width;
  if (n < 0) n = 0;
  if (static_cast<uint32_t>(n) > r->available) n = static_cast<int32_t>(r->available);
  if (n > 32) n = 32;
  std::memcpy(buf + 1, r->text, static_cast<size_t>(n));
  char* t = buf + 1;
  // Symbols are removed before the separators are exchanged, since one containing a point or comma
  // would no longer match afterwards.
  if (kind == LOCALE_CURRENCY) {
    // Longer symbols first, so that "US$" is not left as "US" by "$".
    int32_t start[8], size[8], count = 0;
    for (int32_t i = 5; i < length && count < 8;) {
      int32_t j = i;
      while (j < length && conv[j] != ';') ++j;
      start[count] = i;
      size[count++] = j - i;
      i = j + 1;
    }
    // Counting down to 1 passes over empty symbols, and those longer than the 32-byte text.
    for (int32_t longest = 32; longest > 0; --longest)
      for (int32_t k = 0; k < count; ++k)
        if (size[k] == longest) n = remove_text(t, n, conv + start[k], size[k]);
  }
  // One pass exchanges both marks, so none is converted twice: with '.' grouping and ',' decimal,
  // "1.234,56" becomes "1,234.56".
  if (grouping != ',')
    for (int32_t i = 0; i < n; ++i) {
      if (t[i] == grouping)
        t[i] = ',';
      else if (t[i] == decimal)
        t[i] = '.';
    }
  const char negative_marks[2] = {minus, 0};
  // A sign is recognised by the text getting shorter, so it may stand at either end. Flag 1 makes
  // parentheses the negative mark in place of the minus character.
  int32_t m = flags & 1 ? remove_characters(t, n, "()", 2) : remove_characters(t, n, negative_marks, 1);
  const bool negative = m < n;
  n = m;
  if (!negative) {
    const char positive_marks[2] = {plus, 0};
    // Flag 2 means parentheses around a positive number; left in, the opening one would be read as
    // a minus by read_plain.
    n = flags & 2 ? remove_characters(t, n, "()", 2) : remove_characters(t, n, positive_marks, 1);
  }
  for (int32_t i = 0; i < n; ++i)
    if (t[i] == '\'') t[i] = ' ';
  if (negative) {
    // Blanks would stand between the sign and the digits: drop the leading ones.
    int32_t s = 0;
    while (s < n && t[s] == ' ') ++s;
    t += s;
    n -= s;
    *--t = '-';
    ++n;
  }
  if (n > 32) n = 32;
  number_reading_record call = *r;
  call.text = t;
  // An empty text passes the width check as 1, while available of 0 makes it read as missing.
  call.width = n > 0 ? n : 1;
  call.available = static_cast<uint32_t>(n);
  if (std::memchr(t, '.', static_cast<size_t>(n)) == nullptr) call.decimals = 0;
  const int32_t status = kind == LOCALE_PERCENT ? percent_informat(&call) : comma_informat(&call);
  r->result_size = call.result_size;
  return status;
}

}  // namespace

int32_t locale_number_informat(const void* locale, int32_t item, number_reading_record* r) {
  return read_in_locale(locale, item, r, LOCALE_NUMBER);
}
int32_t locale_currency_informat(const void* locale, int32_t item, number_reading_record* r) {
  return read_in_locale(locale, item, r, LOCALE_CURRENCY);
}
int32_t locale_percent_informat(const void* locale, int32_t item, number_reading_record* r) {
  return read_in_locale(locale, item, r, LOCALE_PERCENT);
}

int32_t locale_query(int32_t query, int32_t item, int32_t argument) { return host_nls_query(query, item, argument); }

// Returns the bytes written, or a nonzero status. Once the arguments are accepted the field is
// blank-filled to its width even on failure, so no old content remains.
int32_t transcode_into_field(const char* text, int32_t length, char* field, int32_t width) {
  if (field == nullptr || width < 0) return hostabi::kStatusInvalidArgument;
  hostabi::nls_cursor cursor;
  int32_t status = host_nls_cursor_init(&cursor, text, length);
  int32_t n = status == 0 ? host_nls_transcode(&cursor, field, width) : 0;
  if (n < 0) {
    status = n;
    n = 0;
  }
  if (n < width) std::memset(field + n, ' ', static_cast<size_t>(width - n));
  return status != 0 ? status : n;
}
