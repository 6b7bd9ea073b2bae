// Data-set options written in parentheses after a data set's name:
// KEEP=, DROP=, RENAME=(old=new ...), FIRSTOBS=, OBS=, WHERE=(expression) and,
// on an output data set, LABEL=. Parsing never touches a path; a bad option
// is logged with its own message (group kDataGroup) and refused.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/data.h"

namespace host::data {

class data_set;
struct where_program;

struct data_set_options {
  std::vector<std::string> keep, drop;
  std::vector<std::pair<std::string, std::string>> rename;  // old, new
  int64_t firstobs = 1;
  std::optional<int64_t> obs;  // the last observation read
  std::shared_ptr<where_program> where;
  std::optional<std::string> label;
  bool empty() const {
    return keep.empty() && drop.empty() && rename.empty() && firstobs == 1 && !obs && !where && !label;
  }
};

// Parses the text between the parentheses. False after a logged message;
// `error` then holds its text.
bool parse_data_set_options(std::string_view text, data_set_options& out, std::string& error);

// The variables an output keeps, in order, with their new names: indices into
// `names`. False after a logged message naming an unknown variable.
bool select_variables(const std::vector<std::string>& names, const data_set_options& options,
                      std::vector<std::pair<int, std::string>>& kept, std::string& error);

// Logs that FIRSTOBS=, OBS= and WHERE= select input observations only.
void refuse_input_only_options(std::string& error);

// A temporary data set with the source's name holding the selected variables
// and observations. Null after a logged message (an unknown variable, a WHERE
// that does not fit the variables' types).
host_data_set* apply_input_options(host_data_set* source, const data_set_options& options, std::string& error);

}  // namespace host::data
