// Records of the distribution-analysis driver: what a group keeps of its
// least-squares line and percentile start, and the state the driver and the
// failure-mode pass keep in the proc_context while the groups are reported.
#pragma once
#include <cstdint>

#include "frame/curve_point.h"

// The least-squares line and start of one group (set before its fit).
struct group_fit_outcome {
  double r_square;       // of the least-squares line; missing when a parameter is held fixed
  double percentile_p;   // p of the percentile parameterisation
  double percentile_x;   // x_p
  double weibull_scale;  // exp(location), for the Weibull and exponential codes
  double weibull_shape;  // 1 / scale
};

struct analysis_driver_state {
  uint8_t last_group;   // the group being reported is the last one
  uint8_t panel_edge;   // read by the probability-plot axes
  uint8_t reserved[2];
  int32_t group_number;       // output groups opened so far
  int32_t group_position[2];  // row and column of the group being reported
  double log_likelihood_sum;  // over the groups' fits
  double* level_summaries;    // 7 x levels doubles (PLOTDATA=BOXES or MEDIANS)
  double* row_buffer;         // one observation row for the estimation pass

  // Ranges the estimation pass gathers for the plot axes.
  double data_range[2];         // every lifetime, on the analysis scale
  double axis_data[4];          // lifetime range and plotted range, in data units
  double failure_frequency[2];  // lowest and highest of the groups
  double probability_range[2];  // of the probability axis
  double* probability_ticks;
  int32_t probability_tick_count;

  // The fit's work area (the packed Hessian block and the general work block).
  double* fit_hessian;
  void* fit_work;

  // Failure modes combined (FMODE COMBINE), per mode of the current group.
  int32_t mode_count;
  int32_t* mode_active;       // 1 fitted, 0 dropped
  double* mode_location;
  double* mode_scale;
  double* mode_covariance;    // 3 per mode: var(location), cov, var(scale)
  uint8_t no_confidence;      // limits of the combined curve unavailable
  uint8_t reserved_modes[3];
  char combined_title[80];    // blank-filled
  int32_t combined_title_length;
  curve_point* combined_curve;  // NPOINTS + 1 points: abscissa, F with its limits
  int32_t combined_count;
  curve_point* combined_survival;  // one per survival time
};
