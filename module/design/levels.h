// Levelization: one pass over a BY group collects the levels of every CLASS
// variable and the extremes of every continuous variable; level tables put
// the levels in their requested order; lookups and ranges close it.
#pragma once
#include <cstdint>

#include "design/design_records.h"
#include "util/text.h"

// A level tree's node; the formatted text (the key) runs past the struct to
// the widest formatted width.
struct lev_level_node {
  host_tree_node tree;
  union {
    double number;
    char* text;
  } raw;
  int32_t raw_length;
  int32_t count;
  int32_t first_appearance;
  char text[4];
};
inline constexpr int32_t kLevLevelTextOffset = static_cast<int32_t>(offsetof(lev_level_node, text));

typedef int32_t (*lev_run_fn)(lev_run*, lev_model*);
typedef int32_t (*lev_run_filter_fn)(lev_run*);

struct lev_char_raw {
  char* buffer;
  int32_t length;
};

struct lev_run {
  host_pool* pool;
  int32_t node_size;
  int32_t* level_counts;
  host_tree_node** level_trees;
  void* worker_pool;
  double* cont_min;
  double* cont_max;
  int32_t numeric_count;
  int32_t char_count;
  int32_t* numeric_positions;
  int32_t* char_positions;
  int32_t* use_flags;
  double* cont_values;
  char** formatted_values;
  double* numeric_raw;
  lev_char_raw* char_raw;
  void* owner;  // the data set, or the lev_context that drives the run
  uint8_t formatted_pass;
  lev_run_fn start_pass;
  lev_run_fn read_next;
  lev_run_fn read_values;
  lev_run_filter_fn filter;
  host_ds_request request;  // the direct reader's
  host_tree_node** level_lists;  // per variable its tree flattened, once
  // The direct reader's stored values in one fetch: made on its first read,
  // kViewNone when a variable cannot be bound (then one call per value).
  host_view* raw_view;
  uint8_t raw_view_state;
};

// Makes the run from a pool of its own; null only when the host has no memory
// for it (reported).
lev_run* lev_run_create(host_data_set* ds, lev_model* model);
void lev_run_release(lev_run* run);
// The variable's levels as a list in formatted-text order (the tree is
// flattened on the first call).
host_tree_node* lev_run_level_list(lev_run* run, int32_t variable);
void lev_run_levels(host_data_set* ds, lev_run* run, lev_model* model);
void lev_run_count_observation(lev_run* run, lev_model* model, lev_level_node** spare);
// The parts of counting one observation: read it (false when it is not
// counted; else its frequency weight), whether CLASS variable v (the nk-th
// numeric or ck-th character one) counts, and the continuous extremes.
bool lev_run_take_observation(lev_run* run, lev_model* model, int32_t* weight);
bool lev_run_value_missing(const lev_run* run, const lev_model* model, int32_t v, int32_t nk, int32_t ck);
// The same tests on a stored value (a double, or a text of `length` bytes):
// whether it is missing, whether its missing value makes the observation
// unusable, and whether a missing value goes uncounted.
bool lev_raw_missing(const void* raw, bool numeric, int32_t length);
bool lev_missing_unusable(const lev_class_var& cv);
bool lev_missing_not_counted(const lev_model* model, const lev_class_var& cv);
bool lev_run_counts_variable(const lev_run* run, const lev_model* model, int32_t v, int32_t nk, int32_t ck);
void lev_run_update_extremes(lev_run* run, const lev_model* model);
// The smaller-value rule of a level's stored number: a missing value always
// replaces, else a smaller one does.
bool lev_raw_number_replaces(double value, double held);
// The saturating sum of level counts.
int32_t lev_add_count(int32_t count, int32_t weight);
int32_t lev_run_start_pass_direct(lev_run* run, lev_model* model);
int32_t lev_run_read_next_direct(lev_run* run, lev_model* model);
int32_t lev_run_read_values_direct(lev_run* run, lev_model* model);
// Message 14 of group 172 (or the variable's own) once per variable whose
// formatted width cuts its natural width.
void lev_note_truncation(lev_class_var* cv);
// The frequency as a level count: its integer part in [1, 2147483647], else 0.
int32_t lev_frequency_weight(double frequency);

// Level tables. The level count; a negative count when the pool has no memory.
int32_t lev_build_level_table(host_pool* pool, lev_run* run, lev_model* model, int32_t variable,
                              char*** level_texts);
int32_t lev_order_levels(host_pool* pool, lev_run* run, lev_model* model, int32_t variable, char*** level_texts);
void lev_shell_sort_keys(void* records, int32_t count, int32_t* index, const char* descriptor,
                         const char* second_descriptor, int32_t key_length, int32_t record_size);
int lev_compare_keys(const void* a, const void* b, int letter, int32_t length);
void lev_swap_keys(void* a, void* b, int letter, int second_letter, int32_t length);
void lev_sort_level_texts(char** texts, int32_t* numbers, int32_t count, int32_t width);

int32_t lev_find_level(host_pool* pool, lev_class_var* cv, char* text);
// The sorted texts of a level table of width 1 to 16 as the numbers the
// lookup compares, two a level into keys (the table's sorted_keys); 0 at
// other widths, where the lookup compares the texts.
int32_t lev_make_level_keys(const lev_class_var* cv, uint64_t* keys);
int32_t lev_cont_range(host_pool* pool, lev_run* run, lev_model* model, int32_t variable, double* out);

// Messages of the design (group 172).
inline constexpr uint32_t kLevMessageGroup = 172;
inline constexpr uint32_t kLevMsgTruncated = 14;
inline constexpr uint32_t kLevMsgNoReference = 394;
inline constexpr uint32_t kLevMsgOneLevel = 398;
// A variable's name length without trailing blanks.
int32_t lev_name_length(const host_variable_info& info);

// The missing-value test of stored values: all exponent bits set. Inline, as
// it is asked of every value of every row read.
inline bool lev_is_missing(double v) { return is_missing_value(v) != 0; }
// Allocation from a pool, zero-filled; null (and the host told) when it fails.
void* lev_allocate(host_pool* pool, uint64_t bytes);
