// The parser's lexer: a step's text as tokens with their line and column.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::parser {

enum class token_kind : uint8_t {
  end,      // end of the step's text
  name,     // a word: letters, digits, _ and $, not beginning with a digit
  number,   // a decimal number (integer, fraction, exponent)
  text,     // a quoted text; `value` holds it without quotes
  punct,    // one of ( ) * , - / : = @ | . ;
  invalid,  // a character the language does not use
  unclosed, // a quoted text that runs to the end
  bad_literal,  // a date, time or datetime literal whose text is not one
};

struct token {
  token_kind kind = token_kind::end;
  std::string_view spelling;  // the token as written
  std::string value;          // text: the unquoted text; name: upper case
  double number = 0;
  char literal = 0;  // numbers written as literals: 'd' date, 't' time, 'z' datetime
  int line = 0;
  int column = 0;
  bool is(char c) const { return kind == token_kind::punct && spelling.size() == 1 && spelling[0] == c; }
  bool is_word(std::string_view upper_word) const { return kind == token_kind::name && value == upper_word; }
};

const char* token_kind_name(token_kind k);

// Comments (/* */) are skipped; lines are counted from first_line.
std::vector<token> tokenize(std::string_view source, int first_line);

}  // namespace host::parser
