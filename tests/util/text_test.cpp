/*
 * Checks the text, missing-value and numeric helpers against small tables and stack buffers,
 * comparing the bytes written as well as the codes returned. Output variables are often preset to
 * values such as -1 or 99, so that a helper that fails to write them is noticed. The collated
 * comparison and the checked power create a module host before their calls; the other tests run
 * without one. Two helpers build inputs: one makes blank-filled fields, the other makes missing
 * values of a chosen kind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <climits>
#include <cstring>
#include <string>

#include "frame/host/core.h"
#include "support/module_host.h"
#include "util/numeric.h"
#include "util/text.h"

namespace {

// Builds a blank-filled field without a terminator inside the width. The text must not be longer
// than the width, since the copy doesn't check.
std::string field(const char* text, int width) {
  std::string f(static_cast<size_t>(width), ' ');
  std::memcpy(f.data(), text, std::strlen(text));
  return f;
}

TEST(Text, AlignInField) {
  struct row {
    const char* text;
    int width;
    int mode;
    const char* expected;
    // Zero-based position of the text after the move. Centring rounds down, so two characters in 9
    // start at (9 - 2) / 2 = 3 and the odd blank goes to the right.
    int start;
  } rows[] = {
      {"AB", 10, 'C', "    AB    ", 4},
      {"AB", 9, 'c', "   AB    ", 3},
      {"   AB", 8, 'L', "AB      ", 0},
      {"AB", 6, 'r', "    AB", 4},
      {"  A B", 7, 'x', "  A B  ", 2},  // unknown mode: where the text stands
  };
  for (const row& r : rows) {
    std::string f = field(r.text, r.width);
    int32_t len = -1, start = -1;
    align_in_field(f.data(), r.width, r.mode, &len, &start);
    EXPECT_EQ(f, r.expected) << r.text << " mode " << char(r.mode);
    EXPECT_EQ(start, r.start) << r.text;
  }
  std::string blank(6, ' ');
  int32_t len = -1, start = -1;
  align_in_field(blank.data(), 6, 'C', &len, &start);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(blank, "      ");
  std::string f = field("  ABC", 9);
  // This form returns the length of the text, here 3, instead of storing it through a pointer.
  EXPECT_EQ(align_in_field_length(f.data(), 9, 'L'), 3);
}

TEST(Text, ComparePaddedGivesSignedPositions) {
  struct row {
    const char* a;
    const char* b;
    // The sign tells which text is smaller and the size gives the one-based position of the first
    // difference. "AB" against "AB C" is padded with blanks, agrees through position 3 and is
    // lower at 4, hence -4.
    int32_t expected;
  } rows[] = {
      {"AB", "AB  ", 0},  {"AB", "AB C", -4}, {"ABD", "ABC", 3}, {"ABC", "ABD", -3},
      {"AB\x01", "AB", -3},  // a byte below blank makes the longer text the smaller
      {"", "", 0},        {"\xff", "A", 1},   // unsigned bytes
  };
  for (const row& r : rows) {
    EXPECT_EQ(compare_padded(r.a, int32_t(std::strlen(r.a)), r.b, int32_t(std::strlen(r.b))), r.expected)
        << r.a << " vs " << r.b;
  }
  // A null text counts as all blanks even though its length is given as 5.
  EXPECT_EQ(compare_padded(nullptr, 5, "  ", 2), 0);
}

TEST(Text, CollatedCompareIgnoresCase) {
  testing_support::module_host host;
  EXPECT_EQ(compare_padded_collated("weibull", 7, "WEIBULL ", 8, nullptr), 0);
  // Folding the case keeps the signed position: 'd' is above 'C' at position 3.
  EXPECT_EQ(compare_padded_collated("abd", 3, "ABC", 3, nullptr), 3);
  EXPECT_EQ(compare_padded_collated("V6", 2, "v7", 2, nullptr), -2);
}

TEST(Text, CopyAndGather) {
  char buf[8];
  // A negative size means a terminated buffer of that many bytes, so -4 leaves room for three
  // characters. A positive size means a field filled with blanks.
  EXPECT_EQ(copy_pad_or_terminate("abcdef", 6, buf, -4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(copy_pad_or_terminate(nullptr, 3, buf, 5), 0);
  EXPECT_EQ(std::string(buf, 5), "     ");

  // Overlapping copy where the destination starts inside the source.
  char over[12] = "abcdefgh";
  // A plain byte-by-byte copy from the front would overwrite "cdef" before reading it and repeat
  // "ab".
  copy_pad_or_terminate(over, 6, over + 2, -8);
  EXPECT_STREQ(over + 2, "abcdef");

  char g[8];
  std::memset(g, 'x', sizeof g);
  // Six bytes with a terminator leave five for text: "abc", the separator, and only the "d" of
  // "de".
  EXPECT_EQ(gather_into_field(g, -6, ',', 2, "abc", 3, "de", 2), 5);
  EXPECT_EQ(std::string(g, 6), std::string("abc,d\0", 6));
  char h[10];
  // A separator of -1 joins the parts directly, and the positive size pads the rest with blanks.
  EXPECT_EQ(gather_into_field(h, 10, -1, 2, "ab", 2, "%", 1), 3);
  EXPECT_EQ(std::string(h, 10), "ab%       ");
  char one[4];
  copy_blank_padded("xy", 2, one, 4);
  EXPECT_EQ(std::string(one, 4), "xy  ");
}

TEST(Text, TrimAndSearch) {
  std::string f(40, ' ');
  f[17] = 'Q';
  EXPECT_EQ(trimmed_length(f.data(), 40), 18);
  // Every position and alignment of the last non-blank in a long field.
  alignas(8) char buf[64];
  // Runs through all eight alignments of the field's start and all 40 positions of its last
  // character, so a scan that works in larger units than a byte is tried at each boundary. The
  // furthest byte written is 7 + 39 = 46, inside the buffer.
  for (int offset = 0; offset < 8; ++offset)
    for (int last = 0; last < 40; ++last) {
      std::memset(buf, ' ', sizeof buf);
      buf[offset + last] = 'z';
      ASSERT_EQ(trimmed_length(buf + offset, 40), last + 1) << offset << " " << last;
    }
  EXPECT_EQ(trimmed_length(std::string(33, ' ').data(), 33), 0);

  EXPECT_EQ(find_substring("WEIBULL", 7, "BULL", 4), 3);
  // A length of -1 means the text runs to its terminator.
  EXPECT_EQ(find_substring("WEIBULL", -1, "XX", -1), -1);
  // A null pattern counts as found at the start, whereas an empty text searched for a real pattern
  // gives -1.
  EXPECT_EQ(find_substring("abc", 3, nullptr, 2), 0);
  EXPECT_EQ(find_substring("", 0, "a", 1), -1);
  EXPECT_EQ(find_byte("a(b)", 4, ')'), 3);
  EXPECT_EQ(find_byte(nullptr, 4, ')'), -1);
  EXPECT_EQ(find_first_not_in_set("  .x", 4, " .", 2), 3);

  char r[] = "a-b_c-d";
  // With a length of -1 the shortened text is terminated again; with a given length, as in the
  // next case, the freed bytes at the end become blanks.
  EXPECT_EQ(remove_characters(r, -1, "-_", -1), 4);
  EXPECT_STREQ(r, "abcd");
  char p[] = "x.y.z";
  EXPECT_EQ(remove_characters(p, 5, ".", 1), 3);
  EXPECT_EQ(std::string(p, 5), "xyz  ");
  char t[] = "dev(svg)";
  // The replacement characters come before the ones to be replaced, paired by position.
  translate_characters(t, 8, "__", "()", 2);
  EXPECT_STREQ(t, "dev_svg_");
}

// A cut of a UTF-8 text never ends inside a character: the cut of a
// complete text, and of a buffer the host already cut short.
TEST(Text, Utf8CutEndsAtACharacter) {
  const struct {
    const char* text;
    int32_t width, want;
  } cases[] = {
      {"abc", 5, 3},                            // fits
      {"\xC3\x9C" "ber", 1, 0},                 // a 2-byte character does not fit in 1
      {"\xC3\x9C" "ber", 2, 2},
      {"ab\xE2\x82\xAC", 4, 2},                // 3 bytes of which 2 would fit
      {"ab\xE2\x82\xAC", 5, 5},
      {"a\xF0\x9F\x94\xA7z", 4, 1},            // a 4-byte character
      {"a\xF0\x9F\x94\xA7z", 5, 5},
      {"\x80\x80\x80\x80\x80x", 3, 3},        // not UTF-8: cut where it stands
      {"", 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_cut_length(c.text, static_cast<int32_t>(std::strlen(c.text)), c.width), c.want)
        << c.text << " " << c.width;
  // A buffer already cut after the first byte of a character.
  EXPECT_EQ(utf8_cut_length("ab\xC3", 3, 16), 2);
}

TEST(Text, IntToRightJustified) {
  struct row {
    int32_t value;
    int width;
    const char* expected;
    int32_t status;
  } rows[] = {
      {-5, 1, "*", int32_t(0x8000200d)},
      {INT_MIN, 11, "-2147483648", 0},
      {INT_MIN, 10, "**********", int32_t(0x8000200d)},
      {7, 3, "  7", 0},
      {0, 2, " 0", 0},
      {-42, 3, "-42", 0},
      {123, 2, "**", int32_t(0x8000200d)},
  };
  for (const row& r : rows) {
    // The filler proves that the whole field is written, by blanks in front of a number or by
    // asterisks when it doesn't fit. INT_MIN needs 11 places and has no positive counterpart in 32
    // bits.
    std::string f(static_cast<size_t>(r.width), '?');
    EXPECT_EQ(int_to_right_justified(r.value, f.data(), r.width), r.status) << r.value;
    EXPECT_EQ(f, r.expected) << r.value;
  }
}

// Builds a NaN with the top 16 bits set and the complement of the kind byte in bits 40 to 47. For
// 0x2E the complement is 0xD1, which gives 0xFFFFD10000000000.
double missing_of_kind_byte(unsigned char complement) {
  uint64_t bits = 0xFFFF000000000000ull | (uint64_t(uint8_t(~complement)) << 40);
  return std::bit_cast<double>(bits);
}

TEST(Text, MissingValuesSortFirstAndByKind) {
  const double dot_underscore = missing_of_kind_byte(0x2D), dot = missing_of_kind_byte(0x2E),
               dot_a = missing_of_kind_byte('A'), dot_z = missing_of_kind_byte('Z');
  EXPECT_EQ(missing_kind(dot_underscore), 1);
  EXPECT_EQ(missing_kind(dot), 2);
  EXPECT_EQ(missing_kind(dot_a), 3);
  // Letters count up from 3 for 'A', so 'Z' is 3 + 25 = 28.
  EXPECT_EQ(missing_kind(dot_z), 28);
  EXPECT_EQ(missing_kind(1.5), 0);
  // The host's own missing value is the ordinary kind.
  EXPECT_EQ(missing_kind(std::bit_cast<double>(0xFFFFD10000000000ull)), 2);

  // The third argument selects how the key is read: -1 for a double, 0 for a 32-bit integer, a
  // positive number for that many characters. The fourth is the key's byte offset in the record.
  auto cmp = [](double a, double b) { return compare_key_values(&a, &b, -1, 0); };
  // Missing values rank below even a huge negative number. Ordinary comparison of a NaN is always
  // false and could not give such an order.
  EXPECT_EQ(cmp(dot, -1e300), -1);
  EXPECT_EQ(cmp(-1e300, dot_z), 1);
  EXPECT_EQ(cmp(dot, dot_underscore), 1);
  EXPECT_EQ(cmp(dot_a, dot_z), -1);
  EXPECT_EQ(cmp(dot, dot), 0);
  EXPECT_EQ(cmp(2.0, 1.0), 1);

  struct rec {
    int32_t i;
    char s[4];
  } a{-3, {'a', 'b', 'c', 'd'}}, b{2, {'a', 'b', 'c', '\xe0'}};
  EXPECT_EQ(compare_key_values(&a, &b, 0, 0), -1);
  EXPECT_EQ(compare_key_values(&a, &b, 4, 4), -1);  // unsigned bytes
  EXPECT_EQ(compare_key_values(&a, &a, 4, 4), 0);

  double arr[3] = {1, 2, dot};
  EXPECT_EQ(any_missing_value(arr, 2), 0);
  EXPECT_EQ(any_missing_value(arr, 3), 1);
  double inf = std::bit_cast<double>(0x7FF0000000000000ull);
  // An infinity counts as missing in the broad check but not in the one for special missing
  // values.
  EXPECT_EQ(any_missing_value(&inf, 1), 1);
  EXPECT_EQ(any_special_missing(&inf, 1), 0);
  EXPECT_EQ(any_special_missing(arr, 3), 1);
}

TEST(Text, FindCountedName) {
  // Two blocks: names 0-1 in the first, 2-3 in the second.
  alignas(8) unsigned char second[64] = {};
  alignas(8) unsigned char first[64] = {};
  // Writes the fields of a block at fixed offsets: the next block at 8, the index of its last name
  // at 20, the names from 24. Each name is a length byte followed by its characters, without a
  // terminator.
  auto fill = [](unsigned char* block, void* next, int32_t last, const char* names) {
    std::memcpy(block + 8, &next, 8);
    std::memcpy(block + 20, &last, 4);
    std::memcpy(block + 24, names, std::strlen(names));
  };
  fill(first, nullptr, 1, "\x04TEMP\x05VOLTS");
  fill(second, nullptr, 3, "\x01X\x06STRESS");
  void* next = second;
  // Index 3 can only be reached through this link, since the first block ends at index 1.
  std::memcpy(first + 8, &next, 8);
  const char* chars = nullptr;
  int32_t len = -1;
  ASSERT_EQ(find_counted_name(first, 1, &chars, &len), 0);
  EXPECT_EQ(std::string(chars, size_t(len)), "VOLTS");
  ASSERT_EQ(find_counted_name(first, 3, &chars, &len), 0);
  EXPECT_EQ(std::string(chars, size_t(len)), "STRESS");
  const char* untouched = "u";
  chars = untouched;
  len = 99;
  // Index 4 is past the last block. The call returns 1 and must leave both outputs as they were.
  EXPECT_EQ(find_counted_name(first, 4, &chars, &len), 1);
  EXPECT_EQ(chars, untouched);
  EXPECT_EQ(len, 99);
}

TEST(Text, WideAndByteFamily) {
  const uint16_t w[] = {'a', 'b', 0};
  uint16_t wc[3];
  EXPECT_EQ(wide_strlen_safe(w), 2u);
  EXPECT_EQ(wide_strlen_safe(nullptr), 0u);
  wide_strcpy_safe(w, wc);
  // Three units are compared, so the copied terminator is checked too.
  EXPECT_EQ(compare_shorts(w, wc, 3), 0);
  char s[8];
  strcpy_safe(nullptr, s);
  EXPECT_STREQ(s, "");
  char u[] = "MixEd1";
  upcase_ascii(u, 6);
  EXPECT_STREQ(u, "MIXED1");
  lowcase_ascii(u, 6);
  EXPECT_STREQ(u, "mixed1");
  EXPECT_EQ(index_of_other_byte("   x", 4, ' '), 3);
  EXPECT_EQ(index_of_other_byte("    ", 4, ' '), -1);
  // A length of 0 finds nothing, even though the first byte would match.
  EXPECT_EQ(index_of_byte("abc", 0, 'a'), -1);
  EXPECT_EQ(compare_bytes("ab", "b", 1), -1);
  char fwd[] = "abcdef";
  // The source comes first and the destination second. Each byte written is the next one read, so
  // 'a' spreads over four places and the 'f' stays.
  copy_forward(fwd, fwd + 1, 4);  // forward order repeats the head
  EXPECT_STREQ(fwd, "aaaaaf");
  EXPECT_EQ(fixed_task_status(), int32_t(0x803fc004));
}

TEST(Numeric, PowerOfTen) {
  EXPECT_EQ(power_of_ten(0), 1.0);
  EXPECT_EQ(power_of_ten(7), 1e7);
  EXPECT_EQ(power_of_ten(8), 1e8);
  EXPECT_EQ(power_of_ten(17), 1e17);
  EXPECT_EQ(power_of_ten(-3), 1.0 / 1000.0);
  // 22 is the largest exponent whose power of ten a double holds exactly.
  EXPECT_EQ(power_of_ten(22), 1e22);
}

TEST(Numeric, CheckedPow) {
  testing_support::module_host host;
  struct row {
    double a, b;
    // 0 is success, including results that underflow to zero; 1 is overflow; 2 is a negative base
    // with an exponent not usable as an integer, such as 1/3 or 1e300; 3 is a zero base with an
    // exponent of zero or below.
    uint32_t status;
    double value;  // NaN: the missing value
  } rows[] = {
      {10, 2, 0, 100},       {-8, 1.0 / 3, 2, NAN}, {0, -1, 3, NAN},    {0, 0, 3, NAN},        {10, 400, 1, NAN},
      {10, -400, 0, 0},      {-2, 3, 0, -8},        {-2, 2, 0, 4},      {-1, 1e300, 2, NAN},   {-1, 5, 0, -1},
      {0.5, 2e154, 0, 0},    {2, 2e154, 1, NAN},    {0, 3, 0, 0},       {2.5, 1, 0, 2.5},      {3, 0, 0, 1},
      {2, 0.5, 0, std::sqrt(2.0)}, {2, -1074, 0, 0},  // h = -744.4 underflows
  };
  for (const row& r : rows) {
    uint32_t st = 99;
    double v = checked_pow(r.a, r.b, &st);
    EXPECT_EQ(st, r.status) << r.a << "^" << r.b;
    if (std::isnan(r.value))
      EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(host_missing_value())) << r.a << "^" << r.b;
    else
      EXPECT_EQ(v, r.value) << r.a << "^" << r.b;
  }
  // Integer exponents are exact by repeated squaring.
  uint32_t st = 0;
  EXPECT_EQ(checked_pow(3, 20, &st), 3486784401.0);
  EXPECT_EQ(checked_pow(2, -3, &st), 0.125);
}

TEST(Numeric, BsplineBasis) {
  // Each end knot is repeated three times, as degree 2 needs for the basis to reach the ends of
  // the range.
  const double knots[] = {0, 0, 0, 1, 2, 3, 3, 3};
  double v[4], dr[3], dl[3];
  for (double x : {0.25, 1.0, 1.7, 2.9}) {
    int32_t interval = 0;
    ASSERT_EQ(bspline_basis_values(x, 2, 8, &interval, knots, v, dr, dl), 0) << x;
    // At any point inside the range, the three quadratic basis values that can be nonzero add up
    // to 1.
    EXPECT_NEAR(v[0] + v[1] + v[2], 1.0, 1e-15) << x;
    // The interval is the index of the knot above x, not of the one below it.
    EXPECT_GT(knots[interval], x);
  }
  int32_t interval = 0;
  EXPECT_EQ(bspline_basis_values(0.5, 0, 8, &interval, knots, v, dr, dl), 0);
  EXPECT_EQ(v[0], 1.0);
  // The interval is set back to 0 before each call, so none starts from the answer of the one
  // before.
  interval = 0;
  // Beyond the last knot the call returns 1 and puts the whole weight on the last value; below the
  // first knot it returns -1 and puts it on the first.
  EXPECT_EQ(bspline_basis_values(4.0, 2, 8, &interval, knots, v, dr, dl), 1);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[0], 0.0);
  interval = 0;
  EXPECT_EQ(bspline_basis_values(-1.0, 2, 8, &interval, knots, v, dr, dl), -1);
  EXPECT_EQ(v[0], 1.0);
}

}  // namespace
