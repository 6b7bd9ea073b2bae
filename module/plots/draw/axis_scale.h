// Nice axis scales: a step that is a mantissa times a power of ten and ends on
// whole steps; the lifetime and stress axes of the life-data plots built on it,
// and the text of one tick number.
#pragma once
#include <cstdint>

#include "frame/plot_records.h"

struct proc_context;

inline constexpr double kAxisEpsilon = 1.053671212772351e-8;

// The number of intervals, or -1 (target 0), -2 (a mantissa outside [1, 10]),
// -4 (no nice step for an exact count), -5 (rounding failed). target > 0:
// about target intervals; < 0: exactly -target. sort_flag 'N' sorts the
// mantissas; alignment 'L' keeps a, 'U' keeps b, 'E' centres, else plain ends.
int32_t nice_axis_scale(double a, double b, int32_t target, int32_t count, const double mantissas[], axis_scale* out,
                        int32_t sort_flag, int32_t alignment);

// The lifetime axis of the current run from the data range (analysis units).
// 0, or 1 after an allocation failure.
int32_t plot_scale_lifetime_axis(proc_context* ctx, double minimum, double maximum);

// The stress axis of a relation plot from its lowest and highest level. 0, 1
// after a message or an allocation failure, else the status checked_pow left
// for the last tick label.
int32_t plot_scale_stress_axis(proc_context* ctx, double lowest, double highest);

// The text of a tick label into out[10] (or only measured when out is null);
// the length. *code is the host's decimal code (99 lets it choose) and turns
// negative when the text came out in exponent notation.
int32_t format_tick_number(char* out, double value, int32_t* decimals, int32_t* code, int32_t trim);

// A tick label as the plots write it: formatted with `code`, and once more
// with the code that comes back when that is exponent notation.
int32_t tick_label_text(char* out, double value, int32_t code);

// The code a lifetime or MCF axis writes its labels with: exponent notation
// for every label of the axis once the plot's exponent flag is 'E' or any of
// its labels needs it (negative decimals), so that one axis never mixes
// notations; otherwise `plain`.
int32_t axis_label_code(char exponent_labels, int32_t axis_decimals, int32_t plain);
