// A durvo program: host statements (OPTIONS, TITLE) and procedure steps, each
// from its procedure statement to RUN.
#pragma once
#include <string>
#include <vector>

namespace host {

struct program_statement {
  std::string text;  // without the closing semicolon, comments removed
  int line = 0;      // line of its first character
  int column = 0;
};

struct program_item {
  enum kind_t { options, title, step } kind = options;
  std::vector<program_statement> statements;  // a step: the procedure statement first, RUN not included
  int line = 0;
  std::string step_text;  // a step: its source text from the procedure statement through RUN;
};

struct program_error {
  int line = 0;
  std::string message;
};

// Splits the source into statements at semicolons outside quotes, dropping
// /* */ comments and statements that begin with '*'. `cut_short` tells
// whether a quote or comment that is not closed ran to the end.
std::vector<program_statement> split_statements(const std::string& source, std::vector<program_error>& errors,
                                                bool* cut_short = nullptr);

// Groups statements into host statements and steps. The procedure statement's
// keyword is `procedure_keyword`.
std::vector<program_item> read_program(const std::string& source, const std::string& procedure_keyword,
                                       std::vector<program_error>& errors);

// The first word of a statement, upper-cased.
std::string statement_keyword(const std::string& text);

// The words of an OPTIONS statement: NAME, NAME=VALUE, NAME='quoted value'.
std::vector<std::string> option_assignments(const std::string& text, std::string& error);

// TITLE 'text' / TITLEn "text": the title's number (1 for TITLE) and text, of
// at most kMaxTitleCharacters characters, as a label.
inline constexpr size_t kMaxTitleCharacters = 256;
bool parse_title(const std::string& text, int& number, std::string& title, std::string& error);

}  // namespace host
