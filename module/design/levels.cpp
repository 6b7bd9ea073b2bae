/*
 * Collects the distinct formatted values of each class variable over a group of observations and
 * turns them into ordered level tables with a fast way back from a text to its level.
 * lev_run_create comes first, since it settles the formatted widths and binds the buffers;
 * lev_run_levels then makes the pass, on workers where there are some and serially otherwise,
 * filling a tree a variable and the extremes of the continuous variables. lev_build_level_table
 * flattens a tree, orders the levels, settles the reference level, builds the coding and sorts the
 * texts that lev_find_level searches. Trees and scratch space belong to the run's pool and go with
 * lev_run_release; the tables are copied to the pool the caller passes and so outlast the run.
 */
#include "design/levels.h"

#include "design/levels_threaded.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "frame/groups.h"
#include "frame/host/callables.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/trees.h"
#include "frame/read_loop.h"
#include "numerics/packed_matrix.h"
#include "numerics/vector_blas.h"
#include "util/text.h"

// lev_run_levels reaches the threaded pass through this table alone, so another pass can be put in
// without touching it; a null level_pass or worker_count sends it to the serial pass.
lev_thread_hooks g_lev_thread_hooks = {&lev_threaded_level_pass, &lev_pool_worker_count,
                                       &lev_threaded_combination_pass};

namespace {

// The largest finite double. The running minimum starts here, and a minimum still equal to it
// tells lev_cont_range that no value was taken.
constexpr double kLargest = 1.7976931348623157e308;
constexpr uint32_t kRunPoolFlags = 4102;

// The host names a default format (BEST, $) for a variable without one; only
// a format with a width was given to the variable.
bool has_format(const host_variable_info& info) { return info.format_name_length > 0 && info.format_width > 0; }

}  // namespace

int32_t lev_name_length(const host_variable_info& info) { return trimmed_length(info.name, 32); }

// Memory comes zero-filled, and the code here counts on it: a new run's counters, tree roots and
// view state start at zero without being set. A failed request is reported here, so callers just
// pass the failure on; a null pool gives null without a message.
void* lev_allocate(host_pool* pool, uint64_t bytes) {
  if (pool == nullptr) return nullptr;
  void* block = pool_allocate(pool, bytes, hostabi::kPoolZeroFill);
  if (block == nullptr) host_report_no_memory(bytes);
  return block;
}

// The fraction is cut off, so 2.9 weighs 2. Missing values, values below 1 and values past the int
// range give 0. A weight of 0 does not reject the observation: its levels still enter the trees,
// with nothing added to their counts.
int32_t lev_frequency_weight(double frequency) {
  if (lev_is_missing(frequency) || !(frequency >= 1.0) || frequency > 2147483647.0) return 0;
  return static_cast<int32_t>(frequency);
}

// The width a value would naturally take is that of its given format, else its stored length: a
// length of 40 shown in 16 bytes gives the message, a length of 8 does not. The flag is set in
// both cases, so the test is made once a variable, not once an observation.
void lev_note_truncation(lev_class_var* cv) {
  if (cv->truncation_noted != 0) return;
  const host_variable_info& info = cv->info;
  int32_t natural = has_format(info) ? info.format_width : info.length;
  if (cv->formatted_width < natural) {
    uint32_t group = kLevMessageGroup;
    uint32_t number = kLevMsgTruncated;
    // The model may bring a message of its own, but it counts only when both its group and its
    // number are nonzero.
    if (cv->truncation_message[0] != 0 && cv->truncation_message[1] != 0) {
      group = static_cast<uint32_t>(cv->truncation_message[0]);
      number = static_cast<uint32_t>(cv->truncation_message[1]);
    }
    host_log_message(group, number, lev_name_length(info), info.name, cv->formatted_width);
  }
  cv->truncation_noted = 1;
}

// ---------------------------------------------------------------------------
// The run

lev_run* lev_run_create(host_data_set* ds, lev_model* model) {
  host_pool* pool = host_pool_create(0, 1024, kRunPoolFlags);
  if (pool == nullptr) {
    host_report_no_memory(sizeof(lev_run));
    return nullptr;
  }
  lev_run* run = static_cast<lev_run*>(lev_allocate(pool, sizeof(lev_run)));
  if (run == nullptr) {
    host_pool_free(pool);
    return nullptr;
  }
  run->pool = pool;
  const int32_t nc = model->class_count;
  const int32_t nz = model->cont_count;
  // With no variables of a kind the arrays still get one element, so no request is for zero bytes.
  const uint64_t ncu = static_cast<uint64_t>(nc > 0 ? nc : 1);
  const uint64_t nzu = static_cast<uint64_t>(nz > 0 ? nz : 1);
  run->level_counts = static_cast<int32_t*>(lev_allocate(pool, ncu * 4));
  run->level_trees = static_cast<host_tree_node**>(lev_allocate(pool, ncu * sizeof(void*)));
  run->cont_min = static_cast<double*>(lev_allocate(pool, nzu * 8));
  run->cont_max = static_cast<double*>(lev_allocate(pool, nzu * 8));
  run->cont_values = static_cast<double*>(lev_allocate(pool, nzu * 8));
  run->use_flags = static_cast<int32_t*>(lev_allocate(pool, ncu * 4));
  run->numeric_positions = static_cast<int32_t*>(lev_allocate(pool, ncu * 4));
  run->char_positions = static_cast<int32_t*>(lev_allocate(pool, ncu * 4));
  run->numeric_raw = static_cast<double*>(lev_allocate(pool, ncu * 8));
  run->char_raw = static_cast<lev_char_raw*>(lev_allocate(pool, ncu * sizeof(lev_char_raw)));
  run->formatted_values = static_cast<char**>(lev_allocate(pool, ncu * sizeof(char*)));
  run->level_lists = static_cast<host_tree_node**>(lev_allocate(pool, ncu * sizeof(void*)));
  if (run->level_lists == nullptr || run->level_counts == nullptr || run->level_trees == nullptr || run->cont_min == nullptr ||
      run->cont_max == nullptr || run->cont_values == nullptr || run->use_flags == nullptr ||
      run->numeric_positions == nullptr || run->char_positions == nullptr || run->numeric_raw == nullptr ||
      run->char_raw == nullptr || run->formatted_values == nullptr) {
    host_pool_free(pool);
    return nullptr;
  }
  // The extremes start the wrong way round, minimum above maximum, so that the first ordinary
  // value replaces both.
  for (int32_t i = 0; i < nz; ++i) {
    run->cont_min[i] = kLargest;
    run->cont_max[i] = -kLargest;
  }
  int32_t total = 0;
  int32_t widest = 0;
  for (int32_t v = 0; v < nc; ++v) {
    lev_class_var& cv = model->class_vars[v];
    run->use_flags[v] = 1;
    // Raw values are stored by type, each type with its own dense numbering. Variables of types
    // numeric, character, numeric give numeric_positions 0, 2 and char_positions 1, so the third
    // variable's raw value is numeric_raw[1]. Loops that step nk and ck over the class variables
    // rebuild this numbering and must advance in the same order.
    if (cv.info.type == hostabi::kVarNumeric) {
      run->numeric_positions[run->numeric_count++] = v;
    } else {
      const int32_t length = cv.info.length > 0 ? cv.info.length : 1;
      lev_char_raw& raw = run->char_raw[run->char_count];
      raw.buffer = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(length)));
      if (raw.buffer == nullptr) {
        host_pool_free(pool);
        return nullptr;
      }
      raw.length = length;
      run->char_positions[run->char_count++] = v;
    }
    // A width of 0 means the default of 16, and -1 means the natural width of the format or the
    // stored value. The lower bound must come after these two, or it would turn -1 into 1 before
    // it was understood.
    if (cv.formatted_width == 0) cv.formatted_width = 16;
    if (cv.formatted_width == -1)
      cv.formatted_width = has_format(cv.info) ? cv.info.format_width : cv.info.length;
    if (cv.formatted_width < 1) cv.formatted_width = 1;
    // Each variable's text begins where the one before it ends: widths 16, 8 and 5 give offsets 0,
    // 16 and 24 and a total of 29.
    cv.buffer_offset = total;
    total += cv.formatted_width;
    if (cv.formatted_width > widest) widest = cv.formatted_width;
    run->formatted_values[v] = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(cv.formatted_width)));
    if (run->formatted_values[v] == nullptr) {
      host_pool_free(pool);
      return nullptr;
    }
  }
  model->total_width = total;
  model->widest_value = widest;
  // A node is its fixed part and the text, rounded up to a multiple of 8, so 45 bytes become 48.
  // The widest variable sets the size for all, which lets one unused node serve whichever variable
  // comes next.
  run->node_size = (kLevLevelTextOffset + widest + 7) / 8 * 8;
  // These three functions read the data set itself and cast `owner` back to it. Whoever puts other
  // functions in must set an owner that fits them.
  run->start_pass = &lev_run_start_pass_direct;
  run->read_next = &lev_run_read_next_direct;
  run->read_values = &lev_run_read_values_direct;
  run->owner = ds;
  return run;
}

// The list is made once and kept, and the root is cleared because the flattened nodes no longer
// form a tree. Call it after the last observation: a later insert would start a new tree that the
// kept list does not show.
host_tree_node* lev_run_level_list(lev_run* run, int32_t variable) {
  if (run->level_lists[variable] == nullptr && run->level_trees[variable] != nullptr) {
    run->level_lists[variable] = host_tree_flatten(run->level_trees[variable]);
    run->level_trees[variable] = nullptr;
  }
  return run->level_lists[variable];
}

// The view goes first, because its handle is read from the run, and the run's own memory goes with
// the pool.
void lev_run_release(lev_run* run) {
  if (run == nullptr) return;
  if (run->raw_view != nullptr) host_view_free(run->raw_view);
  host_pool_free(run->pool);
}

int32_t lev_run_start_pass_direct(lev_run* run, lev_model* model) {
  host_data_set* ds = static_cast<host_data_set*>(run->owner);
  for (int32_t v = 0; v < model->class_count; ++v) {
    // A variable without a positive number has no place in the data set, so its format is not
    // checked.
    int32_t number = model->class_vars[v].info.number;
    if (number > 0) host_check_variables(ds, hostabi::kDsCheckFormats, &number, 1);
  }
  return host_ds_rewind_group(ds, hostabi::kDsRewindGroup) != 0 ? 1 : 0;
}

int32_t lev_run_read_next_direct(lev_run* run, lev_model*) {
  host_data_set* ds = static_cast<host_data_set*>(run->owner);
  if (ds == nullptr) return 0;
  // The request carries the reading position from call to call, so it is cleared only when it
  // belongs to another data set; clearing it each time would lose the place. The end of the group
  // and a nonzero status both give 0, which ends the reading loop.
  if (run->request.data_set != ds) {
    std::memset(&run->request, 0, sizeof run->request);
    run->request.data_set = ds;
    run->request.flags = hostabi::kDsRequestBase;
  }
  int32_t status = 0;
  return next_group_observation(&run->request, &status) != nullptr && status == 0 ? 1 : 0;
}

namespace {

// Untried must stay 0, because a new run's state is zero-filled and not set. The third state
// remembers a failed attempt, so that it is not repeated for each observation.
enum : uint8_t { kViewUntried = 0, kViewReady = 1, kViewNone = 2 };

// One view of every stored value the direct reader takes, bound straight to
// the run's fields: one fetch an observation instead of a host call a value.
host_view* make_raw_view(host_data_set* ds, lev_run* run, lev_model* model) {
  const int32_t count = model->cont_count + model->class_count + (model->frequency != nullptr ? 1 : 0);
  host_view* view = count > 0 ? host_ds_new_view(ds, count) : nullptr;
  if (view == nullptr) return nullptr;
  // The first bind that fails turns off the ones after it, and the whole view is then given up.
  // There is no half-bound view: either one fetch fills everything or the values are read one by
  // one.
  bool bound = true;
  auto bind = [&](int32_t number, void* into, int32_t length) {
    bound = bound && number > 0 && host_view_bind_var(view, number, into, length, hostabi::kViewStored) == 0;
  };
  for (int32_t i = 0; i < model->cont_count; ++i) bind(model->cont_vars[i].info.number, &run->cont_values[i], 8);
  // The slots follow the numbering of lev_run_create, numeric and character variables counted
  // apart, so a value lands in the same place whichever way it is read.
  for (int32_t v = 0, nk = 0, ck = 0; v < model->class_count; ++v) {
    const lev_class_var& cv = model->class_vars[v];
    if (cv.info.type == hostabi::kVarNumeric)
      bind(cv.info.number, &run->numeric_raw[nk++], 8);
    else
      bind(cv.info.number, run->char_raw[ck].buffer, run->char_raw[ck].length), ++ck;
  }
  if (model->frequency != nullptr) bind(model->frequency->info.number, &model->frequency_value, 8);
  if (!bound || host_view_finish(view) != 0) {
    host_view_free(view);
    return nullptr;
  }
  return view;
}

}  // namespace

int32_t lev_run_read_values_direct(lev_run* run, lev_model* model) {
  host_data_set* ds = static_cast<host_data_set*>(run->owner);
  if (run->raw_view_state == kViewUntried) {
    run->raw_view = make_raw_view(ds, run, model);
    run->raw_view_state = run->raw_view != nullptr ? kViewReady : kViewNone;
  }
  // The view holds the addresses of the run's arrays and of the model's frequency_value, so these
  // must stay where they are for as long as the view is in use.
  if (run->raw_view_state == kViewReady) {
    for (int32_t v = 0; v < model->class_count; ++v) {
      lev_class_var& cv = model->class_vars[v];
      if (cv.truncation_noted == 0) lev_note_truncation(&cv);
      // The threaded pass formats on its workers.
      if (run->formatted_pass != 0)
        host_ds_get_formatted(ds, cv.info.number, cv.formatted_width, run->formatted_values[v]);
    }
    fetch_view(run->raw_view);
    return 1;
  }
  // Without a view each value takes a host call, but it ends up in the same fields, so what
  // follows need not know which way was taken.
  for (int32_t i = 0; i < model->cont_count; ++i)
    host_ds_get_num(ds, model->cont_vars[i].info.number, &run->cont_values[i]);
  int32_t nk = 0;
  int32_t ck = 0;
  for (int32_t v = 0; v < model->class_count; ++v) {
    lev_class_var& cv = model->class_vars[v];
    if (cv.truncation_noted == 0) lev_note_truncation(&cv);
    // The threaded pass formats on its workers.
    if (run->formatted_pass != 0)
      host_ds_get_formatted(ds, cv.info.number, cv.formatted_width, run->formatted_values[v]);
    if (cv.info.type == hostabi::kVarNumeric)
      host_ds_get_num(ds, cv.info.number, &run->numeric_raw[nk++]);
    else
      host_ds_get_char(ds, cv.info.number, run->char_raw[ck].length, run->char_raw[ck].buffer), ++ck;
  }
  if (model->frequency != nullptr) host_ds_get_num(ds, model->frequency->info.number, &model->frequency_value);
  return 1;
}

// A saturating sum: frequency-weighted counts stay within an int.
int32_t lev_add_count(int32_t count, int32_t weight) {
  // The sum is taken in 64 bits, since an int overflow would be undefined: 2147483000 and 1000
  // give 2147483647.
  int64_t s = static_cast<int64_t>(count) + weight;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

// Decides whether the observation takes part at all; `weight` is set only when it does. The flags
// are set back to 1 before the filter runs, so a flag that a filter clears holds for this
// observation alone.
bool lev_run_take_observation(lev_run* run, lev_model* model, int32_t* weight) {
  int32_t ok = run->read_values != nullptr ? run->read_values(run, model) : lev_run_read_values_direct(run, model);
  if (ok == 0) return false;
  for (int32_t v = 0; v < model->class_count; ++v) run->use_flags[v] = 1;
  if (run->filter != nullptr && run->filter(run) == 0) return false;
  const bool keep_missing = (model->flags2 & kLevKeepMissing) != 0;

  bool usable = true;
  // One missing value is enough to make the observation unusable, in a class variable that does
  // not allow it or in a continuous one, and the loops stop there. nk and ck are advanced after
  // the test because the test needs the slot of the current variable.
  for (int32_t v = 0, nk = 0, ck = 0; v < model->class_count && usable; ++v) {
    const lev_class_var& cv = model->class_vars[v];
    const bool numeric = cv.info.type == hostabi::kVarNumeric;
    if (lev_missing_unusable(cv) && lev_run_value_missing(run, model, v, nk, ck))
      usable = false;
    numeric ? ++nk : ++ck;
  }
  for (int32_t i = 0; i < model->cont_count && usable; ++i)
    if (lev_is_missing(run->cont_values[i])) usable = false;
  // With kLevKeepMissing set the observation stays even so, and lev_run_counts_variable then
  // leaves out the single values that must not become levels.
  if (!usable && !keep_missing) return false;
  *weight = model->frequency != nullptr ? lev_frequency_weight(model->frequency_value) : 1;
  return true;
}

// A character value is missing when it is all blanks. The number is copied out bytewise, so `raw`
// need not be aligned.
bool lev_raw_missing(const void* raw, bool numeric, int32_t length) {
  if (!numeric) return trimmed_length(raw, length) == 0;
  double v = 0;
  std::memcpy(&v, raw, 8);
  return lev_is_missing(v);
}

// A missing value in such a variable costs the whole observation. A member of a multimember effect
// is exempt: an empty member is passed over while the other members still count.
bool lev_missing_unusable(const lev_class_var& cv) { return cv.missing_is_level == 0 && cv.in_multimember == 0; }

// Taken together the three cases say that a missing value of a multimember member is not counted
// under either setting. For other variables it is left out when missing values are kept but are no
// level of that variable; without kLevKeepMissing such an observation has already been turned away
// by lev_run_take_observation.
bool lev_missing_not_counted(const lev_model* model, const lev_class_var& cv) {
  const bool keep_missing = (model->flags2 & kLevKeepMissing) != 0;
  return (!keep_missing && cv.in_multimember != 0) || (keep_missing && cv.missing_is_level == 0) ||
         (keep_missing && cv.missing_is_level != 0 && cv.in_multimember != 0);
}

// nk and ck must be the slots that belong to variable v; which of the two is used depends on its
// type.
bool lev_run_value_missing(const lev_run* run, const lev_model* model, int32_t v, int32_t nk, int32_t ck) {
  if (model->class_vars[v].info.type == hostabi::kVarNumeric) return lev_raw_missing(&run->numeric_raw[nk], true, 8);
  return lev_raw_missing(run->char_raw[ck].buffer, false, run->char_raw[ck].length);
}

bool lev_run_counts_variable(const lev_run* run, const lev_model* model, int32_t v, int32_t nk, int32_t ck) {
  if (run->use_flags[v] == 0) return false;
  return !(lev_missing_not_counted(model, model->class_vars[v]) && lev_run_value_missing(run, model, v, nk, ck));
}

void lev_run_update_extremes(lev_run* run, const lev_model* model) {
  for (int32_t i = 0; i < model->cont_count; ++i) {
    const double x = run->cont_values[i];
    // Missing values do get this far when kLevKeepMissing lets the observation through, and they
    // must not become an extreme.
    if (lev_is_missing(x)) continue;
    if (x < run->cont_min[i]) run->cont_min[i] = x;
    if (x > run->cont_max[i]) run->cont_max[i] = x;
  }
}

// Several raw values can share one formatted text, and a level keeps one of them for ordering and
// coding. A missing value wins over a number and is not given up for one; among numbers the
// smallest stays, so with 3.2, 2.9 and 3.1 under one text the level holds 2.9 in whatever order
// they came.
bool lev_raw_number_replaces(double value, double held) {
  return lev_is_missing(value) || (!lev_is_missing(held) && value < held);
}

// A node is filled first and then offered to the tree, which compares its text. When the text is
// already there the node goes back to `spare` for the next value, so memory grows with the number
// of levels and not with the number of observations.
void lev_run_count_observation(lev_run* run, lev_model* model, lev_level_node** spare) {
  int32_t weight = 1;
  if (!lev_run_take_observation(run, model, &weight)) return;
  for (int32_t v = 0, nk = 0, ck = 0; v < model->class_count; ++v) {
    lev_class_var& cv = model->class_vars[v];
    const bool numeric = cv.info.type == hostabi::kVarNumeric;
    // The slots are taken and the counters moved on before anything can skip the variable;
    // otherwise a skipped variable would shift the raw values of those after it.
    const int32_t my_nk = nk;
    const int32_t my_ck = ck;
    numeric ? ++nk : ++ck;
    if (!lev_run_counts_variable(run, model, v, my_nk, my_ck)) continue;
    lev_level_node* node = *spare;
    if (node == nullptr) {
      node = static_cast<lev_level_node*>(lev_allocate(run->pool, static_cast<uint64_t>(run->node_size)));
      if (node == nullptr) return;
    }
    // A spare node may have been offered to another tree before, so its links are cleared. Bytes
    // left behind the text by a wider variable do no harm, since the tree compares formatted_width
    // bytes.
    std::memset(&node->tree, 0, sizeof node->tree);
    std::memcpy(node->text, run->formatted_values[v], static_cast<size_t>(cv.formatted_width));
    // The answer has three cases: null leaves the node as the spare, our own node means that the
    // text was new, and another node is the level that already holds this text.
    host_tree_node* found = host_tree_insert(&run->level_trees[v], &node->tree, cv.formatted_width, kLevLevelTextOffset);
    if (found == nullptr) {
      *spare = node;
      continue;
    }
    if (found == &node->tree) {
      if (numeric) {
        node->raw.number = run->numeric_raw[my_nk];
      } else {
        const lev_char_raw& raw = run->char_raw[my_ck];
        node->raw_length = raw.length;
        node->raw.text = static_cast<char*>(lev_allocate(run->pool, static_cast<uint64_t>(raw.length)));
        if (node->raw.text != nullptr) std::memcpy(node->raw.text, raw.buffer, static_cast<size_t>(raw.length));
      }
      node->count = weight;
      // One counter does two things: it numbers the levels 0, 1, 2 as they first appear and ends
      // as their number. The node now belongs to the tree, so it must not stay the spare.
      node->first_appearance = run->level_counts[v]++;
      *spare = nullptr;
    } else {
      lev_level_node* level = reinterpret_cast<lev_level_node*>(found);
      level->count = lev_add_count(level->count, weight);
      if (numeric) {
        const double value = run->numeric_raw[my_nk];
        if (lev_raw_number_replaces(value, level->raw.number)) level->raw.number = value;
      } else {
        const lev_char_raw& raw = run->char_raw[my_ck];
        // As with numbers, the smallest raw value is kept, here in bytewise order. The copy fits
        // because one variable's raw values share one length.
        if (level->raw.text != nullptr && std::memcmp(raw.buffer, level->raw.text, static_cast<size_t>(raw.length)) < 0)
          std::memcpy(level->raw.text, raw.buffer, static_cast<size_t>(raw.length));
      }
      *spare = node;
    }
  }
  lev_run_update_extremes(run, model);
}

void lev_run_levels(host_data_set*, lev_run* run, lev_model* model) {
  // A threaded pass that returns 0 has done the whole job. After a failed one the worker count is
  // asked again, and with no workers left the loop falls through to the serial pass.
  for (;;) {
    if (run->worker_pool != nullptr && g_lev_thread_hooks.level_pass != nullptr &&
        g_lev_thread_hooks.worker_count != nullptr && g_lev_thread_hooks.worker_count(run->worker_pool) >= 1) {
      if (g_lev_thread_hooks.level_pass(run, model) == 0) return;
      continue;  // the failed pool has no workers now
    }
    break;
  }
  // This must be set before the first read: it makes the reader fetch the formatted texts, and the
  // serial count takes its levels from them. start_pass then brings the data back to the beginning
  // of the group.
  run->formatted_pass = 1;
  if (run->start_pass != nullptr) run->start_pass(run, model);
  lev_level_node* spare = nullptr;
  while (run->read_next != nullptr && run->read_next(run, model) != 0) lev_run_count_observation(run, model, &spare);
}

// ---------------------------------------------------------------------------
// Level tables

namespace {

// Numbers are copied out of the key records because they may lie unaligned, such as a double that
// follows a 4-byte count.
int32_t read_i32(const unsigned char* p) {
  int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
double read_f64(const unsigned char* p) {
  double v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
// Callers subtract in 64 bits, so that a difference such as 2147483647 less -1 keeps its sign.
int sign_of(long long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Missing values order before all numbers and are equal to one another. Plain comparisons would
// leave a NaN neither before nor after anything, and a sort needs a definite order.
int compare_doubles(double a, double b) {
  const bool ma = lev_is_missing(a);
  const bool mb = lev_is_missing(b);
  if (ma || mb) return ma && mb ? 0 : (ma ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compare_second(const unsigned char* a, const unsigned char* b, int letter, int32_t length) {
  if (letter == 'D') return compare_doubles(read_f64(a), read_f64(b));
  if (letter == 'L') return sign_of(static_cast<long long>(read_i32(a)) - read_i32(b));
  int c = std::memcmp(a, b, static_cast<size_t>(length));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct key_descriptor {
  int letter = 'S';
  int direction = 1;
};
// A leading minus reverses the order, so "-D" means doubles from large to small. A null or empty
// descriptor means bytes in ascending order.
key_descriptor parse_descriptor(const char* d) {
  key_descriptor k;
  if (d == nullptr || *d == 0) return k;
  if (*d == '-') {
    k.direction = -1;
    ++d;
  }
  k.letter = *d;
  return k;
}

// True when the pair stands in the wrong order under the descriptors.
bool out_of_order(const unsigned char* a, const unsigned char* b, key_descriptor first, key_descriptor second,
                  int32_t length) {
  // The comparison gives 1 when a is the larger, which is wrong for an ascending key (1) and right
  // for a descending one (-1). Equal keys give 0, match neither direction and so are not
  // exchanged.
  if (first.letter != 'X') return lev_compare_keys(a, b, first.letter, length) == first.direction;
  // A compound key begins with a 4-byte integer, and the second descriptor is asked only where
  // those are equal. Under "-X" the counts 5 and 2 stand right, while 2 and 5 are exchanged.
  int c = sign_of(static_cast<long long>(read_i32(a)) - read_i32(b));
  if (c != 0) return c == first.direction;
  int32_t rest = second.letter == 'D' ? 8 : (second.letter == 'L' ? 4 : length - 4);
  return compare_second(a + 4, b + 4, second.letter, rest) == second.direction;
}

void swap_records(unsigned char* a, unsigned char* b, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

// For X this compares the leading integer alone; out_of_order settles ties by the second key
// itself.
int lev_compare_keys(const void* a, const void* b, int letter, int32_t length) {
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  if (letter == 'X' || letter == 'L') return sign_of(static_cast<long long>(read_i32(pa)) - read_i32(pb));
  return compare_second(pa, pb, letter, length);
}

void lev_swap_keys(void* a, void* b, int letter, int second_letter, int32_t length) {
  auto* pa = static_cast<unsigned char*>(a);
  auto* pb = static_cast<unsigned char*>(b);
  switch (letter) {
    case 'D':
      swap_records(pa, pb, 8);
      break;
    case 'L':
      swap_records(pa, pb, 4);
      break;
    case 'X':
      swap_records(pa, pb, 4);
      // What follows the integer is swapped as a key of its own. Its second letter is 0, so the
      // nesting ends there.
      lev_swap_keys(pa + 4, pb + 4, second_letter, 0, length - 4);
      break;
    default:
      swap_records(pa, pb, length);
  }
}

// A Shell sort in place. Whole records of record_size bytes move, while key_length bounds the
// comparison, so padding behind a key takes no part. `index` moves along: filled with 0, 1, 2
// beforehand, it afterwards tells where each record came from. Records with equal keys may change
// their order.
void lev_shell_sort_keys(void* records, int32_t count, int32_t* index, const char* descriptor,
                         const char* second_descriptor, int32_t key_length, int32_t record_size) {
  auto* base = static_cast<unsigned char*>(records);
  const key_descriptor first = parse_descriptor(descriptor);
  const key_descriptor second = parse_descriptor(second_descriptor);
  auto at = [&](int32_t i) { return base + static_cast<size_t>(i) * static_cast<size_t>(record_size); };
  auto exchange = [&](int32_t i, int32_t j) {
    swap_records(at(i), at(j), record_size);
    if (index != nullptr) {
      int32_t t = index[i];
      index[i] = index[j];
      index[j] = t;
    }
  };
  // Five records are sorted with gaps 2 and 1. The last gap is always 1, a plain insertion sort,
  // which is what guarantees the final order; with fewer than two records no gap is left and
  // nothing happens.
  for (int32_t gap = count / 2; gap > 0; gap /= 2) {
    for (int32_t h = 0; h < count - gap; ++h) {
      if (!out_of_order(at(h), at(h + gap), first, second, key_length)) continue;
      exchange(h, h + gap);
      // The record just moved down keeps sinking by the gap until it meets one it does not
      // precede.
      for (int32_t back = h - gap; back >= 0 && out_of_order(at(back), at(back + gap), first, second, key_length);
           back -= gap)
        exchange(back, back + gap);
    }
  }
}

// The pointers move and the texts stay put. For B, C, A the result is A, B, C with the numbers 2,
// 0, 1: the place each text had before.
void lev_sort_level_texts(char** texts, int32_t* numbers, int32_t count, int32_t width) {
  for (int32_t i = 0; i < count; ++i) numbers[i] = i;
  for (int32_t gap = count / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < count; ++i) {
      for (int32_t j = i; j >= gap && std::memcmp(texts[j - gap], texts[j], static_cast<size_t>(width)) > 0; j -= gap) {
        char* t = texts[j];
        texts[j] = texts[j - gap];
        texts[j - gap] = t;
        int32_t n = numbers[j];
        numbers[j] = numbers[j - gap];
        numbers[j - gap] = n;
      }
    }
  }
}

namespace {

// The current variable's level nodes in tree order, for the ordering step.
struct level_nodes_view {
  lev_level_node** nodes = nullptr;
};
// lev_order_levels has no parameter for the nodes, so lev_build_level_table puts them here just
// before the call and takes them away after it. Being thread-local, it lets threads build tables
// at the same time without seeing each other's nodes.
thread_local level_nodes_view g_nodes;

// A variable with one of these values gets a coding matrix from lev_order_levels; for the others
// `coding` stays null.
bool is_tabulated(int32_t param) {
  return param == 1 || param == 3 || param == 5 || param == 6 || param == 8 || param == 10;
}

// Builds a matrix by rows, one row a level and one column fewer than levels. The raw coding is
// written first, then each column is centred, made orthogonal to the others and scaled. The levels
// must already stand in their final order, with ref_index settled and d at least 2.
int32_t build_coding(host_pool* pool, lev_class_var& cv, int32_t d) {
  const int32_t k = d - 1;
  double* m = static_cast<double*>(lev_allocate(pool, static_cast<uint64_t>(d) * static_cast<uint64_t>(k) * 8));
  if (m == nullptr) return -1;
  const int32_t r = cv.ref_index;
  const bool numeric = cv.info.type == hostabi::kVarNumeric;
  for (int32_t v = 0; v < d; ++v) {
    double* row = m + static_cast<size_t>(v) * static_cast<size_t>(k);
    switch (cv.param) {
      case 1:
      case 3:
        // The reference level has no column, so levels after it use the column one to the left.
        // With three levels and reference 1 the rows are (1, 0), (-1, -1), (0, 1) for param 1, and
        // the middle row is (0, 0) for param 3.
        if (v < r) {
          row[v] = 1.0;
        } else if (v == r) {
          if (cv.param == 1)
            for (int32_t c = 0; c < k; ++c) row[c] = -1.0;
        } else {
          row[v - 1] = 1.0;
        }
        break;
      case 5: {
        // The columns are the powers 1 to k of one number a level. A numeric variable gives its
        // raw value; character levels are spread evenly from -1 to 1, four of them at -1, -1/3,
        // 1/3 and 1, and the middle one of an odd number stays exactly 0.
        double t = 0.0;
        if (numeric) {
          t = cv.level_values[v].number;
        } else if (2 * v != d - 1) {
          const double half = (d - 1) / 2.0;
          t = (v - half) / half;
        }
        for (int32_t c = 0; c < k; ++c) row[c] = t == 0.0 ? 0.0 : std::pow(t, c + 1);
        break;
      }
      case 8:
        // Row v has ones in its first v columns: four levels give (0, 0, 0), (1, 0, 0), (1, 1, 0),
        // (1, 1, 1).
        for (int32_t c = 0; c < v && c < k; ++c) row[c] = 1.0;
        break;
      case 10: {
        // Three levels give c0 = sqrt(4.5 / 8) = 0.75 and the rows (-0.75, -0.75), (0.75, -0.75),
        // (0.75, 0.75). The product is formed in double, so a large d does not overflow.
        const double c0 = std::sqrt(1.5 * d / (static_cast<double>(d) * d - 1.0));
        for (int32_t c = 0; c < k; ++c) row[c] = c < v ? c0 : -c0;
        break;
      }
      default:
        break;
    }
  }
  // After this each column sums to zero over the levels, up to rounding. It must come before the
  // orthogonalisation, whose columns are combinations of these and so keep the zero sum.
  for (int32_t c = 0; c < k; ++c) {
    double mean = 0.0;
    for (int32_t v = 0; v < d; ++v) mean += m[static_cast<size_t>(v) * k + c];
    mean /= d;
    for (int32_t v = 0; v < d; ++v) m[static_cast<size_t>(v) * k + c] -= mean;
  }
  // The orthogonalisation's work space lives only for this call.
  host_pool* work = host_pool_create(0, 1024, 0);
  if (work == nullptr) return -1;
  const uint64_t n = static_cast<uint64_t>(d) * static_cast<uint64_t>(k);
  double* q = static_cast<double*>(lev_allocate(work, n * 8));
  // A triangle of order k packed without its empty half, and one double more: k = 3 takes 6 + 1.
  double* rr = static_cast<double*>(lev_allocate(work, static_cast<uint64_t>(k) * (k + 1) / 2 * 8 + 8));
  if (q == nullptr || rr == nullptr) {
    host_pool_free(work);
    return -1;
  }
  gram_schmidt_packed(d, k, m, q, rr);
  // The result goes back into m, which lies in the lasting pool, before the work space with q is
  // freed. Columns of unit length become columns whose squares sum to d.
  scale_vector(m, q, static_cast<int32_t>(n), std::sqrt(static_cast<double>(d)));
  host_pool_free(work);
  cv.coding = m;
  return 0;
}

}  // namespace

// Orders the texts and level_values of one variable together, then settles the reference and the
// coding, which both depend on the final order. Returns the number of levels, or -1 when memory
// ran out. Where it has to sort, g_nodes must hold the variable's nodes in the same order as the
// texts.
int32_t lev_order_levels(host_pool* pool, lev_run* run, lev_model* model, int32_t variable, char*** level_texts) {
  lev_class_var& cv = model->class_vars[variable];
  const int32_t d = cv.level_count;
  const int32_t width = cv.formatted_width;
  const bool numeric = cv.info.type == hostabi::kVarNumeric;
  // The letters order by text (M), raw value (I), first appearance (D) or count (F), or by count
  // with ties settled by text (X), first appearance (Y) or raw value (Z). Any other letter is
  // replaced in the variable by the model's default.
  int32_t letter = cv.order;
  if (letter != 'M' && letter != 'F' && letter != 'D' && letter != 'X' && letter != 'Y' && letter != 'Z' &&
      letter != 'I')
    letter = cv.order = model->default_order;
  // -1, -2 and -3 ask for the first level, the last level and the level with a given text, and are
  // settled after the sort. Another value outside the levels, such as 5 with three levels, becomes
  // the last one.
  if (cv.ref_index != -1 && cv.ref_index != -2 && cv.ref_index != -3 && (cv.ref_index < 0 || cv.ref_index >= d))
    cv.ref_index = -2;
  if (cv.descending != 0 && cv.descending != 1) cv.descending = 0;
  // As text "10" comes before "9", so numbers without a format of their own are ordered by value.
  // Only the local letter changes; cv.order keeps M.
  if (numeric && letter == 'M' && !has_format(cv.info)) letter = 'I';

  char** texts = *level_texts;
  // The nodes come from the tree in ascending text order, so that order needs no sort, and fewer
  // than two levels need none either.
  if (!(letter == 'M' && cv.descending == 0) && d > 1) {
    const int32_t stored = numeric ? 8 : (cv.info.length > 0 ? cv.info.length : 1);
    int32_t key = 4;
    switch (letter) {
      case 'I':
        key = stored;
        break;
      case 'M':
        key = width;
        break;
      case 'X':
        key = 4 + width;
        break;
      case 'Y':
        key = 8;
        break;
      case 'Z':
        key = numeric ? 12 : 4 + stored;
        break;
      default:
        key = 4;
    }
    // Compound records are rounded up to 8 bytes: a count and a text of 9 bytes make a key of 13
    // in a record of 16. The sort gets both sizes.
    const int32_t record = (letter == 'X' || letter == 'Z') ? (key + 7) / 8 * 8 : key;
    auto* keys = static_cast<unsigned char*>(lev_allocate(run->pool, static_cast<uint64_t>(record) * d));
    auto* index = static_cast<int32_t*>(lev_allocate(run->pool, static_cast<uint64_t>(d) * 4));
    auto* copy = static_cast<char**>(lev_allocate(run->pool, static_cast<uint64_t>(d) * sizeof(char*)));
    auto* values = static_cast<lev_level_value*>(lev_allocate(run->pool, static_cast<uint64_t>(d) * 16));
    if (keys == nullptr || index == nullptr || copy == nullptr || values == nullptr) return -1;
    for (int32_t i = 0; i < d; ++i) {
      // The keys come from the nodes and not from `texts`, so leading blanks still take part in
      // the order where the table's texts have been left-aligned.
      const lev_level_node* node = g_nodes.nodes[i];
      unsigned char* rec = keys + static_cast<size_t>(i) * record;
      index[i] = i;
      // A character level without a raw text leaves its key as zero bytes, which the allocation
      // put there.
      auto put_raw = [&](unsigned char* at) {
        if (numeric)
          std::memcpy(at, &node->raw.number, 8);
        else if (node->raw.text != nullptr)
          std::memcpy(at, node->raw.text, static_cast<size_t>(stored));
      };
      switch (letter) {
        case 'D':
          std::memcpy(rec, &node->first_appearance, 4);
          break;
        case 'F':
          std::memcpy(rec, &node->count, 4);
          break;
        case 'I':
          put_raw(rec);
          break;
        case 'M':
          std::memcpy(rec, node->text, static_cast<size_t>(width));
          break;
        case 'X':
          std::memcpy(rec, &node->count, 4);
          std::memcpy(rec + 4, node->text, static_cast<size_t>(width));
          break;
        case 'Y':
          std::memcpy(rec, &node->count, 4);
          std::memcpy(rec + 4, &node->first_appearance, 4);
          break;
        case 'Z':
          std::memcpy(rec, &node->count, 4);
          put_raw(rec + 4);
          break;
        default:
          break;
      }
    }
    // Counts run from large to small unless `descending` is set, while the tie-break runs upwards;
    // the flag turns both round. Counts a 2, b 5, c 5 give b, c, a under X, and a, c, b with
    // descending.
    const bool down = cv.descending == 1;
    const char* first = "S";
    const char* second = nullptr;
    switch (letter) {
      case 'M':
        first = down ? "-S" : "S";
        break;
      case 'I':
        first = numeric ? (down ? "-D" : "D") : (down ? "-S" : "S");
        break;
      case 'D':
        first = down ? "-L" : "L";
        break;
      case 'F':
        first = down ? "L" : "-L";
        break;
      case 'X':
        first = down ? "X" : "-X";
        second = down ? "-S" : "S";
        break;
      case 'Y':
        first = down ? "X" : "-X";
        second = down ? "-L" : "L";
        break;
      case 'Z':
        first = down ? "X" : "-X";
        second = numeric ? (down ? "-D" : "D") : (down ? "-S" : "S");
        break;
      default:
        break;
    }
    lev_shell_sort_keys(keys, d, index, first, second, key, record);
    // The new order is read from copies, since filling the arrays in place would overwrite entries
    // still to be moved.
    for (int32_t i = 0; i < d; ++i) {
      copy[i] = texts[i];
      values[i] = cv.level_values[i];
    }
    for (int32_t i = 0; i < d; ++i) {
      texts[i] = copy[index[i]];
      cv.level_values[i] = values[index[i]];
    }
  }

  if (cv.ref_index == -1) {
    cv.ref_index = 0;
  } else if (cv.ref_index == -2) {
    cv.ref_index = d - 1;
  } else if (cv.ref_index == -3) {
    // The match is exact in case and leading blanks; trailing blanks are ignored on both sides.
    // The first level that fits is taken.
    const int32_t n = cv.ref_text != nullptr ? trimmed_length(cv.ref_text, static_cast<int32_t>(std::strlen(cv.ref_text))) : 0;
    int32_t found = -1;
    for (int32_t i = 0; i < d && found < 0; ++i) {
      const int32_t t = trimmed_length(texts[i], width);
      if (t == n && std::memcmp(texts[i], cv.ref_text, static_cast<size_t>(n)) == 0) found = i;
    }
    if (found < 0) {
      host_log_message(kLevMessageGroup, kLevMsgNoReference, lev_name_length(cv.info), cv.info.name);
      host_end_step(3000, 0);
      // The reference still becomes a valid position, so code that reads it later does not meet
      // the -3.
      cv.ref_index = d - 1;
    } else {
      cv.ref_index = found;
    }
  }

  // A matrix left from an earlier call is forgotten first. With fewer than two levels there would
  // be no column to build.
  cv.coding = nullptr;
  if (!is_tabulated(cv.param) || d < 2) return d;
  return build_coding(pool, cv, d) == 0 ? d : -1;
}

namespace {
bool store_level_keys(host_pool* pool, lev_class_var& cv);
}  // namespace

// Copies a variable's levels out of the run and leaves two orders of them: *level_texts and
// level_values in the order the levels are numbered, and sorted_texts in bytewise order with
// sorted_levels leading back to those numbers. Returns the number of levels, or -1 when memory ran
// out.
int32_t lev_build_level_table(host_pool* pool, lev_run* run, lev_model* model, int32_t variable,
                              char*** level_texts) {
  lev_class_var& cv = model->class_vars[variable];
  const int32_t d = run->level_counts[variable];
  const int32_t width = cv.formatted_width;
  const uint64_t du = static_cast<uint64_t>(d > 0 ? d : 1);
  auto* texts = static_cast<char**>(lev_allocate(pool, du * sizeof(char*)));
  auto* text_block = static_cast<char*>(lev_allocate(pool, du * static_cast<uint64_t>(width)));
  cv.sorted_texts = static_cast<char**>(lev_allocate(pool, du * sizeof(char*)));
  cv.sorted_levels = static_cast<int32_t*>(lev_allocate(pool, du * 4));
  cv.level_values = static_cast<lev_level_value*>(lev_allocate(pool, du * 16));
  auto* nodes = static_cast<lev_level_node**>(lev_allocate(run->pool, du * sizeof(void*)));
  if (texts == nullptr || text_block == nullptr || cv.sorted_texts == nullptr || cv.sorted_levels == nullptr ||
      cv.level_values == nullptr || nodes == nullptr)
    return -1;
  const bool numeric = cv.info.type == hostabi::kVarNumeric;
  int32_t i = 0;
  // The flattened tree is chained through `left`. The bound on i keeps the walk inside arrays made
  // for d levels, and level_count becomes the number really copied.
  for (host_tree_node* n = lev_run_level_list(run, variable); n != nullptr && i < d; n = n->left, ++i) {
    auto* node = reinterpret_cast<lev_level_node*>(n);
    nodes[i] = node;
    texts[i] = text_block + static_cast<size_t>(i) * width;
    std::memcpy(texts[i], node->text, static_cast<size_t>(width));
    // lev_find_level aligns the text it looks for in the same way; the two must agree, or a value
    // with leading blanks would not find its level.
    if (cv.keep_leading_blanks == 0) align_in_field(texts[i], width, 'l', nullptr, nullptr);
    if (numeric) {
      cv.level_values[i].number = node->raw.number;
    } else {
      const int32_t length = node->raw_length;
      // The node's raw text lies in the run's pool, so the table needs its own copy to outlive the
      // run.
      char* copy = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(length > 0 ? length : 1)));
      if (copy == nullptr) return -1;
      if (node->raw.text != nullptr) std::memcpy(copy, node->raw.text, static_cast<size_t>(length));
      cv.level_values[i].text = copy;
      cv.level_values[i].length = length;
    }
  }
  cv.level_count = i;
  *level_texts = texts;
  g_nodes.nodes = nodes;
  const int32_t ordered = lev_order_levels(pool, run, model, variable, level_texts);
  g_nodes.nodes = nullptr;
  if (ordered < 0) return -1;
  // This must follow the ordering, so that the numbers refer to final levels. Levels Low, Mid,
  // High sort as High, Low, Mid with sorted_levels 2, 0, 1.
  for (int32_t k = 0; k < i; ++k) cv.sorted_texts[k] = (*level_texts)[k];
  lev_sort_level_texts(cv.sorted_texts, cv.sorted_levels, i, width);
  // The numbers now say where each sorted text came from: its level.
  // The lookup compares the sorted texts as the numbers made of them here.
  if (!store_level_keys(pool, cv)) return -1;
  return i;
}

// ---------------------------------------------------------------------------
// Lookup and ranges

namespace {

// Big-endian loads: numbers that order as memcmp orders their bytes.
template <class U>
inline uint64_t big_endian(const char* t) {
  // On a little-endian machine the bytes are reversed after loading, so that the first byte weighs
  // most: "AB" becomes 0x4142, whichever the machine. memcpy allows any address.
  U v;
  std::memcpy(&v, t, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(U) == 8) v = __builtin_bswap64(v);
    if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
  }
  return v;
}

// The first w (1 to 16) bytes as a pair of numbers that orders as memcmp
// does: the leading bytes, then the trailing ones, read by two loads that may
// overlap (L is the load's size, w at least L). Where the leading bytes are
// equal, so are those the two share, and the rest decide.
struct text_key {
  uint64_t lead, tail;
};
template <int L>
inline text_key level_key(const char* t, int32_t w) {
  // Eleven bytes are read as bytes 0 to 7 and 3 to 10. Shorter texts fit both loads into `lead`,
  // five bytes as 0 to 3 and 1 to 4, and leave `tail` 0.
  if constexpr (L == 8) return {big_endian<uint64_t>(t), big_endian<uint64_t>(t + w - 8)};
  if constexpr (L == 4) return {big_endian<uint32_t>(t) << 32 | big_endian<uint32_t>(t + w - 4), 0};
  if constexpr (L == 2) return {big_endian<uint16_t>(t) << 16 | big_endian<uint16_t>(t + w - 2), 0};
  if constexpr (L == 1) return {static_cast<unsigned char>(t[0]), 0};
}

// 1 when a orders before b, by arithmetic: no branch to guess.
inline int32_t key_before(const text_key& a, const text_key& b) {
  return static_cast<int32_t>(a.lead < b.lead) |
         (static_cast<int32_t>(a.lead == b.lead) & static_cast<int32_t>(a.tail < b.tail));
}

// The load size by which texts of w bytes are read as numbers (text_key),
// or 0 past 16 bytes, where they are compared as texts.
constexpr int key_load(int32_t w) {
  // Each load size L serves widths from L to below or at 2L, so two loads leave no byte out and do
  // not reach outside the text.
  return w >= 8 && w <= 16 ? 8 : w >= 4 && w < 8 ? 4 : w >= 2 && w < 4 ? 2 : w == 1 ? 1 : 0;
}

// f(std::integral_constant<int, key_load(w)>) where texts of w bytes compare
// as numbers; otherwise `texts`.
template <class R, class F>
R by_key_load(int32_t w, R texts, F f) {
  switch (key_load(w)) {
    case 8: return f(std::integral_constant<int, 8>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 1: return f(std::integral_constant<int, 1>{});
    default: return texts;
  }
}

// The level of a text of w bytes (L = key_load(w)) among the sorted texts, or
// -1, from the numbers the level table made of them. The rows' levels come in
// no order, so each guessed step of a search was a coin toss: the steps here
// are taken by arithmetic. A few levels are counted through instead: their
// reads do not wait on one another as a search's do.
template <int L>
int32_t find_short_level(const lev_class_var* cv, const char* text, int32_t w) {
  const int32_t count = cv->level_count;
  if (count <= 0) return -1;
  const text_key want = level_key<L>(text, w);
  const uint64_t* keys = cv->sorted_keys;
  auto key_at = [&](int32_t i) { return text_key{keys[2 * i], keys[2 * i + 1]}; };
  // Both ways end with `base` as the number of keys below the wanted one, which is where that key
  // must stand if it is there.
  int32_t base = 0;
  if (count <= 16) {
    for (int32_t i = 0; i < count; ++i) base += key_before(key_at(i), want);
  } else {
    // Each step keeps the answer between base and base + n. Twenty levels go through n = 20, 10,
    // 5, 3, 2, 1, the same steps whatever the text; the comparison after the loop decides between
    // the last two places.
    for (int32_t n = count; n > 1;) {
      const int32_t half = n / 2;
      base += half * key_before(key_at(base + half), want);
      n -= half;
    }
    base += key_before(key_at(base), want);
  }
  // A text beyond the last level gives base == count, and that position must not be read.
  // Otherwise both numbers must agree, which means that all w bytes do.
  if (base >= count) return -1;
  const text_key found = key_at(base);
  return found.lead == want.lead && found.tail == want.tail ? cv->sorted_levels[base] : -1;
}

// The table's sorted texts as numbers, two a level.
template <int L>
void key_levels(const lev_class_var& cv, int32_t w, uint64_t* keys) {
  // The pairs stand in sorted order, not in level order; sorted_levels turns a position into a
  // level.
  for (int32_t i = 0; i < cv.level_count; ++i) {
    const text_key k = level_key<L>(cv.sorted_texts[i], w);
    keys[2 * i] = k.lead;
    keys[2 * i + 1] = k.tail;
  }
}

// memcmp's order of w bytes; level texts differ early, so a byte loop answers
// a short one before a library call would have started.
inline int compare_text(const char* a, const char* b, int32_t w) {
  if (w > 32) return std::memcmp(a, b, static_cast<size_t>(w));
  // The bytes are compared as unsigned because char may be signed, and a byte above 127 would then
  // come before the letters.
  for (int32_t i = 0; i < w; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  return 0;
}

bool store_level_keys(host_pool* pool, lev_class_var& cv) {
  // Null keys are no failure: texts past 16 bytes and empty tables have none, and lev_find_level
  // then compares texts. False means that memory ran out.
  cv.sorted_keys = nullptr;
  if (key_load(cv.formatted_width) == 0 || cv.level_count <= 0) return true;
  auto* keys = static_cast<uint64_t*>(lev_allocate(pool, static_cast<uint64_t>(cv.level_count) * 16));
  if (keys == nullptr) return false;
  lev_make_level_keys(&cv, keys);
  cv.sorted_keys = keys;
  return true;
}

}  // namespace

// `keys` needs room for two numbers a level. Returns 1 when they were written, and 0 with `keys`
// untouched when the texts are too long to be read as numbers.
int32_t lev_make_level_keys(const lev_class_var* cv, uint64_t* keys) {
  const int32_t w = cv->formatted_width;
  return by_key_load(w, 0, [&](auto load) {
    key_levels<decltype(load)::value>(*cv, w, keys);
    return 1;
  });
}

// `text` must have formatted_width bytes, padded as the table's texts are, and it may be changed
// in place by the alignment. Returns the level's number in the table's order, or -1 when the text
// is no level.
int32_t lev_find_level(host_pool*, lev_class_var* cv, char* text) {
  const int32_t w = cv->formatted_width;
  // A text that starts with no blank is already where the left alignment puts it.
  if (cv->keep_leading_blanks == 0 && w > 0 && text[0] == ' ') align_in_field(text, w, 'l', nullptr, nullptr);
  // Short texts (the default width is 16) compare as the numbers the table
  // made of them; a table made without them, and long texts, as texts.
  if (cv->sorted_keys != nullptr && key_load(w) != 0)
    return by_key_load(w, -1, [&](auto load) { return find_short_level<decltype(load)::value>(cv, text, w); });
  int32_t lo = 0;
  int32_t hi = cv->level_count - 1;
  // The halving stops at six candidates or fewer, which are then tried in turn. Both ends stay
  // candidates, since mid is kept on either side. An empty table has hi = -1, so neither loop
  // runs.
  while (hi - lo > 5) {
    const int32_t mid = (lo + hi) / 2;
    const int c = compare_text(text, cv->sorted_texts[mid], w);
    if (c == 0) return cv->sorted_levels[mid];
    if (c > 0)
      lo = mid;
    else
      hi = mid;
  }
  for (int32_t i = lo; i <= hi; ++i)
    if (compare_text(text, cv->sorted_texts[i], w) == 0) return cv->sorted_levels[i];
  return -1;
}

// Gives the midpoint and half the width of a continuous variable's range: 2 to 10 becomes 6 and 4.
// Returns 2 for a real range, 1 when the half-width is zero, as with a constant, and 0 with `out`
// untouched when no value was taken.
int32_t lev_cont_range(host_pool*, lev_run* run, lev_model*, int32_t variable, double* out) {
  const double m = run->cont_min[variable];
  const double big = run->cont_max[variable];
  if (!(m < kLargest) && !(m > kLargest)) return 0;
  out[0] = (big + m) * 0.5;
  out[1] = (big - m) * 0.5;
  return (out[1] < 0 || out[1] > 0) ? 2 : 1;
}
