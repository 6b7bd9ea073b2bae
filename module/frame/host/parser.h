// The statement parser as the module calls it.
#pragma once
#include <cstdint>

#include "abi/parser.h"
#include "frame/host/call.h"

// Reaches the host's parser routines by a table id and a routine id: hostcall::routine yields a
// pointer of the given function type, and the wrapper calls it at once. Arguments and results pass
// through unchanged, so a caller sees the host's own status or pointer and must check it itself.
// Two functions differ: one hands back a routine's address without calling it, and the last reads
// the parse record from the module's host state, so g_module.host must be set first.
inline int32_t host_init_parse_state(void* name_table) {
  return hostcall::routine<hostabi::fn_init_parse_state>(hostabi::HV_PARSER, hostabi::PARSER_INIT_PARSE_STATE)(
      name_table);
}
inline int32_t host_get_parse_value(void* name_table, void* value) {
  return hostcall::routine<hostabi::fn_get_parse_value>(hostabi::HV_PARSER, hostabi::PARSER_GET_PARSE_VALUE)(
      name_table, value);
}
inline void* host_get_stream_handle_1() {
  return hostcall::routine<hostabi::fn_get_stream_handle>(hostabi::HV_PARSER, hostabi::PARSER_GET_STREAM_HANDLE_1)();
}
inline void* host_get_stream_handle_2() {
  return hostcall::routine<hostabi::fn_get_stream_handle>(hostabi::HV_PARSER, hostabi::PARSER_GET_STREAM_HANDLE_2)();
}
inline void* host_get_stream_handle_3() {
  return hostcall::routine<hostabi::fn_get_stream_handle>(hostabi::HV_PARSER, hostabi::PARSER_GET_STREAM_HANDLE_3)();
}
// The first argument is still passed on, because the host's function type has a place for it.
inline int32_t host_log_control(void* unused, int32_t level) {
  return hostcall::routine<hostabi::fn_log_control>(hostabi::HV_PARSER, hostabi::PARSER_LOG_CONTROL)(unused, level);
}
inline void* host_get_parse_handle() {
  return hostcall::routine<hostabi::fn_get_parse_handle>(hostabi::HV_PARSER, hostabi::PARSER_GET_PARSE_HANDLE)();
}
inline int32_t host_release_parse(void* handle, int32_t item_size, int32_t zero) {
  return hostcall::routine<hostabi::fn_release_parse>(hostabi::HV_PARSER, hostabi::PARSER_RELEASE_PARSE)(
      handle, item_size, zero);
}
// The grammar, record and callbacks go over as plain pointers with no copy made here, so they must
// stay valid for the whole call.
inline int32_t host_run_statement_parser(grammar_descriptor* grammar, parse_record* record, int32_t trace,
                                         parser_callback_block* callbacks, void* zero1, void* zero2) {
  return hostcall::routine<hostabi::fn_run_statement_parser>(hostabi::HV_PARSER,
                                                             hostabi::PARSER_RUN_STATEMENT_PARSER)(
      grammar, record, trace, callbacks, zero1, zero2);
}
inline statement_node* host_get_statement_record(void* handle) {
  return hostcall::routine<hostabi::fn_get_statement_record>(hostabi::HV_PARSER,
                                                             hostabi::PARSER_GET_STATEMENT_RECORD)(handle);
}
// The host's effect-term routine itself, for hanging on the parse record.
inline void* host_effect_terms_routine() {
  // The function pointer becomes a void pointer only for storage; whoever calls it must cast it
  // back to the same function type.
  return reinterpret_cast<void*>(
      hostcall::routine<hostabi::fn_effect_terms>(hostabi::HV_PARSER, hostabi::PARSER_EFFECT_TERMS));
}
// The step's parse record, hung on the host state.
inline parse_record* module_parse_record() { return hostabi::hung_parse_record(g_module.host->state); }
