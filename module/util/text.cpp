/*
 * Works on byte texts that carry a length instead of a terminator, mostly fixed-width fields
 * filled up with blanks, and on raw arrays and sort keys. In several functions a negative size or
 * length switches to NUL-terminated text. Positions count from 0, with -1 for not found, while the
 * padded compares return a signed position counted from 1. State is read only from the host
 * interface, for collation and case mapping; results go to the caller's memory, or to a block from
 * the caller's allocator.
 */
#include "util/text.h"

#include <cstdarg>
#include <cstring>

#include "frame/host/core.h"

namespace {

inline const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
inline unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

bool in_set(unsigned char c, const unsigned char* set, int32_t set_length) {
  for (int32_t i = 0; i < set_length; ++i)
    if (set[i] == c) return true;
  return false;
}

// Shared tail of both padded compares: bytes already mapped by `map`.
template <class Map>
int32_t compare_padded_mapped(const void* text1, int32_t length1, const void* text2, int32_t length2, Map map) {
  // The sign tells which text is lower and the size tells where they part: "AB" against "AC" gives
  // -2. The shorter text counts as blank-filled, so "A" equals "A  ".
  if (text1 == nullptr || length1 < 0) length1 = 0;
  if (text2 == nullptr || length2 < 0) length2 = 0;
  const unsigned char* a = bytes(text1);
  const unsigned char* b = bytes(text2);
  int32_t common = length1 < length2 ? length1 : length2;
  for (int32_t i = 0; i < common; ++i) {
    unsigned char x = map(a[i]), y = map(b[i]);
    if (x != y) return x < y ? -(i + 1) : i + 1;
  }
  // The blank goes through the map as well; otherwise a table that moves it would make trailing
  // blanks count as a difference.
  const unsigned char blank = map(' ');
  for (int32_t i = common; i < length1; ++i) {
    unsigned char x = map(a[i]);
    if (x != blank) return x < blank ? -(i + 1) : i + 1;
  }
  for (int32_t i = common; i < length2; ++i) {
    unsigned char y = map(b[i]);
    if (y != blank) return blank < y ? -(i + 1) : i + 1;
  }
  return 0;
}

}  // namespace

// An n of zero or less gives 1, since no byte disagrees.
int all_bytes_equal(int ch, const void* text, int32_t n) {
  const unsigned char* p = bytes(text);
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != static_cast<unsigned char>(ch)) return 0;
  return 1;
}

void copy_blank_padded(const void* source, int32_t source_length, void* field, int32_t field_length) {
  if (field == nullptr || field_length <= 0) return;
  int32_t n = source == nullptr || source_length <= 0 ? 0 : (source_length < field_length ? source_length : field_length);
  // memmove handles a destination that starts inside the source.
  if (n > 0) std::memmove(field, source, static_cast<size_t>(n));
  std::memset(bytes(field) + n, ' ', static_cast<size_t>(field_length - n));
}

int32_t copy_pad_or_terminate(const void* source, int32_t source_length, void* destination, int32_t size) {
  if (destination == nullptr) return 0;
  // A negative size means a buffer of -size bytes that ends in NUL: -8 leaves room for 7
  // characters. A size of zero or more is a blank-filled field without a terminator.
  int32_t room = size >= 0 ? size : -size - 1;
  if (room < 0) room = 0;
  int32_t n = source == nullptr || source_length <= 0 ? 0 : (source_length < room ? source_length : room);
  unsigned char* d = bytes(destination);
  const unsigned char* s = bytes(source);
  if (n > 0) {
    if (d > s && d < s + n) {
      for (int32_t i = n - 1; i >= 0; --i) d[i] = s[i];
    } else {
      std::memmove(d, s, static_cast<size_t>(n));
    }
  }
  if (size < 0)
    d[n] = '\0';
  else
    std::memset(d + n, ' ', static_cast<size_t>(size - n));
  return n;
}

// The variable arguments are piece_count pairs of a pointer and an int32_t length; other types
// would be misread. With size 8, separator ',' and the pieces "ab" and "cd", the field becomes
// "ab,cd   " and the result is 5. A negative separator means none. Pieces must not overlap the
// field, as they are copied with memcpy.
int32_t gather_into_field(void* field, int32_t size, int32_t separator, int32_t piece_count, ...) {
  if (field == nullptr) return 0;
  bool nul_mode = size < 0;
  int32_t room = nul_mode ? -size - 1 : size;
  if (room < 0) room = 0;
  unsigned char* out = bytes(field);
  int32_t written = 0;
  va_list args;
  va_start(args, piece_count);
  for (int32_t k = 0; k < piece_count && room > 0; ++k) {
    const void* piece = va_arg(args, const void*);
    int32_t length = va_arg(args, int32_t);
    int32_t n = length < room ? length : room;
    if (n > 0 && piece != nullptr) {
      std::memcpy(out + written, piece, static_cast<size_t>(n));
      written += n;
      room -= n;
    }
    // An empty or null piece still gets its separator, so later pieces keep their place in the
    // list.
    if (separator >= 0 && k + 1 < piece_count && room > 0) {
      out[written++] = static_cast<unsigned char>(separator);
      --room;
    }
  }
  va_end(args);
  if (nul_mode)
    out[written] = '\0';
  else
    std::memset(out + written, ' ', static_cast<size_t>(room));
  return written;
}

int32_t utf8_cut_length(const void* text, int32_t length, int32_t width) {
  const int32_t n = length < width ? length : width;
  if (n <= 0) return 0;
  const unsigned char* p = bytes(text);
  // The last character that begins in the last four bytes is dropped when it
  // does not end by n; a text that is not UTF-8 is cut where it stands.
  for (int32_t k = n - 1; k >= 0 && k >= n - 4; --k) {
    // For 'a' followed by a three-byte character and width 3, k = 2 is a continuation byte and k =
    // 1 a lead byte that needs three; 1 + 3 exceeds 3, so the cut falls at 1.
    const unsigned c = p[k];
    if ((c & 0xC0u) == 0x80u) continue;
    const int32_t need = (c & 0xE0u) == 0xC0u ? 2 : (c & 0xF0u) == 0xE0u ? 3 : (c & 0xF8u) == 0xF0u ? 4 : 1;
    return k + need > n ? k : n;
  }
  return n;
}

int32_t trimmed_length(const void* text, int32_t n) {
  if (text == nullptr || n <= 0) return 0;
  const unsigned char* p = bytes(text);
  int32_t i = n;
  if (n > 16) {
    // Bytes down to an 8-byte boundary, then whole words of blanks at a time.
    while (i > 0 && (reinterpret_cast<uintptr_t>(p + i) & 7u) != 0) {
      if (p[i - 1] != ' ') return i;
      --i;
    }
    const uint64_t blanks = 0x2020202020202020ull;
    while (i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i - 8, 8);
      // A word with any other byte in it is left to the byte loop below, which finds the exact
      // end.
      if (w != blanks) break;
      i -= 8;
    }
  }
  while (i > 0 && p[i - 1] == ' ') --i;
  return i;
}

void align_in_field(void* field, int32_t width, int mode, int32_t* text_length, int32_t* start) {
  unsigned char* f = bytes(field);
  int32_t first = 0;
  if (f != nullptr)
    while (first < width && f[first] == ' ') ++first;
  if (f == nullptr || first >= width) {
    if (text_length != nullptr) *text_length = 0;
    if (start != nullptr) *start = 0;
    return;
  }
  int32_t last = width - 1;
  while (last > first && f[last] == ' ') --last;
  int32_t t = last - first + 1;
  // The shift d is counted from the first nonblank. With width 10 and "abc" at 2, n is 8 and t is
  // 3: 'C' gives d = 1 and start 3, 'L' gives -2 and 0, 'R' gives 5 and 7. When centering leaves
  // an odd number of blanks, the extra one goes to the right. Any other mode only measures.
  int32_t n = width - first;
  int32_t d = 0;
  switch (mode) {
    case 'C':
    case 'c':
      d = n - (width + t + 1) / 2;
      break;
    case 'L':
    case 'l':
      d = n - width;
      break;
    case 'R':
    case 'r':
      d = n - t;
      break;
    default:
      d = 0;
  }
  if (d != 0) {
    // The text moves first, as old and new places may overlap; then just the |d| bytes it vacated
    // are blanked, so no remains of it are left beside it.
    std::memmove(f + first + d, f + first, static_cast<size_t>(t));
    if (d > 0)
      std::memset(f + first, ' ', static_cast<size_t>(d));
    else
      std::memset(f + first + d + t, ' ', static_cast<size_t>(-d));
  }
  if (text_length != nullptr) *text_length = t;
  if (start != nullptr) *start = first + d;
}

int32_t align_in_field_length(void* field, int32_t width, int mode) {
  int32_t t = 0;
  align_in_field(field, width, mode, &t, nullptr);
  return t;
}

int32_t compare_padded(const void* text1, int32_t length1, const void* text2, int32_t length2) {
  return compare_padded_mapped(text1, length1, text2, length2, [](unsigned char c) { return c; });
}

int32_t compare_padded_collated(const void* text1, int32_t length1, const void* text2, int32_t length2, void* passed) {
  const host_interface* hi = g_module.host;
  if (hi->locale != nullptr && hi->locale->collation != nullptr && hi->locale->collation->enabled != 0)
    return host_nls_compare_text(static_cast<const char*>(text1), length1, static_cast<const char*>(text2), length2,
                                 passed);
  // Without an enabled collation, bytes that this table maps alike count as equal. The result is
  // then a signed position, as in compare_padded.
  const uint8_t* table = hi->upcase_table;
  return compare_padded_mapped(text1, length1, text2, length2, [table](unsigned char c) { return table[c]; });
}

int32_t remove_characters(void* text, int32_t n, const void* set, int32_t set_length) {
  if (text == nullptr) return 0;
  unsigned char* p = bytes(text);
  bool nul_mode = n < 0;
  if (nul_mode) n = static_cast<int32_t>(std::strlen(static_cast<const char*>(text)));
  if (n == 0) return 0;
  const unsigned char* s = bytes(set);
  // Must come before the next line, which would otherwise measure a null set. A null set removes
  // nothing.
  if (s == nullptr) set_length = 0;
  if (set_length < 0) set_length = static_cast<int32_t>(std::strlen(static_cast<const char*>(set)));
  // Compacts in place: out never passes i, so no byte is overwritten before it is read. Removing
  // ',' from "1,234" with n = 5 leaves "1234 " and returns 4.
  int32_t out = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!in_set(p[i], s, set_length)) p[out++] = p[i];
  if (nul_mode)
    p[out] = '\0';
  else
    std::memset(p + out, ' ', static_cast<size_t>(n - out));
  return out;
}

void translate_characters(void* text, int32_t n, const void* to_set, const void* from_set, int32_t set_length) {
  if (text == nullptr || to_set == nullptr || from_set == nullptr) return;
  unsigned char* p = bytes(text);
  const unsigned char* to = bytes(to_set);
  const unsigned char* from = bytes(from_set);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < set_length; ++k)
      if (from[k] == p[i]) {
        p[i] = to[k];
        // Stops at the first match, so a replaced byte is not translated again. This lets two
        // characters trade places: from ",." to ".,", "1.234,5" becomes "1,234.5".
        break;
      }
}

int32_t find_substring(const void* buffer, int32_t length, const void* text, int32_t text_length) {
  // An empty text is found at 0 even in a null buffer, because this test comes before the one for
  // the buffer.
  if (text == nullptr || text_length == 0) return 0;
  if (text_length < 0) text_length = static_cast<int32_t>(std::strlen(static_cast<const char*>(text)));
  if (text_length == 0) return 0;
  if (buffer == nullptr) return -1;
  if (length < 0) length = static_cast<int32_t>(std::strlen(static_cast<const char*>(buffer)));
  const unsigned char* b = bytes(buffer);
  for (int32_t i = 0; i + text_length <= length; ++i)
    if (std::memcmp(b + i, text, static_cast<size_t>(text_length)) == 0) return i;
  return -1;
}

// A negative n finds nothing here; unlike in find_substring, it does not ask for strlen.
int32_t find_byte(const void* buffer, int32_t n, int byte) {
  if (buffer == nullptr) return -1;
  const unsigned char* b = bytes(buffer);
  for (int32_t i = 0; i < n; ++i)
    if (b[i] == static_cast<unsigned char>(byte)) return i;
  return -1;
}

int32_t find_first_not_in_set(const void* buffer, int32_t n, const void* set, int32_t set_length) {
  if (buffer == nullptr) return -1;
  const unsigned char* b = bytes(buffer);
  const unsigned char* s = bytes(set);
  // With no set, the first byte already counts as outside it, so a buffer with n above zero gives
  // 0.
  if (s == nullptr) set_length = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!in_set(b[i], s, set_length)) return i;
  return -1;
}

int32_t int_to_right_justified(int32_t value, void* field, int32_t width) {
  unsigned char* f = bytes(field);
  if (f == nullptr || width <= 0) return hostabi::kStatusIntegerOverflow;
  int32_t pos = width;
  int32_t v = value;
  // Remainders of the negative value itself, so INT32_MIN needs no negation.
  do {
    int32_t r = v % 10;
    if (pos == 0) goto overflow;
    f[--pos] = static_cast<unsigned char>('0' + (r < 0 ? -r : r));
    v /= 10;
  } while (v != 0);
  if (value < 0) {
    // The digits may fit where the sign does not: -42 in width 2 ends as "**", while width 5 gives
    // "  -42".
    if (pos == 0) goto overflow;
    f[--pos] = '-';
  }
  std::memset(f, ' ', static_cast<size_t>(pos));
  return 0;
overflow:
  std::memset(f, '*', static_cast<size_t>(width));
  return hostabi::kStatusIntegerOverflow;
}

int missing_kind(double v) {
  if (!is_missing_value(v)) return 0;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The kind sits inverted in bits 40 to 47 of the value: a byte of 0xBE becomes 0x41, or 65, and
  // the result is 3. compare_key_values orders missing values by this number.
  int c = static_cast<int>(~(bits >> 40) & 0xFF);
  if (c == 0x2D) return 1;
  if (c == 0x2E) return 2;
  return c - 62;
}

int compare_key_values(const void* record1, const void* record2, int32_t key_length, int32_t offset) {
  const unsigned char* a = bytes(record1) + offset;
  const unsigned char* b = bytes(record2) + offset;
  // The key length also selects the type: positive compares that many raw bytes, zero an int32_t
  // and negative a double. Numbers are copied out with memcpy, as a record offset need not be
  // aligned.
  if (key_length > 0) {
    int c = std::memcmp(a, b, static_cast<size_t>(key_length));
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  }
  if (key_length == 0) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x > y ? 1 : (x < y ? -1 : 0);
  }
  double x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  bool mx = is_missing_value(x), my = is_missing_value(y);
  // Missing values are settled before the numeric comparison: they sort below all numbers, and
  // among themselves by kind.
  if (mx && my) {
    int kx = missing_kind(x), ky = missing_kind(y);
    return kx > ky ? 1 : (kx < ky ? -1 : 0);
  }
  if (mx) return -1;
  if (my) return 1;
  return x > y ? 1 : (x < y ? -1 : 0);
}

int any_missing_value(const double* values, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (is_missing_value(values[i])) return 1;
  return 0;
}

int any_special_missing(const double* values, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    // Looks at the bits because such a value is a NaN, which compares unequal even to itself. Only
    // a value with its upper 16 bits all ones counts.
    if ((bits >> 48) == 0xFFFFu) return 1;
  }
  return 0;
}

namespace {
struct counted_name_block {
  void* unused_word;
  const counted_name_block* next;
  int32_t unused_i32;
  int32_t last_index;
  // names follow: a length byte, then that many characters
};
// The first name is located by the size of this struct, so a new field would shift the start of
// the names.
static_assert(sizeof(counted_name_block) == 24);
}  // namespace

int find_counted_name(const void* first_block, int32_t n, const char** characters, int32_t* length) {
  const counted_name_block* block = static_cast<const counted_name_block*>(first_block);
  int32_t first_number = 0;
  while (block != nullptr && n > block->last_index) {
    // Indexes run on across blocks. If the first block's last_index is 3, the next one starts at
    // 4, and n = 5 skips one name there.
    first_number = block->last_index + 1;
    block = block->next;
  }
  if (block == nullptr) return 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(block + 1);
  for (int32_t k = first_number; k < n; ++k) p += 1 + *p;
  // The name has no terminator and stays in the block: the pointer is good only as long as the
  // block is, and the length is needed to read it. Either output may be null.
  if (length != nullptr) *length = *p;
  if (characters != nullptr) *characters = reinterpret_cast<const char*>(p + 1);
  return 0;
}

// The small helpers from here on are the shared set every subsystem may call;
// some have no caller yet and stay so that none has to write its own.
int max_int(int a, int b) { return a > b ? a : b; }
int max_int_dup(int a, int b) { return a > b ? a : b; }
int min_int(int a, int b) { return a < b ? a : b; }
int return_false(void) { return 0; }
int always_zero(void) { return 0; }
int32_t fixed_task_status(void) { return hostabi::kStatusTaskFixed; }

uint64_t strlen_safe(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// Counts 16-bit units, not bytes or characters: a surrogate pair counts as two.
uint64_t wide_strlen_safe(const uint16_t* text) {
  if (text == nullptr) return 0;
  uint64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The source comes first, the reverse of strcpy. The destination needs strlen(source) + 1 bytes,
// as no size is checked, and the two may overlap.
void strcpy_safe(const char* source, char* destination) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    destination[0] = '\0';
    return;
  }
  std::memmove(destination, source, std::strlen(source) + 1);
}

void wide_strcpy_safe(const uint16_t* source, uint16_t* destination) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    destination[0] = 0;
    return;
  }
  uint64_t n = wide_strlen_safe(source);
  std::memmove(destination, source, (n + 1) * sizeof(uint16_t));
}

// Changes only 'a' to 'z', whatever the locale, so the bytes of multibyte UTF-8 characters stay
// intact.
void upcase_ascii(void* text, uint64_t n) {
  unsigned char* p = bytes(text);
  for (uint64_t i = 0; p != nullptr && i < n; ++i)
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<unsigned char>(p[i] - 'a' + 'A');
}

void lowcase_ascii(void* text, uint64_t n) {
  unsigned char* p = bytes(text);
  for (uint64_t i = 0; p != nullptr && i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<unsigned char>(p[i] - 'A' + 'a');
}

int all_bytes_equal_n(int value, const void* array, uint64_t n) {
  const unsigned char* p = bytes(array);
  for (uint64_t i = 0; i < n; ++i)
    if (p[i] != static_cast<unsigned char>(value)) return 0;
  return 1;
}

int all_shorts_equal(int value, const uint16_t* array, uint64_t n) {
  // The value is cut to 16 bits before comparing, so -1 matches 0xFFFF.
  for (uint64_t i = 0; i < n; ++i)
    if (array[i] != static_cast<uint16_t>(value)) return 0;
  return 1;
}

void set_bytes(void* array, int value, uint64_t n) {
  if (n > 0) std::memset(array, value, n);
}

void set_shorts(uint16_t* array, int value, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) array[i] = static_cast<uint16_t>(value);
}

int compare_bytes(const void* a, const void* b, uint64_t n) {
  // Returns before memcmp, so null pointers are allowed when n is 0.
  if (n == 0) return 0;
  int c = std::memcmp(a, b, n);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int compare_shorts(const uint16_t* a, const uint16_t* b, uint64_t n) {
  // Compares whole units: 0x0100 is above 0x00FF, where memcmp on a little-endian machine would
  // look at the low bytes first and say the opposite.
  for (uint64_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

void copy_forward(const void* source, void* destination, uint64_t n) {
  const unsigned char* s = bytes(source);
  unsigned char* d = bytes(destination);
  // Only ranges that do not touch each other may take the memcpy path, since callers can rely on
  // the repetition below: copying 3 bytes of "abcd" to one byte further on gives "aaaa".
  if (n > 3201 && (d + n <= s || s + n <= d)) {
    std::memcpy(d, s, n);
    return;
  }
  // First to last, byte by byte: an overlapping forward copy repeats the head.
  for (uint64_t i = 0; i < n; ++i) d[i] = s[i];
}

// Keeps the source bytes intact on overlap, where copy_forward would repeat them.
void move_bytes(const void* source, void* destination, uint64_t n) {
  if (n > 0) std::memmove(destination, source, n);
}

void* duplicate_with_allocator(const void* source, uint64_t n, text_allocator* allocator, uint32_t flags) {
  if (source == nullptr || allocator == nullptr || allocator->allocate == nullptr) return nullptr;
  // The caller owns the copy. It holds exactly n bytes with no terminator added, and an n of 0
  // still asks for a block.
  void* copy = allocator->allocate(allocator, n, 0, flags);
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, source, n);
  return copy;
}

int64_t index_of_byte(const void* text, uint64_t n, int byte) {
  if (text == nullptr || n == 0) return -1;
  const void* hit = std::memchr(text, byte, n);
  return hit == nullptr ? -1 : static_cast<const unsigned char*>(hit) - bytes(text);
}

int64_t index_of_other_byte(const void* array, uint64_t n, int value) {
  // The result -1 stands both for no array and for an array where each byte equals value.
  if (array == nullptr || n == 0) return -1;
  const unsigned char* p = bytes(array);
  for (uint64_t i = 0; i < n; ++i)
    if (p[i] != static_cast<unsigned char>(value)) return static_cast<int64_t>(i);
  return -1;
}

// The index counts 16-bit elements, not bytes.
int64_t index_of_other_short(const uint16_t* array, uint64_t n, int value) {
  if (array == nullptr || n == 0) return -1;
  for (uint64_t i = 0; i < n; ++i)
    if (array[i] != static_cast<uint16_t>(value)) return static_cast<int64_t>(i);
  return -1;
}
