/*
 * Turns program text into a list of items: procedure steps with their statements and source text,
 * and the options and title statements between them. read_program drives this by having
 * split_statements cut the source at semicolons, then sorting the statements by their first word.
 * option_assignments and parse_title take the text of a single statement and break it down
 * further. Splitting and reading collect errors with line numbers and carry on, while the two
 * statement parsers stop at the first error.
 */
#include "host/kernel/program.h"

#include <cctype>

#include "host/core/options.h"

namespace host {
namespace {

// The cast matters because std::isspace is undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Each statement keeps the line and column of its first character and loses its semicolon and
// trailing blanks. Semicolons inside quotes or comments do not end it.
std::vector<program_statement> split_statements(const std::string& source, std::vector<program_error>& errors,
                                                bool* cut_short) {
  std::vector<program_statement> out;
  program_statement cur;
  int line = 1, column = 1;
  bool started = false;
  char quote = 0;
  int quote_line = 0;
  bool cut = false;
  size_t i = 0;
  // A UTF-8 byte-order mark is not part of the program.
  if (source.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  auto advance = [&](char c) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  };
  for (; i < source.size(); ++i) {
    char c = source[i];
    if (quote != 0) {
      cur.text += c;
      if (c == quote) {
        // A doubled quote stands for itself inside the quoted text.
        if (i + 1 < source.size() && source[i + 1] == quote) {
          // Both quotes stay in the text, for the later parsers to reduce to one. This advance
          // counts the second quote and the one after the block counts the first.
          cur.text += source[++i];
          advance(c);
        } else {
          quote = 0;
        }
      }
      advance(c);
      continue;
    }
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      int start_line = line;
      size_t end = source.find("*/", i + 2);
      size_t stop = end == std::string::npos ? source.size() : end + 2;
      for (; i < stop; ++i) advance(source[i]);
      // The loop stopped just past the comment, and the outer loop is about to add 1 again.
      --i;
      if (end == std::string::npos) {
        errors.push_back({start_line, "the comment is not closed"});
        cut = true;
      }
      if (started) cur.text += ' ';
      continue;
    }
    if (!started) {
      if (is_space(c)) {
        advance(c);
        continue;
      }
      // A star opens a comment only where a statement would begin; later it is ordinary text.
      // Quotes inside such a comment have no effect, so an apostrophe in it does no harm.
      if (c == '*') {
        // A statement comment runs to the next semicolon.
        while (i < source.size() && source[i] != ';') advance(source[i++]);
        if (i < source.size()) advance(source[i]);
        continue;
      }
      if (c == ';') {
        advance(c);
        continue;
      }
      started = true;
      cur = program_statement{};
      cur.line = line;
      cur.column = column;
    }
    if (c == ';') {
      while (!cur.text.empty() && is_space(cur.text.back())) cur.text.pop_back();
      out.push_back(std::move(cur));
      cur = program_statement{};
      started = false;
      advance(c);
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      quote_line = line;
    }
    cur.text += c;
    advance(c);
  }
  if (quote != 0) {
    errors.push_back({quote_line, "the quoted text is not closed"});
    cut = true;
  }
  // A quote or comment that took the rest of the program: what is missing
  // after it (a semicolon, a RUN) is the same fault, not told again.
  if (cut_short != nullptr) *cut_short = cut;
  if (started && !cut) {
    while (!cur.text.empty() && is_space(cur.text.back())) cur.text.pop_back();
    if (!cur.text.empty()) {
      errors.push_back({cur.line, "the last statement has no closing semicolon"});
      // Still a statement: a RUN without its semicolon ends its step, and is not
      // reported again as a step without RUN.
      out.push_back(std::move(cur));
    }
  }
  return out;
}

// Returns the leading run of letters, digits and underscores through upper, or an empty string
// when the text begins with another character.
std::string statement_keyword(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  size_t j = i;
  while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
  return upper(std::string_view(text).substr(i, j - i));
}

// procedure_keyword is compared with the result of statement_keyword, so it must be given in the
// same upper-case form.
std::vector<program_item> read_program(const std::string& source, const std::string& procedure_keyword,
                                       std::vector<program_error>& errors) {
  bool cut_short = false;
  std::vector<program_statement> statements = split_statements(source, errors, &cut_short);
  std::vector<program_item> items;
  // Points into items, where a push_back could leave it dangling. That cannot happen while a step
  // is open, since its statements go into the step itself and nothing is added to items.
  program_item* step = nullptr;
  // Byte offsets of lines, to cut out each step's source text.
  std::vector<size_t> line_start{0};
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') line_start.push_back(i + 1);
  auto offset_of = [&](const program_statement& s) {
    return line_start[static_cast<size_t>(s.line - 1)] + static_cast<size_t>(s.column - 1);
  };
  size_t step_begin = 0;
  // Statements move into their items: a long one is not held twice.
  auto item_of = [](program_item::kind_t kind, program_statement& s) {
    program_item it{kind, {}, s.line, {}};
    it.statements.push_back(std::move(s));
    return it;
  };
  for (program_statement& s : statements) {
    std::string kw = statement_keyword(s.text);
    if (step != nullptr) {
      if (kw == "RUN" || kw == "QUIT") {
        size_t end = source.find(';', offset_of(s));
        // The step's text runs through the semicolon of its RUN or QUIT: from byte 10 to a
        // semicolon at byte 40 is 31 bytes. Without a semicolon it runs to the end of the source.
        step->step_text = source.substr(step_begin, end == std::string::npos ? std::string::npos : end + 1 - step_begin);
        step = nullptr;
        continue;
      }
      if (kw == procedure_keyword) {
        errors.push_back({step->line, "the procedure step has no RUN statement"});
        // The unfinished step is dropped, and the same statement then falls through to open the
        // next one.
        items.pop_back();
        step = nullptr;
      } else {
        step->statements.push_back(std::move(s));
        continue;
      }
    }
    if (kw == procedure_keyword) {
      step_begin = offset_of(s);
      items.push_back(item_of(program_item::step, s));
      step = &items.back();
    } else if (kw == "OPTIONS" || kw == "OPTION") {
      items.push_back(item_of(program_item::options, s));
    } else if (kw.rfind("TITLE", 0) == 0) {
      items.push_back(item_of(program_item::title, s));
    } else {
      errors.push_back({s.line, "statement " + (kw.empty() ? s.text.substr(0, 20) : kw) +
                                    " is not valid outside a procedure step"});
    }
  }
  // A step still open at the end is dropped. It is reported only if no open quote or comment
  // swallowed the rest, since that has its own error.
  if (step != nullptr) {
    if (!cut_short) errors.push_back({step->line, "the procedure step has no RUN statement"});
    items.pop_back();
  }
  return items;
}

// Skips the keyword and returns each option as "name" or "name=value", with blanks around the
// equals sign and the quotes removed: "options a = 'x y' b" gives "a=x y" and "b". On an error the
// list is empty.
std::vector<std::string> option_assignments(const std::string& text, std::string& error) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  while (i < text.size() && !is_space(text[i])) ++i;  // the keyword
  while (true) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) break;
    std::string word;
    while (i < text.size() && !is_space(text[i]) && text[i] != '=') word += text[i++];
    // Looks past blanks for an equals sign without moving i, so a word that has none stands alone
    // and the next word is read separately.
    size_t k = i;
    while (k < text.size() && is_space(text[k])) ++k;
    if (k < text.size() && text[k] == '=') {
      i = k + 1;
      while (i < text.size() && is_space(text[i])) ++i;
      word += '=';
      if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
        char q = text[i++];
        std::string value;
        bool closed = false;
        while (i < text.size()) {
          if (text[i] == q) {
            if (i + 1 < text.size() && text[i + 1] == q) {
              value += q;
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          value += text[i++];
        }
        if (!closed) {
          error = "the quoted value of " + word + " is not closed";
          return {};
        }
        word += value;
      } else {
        if (i >= text.size()) {
          error = "option " + word + " has no value";
          return {};
        }
        while (i < text.size() && !is_space(text[i])) word += text[i++];
      }
    }
    if (word.empty() || word[0] == '=') {
      error = "an option name is missing";
      return {};
    }
    out.push_back(word);
  }
  return out;
}

// The statement must begin with TITLE, as read_program ensures. Number and title are meaningful
// only when the result is true.
bool parse_title(const std::string& text, int& number, std::string& title, std::string& error) {
  std::string kw = statement_keyword(text);
  number = 1;
  if (kw.size() > 5) {
    std::string digits = kw.substr(5);
    // At most two digits pass, so stoi cannot overflow. TITLE alone means 1, while TITLE0 and
    // TITLE11 fail the range test below.
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) {
      error = "statement " + kw + " is not valid outside a procedure step";
      return false;
    }
    number = std::stoi(digits);
    if (number < 1 || number > 10) {
      error = "title numbers go from 1 to 10";
      return false;
    }
  }
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  i += kw.size();
  while (i < text.size() && is_space(text[i])) ++i;
  title.clear();
  if (i >= text.size()) return true;  // TITLE; clears the title
  char q = text[i];
  if (q != '\'' && q != '"') {
    error = "the title text must be quoted";
    return false;
  }
  ++i;
  size_t characters = 0;
  auto add = [&](char c) {
    // UTF-8 continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    title += c;
    return characters <= kMaxTitleCharacters;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == q) {
      if (i + 1 < text.size() && text[i + 1] == q) {
        // A doubled quote is skipped as a pair, but add below receives it once.
        i += 2;
      } else {
        ++i;
        while (i < text.size() && is_space(text[i])) ++i;
        if (i != text.size()) {
          error = "unexpected text after the title";
          return false;
        }
        return true;
      }
    } else {
      ++i;
    }
    if (!add(c)) {
      error = "the title is longer than " + std::to_string(kMaxTitleCharacters) + " characters";
      title.clear();
      return false;
    }
  }
  error = "the quoted title is not closed";
  return false;
}

}  // namespace host
