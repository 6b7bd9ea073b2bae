// The inset of a template graph: its lines as dynamic variables of the graph.
#pragma once
#include <cstdint>

#include "frame/context.h"

struct inset_line {
  int32_t value_length;
  int32_t label_length;
  char value[24];
  char label[32];
  inset_line* next;
};

// The lines, header and placement of one graph's inset (analysis pool).
struct inset_contents {
  int32_t header_length;
  char header[40];
  uint8_t no_frame;
  uint8_t position_kind;  // 0 none, 1 a keyword, 2 coordinates ("USER    ")
  char position[8];
  int32_t line_count;
  inset_line* lines;
};

// Builds the counted array of name/value pairs (analysis pool) for the inset;
// a null array and count 0 when the pool has no room.
void build_inset_graph_variables(proc_context* ctx, const inset_contents* inset, out_arg** array, int32_t* count);

// The MCF plot's default inset of one group: units and events (of both groups
// for the difference) and the confidence level unless NOCONF.
struct mcf_statement;
struct mcf_group;
int32_t build_mcf_inset_contents(proc_context* ctx, const mcf_statement* m, const mcf_group* g, inset_contents** out);
