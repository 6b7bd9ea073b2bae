// A view's character fields: the short ones are copied and blanked by fixed
// copies that overlap, the longer ones by the library.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/data/data_routines.h"

namespace {

// Every field length up to past the short copies, with every text from empty
// to longer than the field: the field holds the text cut or padded with
// blanks, and not a byte on either side of it changes. The empty text has no
// data pointer, as an empty value's view may not.
TEST(BlankPaddedField, EveryShortLengthMatchesThePlainCopy) {
  const std::string source = "abcdefghijklmnopqrstu";
  for (int length = 0; length <= 17; ++length)
    for (size_t size = 0; size <= 20; ++size) {
      SCOPED_TRACE("field " + std::to_string(length) + ", text " + std::to_string(size));
      const std::string_view text = size == 0 ? std::string_view() : std::string_view(source).substr(0, size);
      std::string want(text.substr(0, static_cast<size_t>(length)));
      want.resize(static_cast<size_t>(length), ' ');
      std::string around(static_cast<size_t>(length) + 16, '#');
      host::data::put_blank_padded(text, around.data() + 8, length);
      EXPECT_EQ(around, std::string(8, '#') + want + std::string(8, '#'));
    }
}

}  // namespace
