// The step driver: the main loop and set-up, and the statement handlers it
// dispatches to.
#pragma once
#include <cstdint>

#include "frame/context.h"

// Main loop and set-up.
void init_parse_record(void* a1, void* a2, void* a3, void* a4);
int32_t procedure_setup(proc_context* ctx);
// The output root and manager, the procedure's title, the template-graphics flag.
int32_t open_output_manager(proc_context* ctx);
int32_t on_statement_parsed(void* a1, void* a2, void* a3, void* a4);
int32_t run_statement_parser(grammar_descriptor* grammar, parser_callback_block* callbacks);
void release_group_stores(proc_context* ctx);
void release_parse_state();
// The calls of lower layers up to the ones above them (frame/upper_calls.h).
void install_upper_calls(proc_context* ctx);

// Statement handlers (MODEL's and MCFPLOT's are declared with their analyses).
int32_t run_probability_plot_statement(proc_context* ctx);
int32_t run_relation_plot_statement(proc_context* ctx);
int32_t run_analyze_statement(proc_context* ctx);
