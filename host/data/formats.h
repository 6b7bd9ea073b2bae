// Output formats of data-set variables: BESTw., w.d (Fw.d), Ew., $w. and the
// date formats DATEw., YYMMDDw., MMDDYYw., DDMMYYw. (day 0 = 1 January 1960).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace host::data {

struct display_format {
  std::string name;  // upper case, without width: "BEST", "F", "E", "$", "DATE", ...; empty: the default
  int width = 0;     // 0: the format's default width
  int decimals = 0;
  bool character() const { return name == "$"; }
  // "BEST12.", "8.2", "$16.", or "" for the default.
  std::string text() const;
};

// Parses "BEST12.", "8.2", "F8.2", "E10.", "$20.", "DATE9." (the final '.' is
// required, case does not matter). nullopt with why in error for anything else
// or a width out of the format's range.
std::optional<display_format> parse_format(std::string_view text, std::string& error);

// The formatted value of a number: right-aligned in the format's width.
// Missing values show as "." or their letter.
std::string format_number(double value, const display_format& f);
// The same for a field of `width` characters: a field narrower than the
// format is filled by the format at that width, so that a number keeps its
// digits rather than the blanks that lead it at the format's own width.
std::string format_number_in_width(double value, const display_format& f, int width);
// The formatted value of a character value: its first w bytes.
std::string format_chars(std::string_view value, const display_format& f, int length);
// The part of the value that format_chars shows before its blank padding.
std::string_view shown_chars(std::string_view value, const display_format& f, int length);

// Missing values with their kinds: ".", "._", ".A" to ".Z".
double missing_of_kind(char kind);  // kind '.', '_' or 'A'..'Z'
// The character that shows a missing value: '.', '_' or the letter.
char missing_letter(double value);
// Sort rank of a missing value's kind (._ lowest, then ., then .A to .Z).
int missing_rank(double value);
// Total order of the sort and of BY groups: missing values lowest, by kind.
int compare_doubles(double a, double b);

}  // namespace host::data
