// The settings the option readers of the plot and ANALYZE statements fill into
// the proc_context, grouped by what reads them: the analysis (fit criteria,
// parameters, counts), the drawing (plot flags, axes, reference lines, panels)
// and the relation plot. The callback types installed with them live here too.
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "abi/data.h"
#include "abi/ufile.h"
#include "numerics/error_families.h"

// Probability -> standardized quantile of the probability axis.
typedef double (*std_quantile_fn)(double p);
// (number at risk before the row, adjusted rank after it, total frequency,
// running state, row frequency) -> plotting position in (0, 1).
typedef double (*plotting_position_fn)(double n, double j, double total, double* state, double d);
// Stress -> the scale on which the location is linear in it.
typedef double (*relation_transform_fn)(double x);

// Fit methods of a plot or ANALYZE statement.
enum fit_method : int32_t {
  FIT_MLE = 1,
  FIT_LSYX = 2,
  FIT_NONE = 3,
  FIT_ALL_FIXED = 4,
  FIT_COUNTS = 5,
  FIT_WEIBAYES = 6,
  FIT_LSXY = 7,
  FIT_MODEL = 8,
  FIT_REGRESSION = 9,
};

inline constexpr int kParameterLabelWidth = 16;
inline constexpr int kReferenceLabelWidth = 17;  // 16 characters and a NUL
inline constexpr int kDefaultPercentCount = 30;

// On/off settings of a plot or ANALYZE statement. Axis flags name screen axes:
// the reader swaps the lifetime and probability ones under ROTATE and for the
// relation plot.
struct plot_flags {
  uint8_t show_multiples;
  uint8_t no_plotting_positions;
  uint8_t overlay;
  uint8_t inborder;
  uint8_t rotate;
  uint8_t no_fit_line;
  uint8_t no_confidence_curves;
  uint8_t grid;
  uint8_t no_frame;
  uint8_t no_vertical_ticks;
  uint8_t no_horizontal_ticks;
  uint8_t no_stress_ticks;
  uint8_t no_vertical_label;
  uint8_t no_horizontal_label;
  uint8_t no_stress_label;
  uint8_t censored_marks_plotted;
  uint8_t group_legend;
  uint8_t itprint;
  uint8_t lrcl;
  uint8_t mpgrid;
  uint8_t minor_log_grid;
  uint8_t percentile_output;
  uint8_t lrclper;
  uint8_t readout;
  uint8_t inset;
  uint8_t ppout;
  uint8_t corrb;
  uint8_t covb;
  uint8_t cenbin;
  uint8_t ccenbin;
  uint8_t polishing;
  uint8_t itprintem;
  uint8_t printprobs;
  uint8_t noexclude;
  uint8_t pconfplt;
  uint8_t cframe_given;
  uint8_t fixed_under_mle;  // some parameter is fixed and the fit is maximum likelihood
  uint8_t linear_ticks;     // read and reset by the axis scaling
  char show_multiples_position[8];  // blank-padded, "NW" by default
};

// Iteration and convergence settings of the fits.
struct fit_criteria {
  int32_t maxiter;       // 50
  double converge;       // 0.001
  double convh;          // 1e-4
  double singular;       // 1.110223024625157e-9
  double pstable;        // missing
  int32_t maxitem;       // 10000
  int32_t maxitem_history;  // 10
  double tollike;        // 1e-8
  double tolprob;        // missing
  int32_t npintervals;   // 0 none, 1 simultaneous, 2 pointwise
  int32_t pintervals;    // 3 percentiles, 4 probability, 5 likelihood; 0 with NOCONF
  double simultaneous_bounds[2];  // missing
  int32_t npoints;       // 100
  double pcntl_lower;    // PCNTLLOWER= / 100
  double pcntl_upper;    // PCNTLUPPER= / 100
};

// The distribution's parameters as given: location, scale, shape.
struct fixed_parameters {
  int32_t count;  // 2
  double value[3];
  uint8_t given[3];
  char status[4];  // '1' free, 'C' fixed; NUL-ended
};

// One list of reference lines: values with optional labels, 17-byte NUL-ended
// entries (null when none).
struct reference_list {
  int32_t count;
  const double* values;
  const char* labels;
};

struct reference_lines {
  reference_list horizontal;  // the screen's horizontal axis (HREF=, or LREF=/PREF= under ROTATE)
  reference_list vertical;
  reference_list probability;  // PREF=
  reference_list lifetime;     // LREF=
  reference_list stress;       // SREF=
  uint8_t horizontal_intersect;
  uint8_t vertical_intersect;
  int32_t horizontal_label_position;  // HREFLABPOS= 1 to 6
  int32_t vertical_label_position;    // VREFLABPOS= 1 or 2
  int32_t stress_label_position;      // SREFLABPOS=
};

// Lifetime axis bounds, percent bounds and survival times.
struct axis_settings {
  double percent_upper, percent_lower;  // PCTUPPER=, PCTLOWER=
  uint8_t percent_upper_given, percent_lower_given;
  double life_lower, life_upper;
  uint8_t life_lower_given, life_upper_given;
  uint8_t tick_count_given;
  int32_t tick_count;  // NTICK=, division count; 4
  int32_t percent_count;
  double* percents;    // strictly increasing, in percent
  int32_t survival_time_count;
  const double* survival_times;
  char font[8];        // blank-padded host font name
};

// The relation plot.
struct relation_settings {
  uint8_t stress_axis_wanted;
  uint8_t probability_panel_wanted;
  uint8_t relation_given;
  uint8_t plotfit;
  uint8_t relation_legend;
  uint8_t show_data_points, show_boxes, show_medians;
  uint8_t model_curves;  // FITTYPE=MODEL: the curves beyond the levels come from the MODEL fit
  int32_t relation_code;  // 1 Arrhenius, 2 linear, 3 power, 4 Arrhenius2, 5 logistic
  char relation_name[40];
  relation_transform_fn transform;
  double stress_lower, stress_upper;
  uint8_t stress_lower_given, stress_upper_given;
  uint8_t stress_tick_count_given;
  int32_t stress_tick_count;  // 4
  int32_t plotfit_count;
  const double* plotfit_percents;  // default_plotfit_percent by default
  double default_plotfit_percent;  // 50
  host_utility_file row_store;     // the relation plot's rows, sorted by sort_relation_plot_store
};

// Panels of a probability plot.
struct panel_settings {
  int32_t rows;     // NROWS=, at least 1
  int32_t columns;  // NCOLS=
  uint8_t top_strip;
  uint8_t side_strip;
  uint8_t order_key[2];     // the observation reader keeps order keys (kinds FREQ and DATA)
  uint8_t order_kind[2];    // the statement's own; ctx->order_kind is the reader's copy
};

// ANALYZE's counts given as options, PREDICT and TOLERANCE.
struct count_options {
  double count;     // COUNT=; missing
  double trials;    // COUNT= n / m: m; missing
  double exposure;  // EXPOSURE=; 1
  double predict;   // PREDICT(n); missing
  double tolerance; // TOLERANCE(p); 0
  uint8_t predict_given;
  uint8_t tolerance_given;
};

// Response and group-variable descriptors the readers take from the statement.
struct statement_variables {
  int32_t response_count;
  int32_t response_numbers[2];
  uint8_t single_value;    // form 0
  uint8_t readout_form;    // form 3
  uint8_t one_variable;    // one group variable
  uint8_t two_variables;
  host_variable_info group_info[2];  // kept whole
  int32_t group_name_length[2];
  uint8_t group_label_given[2];
  int32_t group_label_length[2];
  const char* group_label[2];  // into group_info
};

// The distribution's labels and callbacks.
struct distribution_settings {
  std_quantile_fn std_quantile;
  family_value_fn family_value;
  family_derivs_fn family_derivs;
  plotting_position_fn plotting_position;
  char parameter_label[2][kParameterLabelWidth];
  int32_t widest_label;
  host_text* parameter_texts;  // the two labels as text objects
};
