/*
 * Sets up the session, interface and data resolver that a parse needs, runs a step's text through
 * them and turns the outcome into strings that tests can compare. The constructor connects these
 * parts to the global g_module and to the current session, and the destructor disconnects them, so
 * only one host should be alive at a time. Between the two, parse() may be called repeatedly, each
 * call starting a new step with an emptied record.
 */
#include "support.h"

#include <cstdio>

#include "frame/step/grammar.h"
#include "frame/host/globals.h"
#include "frame/host/parser.h"
#include "host/parser/parse_state.h"

// The module's globals: the parser's tests link no module entry.
module_globals g_module = {};

namespace parser_test {

// The two arrays run in parallel, and a variable's number is its index plus one: temp at index 12
// becomes 13. Tests spell out these numbers, so new names belong at the end of both arrays.
fixed_resolver::fixed_resolver() {
  const char* names[] = {"y",    "cens", "l",    "r",    "t",   "a",   "b",    "c",    "x",    "x1",   "x2",
                         "x3",   "temp", "volt", "unit", "age", "fm",  "freq", "count", "rec", "Weight"};
  const bool numeric[] = {true, true, true, true, true, false, false, false, true, true, true,
                          true, true, true, false, true, false, true, true, true, true};
  for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    vars_.push_back({names[i], static_cast<uint32_t>(i + 1), numeric[i], numeric[i] ? "" : "the test makes it so"});
}

// The names must arrive in upper case and with the library filled in, as the comparison is exact.
// The address of life_ serves purely as an identity; its value is not used.
void* fixed_resolver::open_input(const std::string& library, const std::string& member, std::string& reason) {
  if (library == "WORK" && member == "LIFE") return &life_;
  reason = "there is no such data set";
  return nullptr;
}

// Any other pointer, null included, gives an empty list.
std::vector<host::parser::variable_info> fixed_resolver::variables(void* data_set) {
  return data_set == &life_ ? vars_ : std::vector<host::parser::variable_info>{};
}

parser_host::parser_host() : resolver_(std::make_shared<fixed_resolver>()) {
  host::session::reset();
  host::session::current().set_log_stream(nullptr);
  g_module.host = iface_.get();
  host::parser::install_resolver(resolver_);
}

// The step is finished while the resolver and record still exist. The record is then unhooked,
// since the host state would otherwise point into a destroyed object, and that needs
// g_module.host, which is therefore cleared last.
parser_host::~parser_host() {
  host::session::current().finish_step();
  host::parser::install_resolver(nullptr);
  hostabi::hang_parse_record(g_module.host->state, nullptr);
  g_module.host = nullptr;
}

parse_result parser_host::parse(const std::string& text, int32_t trace, statement_callback_fn callback) {
  host::session& s = host::session::current();
  // Closing the previous step before the log position is taken keeps anything it logs out of this
  // run's result.
  s.finish_step();
  std::size_t log_start = s.log_entries().size();
  host::step_info info;
  info.index = 1;
  info.text = text;
  info.first_line = 1;
  info.program_path = "test.durvo";
  s.begin_step(info);

  // The record is reused between calls, so it is emptied before being hung on the host state;
  // otherwise old nodes and counts would carry over.
  record_ = parse_record{};
  hostabi::hang_parse_record(g_module.host->state, &record_);
  host_init_parse_state(nullptr);
  host_log_control(nullptr, log_level_);
  grammar_descriptor* grammar = build_grammar_descriptor();
  parser_callback_block callbacks{};
  callbacks.on_statement = callback;
  host_run_statement_parser(grammar, &record_, trace, &callbacks, nullptr, nullptr);

  parse_result out;
  const host::parser::step_parse* parse = host::parser::current_parse(false);
  for (const statement_node* n = record_.head; n != nullptr; n = n->next)
    out.nodes.push_back(host::parser::dump_node(n, parse));
  out.error_count = record_.error_count;
  for (std::size_t i = log_start; i < s.log_entries().size(); ++i) {
    const host::log_entry& e = s.log_entries()[i];
    out.log.push_back(e.text);
    int line = 0, column = 0;
    if (e.level == host::severity::error &&
        std::sscanf(e.text.c_str(), "Line %d, column %d:", &line, &column) == 2)
      out.errors.push_back(std::to_string(e.group) + "/" + std::to_string(e.number) + " " + std::to_string(line) +
                           ":" + std::to_string(column));
  }
  return out;
}

}  // namespace parser_test
