/*
 * Splits a step's text into tokens in one forward pass, classing each by its first character and
 * ending the list with an end token. Each branch scans ahead with its own index, fills in the
 * token, then moves the shared position forward, which keeps line and column in step with the
 * text. Quoted texts with a date, time or datetime suffix go through the nls parsers and become
 * numbers. Bad input raises no error here: it comes out as invalid, unclosed or bad_literal tokens
 * for the caller to report. Spellings are views into the source text, so that text must outlive
 * the tokens.
 */
#include "host/parser/lexer.h"

#include <optional>

#include "host/nls/dates.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host::parser {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A $ may continue a name but not begin one: a leading $ falls through to the invalid branch of
// tokenize.
bool is_name_char(char c) { return is_alpha(c) || is_digit(c) || c == '$'; }
char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const char* token_kind_name(token_kind k) {
  switch (k) {
    case token_kind::end:
      return "END";
    case token_kind::name:
      return "NAME";
    case token_kind::number:
      return "NUMBER";
    case token_kind::text:
      return "TEXT";
    case token_kind::punct:
      return "PUNCT";
    case token_kind::invalid:
      return "INVALID";
    case token_kind::unclosed:
      return "UNCLOSED";
    case token_kind::bad_literal:
      return "LITERAL";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::vector<token> tokenize(std::string_view s, int first_line) {
  std::vector<token> out;
  int line = first_line, column = 1;
  size_t i = 0;
  // The one place that moves i. Newlines inside comments and quoted texts are counted too, because
  // every branch passes its whole span through here. Columns count bytes from 1.
  auto advance_to = [&](size_t stop) {
    for (; i < stop; ++i) {
      if (s[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      advance_to(i + 1);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      // A comment that is never closed takes the rest of the text and yields no token.
      advance_to(end == std::string_view::npos ? s.size() : end + 2);
      continue;
    }
    token t;
    t.line = line;
    t.column = column;
    if (is_alpha(c)) {
      size_t j = i + 1;
      while (j < s.size() && is_name_char(s[j])) ++j;
      t.kind = token_kind::name;
      t.spelling = s.substr(i, j - i);
      for (char ch : t.spelling) t.value += upper_char(ch);
      advance_to(j);
    } else if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      // Starts at i, not i + 1, because a number such as .5 has no digits before its point. 1.2.3
      // gives the two numbers 1.2 and .3.
      size_t j = i;
      while (j < s.size() && is_digit(s[j])) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && is_digit(s[j])) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // The exponent is taken only when a digit follows; otherwise j stays put, so 2ex reads as
        // the number 2 and the name ex.
        if (k < s.size() && is_digit(s[k])) {
          while (k < s.size() && is_digit(s[k])) ++k;
          j = k;
        }
      }
      t.kind = token_kind::number;
      t.spelling = s.substr(i, j - i);
      // strtod needs a terminated string, which a view into the source is not.
      std::string digits(t.spelling);
      errno = 0;
      t.number = std::strtod(digits.c_str(), nullptr);
      // An overflowing number is not a number the language can hold.
      if (errno == ERANGE && std::isinf(t.number)) t.kind = token_kind::invalid;
      advance_to(j);
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == c) {
          // A doubled quote stands for one quote character, so 'it''s' has the value it's. The
          // other kind of quote needs no doubling.
          if (j + 1 < s.size() && s[j + 1] == c) {
            t.value += c;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        t.value += s[j++];
      }
      t.kind = closed ? token_kind::text : token_kind::unclosed;
      // 'ddMONyyyy'd, 'hh:mm:ss't and 'ddMONyyyy:hh:mm:ss'dt are numbers.
      if (closed && j < s.size()) {
        size_t suffix = 0;
        char kind = 0;
        auto letter = [&](size_t k, char c) { return k < s.size() && (s[k] == c || s[k] == c - 'a' + 'A'); };
        // dt must be tried before d: matched as d alone, the t after it would count as a name
        // character and the suffix would be refused.
        if (letter(j, 'd') && letter(j + 1, 't')) {
          suffix = 2;
          kind = 'z';
        } else if (letter(j, 'd')) {
          suffix = 1;
          kind = 'd';
        } else if (letter(j, 't')) {
          suffix = 1;
          kind = 't';
        }
        // The suffix must end the word. In 'x'date the quoted part stays a text and date becomes a
        // name of its own.
        if (suffix > 0 && !(j + suffix < s.size() && is_name_char(s[j + suffix]))) {
          std::optional<double> v = kind == 'd'   ? nls::parse_date_text(t.value)
                                    : kind == 't' ? nls::parse_time_text(t.value)
                                                  : nls::parse_datetime_text(t.value);
          // A literal that does not parse keeps its suffix in the spelling and its kind in
          // literal, with number 0.
          t.kind = v ? token_kind::number : token_kind::bad_literal;
          t.number = v.value_or(0);
          t.literal = kind;
          j += suffix;
        }
      }
      t.spelling = s.substr(i, j - i);
      advance_to(j);
    } else {
      static constexpr std::string_view kPunct = "()*,-/:=@|.;";
      t.kind = kPunct.find(c) != std::string_view::npos ? token_kind::punct : token_kind::invalid;
      t.spelling = s.substr(i, 1);
      advance_to(i + 1);
    }
    out.push_back(std::move(t));
  }
  // Appended even for empty text, so the result always has a last token to stop at, placed just
  // past the final character.
  token end;
  end.kind = token_kind::end;
  end.line = line;
  end.column = column;
  out.push_back(end);
  return out;
}

}  // namespace host::parser
