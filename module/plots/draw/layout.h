// The layout of a device plot computed from its measured parts: margins, the
// data area of the first panel, pages, tick-label thinning, the plot frame
// and the axis mappings.
#pragma once
#include <cstdint>

struct proc_context;

// 0, or 2000 after messages when the data area would be smaller than one
// character cell; the caller ends the statement.
int32_t plot_compute_layout(proc_context* ctx);

// The number of graphs the group layout needs with rows x columns panels a page.
int32_t plot_page_count(int32_t group_layout, int32_t groups, int32_t column_levels, int32_t rows, int32_t columns);

