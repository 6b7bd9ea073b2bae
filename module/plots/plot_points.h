// The observed points of one group on a probability plot: the nonparametric
// estimates (or the Turnbull intervals' ends), their confidence caps, the
// censored observations in the band beyond the plot area and the labels that
// count coinciding observations.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;
struct plot_symbol_record;

// 0; 1 after an allocation failure; 1020 when a block could not be read back.
int32_t draw_probplot_group_points(proc_context* ctx, group_record* g);

// An integer beside a symbol at one of eight compass positions ("N       " to
// "NW      ", 8 blank-padded characters), with a short leader line.
void draw_count_label(proc_context* ctx, const plot_symbol_record* symbol, int32_t count, double x, double y,
                      const char* position8);
