// Vector HV_PARSER: the routines the module calls to have a step parsed.
#include <cstring>
#include <new>

#include "abi/parser.h"
#include "host/core/host_messages.h"
#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/parser/parse_state.h"

namespace host::parser {
namespace {

using namespace hostabi;

// A handle the module passes back is used only when it is the live parse.
step_parse* live(void* handle) {
  // Passing false keeps a handle check from creating a parse. The handle is only compared by
  // address, never read.
  step_parse* p = current_parse(false);
  return handle != nullptr && handle == p ? p : nullptr;
}

int32_t init_parse_state(void*) {
  // The release must come first, because current_parse(true) would return an existing parse with
  // its old contents. Handles obtained earlier end here.
  release_parse(current_parse(false));
  current_parse(true);
  return 0;
}

int32_t get_parse_value(void*, void* value) {
  if (value == nullptr) return kStatusInvalidArgument;
  // Creates the parse if there is none, so the step number is available before any other routine
  // has been called.
  int64_t n = current_parse(true)->step_number;
  // Copied as bytes, so the caller's buffer needs room for 8 bytes but no particular alignment.
  std::memcpy(value, &n, sizeof n);
  return 0;
}

// The stream handles are addresses of members inside the parse: they stay the same while it lives
// and end with it.
void* stream_handle_1() { return &current_parse(true)->source; }
void* stream_handle_2() { return &current_parse(true)->messages; }
void* stream_handle_3() { return &current_parse(true)->trace; }

int32_t log_control(void*, int32_t level) {
  current_parse(true)->log_level = level;
  return 0;
}

// The holder keeps ownership; the module gets a plain pointer that later calls check through live.
void* get_parse_handle() { return current_parse(true); }

int32_t release(void* handle, int32_t, int32_t) {
  // An unknown or null handle becomes null in live and nothing is released, yet the status is
  // still 0.
  release_parse(live(handle));
  return 0;
}

// Reports an exception caught at the module boundary as a note in the session log; the callers
// choose the status to return.
void internal(const char* what) {
  session::current().log(kHostGroup, kMsgInternalError, severity::note,
                         format_message(kHostGroup, kMsgInternalError, what));
}

int32_t run_statement_parser(grammar_descriptor* grammar, parse_record* record, int32_t trace,
                             parser_callback_block* callbacks, void*, void*) {
  if (grammar == nullptr || record == nullptr) return kStatusInvalidArgument;
  // A grammar without a handle uses the step's parse, made if needed. One that carries a handle
  // must name the live parse, or the call is refused as an invalid argument.
  step_parse* parse = grammar->parse_handle != nullptr ? live(grammar->parse_handle) : current_parse(true);
  if (parse == nullptr) return kStatusInvalidArgument;
  session& s = session::current();
  try {
    // A first line of zero or below counts as 1, so message positions start at a real line.
    return run_parser(*grammar, *record, *parse, trace, callbacks, s.step().text,
                      s.step().first_line > 0 ? s.step().first_line : 1);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand first; otherwise running
    // out of memory would be returned as an invalid argument.
    s.log(kStatusGroup, static_cast<uint32_t>(kStatusNoMemory), severity::error, status_text(kStatusNoMemory));
    return kStatusNoMemory;
  } catch (const std::exception& e) {
    internal(e.what());
    return kStatusInvalidArgument;
  }
}

statement_node* get_statement_record(void* handle) {
  step_parse* p = live(handle);
  // Null both for a handle that is not live and for a parse that has not finished a statement yet.
  return p != nullptr ? p->current : nullptr;
}

int32_t effect_terms(parse_record* record, statement_node* node) {
  try {
    return resolve_effects(record, node);
  } catch (const std::exception& e) {
    internal(e.what());
    // The result is an error count, so an exception counts as one error and the caller does not
    // take the terms as resolved.
    return 1;
  }
}

HOST_ROUTINE(HV_PARSER, PARSER_INIT_PARSE_STATE, fn_init_parse_state, init_parse_state);
HOST_ROUTINE(HV_PARSER, PARSER_GET_PARSE_VALUE, fn_get_parse_value, get_parse_value);
// The three stream routines share one function type and differ only in the member whose address
// they return.
HOST_ROUTINE(HV_PARSER, PARSER_GET_STREAM_HANDLE_1, fn_get_stream_handle, stream_handle_1);
HOST_ROUTINE(HV_PARSER, PARSER_GET_STREAM_HANDLE_2, fn_get_stream_handle, stream_handle_2);
HOST_ROUTINE(HV_PARSER, PARSER_GET_STREAM_HANDLE_3, fn_get_stream_handle, stream_handle_3);
HOST_ROUTINE(HV_PARSER, PARSER_LOG_CONTROL, fn_log_control, log_control);
HOST_ROUTINE(HV_PARSER, PARSER_GET_PARSE_HANDLE, fn_get_parse_handle, get_parse_handle);
HOST_ROUTINE(HV_PARSER, PARSER_RELEASE_PARSE, fn_release_parse, release);
HOST_ROUTINE(HV_PARSER, PARSER_RUN_STATEMENT_PARSER, fn_run_statement_parser, run_statement_parser);
HOST_ROUTINE(HV_PARSER, PARSER_GET_STATEMENT_RECORD, fn_get_statement_record, get_statement_record);
HOST_ROUTINE(HV_PARSER, PARSER_EFFECT_TERMS, fn_effect_terms, effect_terms);

}  // namespace
}  // namespace host::parser
