// What the parser asks of the data sets while it reads a step: the input data
// set, its variables and their types. The data-set layer installs one; tests
// install a fixed list.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace host::parser {

struct variable_info {
  std::string name;      // as the data set spells it
  uint32_t number = 0;   // the data set's variable number, stored in the statement records
  bool numeric = true;
  std::string character_reason;  // why a character variable is: "line 3 of fans.csv holds '20h'"
};

class data_resolver {
 public:
  virtual ~data_resolver() = default;
  // Opens the named input data set (library and member in upper case, library
  // WORK when none was written); null with the reason when it cannot.
  virtual void* open_input(const std::string& library, const std::string& member, std::string& reason) = 0;
  // The same with the data-set options written in parentheses after the name
  // (the text between them); a resolver that takes none refuses them.
  virtual void* open_input_with_options(const std::string& library, const std::string& member,
                                        const std::string& options, std::string& reason) {
    if (!options.empty()) {
      reason = "data-set options are not available";
      return nullptr;
    }
    return open_input(library, member, reason);
  }
  // The data set used when DATA= is absent, or null.
  virtual void* default_input() = 0;
  // The data set's variables in their order.
  virtual std::vector<variable_info> variables(void* data_set) = 0;
  // The BY statement's variables (number, descending) for the data set's BY
  // groups; an error text when they cannot be used, else empty.
  virtual std::string set_by(void* data_set, const std::vector<std::pair<uint32_t, bool>>& by, bool notsorted) {
    (void)data_set;
    (void)by;
    (void)notsorted;
    return std::string();
  }
};

// The resolver the parser uses; without one no data set can be named.
void install_resolver(std::shared_ptr<data_resolver> resolver);
data_resolver* installed_resolver();

}  // namespace host::parser
