// Recurrent events: the mean cumulative function (MCF) of repairs or costs per
// unit, its variance, the difference of two groups and their tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/context.h"
#include "abi/trees.h"
#include "abi/ufile.h"

struct mcf_unit;

// One observation or estimate (48 bytes), the unit of the memory blocks and
// of the utility stores. Grouped data keep their interval end in `time`, the
// start in `value`, and the recurrences and removed units as two doubles in
// place of the unit. A record names its unit, whose id is whole, rather than
// holding 16 characters of the id: two ids alike in those are two units.
struct mcf_estimate {
  double time;
  double value;  // the missing value marks a unit's end of observation
  double mcf;
  double se;
  const mcf_unit* unit;  // per-unit data; a difference row: the unit of its event
  union {
    double unit_rank;            // per-unit data: the unit's place in id order (mcf_order_unit_events)
    const mcf_unit* other_unit;  // a difference row of two events at once: the second group's unit
  };
};
static_assert(sizeof(mcf_estimate) == 48);
static_assert(offsetof(mcf_estimate, unit) == 32);

double mcf_recurrences(const mcf_estimate* r);
double mcf_removed(const mcf_estimate* r);
void mcf_set_counts(mcf_estimate* r, double recurrences, double removed);

inline constexpr int32_t kMcfRowsPerBlock = 200;
// The records a group's buffer holds at first; it doubles up to a block.
inline constexpr int32_t kMcfFirstRecords = 4;

// A unit of per-unit data: a node of its group's unit tree, keyed by its id.
struct mcf_unit {
  host_tree_node tree;
  uint8_t end_seen;
  // The whole id, left-aligned and blank-padded to the statement's id width
  // (mcf_statement::unit_key_width): the key.
  char* unit_id;
  int32_t id_length;  // without its trailing blanks
  double end_time;
  double last_event_time;
  int32_t unit_index;
  double weight;
  double id_rank;  // its place in id order
};
inline constexpr int32_t kMcfUnitKeyOffset = static_cast<int32_t>(offsetof(mcf_unit, unit_id));

// A group of the MCF statement. The frame's record comes first so that the
// frame's ordering and store release work on it unchanged; its row store is
// the group's utility store.
struct mcf_group {
  group_record base;
  mcf_estimate* records;  // one block
  int32_t block_capacity;  // records the buffer holds (a whole block once the group has a store); 0: a whole block
  int32_t row_count;
  int32_t rows_in_memory;
  int32_t unit_count;
  double event_weight;
  double event_count;
  double unit_total;
  host_tree_node* unit_tree;
  mcf_unit* spare_unit;
  mcf_unit* last_unit;  // the unit found for the group's record before: a unit's records mostly come together
  double* unit_weights;
  double mcf_max, mcf_min, limit_max, limit_min;
  double event_time_max, event_time_min, end_time_max, end_time_min;
  double diff_units1, diff_units2, diff_events1, diff_events2;
};

inline mcf_group* as_mcf(group_record* g) { return reinterpret_cast<mcf_group*>(g); }
inline mcf_group* next_mcf(const mcf_group* g) { return as_mcf(next_group(&g->base)); }

// Variance methods.
enum mcf_variance : int32_t { MCF_NELSON = 1, MCF_INDINC = 2, MCF_LAWLESS = 3, MCF_POISSON = 4 };

// The settings and state of one MCF statement (statement pool).
struct mcf_statement {
  // Data form: 1 per-unit recurrences, 2 grouped intervals.
  int32_t response_form;
  uint8_t limits;  // variance and limits wanted
  uint8_t lawless, poisson, indinc;
  uint8_t log_limits, difference, no_censored_rows, overlay;
  uint8_t log_scale, no_conf, censor_marks, cenbin;
  uint8_t ccenbin, grid, noframe, legend_on;
  uint8_t inset_on, inborder, minor_log_grid, inset_follows;
  uint8_t no_vticks, no_vlabel, no_hlabel, no_hticks;
  uint8_t annotate_given, cframe_given, href_intersect, vref_intersect;
  uint8_t panels_side_by_side, panels_stacked, diff_title_given, last_group;
  uint8_t page_first_panel, page_last_panel, records_spilled, reserved;
  int32_t interpolation;
  double alpha;
  const double* nrisk_values;
  int32_t nrisk_count;
  const double* censor_values;
  int32_t censor_value_count;
  // Axes and reference lines (read by the plots).
  double haxis_min, haxis_max, vaxis_min, vaxis_max;
  uint8_t haxis_min_given, haxis_max_given, vaxis_min_given, vaxis_max_given;
  uint8_t haxis_ticks_given, vaxis_ticks_given, reserved2[2];
  int32_t haxis_ticks, vaxis_ticks;
  const double* href_values;
  int32_t href_count;
  const double* vref_values;
  int32_t vref_count;
  const char* href_labels;  // 17-byte entries
  const char* vref_labels;
  int32_t href_label_pos, vref_label_pos;
  int32_t panel_rows, panel_columns;
  char font_name[256];
  const char* statement_label;  // 8 characters, null when blank
  // Groups.
  int32_t group_counter;
  int32_t group_value_width;
  int32_t unit_id_width;   // the longest id read
  int32_t unit_key_width;  // the ids' field width
  char* id_label;          // the ID column's buffer: two ids and a comma
  host_variable_info group_var_info[2];
  mcf_group root;
  output_object* current_output_group;
  // The pool of one group's turn (its ordering and unit weights), freed when
  // the group's tables are written: thousands of groups do not add up.
  host_pool* group_pool;
  // Column buffers: the group's label and the Value column are as wide as
  // the labels shown (define_mcf_tables).
  char row_label[40];
  char* row_value;
  int32_t row_value_size;
  char* group_label;
  int32_t group_label_size;
  char label_text[8];
  double col_age, col_age1, col_age2, col_mcf, col_std, col_lower, col_upper;
  int32_t footnote_flag;
  output_object* sum_object;
  output_object* est_object;
  output_object* sum_handle;
  output_object* est_handle;
  // Difference.
  char diff_title[80];
  int32_t diff_title_length;
};

// The MCFPLOT statement, as the step driver dispatches it.
int32_t run_mcf_plot_statement(proc_context* ctx);

// Statement driver and its steps.
int32_t run_mcf_statement(proc_context* ctx, mcf_statement* m);
int32_t read_mcf_plot_options(proc_context* ctx, mcf_statement* m);
int32_t mcf_read_data(proc_context* ctx, mcf_statement* m);
int32_t mcf_alloc_estimate_buffer(proc_context* ctx, mcf_group* g);
int32_t mcf_order_unit_events(proc_context* ctx, mcf_statement* m, mcf_group* g);
int32_t mcf_compare_unit_records(const void* record, const void* node, int32_t key_length, int32_t key_offset);
int32_t mcf_estimate_group(proc_context* ctx, mcf_statement* m, mcf_group* g);
int32_t mcf_estimate_grouped_data(proc_context* ctx, mcf_statement* m, mcf_group* g);
int32_t mcf_estimate_unit_data(proc_context* ctx, mcf_statement* m, mcf_group* g);
int32_t mcf_compute_difference(proc_context* ctx, mcf_statement* m);
void mcf_difference_title(mcf_statement* m, const char* text1, int32_t l1, const char* text2, int32_t l2);
int32_t define_mcf_tables(proc_context* ctx, mcf_statement* m);
int32_t mcf_open_group_output(proc_context* ctx, mcf_statement* m, mcf_group* g, int32_t row, int32_t column,
                              int32_t* output_number);
int32_t write_mcf_tables(proc_context* ctx, mcf_statement* m, mcf_group* g);
int32_t write_mcf_difference_tables(proc_context* ctx, mcf_statement* m);
// The device pages of the MCF plot on every output destination, after the
// axis ranges; 0 or the status of the first failing step.
struct mcf_plot;
int32_t mcf_draw_device_pages(proc_context* ctx, mcf_statement* m, mcf_plot* p);
// What the inset builder reads of an MCF plot beyond its group: whether it is
// the difference, and the difference's title for its header.
void mcf_inset_heading(proc_context* ctx, const mcf_statement* m);

// Calls visit(group) for every curve the statement plots: the root (no group
// variable, or the difference), every group, or every cell of two group
// variables. A nonzero result of visit ends the walk and is returned.
template <class F>
int32_t mcf_for_each_curve(proc_context* ctx, mcf_statement* m, F visit) {
  if (ctx->layout == LAYOUT_ALL_DATA || m->difference) return visit(&m->root);
  for (mcf_group* g = as_mcf(ctx->group_list); g != nullptr; g = next_mcf(g)) {
    if (ctx->layout != LAYOUT_TWO_VARIABLES) {
      if (int32_t st = visit(g); st != 0) return st;
      continue;
    }
    for (mcf_group* c = as_mcf(as_group(g->base.child_root)); c != nullptr; c = next_mcf(c))
      if (int32_t st = visit(c); st != 0) return st;
  }
  return 0;
}

// What the device and template plots read alike (mcf_plot_values.cpp).
// The variable of the time axis: the time of per-unit data, the interval
// end of grouped data (the estimates sit there); -1 when there is none.
int32_t mcf_time_axis_variable(const proc_context* ctx, const mcf_statement* m);
// Where a reference line meets a group's curve as the plots draw it: straight
// between the estimates, or on the steps with INTERPOLATE=STEP. The MCF at
// time h; *found is false outside the group's events. 0, or 1020.
int32_t mcf_value_at_time(const mcf_statement* m, mcf_group* g, double h, bool* found, double* value);
// visit(arg, time) for every time the curve reaches MCF `level`, in order; a
// nonzero result of visit ends the walk and is returned.
typedef int32_t (*mcf_crossing_fn)(void* arg, double time);
int32_t mcf_times_at_level(const mcf_statement* m, mcf_group* g, double level, mcf_crossing_fn visit, void* arg);
// The unit and event counts of an MCF group record that its inset shows (codes 3 to 8).
double recurrence_count(const proc_context* ctx, const group_record* g, int32_t code);
// With LOGLOG, a warning with the count of the MCF values and limits of the
// plotted curves that have no place on log axes (0 or less). 0, or 1020.
int32_t mcf_note_values_off_log_axes(proc_context* ctx, mcf_statement* m);

// Record access. A store that ends early: message 22 and 1020.
int32_t mcf_store_status(int32_t status);
// Sequential reading of a group's records, block by block from its store.
struct mcf_cursor {
  mcf_group* group;
  int32_t next;      // records handed out
  int32_t in_block;  // records in the current block
  int32_t at;        // position in it
  mcf_estimate* block;
};
int32_t mcf_cursor_open(mcf_cursor* c, mcf_group* g);
// The next record, or null at the end; *status is 1020 after a failed read.
mcf_estimate* mcf_cursor_next(mcf_cursor* c, int32_t* status);
// Calls visit(block, count) for every block in order; with rewrite the blocks
// go back where they were read.
typedef int32_t (*mcf_block_fn)(void* arg, mcf_estimate* block, int32_t count);
int32_t mcf_walk_blocks(mcf_group* g, bool rewrite, mcf_block_fn visit, void* arg);
