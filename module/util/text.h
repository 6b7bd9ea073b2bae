// Blank-padded texts and byte strings. Names, labels, keywords and level values
// are fixed-width fields filled on the right with blanks.
//
// Size convention of the copying routines: size >= 0 is a blank-padded field of
// that width; size < 0 is a NUL-terminated buffer of -size bytes.
// Padded compares return 0 when equal, else plus or minus the 1-based position
// of the first difference (positive when the first text is greater); the
// shorter text counts as extended with blanks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

int all_bytes_equal(int ch, const void* text, int32_t n);
void copy_blank_padded(const void* source, int32_t source_length, void* field, int32_t field_length);
int32_t copy_pad_or_terminate(const void* source, int32_t source_length, void* destination, int32_t size);
// Pairs (const void* piece, int32_t length) follow the count.
int32_t gather_into_field(void* field, int32_t size, int32_t separator, int32_t piece_count, ...);
int32_t trimmed_length(const void* text, int32_t n);
// The bytes of a UTF-8 text of length bytes (or its first bytes, perhaps cut
// inside a character) that fit in width and end at a character's end.
int32_t utf8_cut_length(const void* text, int32_t length, int32_t width);
void align_in_field(void* field, int32_t width, int mode, int32_t* text_length, int32_t* start);
int32_t align_in_field_length(void* field, int32_t width, int mode);
int32_t compare_padded(const void* text1, int32_t length1, const void* text2, int32_t length2);
int32_t compare_padded_collated(const void* text1, int32_t length1, const void* text2, int32_t length2, void* passed);
int32_t remove_characters(void* text, int32_t n, const void* set, int32_t set_length);
void translate_characters(void* text, int32_t n, const void* to_set, const void* from_set, int32_t set_length);
int32_t find_substring(const void* buffer, int32_t length, const void* text, int32_t text_length);
int32_t find_byte(const void* buffer, int32_t n, int byte);
int32_t find_first_not_in_set(const void* buffer, int32_t n, const void* set, int32_t set_length);
int32_t int_to_right_justified(int32_t value, void* field, int32_t width);
int compare_key_values(const void* record1, const void* record2, int32_t key_length, int32_t offset);
int any_missing_value(const double* values, int32_t n);
int any_special_missing(const double* values, int32_t n);
int find_counted_name(const void* first_block, int32_t n, const char** characters, int32_t* length);
int max_int(int a, int b);
int max_int_dup(int a, int b);
int min_int(int a, int b);
int return_false(void);
int always_zero(void);
int32_t fixed_task_status(void);

// The missing-value rules shared by every compare of sort keys. Inline: the
// readers ask it of every value of every row.
inline int is_missing_value(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
int missing_kind(double v);

// The family with 64-bit unsigned lengths.
uint64_t strlen_safe(const char* text);
uint64_t wide_strlen_safe(const uint16_t* text);
void strcpy_safe(const char* source, char* destination);
void wide_strcpy_safe(const uint16_t* source, uint16_t* destination);
void upcase_ascii(void* text, uint64_t n);
void lowcase_ascii(void* text, uint64_t n);
int all_bytes_equal_n(int value, const void* array, uint64_t n);
int all_shorts_equal(int value, const uint16_t* array, uint64_t n);
void set_bytes(void* array, int value, uint64_t n);
void set_shorts(uint16_t* array, int value, uint64_t n);
int compare_bytes(const void* a, const void* b, uint64_t n);
int compare_shorts(const uint16_t* a, const uint16_t* b, uint64_t n);
void copy_forward(const void* source, void* destination, uint64_t n);
void move_bytes(const void* source, void* destination, uint64_t n);
// The allocator object's fourth routine word allocates: (object, n, 0, flags).
struct text_allocator;
typedef void* (*text_allocator_fn)(text_allocator* object, uint64_t n, int32_t zero, uint32_t flags);
struct text_allocator {
  void* routines[3];
  text_allocator_fn allocate;
};
void* duplicate_with_allocator(const void* source, uint64_t n, text_allocator* allocator, uint32_t flags);
int64_t index_of_byte(const void* text, uint64_t n, int byte);
int64_t index_of_other_byte(const void* array, uint64_t n, int value);
int64_t index_of_other_short(const uint16_t* array, uint64_t n, int value);
