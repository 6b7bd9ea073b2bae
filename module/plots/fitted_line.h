// The fitted distribution of one group on a probability plot: its straight
// line and the pointwise confidence curves, or with FMODE COMBINE the combined
// curve with its limits and each failure mode's line.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;

inline constexpr int32_t OPT_WFIT = 66;

// 0 when everything was drawn, 1 after an allocation failure or a polyline the
// host refused.
int32_t draw_probplot_fitted_line(proc_context* ctx, group_record* g);
