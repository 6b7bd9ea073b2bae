// The Turnbull estimate of interval-censored lifetimes: innermost intervals,
// self-consistency (EM) iterations, polishing, Lagrange multipliers, standard
// errors from the observed information, pointwise limits and the band.
#pragma once
#include <cstdint>

#include "frame/context.h"

// Arrays of a group's interval block, each of interval_count doubles.
enum turnbull_array : int32_t {
  TB_LEFT = 0,
  TB_RIGHT = 1,
  TB_MASS = 2,        // masses during the EM; the cumulative probability after
  TB_GRADIENT = 3,    // reduced gradient after
  TB_MULTIPLIER = 4,  // Lagrange multiplier
  TB_PROB = 5,        // saved masses during polishing; the probability after
  TB_STDERR = 6,      // EM history values during the EM; standard error of F after
  TB_LOWER = 7,
  TB_UPPER = 8,
  TB_BAND_LOWER = 9,
  TB_BAND_UPPER = 10,
  TB_LEFT_AS_READ = 11,  // the data's own values of the ends, for the tables
  TB_RIGHT_AS_READ = 12,
  TB_ARRAY_COUNT = 13,
};

inline double* turnbull_array_of(const group_record* g, int32_t a) {
  return g->interval_block + static_cast<int64_t>(a) * g->interval_count;
}

// Adjusted row ends: up and down factors move each end inward by its
// magnitude times (factor - 1), whatever its sign; an end of exactly 0 moves
// by DBL_MIN times (factor - 1), so rows that meet at 0 do not overlap; a
// missing end is open.
void turnbull_adjust_ends(double left, double right, double up, double down, double* adj_left, double* adj_right);

int32_t turnbull_estimate_group(proc_context* ctx, group_record* g);
int32_t build_turnbull_intervals(proc_context* ctx, group_record* g);
void define_em_history_table(proc_context* ctx, group_record* g);
int32_t turnbull_em_iterate(proc_context* ctx, group_record* g);
void turnbull_status_and_limits(proc_context* ctx, group_record* g);
// Releases the incidence (array or store) and the information matrix.
void release_turnbull_work(proc_context* ctx);
