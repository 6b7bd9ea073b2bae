// Texts into fixed fields and numbers into texts, as the host hands them over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Copies text into a field under the blank-padded size convention: size >= 0 a
// blank-filled field of that width, size < 0 a NUL-ended buffer of -size bytes.
// Returns the number of text bytes put in.
int32_t put_in_field(std::string_view text, char* field, int32_t size);

// Right-justified decimal integer in a blank-filled field of width; a number
// that does not fit fills the field with '*' and gives kStatusIntegerOverflow.
int32_t format_int_field(int64_t value, int32_t width, char* field);

// A double into a field of |width| characters, right-aligned (width > 0) or
// left-aligned and NUL-ended in a buffer of -width bytes (width < 0).
// code: 99 the best form that fits; 0-9 that many decimals; 10-98 the last digit
// is the number of decimals; negative: exponent notation with -code decimals.
// A missing value gives ".".
int32_t format_double_field(double value, int32_t width, int32_t code, char* field);

// The room a number text below may take, the caller's buffer for the put_ forms.
inline constexpr size_t kNumberTextRoom = 400;

// The best readable form of value in at most width characters (BESTw.).
std::string format_best(double value, int width);
// Fixed decimals (w.d); falls back to the best form when it does not fit.
std::string format_fixed(double value, int width, int decimals);
// Exponent notation in width characters (Ew.), with at most wanted_decimals
// decimals in the mantissa when that is not negative.
std::string format_exponent(double value, int width, int wanted_decimals = -1);
// The same three texts written into buf (kNumberTextRoom bytes); the end. For
// per-cell paths, which would otherwise make a string for each.
char* put_best(char* buf, double value, int width);
char* put_fixed(char* buf, double value, int width, int decimals);
char* put_exponent(char* buf, double value, int width, int wanted_decimals = -1);
// The shortest text that reads back to the same double.
std::string format_round_trip(double value);

}  // namespace host
