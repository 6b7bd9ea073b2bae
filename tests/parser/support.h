// A host for the parser's tests: a session, the interface the module-side
// wrappers call through, and a data set LIFE with a fixed list of variables.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "abi/parser.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/parser/resolver.h"

namespace parser_test {

// WORK.LIFE: variables numbered 1, 2, ... in this order.
class fixed_resolver : public host::parser::data_resolver {
 public:
  fixed_resolver();
  void* open_input(const std::string& library, const std::string& member, std::string& reason) override;
  void* default_input() override { return default_ ? &life_ : nullptr; }
  std::vector<host::parser::variable_info> variables(void* data_set) override;
  void set_default(bool on) { default_ = on; }

 private:
  int life_ = 0;
  bool default_ = false;
  std::vector<host::parser::variable_info> vars_;
};

struct parse_result {
  std::vector<std::string> nodes;    // one dump per statement node, in order
  std::vector<std::string> errors;   // "group/number line:column" of each error message
  std::vector<std::string> log;      // every log text
  int error_count = 0;               // as the parse record says
};

class parser_host {
 public:
  parser_host();
  ~parser_host();
  // Runs a step's text through the module-side wrappers; the step's first
  // line is line 1.
  parse_result parse(const std::string& text, int32_t trace = 0, statement_callback_fn callback = nullptr);
  parse_record& record() { return record_; }
  fixed_resolver& resolver() { return *resolver_; }
  // The parse's log level (host_log_control), set after the parse state is made.
  void set_log_level(int32_t level) { log_level_ = level; }

 private:
  host::interface_owner iface_;
  std::shared_ptr<fixed_resolver> resolver_;
  parse_record record_{};
  int32_t log_level_ = 0;
};

}  // namespace parser_test
