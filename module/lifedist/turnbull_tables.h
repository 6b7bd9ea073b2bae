// The EM history and convergence-status tables of the Turnbull estimate.
#pragma once
#include <cstdint>

#include "frame/context.h"

void add_em_history_row(proc_context* ctx);
void end_em_history_table(proc_context* ctx);
void write_turnbull_status(proc_context* ctx, const group_record* g, bool negative_multiplier, bool converged);
// A procedure message (group 510) as a note of the output.
void put_turnbull_note(proc_context* ctx, uint32_t number);
