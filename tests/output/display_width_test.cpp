// The listing's column count of a text: the quick count of plain ASCII must
// give what decoding every character gives, wherever the ASCII stops.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/output/render.h"

namespace {

using host::output::decoded_display_width;
using host::output::display_width;

// One row of the table: a text and the columns it must take, where a wide character counts two, a
// combining mark none and a stray byte one.
struct width_case {
  const char* what;
  // Owns its bytes and length, so a text may hold a NUL; from a bare literal it would end there.
  std::string text;
  size_t columns;
};

TEST(DisplayWidth, QuickCountMatchesTheDecodedOneForEveryKindOfCharacter) {
  const std::string long_ascii(300, 'x');
  std::string printable, all_ascii;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  // Counts in an int: where char is signed, it could never reach 0x80 and the loop would not end.
  for (int c = 0; c < 0x80; ++c) all_ascii += static_cast<char>(c);
  const width_case cases[] = {
      {"empty", "", 0},
      {"printable ASCII", "Weibull Scale  1131.0752 ~!", 27},
      {"every printable ASCII byte", printable, 95},
      {"every ASCII byte, controls too", all_ascii, 128},
      {"tab and line end, a column each", "a\tb\r\nc", 6},
      {"other control bytes", "\x01" "a\x1B" "b\x7F", 5},
      {"a NUL inside", std::string("ab\0cd", 5), 5},
      {"two-byte letter", "M\xC3\xBCller", 6},
      {"letter first", "\xC3\xA4" "bc", 3},
      {"combining mark after ASCII", "Mu\xCC\x88ller", 6},
      {"combining mark alone", "\xCC\x88", 0},
      {"East Asian wide after ASCII", "Plant \xE6\x9D\xB1\xE4\xBA\xAC", 10},
      {"East Asian wide alone", "\xE6\x9D\xB1", 2},
      {"fullwidth Latin", "A\xEF\xBC\xA1" "B", 4},
      {"stray continuation byte", "abc\x80" "d", 4},
      {"lead byte cut short at the end", "a\xC3", 2},
      {"three-byte lead cut short", "ab\xE6\x9D", 3},
      {"lead byte before ASCII", "a\xC3" "bc", 4},
      {"invalid byte", "x\xFFy", 3},
      {"mixed", "M\xC3\xBCller (\xE6\x9D\xB1\xE4\xBA\xAC) u\xCC\x88\t\x80!", 17},
      {"long ASCII then wide", long_ascii + "\xE6\x9D\xB1", 302},
      {"wide then long ASCII", "\xE6\x9D\xB1" + long_ascii, 302},
  };
  for (const width_case& c : cases) {
    // Only the decoded count is held against the written number; the quick one is then held
    // against the decoded, so a failure shows which of the two is off.
    EXPECT_EQ(decoded_display_width(c.text), c.columns) << c.what;
    EXPECT_EQ(display_width(c.text), decoded_display_width(c.text)) << c.what;
    // Every tail, so that the ASCII stops at each place in the text.
    for (size_t from = 1; from < c.text.size(); ++from) {
      // A tail may begin inside a character: "M\xC3\xBCller" from byte 2 starts with the stray
      // \xBC. No number is written for tails, so the two counts need only agree.
      const std::string_view tail = std::string_view(c.text).substr(from);
      EXPECT_EQ(display_width(tail), decoded_display_width(tail)) << c.what << ", from byte " << from;
    }
  }
}

}  // namespace
