// The body of a relation panel whose fit is made per stress level: lifetimes
// against the levels as data points, box plots or level medians, a key of
// the point classes, and with PLOTFIT one line per percentile through the
// levels' percentile estimates.
#pragma once
#include <cstdint>

struct proc_context;

// The graph is begun and the panel placed by the caller, which ends the graph
// whatever the result: 0; 1 when a buffer cannot be had (after the no-memory
// report); 1020 when a level's rows cannot be read back (after 510/22).
int32_t draw_relation_plot_panel(proc_context* ctx);
