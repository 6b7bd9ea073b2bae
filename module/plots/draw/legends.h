// The legends of a device plot: the groups, the percentile lines of a
// relation plot and the failure modes of FMODE COMBINE, each handed to the
// host to reserve its place in the viewport.
#pragma once
#include <cstdint>

struct proc_context;

enum legend_option_id : int32_t {
  OPT_PPLEGEND = 29,
  OPT_RPLEGEND = 76,
  OPT_FMODE_LEGEND = 3,  // of the FMODE statement
};

// Once per destination, after the symbols. 0, or 1 when an allocation fails.
int32_t plot_build_legends(proc_context* ctx);
