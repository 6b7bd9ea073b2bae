// Opening a device graph on an output destination (its catalogue, device
// settings, graphics modules, context and the viewport the heading lines
// leave) and beginning and ending one catalogue entry per graph.
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "abi/gfx.h"
#include "frame/plot_records.h"

struct proc_context;

inline constexpr int32_t kSkipDestination = 20001;

// 0; 20001 when the current destination is to be skipped; 1 or -1 when the
// graphics modules cannot be loaded; a host status when the catalogue cannot
// be opened.
int32_t plot_open_device_graph(proc_context* ctx);

// Begins a catalogue entry named by NAME= and described by DESCRIPTION= (or
// the plot kind); the host writes the entry's name into entry_name8. The
// result is the entry to hand to plot_end_graph_entry.
void* plot_begin_graph_entry(proc_context* ctx, char* entry_name8);

// The heading lines of the graph: drawn before anything else.
int32_t plot_draw_graph_titles(proc_context* ctx);

// Ends the entry; a finished entry is labelled and, unless graphs go
// unregistered, registered with the output manager. 0, or 1 after message
// 510/39 when the host could not finish the graph.
int32_t plot_end_graph_entry(proc_context* ctx, void* entry, const char* entry_name8);
