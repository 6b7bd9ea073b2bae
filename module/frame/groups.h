// The step's groups: binding the statements' variables, reading the
// observations into group records, group ordering and levels.
#pragma once
#include <cstdint>

#include "frame/context.h"

// Variable binding, and before it, the refusal of character variables where numbers are read.
int32_t check_numeric_roles(proc_context* ctx);
int32_t bind_statement_variables(proc_context* ctx);
int32_t bind_statement_group_variables(proc_context* ctx, statement_node* node, int32_t index);
// Fetches the current observation through a view (inline fetcher when allowed).
int32_t fetch_view(host_view* view);
// The width at which a group variable, the unit id or the FMODE variable is bound: its whole
// formatted value, or a character variable's whole stored value; at least
// kGroupValueWidth.
int32_t bound_value_width(proc_context* ctx, int32_t variable, bool formatted);
// Those widths of the current statement's group variables (group_value_width, group_raw_width).
void set_group_value_widths(proc_context* ctx);

// Observation reading.
int32_t read_group_observations(proc_context* ctx);
int32_t alloc_group_value_array(proc_context* ctx, group_record* record);
// A zeroed record of record_size bytes (a group_record first) from the pool,
// its value fields pointing into room after it; null after the no-memory report.
group_record* make_group_record(host_pool* pool, uint64_t record_size, int32_t value_width, int32_t raw_width);
// The record's values from the buffers of group variable i; its insertion
// into a tree keyed by the whole formatted value (the node that holds it).
void fill_group_value(const proc_context* ctx, group_record* r, int32_t i);
host_tree_node* insert_group_value(proc_context* ctx, host_tree_node** root, group_record* r, int32_t i);
// The current observation's FMODE value: whether it gives no mode (a missing
// number or a blank text), and the listed mode its whole formatted value
// names (mode_count when none).
bool fmode_value_blank(const proc_context* ctx);
int32_t fmode_value_index(const proc_context* ctx);

// Tables of every observation pass.
void write_procedure_info_table(proc_context* ctx);
void write_nobs_table(proc_context* ctx);

// Group ordering and levels.
int32_t order_groups(proc_context* ctx);
int32_t build_group_levels(proc_context* ctx);
// The bytes shown of each of count distinct texts (left-aligned, of trimmed
// lengths): cut to kGroupLabelWidth at a character, or whole where two cuts
// would read alike; a number's whole. Work room from the pool; 0, or 1016.
int32_t label_lengths(host_pool* pool, int32_t count, const char* const* texts, const int32_t* lengths, bool numeric,
                      int32_t* shown);
