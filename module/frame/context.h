// The records of one procedure step: the proc_context passed first to nearly
// every routine, the group records that hold each group's observations, and the
// MODEL design records that live beside the context on procedure_main's stack.
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "abi/data.h"
#include "abi/output.h"
#include "abi/parser.h"
#include "abi/trees.h"
#include "abi/ufile.h"
#include "frame/statement_settings.h"
#include "frame/upper_calls.h"
#include "frame/analysis_records.h"
#include "frame/dist_records.h"
#include "numerics/error_families.h"
#include "frame/plot_layout.h"
#include "frame/plot_records.h"

struct proc_context;
struct curve_point;
struct lev_context;  // the MODEL design records (design/design_records.h)
struct lev_model;
struct model_fit_readers;

// Censoring codes of stored rows.
enum censor_code : int32_t {
  CENSOR_EXACT = 0,
  CENSOR_RIGHT = -1,
  CENSOR_LEFT = -2,
  CENSOR_INTERVAL = -3,
  CENSOR_EXCLUDED = -4,  // an excluded failure mode; stored as right-censored
};

// Response forms.
enum response_form : int32_t {
  RESPONSE_SINGLE = 0,
  RESPONSE_CENSORED = 1,
  RESPONSE_INTERVAL = 2,
  RESPONSE_READOUT = 3,
  RESPONSE_EVENTS = 4,
};

// Plot kinds.
enum plot_kind : int32_t {
  PLOT_KIND_ANALYZE = 0,
  PLOT_KIND_PROBPLOT = 1,
  PLOT_KIND_MCFPLOT = 3,
  PLOT_KIND_RPLOT = 4,
};

// Group layouts.
enum group_layout : int32_t {
  LAYOUT_ALL_DATA = 0,
  LAYOUT_ONE_VARIABLE = 1,
  LAYOUT_TWO_VARIABLES = 2,
};

// ORDER kinds of a group variable.
enum order_kind : uint8_t {
  ORDER_INTERNAL = 0,
  ORDER_FORMATTED = 1,
  ORDER_FREQ = 2,
  ORDER_DATA = 3,
};

// FMODE modes.
enum fmode_mode : int32_t {
  FMODE_KEEP = 0,
  FMODE_ELIMINATE = 1,
  FMODE_COMBINE = 2,
};

inline constexpr int32_t kRowsPerBlock = 100;
inline constexpr int32_t kMaxDoublesPerRow = 8;
// Group values and unit ids are bound and kept whole, at least this wide;
// tables and graphs show character group values cut to kGroupLabelWidth
// bytes unless two of one statement would then read alike.
inline constexpr int kGroupValueWidth = 16;
inline constexpr int kGroupLabelWidth = 16;

// One group of observations: a level of the first group variable or a cell of
// two. Zero-filled from the statement pool; the all-data record lives inside
// the context.
struct group_record {
  host_tree_node tree;  // tree links; after ordering, tree.left is the next record of the list
  host_utility_file row_store;
  host_utility_file estimate_store;
  // The whole formatted value (the tree key, as wide as the statement's bound
  // value) and the stored value of a character variable, beside the record.
  char* formatted_value;
  char* raw_char_value;
  int32_t formatted_length;  // after ordering: the trimmed length, value left-aligned
  int32_t label_length;      // after the levels are built: the bytes of it that are shown
  // Fit bookkeeping and ranges.
  int32_t fit_method;
  uint8_t no_fit_line;
  uint8_t reserved_fit[3];
  int32_t fit_status;
  double data_range[2];
  double plotted_range[2];
  double probability_range[2];
  double order_key;  // negated frequency so far, or the used count when the group first appeared
  double raw_numeric_value;
  // Summaries and fitted values (filled by the analyses).
  double log_likelihood;
  double start_values[4];
  double parameters[4];  // location (or the percentile x_p of an MLE fit), scale, shape
  group_fit_outcome outcome;
  // Rows of the current block.
  double* rows;
  void* summary_slots;
  // Counts.
  double total_frequency;
  double failure_frequency;
  double failure_rows;
  double right_censored_frequency;
  double interval_censored_frequency;
  double left_censored_frequency;
  int32_t rows_stored;
  int32_t cleared;
  // Whole units of the frequencies of excluded failures; a double, since a
  // FREQ value alone can pass the range of 32 bits.
  double excluded_failure_frequency;
  int32_t censored_rows;
  int32_t child_count;
  int32_t rows_in_block;
  // Curve points (filled by the analyses).
  int32_t curve_point_count;
  int32_t curve_flags;
  void* curve_points;
  void* percentiles;
  // The child tree: the cells of the second group variable.
  host_tree_node* child_root;  // after ordering: the head of the child list
  group_record* spare_child;
  group_record* current_child;

  // Nonparametric and Turnbull estimates (filled by the estimation pass).
  uint8_t np_estimates;      // the group has nonparametric estimates
  uint8_t points_in_memory;  // curve_points holds them; else the estimate store
  uint8_t reserved_np[2];
  int32_t interval_count;    // innermost intervals of a Turnbull estimate
  double probability_range_copy[2];
  double data_mean;
  double data_std;
  double ls_mean_x;  // least-squares means of the plotted points
  double ls_mean_q;
  double weibayes_location;
  double readout_initial;  // number inspected first
  double readout_first_failures;
  double readout_later_failures;
  double readout_survivors;
  double* box_slots[7];     // upper end, upper quartile, median, lower quartile, lower end, count, mean
  double* interval_block;   // 11 arrays of interval_count doubles
  double* turnbull_rows;    // 4 arrays of one double per row
  // Likelihood inputs of the distribution fits.
  double percentile_offset;  // standardized offset z_p of the percentile form, else 0
  double percentile_probability;  // its probability p
  double exact_failures;     // weighted exact failures r (of the current failure mode)
  dist_group_fit* dist_fit;  // the group's distribution fit, from the analysis pool
  // Count data: events x, exposure or trials n, and the estimate and prediction records.
  double count_events;
  double count_exposure;
  curve_point* count_estimate;
  curve_point* count_prediction;
};

// MODEL design records (built by the levelization code); zeroed with the context.
// The group record a tree node or list link stands for.
inline group_record* as_group(host_tree_node* n) { return reinterpret_cast<group_record*>(n); }
inline group_record* next_group(const group_record* g) { return as_group(g->tree.left); }


struct fmode_settings {
  int32_t variable_count;
  int32_t mode_count;
  uint8_t variable_numeric;
  uint8_t combine;
  uint8_t plot_modes;
  uint8_t mode_legend;
  uint8_t mode_parameters;
  uint8_t mode_covariances;
  uint8_t reserved[2];
  int32_t mode;              // fmode_mode
  // The listed modes' texts (in the statement's list), their lengths, and
  // the bytes of each that tables and graphs show (labels cut as group
  // values are); the widest label and a buffer of its width.
  const char* const* mode_texts;
  int32_t* mode_lengths;
  int32_t* label_lengths;
  int32_t widest_length;
  char* buffer;
  host_variable_info variable;
};

// The location-scale likelihood's parameters and results. Vectors are in the
// optimizer's order (free parameters first) whenever free_count < count.
struct dist_fit_state {
  double parameters[3];
  double gradient[3];
  double hessian[6];  // packed symmetric
  double log_likelihood;
  int32_t count;       // 2
  int32_t free_count;
  char status[4];      // '1' free, 'C' fixed; NUL-ended
  int32_t current_mode;  // FMODE COMBINE: the failure mode being fitted
  family_value_fn family_value;
  family_derivs_fn family_derivs;
  // The sums of the last closed-form pass and the point it was taken at: the
  // derivative call that follows an accepted step then needs no pass of its own.
  struct {
    const void* group;
    const double* rows;
    int64_t count;
    int32_t mode;
    int32_t valid;
    double point[3];  // location, scale, percentile offset
    double sums[6];   // sum w V, then g1, g2, h11, h21, h22 before scaling
    family_value_fn family;  // the family the sums are of
  } kept_pass;
  int64_t row_passes;  // sweeps over a group's rows, read by the benchmarks
  // Why derivatives that fail do: the calls of this fit (the first is at its
  // start values), whether the likelihood-ratio limits are being sought, and
  // whether a failure has ended the step (nothing is evaluated after it).
  int32_t derivative_calls;
  uint8_t in_limits;
  uint8_t stopped;
};

struct make_record {
  output_object* root;
  output_object* manager;
  uint8_t reserved[48];
};
static_assert(sizeof(make_record) == 64);

struct proc_context {
  // 1. Output.
  int32_t output_status;
  output_object* output_root;
  output_object* output_manager;
  output_object* data_object;
  output_object* output_handle;
  output_object* output_group;
  double column_values[8];
  char row_label[40];
  char row_label_2[40];

  // 2. Data.
  make_record* make;
  host_data_set* input_data_set;
  host_data_set* annotate_data_set;
  host_data_set* annotate_copy;
  int16_t data_set_name_length;
  char data_set_name[41];
  int16_t data_set_label_length;
  char data_set_label[256];

  // 3. Statements.
  host_view** analysis_views;  // one per analysis statement: response variables
  host_view** group_views;     // one per analysis statement: group variables
  host_view* fmode_view;
  host_view* proc_view;
  statement_node* proc_statement;
  statement_node* current_statement;
  int32_t plot_statement_count;
  int32_t analysis_statement_count;
  int32_t analysis_index;
  int32_t by_group_index;  // BY groups begun in the step
  int32_t plot_kind;
  uint8_t statement_label_given;
  uint8_t annotate_given;
  // Warnings of groups not fitted or not converged: the first few groups'
  // are logged, the later ones counted (fit_warnings.h).
  struct {
    int32_t shown_groups, counted_groups;
    int32_t by_group, statement, group;  // the group decided last
    uint8_t decided, shown;
  } fit_warnings;

  // 4. Response layout and counts.
  int32_t response_form;
  uint8_t censor_column;    // rows carry a censoring code
  uint8_t interval_form;
  uint8_t log_natural;      // lifetimes on the natural-log scale
  uint8_t log_base10;
  uint8_t counts_from_options;  // ANALYZE gives its counts as options
  uint8_t censor_forced;        // the reader forced form 1 with censoring value 0
  uint8_t threshold_in_force;
  double threshold;
  const double* censor_values;
  int32_t censor_value_count;
  host_variable_info response_info[2];
  int32_t response_given[2];
  double observations_read;
  double observations_used;
  double observations_skipped;
  double frequency_read;
  double frequency_used;
  double sum_events;
  double sum_trials;
  int32_t by_variable_count;
  int32_t freq_count;
  int32_t nenter_count;
  int32_t unitid_count;
  host_variable_info freq_info;
  host_variable_info nenter_info;
  host_variable_info unitid_info;
  uint8_t unitid_numeric;
  uint8_t spilled;  // some group's rows went to a row store

  // 5. Pools and stores.
  host_pool* by_group_pool;
  host_pool* statement_pool;
  host_pool* analysis_pool;
  host_utility_file analysis_store;
  host_utility_file design_row_store;

  // 6. Bound value buffers. Group values, unit ids and failure modes are
  // whole: their buffers (step pool) are as wide as the widest bound value.
  char* group_formatted[2];
  char* group_raw_char[2];
  double group_raw_numeric[2];
  double freq_value;
  double nenter_value;
  double response_value[4];
  char* fmode_formatted;
  char* fmode_raw_char;
  int32_t fmode_width;  // the FMODE variable's bound widths
  int32_t fmode_raw_width;
  double fmode_raw_numeric;
  char* unitid_raw_char;
  char* unitid_formatted;
  int32_t unitid_width;  // the unit id's bound widths
  int32_t unitid_raw_width;
  double unitid_raw_numeric;

  // 7. Groups.
  group_record all_data;
  group_record* group_list;
  group_record** group_matrix;
  int32_t matrix_columns;
  int32_t matrix_rows;
  // Each level's whole formatted value (left-aligned) and the bytes of it shown.
  const char** row_level_names;
  int32_t* row_level_lengths;
  double* row_level_values;
  const char** column_level_names;
  int32_t* column_level_lengths;
  double* column_level_values;
  int32_t plotted_group_count;
  int32_t widest_group_label;
  group_record* current_group;
  int32_t layout;  // group_layout
  int32_t group_variable_count;
  int32_t group_variables[2];
  // The current statement's group values as bound: formatted, and stored for
  // a character variable (group_value_widths).
  int32_t group_value_width[2];
  int32_t group_raw_width[2];
  uint8_t group_numeric[2];
  uint8_t group_missing_kept[2];  // MISSING1, MISSING2
  uint8_t groups_ordered;         // the group trees have become lists

  // 8. FMODE.
  fmode_settings fmode;

  // 9. Plot and analysis settings.
  uint8_t device_graphics_open;
  uint8_t template_graphics;
  uint8_t order_kind[2];
  // The statement whose options without a template form were noted: once
  // for a statement, not again in each BY group.
  const statement_node* template_options_noted;
  int32_t rows_per_block;
  int32_t doubles_per_row;
  // The last columns of each row: its lifetime (interval: both ends) as read,
  // when a table shows lifetimes and the analysis scale is not the data scale;
  // converted back they could differ in the last bits. 0 when there are none.
  int32_t read_lifetimes;
  int32_t dist_code;
  int32_t plotting_position_code;
  char distribution_name[20];
  char fit_method_name[40];

  // 10. Settings of the plot and ANALYZE option readers.
  const char* statement_label;  // slot 25, null when all blanks
  plot_layout* plot_layout_record;
  gfx_plot_frame plot_frame;
  plot_flags flags;
  fit_criteria criteria;
  fixed_parameters parameters;
  reference_lines references;
  axis_settings axes;
  relation_settings relation;
  panel_settings panels;
  count_options counts;
  statement_variables variables;
  distribution_settings distribution;

  // 11. Fit state.
  dist_fit_state fit;
  int32_t fit_method_code;
  int32_t convergence_status;
  double alpha;
  double weibayes_confidence;
  dist_analysis_state analysis;  // tables, buffers and results of the distribution analysis

  // 12. MODEL.
  lev_context* model_design;
  lev_context* logscale_design;
  lev_model* logscale_model;
  uint8_t model_set_up_in_group;
  void* model_fit;  // the MODEL statement's fit of this BY group (regression/model.h)
  const model_fit_readers* model_readers;  // how other statements read it (frame/model_fit.h)

  // 13. Nonparametric and Turnbull estimates.
  double band_critical;       // simultaneous-band critical value of the current group
  int32_t group_counter;      // groups reported so far (numbers the Turnbull tables)
  int32_t em_iteration;
  double em_log_likelihood;
  host_utility_file incidence_store;
  uint8_t* incidence;         // rows x intervals bytes, or null with the store
  uint8_t* incidence_row;     // one-row buffer of the store
  void* turnbull_work;        // 80-byte work record
  double* hessian;
  int32_t problist_count;  // PROBLIST= initial probabilities of the Turnbull EM
  const double* problist;

  // 14. Count data: the running chi-square total and the pooled records.
  double count_total;
  curve_point* pooled_estimate;
  curve_point* pooled_prediction;
  // 15. The distribution-analysis driver and the failure modes.
  analysis_driver_state driver;
  // 16. The drawing records of the current plot (axes, colours, symbols, legends).
  plot_records plot;
  // 17. What lower layers call of the layers above them (frame/upper_calls.h).
  const upper_calls* upper;
};
