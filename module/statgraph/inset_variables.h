// The inset of a template graph: its lines as dynamic variables of the graph.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "plots/draw/inset.h"

// Builds the counted array of name/value pairs (analysis pool) for the inset;
// a null array and count 0 when the pool has no room.
void build_inset_graph_variables(proc_context* ctx, const inset_contents* inset, out_arg** array, int32_t* count);
