// Host options: set by OPTIONS statements of a program and by --option.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class option_kind : uint8_t {
  flag,    // NAME, NONAME, NAME=YES|NO|ON|OFF|1|0
  number,  // NAME=n within [min, max]
  choice,  // NAME=one of the listed words
  text,    // NAME=any text
};

struct option_def {
  const char* name;
  option_kind kind;
  const char* default_value;  // null: unset
  double min = 0;
  double max = 0;
  const char* choices = nullptr;  // blank-separated, upper case
};

class options {
 public:
  options();
  // Sets an option from NAME or NAME=VALUE (or NONAME for flags). An empty
  // string on success, else the reason it was refused.
  std::string set(std::string_view assignment);
  std::string set(std::string_view name, std::optional<std::string_view> value);

  // The option's text, or nothing when it is unset.
  std::optional<std::string> text(std::string_view name) const;
  // Numbers and flags (flags as 1 or 0); nothing when unset or not numeric.
  std::optional<double> number(std::string_view name) const;
  bool is_on(std::string_view name) const;
  static const option_def* find(std::string_view name);

 private:
  std::map<std::string, std::string> values_;
};

std::string upper(std::string_view s);

}  // namespace host
