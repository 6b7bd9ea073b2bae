// Reading a BY group's observations into group records.
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/trees.h"
#include "frame/host/ufile.h"
#include "frame/observation_notes.h"
#include "frame/read_loop.h"
#include "util/text.h"
#include "util/ztre.h"

int32_t fresh_analysis_pool(proc_context* ctx) {
  if (ctx->analysis_pool != nullptr) host_pool_free(ctx->analysis_pool);
  ctx->analysis_pool = host_pool_create(8192, 8192, 4);
  if (ctx->analysis_pool == nullptr) {
    host_log_message(510, 6);
    host_end_step(1016, 0);
    return 1016;
  }
  return 0;
}

int32_t create_temporary_store(host_utility_file* store) {
  host_ufile_attributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.kind = hostabi::kUfileTemporary;
  if (host_ufile_create(store, &attributes) != 0 || *store == nullptr) {
    *store = nullptr;
    host_log_message(510, 13);
    return 1;
  }
  host_ufile_rewind(*store, 0);
  return 0;
}

namespace {

constexpr double kSmallestNenter = 1.110223024625157e-16;

struct row_layout {
  bool value;     // y
  bool censor;    // the censoring code
  bool interval;  // l and r
  bool trials;    // t
  bool freq;
  bool mode;  // failure-mode index
  bool nenter;
  int32_t read;  // lifetimes as read (proc_context::read_lifetimes)
  int32_t width;
};

row_layout layout_of(const proc_context* ctx) {
  row_layout r{};
  r.interval = ctx->response_form == RESPONSE_INTERVAL;
  r.value = !r.interval;
  r.censor = ctx->response_form == RESPONSE_CENSORED;
  r.trials = ctx->dist_code == 9 || ctx->dist_code == 10;
  r.freq = ctx->freq_count > 0;
  r.mode = ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE;
  r.nenter = ctx->nenter_count > 0;
  const bool lifetimes = ctx->response_form == RESPONSE_SINGLE || ctx->response_form == RESPONSE_CENSORED ||
                         ctx->response_form == RESPONSE_INTERVAL || ctx->response_form == RESPONSE_READOUT;
  const bool rescaled = ctx->log_natural || ctx->log_base10 || ctx->threshold_in_force;
  const bool shown = ctx->flags.ppout || (r.interval && ctx->flags.itprintem);
  r.read = lifetimes && rescaled && shown ? 1 + r.interval : 0;
  r.width = r.value + 2 * r.interval + r.censor + r.trials + r.freq + r.mode + r.nenter + r.read;
  return r;
}

double to_scale(const proc_context* ctx, double v) {
  if (ctx->log_natural) return std::log(v);
  if (ctx->log_base10) return std::log10(v);
  return v;
}

int32_t make_row_store(proc_context* ctx, group_record* g) {
  if (create_temporary_store(&g->row_store) != 0) return 1;
  ctx->spilled = 1;
  return 0;
}

int32_t write_rows(const proc_context* ctx, group_record* g, int32_t rows) {
  int64_t bytes = static_cast<int64_t>(rows) * ctx->doubles_per_row * 8;
  if (bytes > 0 && host_ufile_write(g->row_store, g->rows, bytes) != 0) {
    host_log_message(510, 15);
    return 1;
  }
  return 0;
}

int32_t store_row(proc_context* ctx, group_record* g, const double* row) {
  if (g->rows_in_block >= ctx->rows_per_block) {
    if (g->row_store == nullptr && make_row_store(ctx, g) != 0) return 1;
    if (write_rows(ctx, g, g->rows_in_block) != 0) return 1;
    g->rows_in_block = 0;
  }
  // The row buffer holds kMaxDoublesPerRow doubles; the width was checked
  // against it. Copies of a fixed size, as a call to copy a few bytes costs
  // more than the copy for every row read.
  double* to = g->rows + static_cast<int64_t>(g->rows_in_block) * ctx->doubles_per_row;
  switch (ctx->doubles_per_row) {
    case 1: std::memcpy(to, row, 1 * sizeof(double)); break;
    case 2: std::memcpy(to, row, 2 * sizeof(double)); break;
    case 3: std::memcpy(to, row, 3 * sizeof(double)); break;
    case 4: std::memcpy(to, row, 4 * sizeof(double)); break;
    default: std::memcpy(to, row, sizeof(double) * static_cast<size_t>(ctx->doubles_per_row));
  }
  ++g->rows_in_block;
  return 0;
}

void count_row(group_record* g, int32_t& code, double f) {
  switch (code) {
    case CENSOR_EXACT:
      g->failure_rows += 1;
      g->failure_frequency += f;
      break;
    case CENSOR_RIGHT:
      g->right_censored_frequency += f;
      g->censored_rows += 1;
      break;
    case CENSOR_LEFT:
      g->left_censored_frequency += f;
      g->censored_rows += 1;
      break;
    case CENSOR_INTERVAL:
      g->interval_censored_frequency += f;
      g->censored_rows += 1;
      break;
    case CENSOR_EXCLUDED:
      g->excluded_failure_frequency += std::trunc(f);
      code = CENSOR_RIGHT;
      break;
    default:
      break;
  }
  g->total_frequency += f;
  g->rows_stored += 1;
}

}  // namespace

group_record* make_group_record(host_pool* pool, uint64_t record_size, int32_t value_width, int32_t raw_width) {
  const uint64_t bytes = record_size + static_cast<uint64_t>(value_width) + static_cast<uint64_t>(raw_width);
  auto* r = static_cast<group_record*>(pool_allocate(pool, bytes, 0x2006));
  if (r == nullptr) {
    host_report_no_memory(bytes);
    return nullptr;
  }
  std::memset(r, 0, record_size);
  r->formatted_value = reinterpret_cast<char*>(r) + record_size;
  r->raw_char_value = r->formatted_value + value_width;
  return r;
}

void fill_group_value(const proc_context* ctx, group_record* r, int32_t i) {
  std::memcpy(r->formatted_value, ctx->group_formatted[i], static_cast<size_t>(ctx->group_value_width[i]));
  if (ctx->group_numeric[i])
    r->raw_numeric_value = ctx->group_raw_numeric[i];
  else
    std::memcpy(r->raw_char_value, ctx->group_raw_char[i], static_cast<size_t>(ctx->group_raw_width[i]));
}

host_tree_node* insert_group_value(proc_context* ctx, host_tree_node** root, group_record* r, int32_t i) {
  return ztrebld(root, &r->tree, ctx->group_value_width[i],
                 static_cast<int32_t>(offsetof(group_record, formatted_value)), &ztre_pointed_compare);
}

namespace {

// The spare record of a tree for group variable i, allocated when there is
// none, with room for the variable's whole values.
group_record* spare_record(proc_context* ctx, group_record** spare, int i) {
  if (*spare == nullptr) {
    *spare = make_group_record(ctx->statement_pool, sizeof(group_record), ctx->group_value_width[i],
                               ctx->group_numeric[i] ? 0 : ctx->group_raw_width[i]);
    return *spare;
  }
  group_record* r = *spare;
  char* value = r->formatted_value;
  char* raw = r->raw_char_value;
  std::memset(r, 0, sizeof *r);
  r->formatted_value = value;
  r->raw_char_value = raw;
  return r;
}

// Puts the observation's group value i into the tree under parent; the record
// that holds it, or null after a message (result in *rc).
group_record* insert_group(proc_context* ctx, group_record* parent, group_record** spare, int i, double f,
                           bool needs_rows, int32_t message, int32_t* rc) {
  group_record* r = spare_record(ctx, spare, i);
  if (r == nullptr) {
    *rc = 1;
    return nullptr;
  }
  fill_group_value(ctx, r, i);
  host_tree_node* held = insert_group_value(ctx, &parent->child_root, r, i);
  if (held == nullptr) {
    host_log_message(510, message);
    *rc = 1;
    return nullptr;
  }
  group_record* g = as_group(held);
  if (g == r) {
    *spare = nullptr;
    ++parent->child_count;
    g->order_key = ctx->order_kind[i] == ORDER_FREQ ? -f : ctx->observations_used;
    if (needs_rows) {
      int32_t st = alloc_group_value_array(ctx, g);
      if (st != 0) {
        *rc = st;
        return nullptr;
      }
    }
  } else if (ctx->order_kind[i] == ORDER_FREQ) {
    g->order_key -= f;
  }
  return g;
}

bool group_value_missing(const proc_context* ctx, int i) {
  if (ctx->group_numeric[i]) return is_missing_value(ctx->group_raw_numeric[i]) != 0;
  return all_bytes_equal(' ', ctx->group_raw_char[i], ctx->group_raw_width[i]) != 0;
}

// The last block to the row store, or the buffer shrunk to the rows it holds.
int32_t finish_record(proc_context* ctx, group_record* g) {
  if (g->row_store != nullptr) return write_rows(ctx, g, g->rows_in_block);
  uint64_t bytes = sizeof(double) * static_cast<uint64_t>(g->rows_stored) * static_cast<uint64_t>(ctx->doubles_per_row);
  if (g->rows == nullptr || bytes == 0) return 0;
  auto* shrunk = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (shrunk == nullptr) return 0;  // the larger buffer serves as well
  std::memcpy(shrunk, g->rows, bytes);
  ctx->statement_pool->release(ctx->statement_pool, g->rows, -1, 4);
  g->rows = shrunk;
  return 0;
}

// Every record of a tree, in key order; the walk always ends, early or not.
int32_t finish_tree(proc_context* ctx, host_tree_node* root, bool cells) {
  for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) {
    group_record* g = as_group(n);
    int32_t rc = cells ? finish_tree(ctx, g->child_root, false) : finish_record(ctx, g);
    if (rc != 0) {
      ztreord_end(root);
      return rc;
    }
  }
  return 0;
}

// A view fetch that fails would leave the previous observation's values in
// the buffers: its status is logged and ends the step.
int32_t fetch_views(proc_context* ctx, int32_t layout, int32_t index) {
  host_view* views[4] = {ctx->analysis_views != nullptr ? ctx->analysis_views[index] : nullptr, ctx->proc_view,
                         layout != LAYOUT_ALL_DATA && ctx->group_views != nullptr ? ctx->group_views[index] : nullptr,
                         ctx->fmode_view};
  for (host_view* v : views) {
    int32_t st = fetch_view(v);
    if (st != 0) {
      host_log_status(nullptr, st);
      host_end_step(st, 0);
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool fmode_value_blank(const proc_context* ctx) {
  return ctx->fmode.variable_numeric ? is_missing_value(ctx->fmode_raw_numeric) != 0
                                     : all_bytes_equal(' ', ctx->fmode_raw_char, ctx->fmode_raw_width) != 0;
}

int32_t fmode_value_index(const proc_context* ctx) {
  const fmode_settings& f = ctx->fmode;
  // The formatted value left-aligned, as the mode texts are written.
  const char* value = ctx->fmode_formatted;
  int32_t width = ctx->fmode_width;
  while (width > 0 && *value == ' ') ++value, --width;
  const int32_t length = trimmed_length(value, width);
  for (int32_t i = 0; i < f.mode_count; ++i)
    if (compare_padded(value, length, f.mode_texts[i], f.mode_lengths[i]) == 0) return i;
  return f.mode_count;
}

int32_t alloc_group_value_array(proc_context* ctx, group_record* record) {
  uint64_t bytes =
      sizeof(double) * static_cast<uint64_t>(ctx->rows_per_block) * static_cast<uint64_t>(ctx->doubles_per_row);
  record->rows = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (record->rows == nullptr) {
    host_report_no_memory(bytes);
    return 1016;
  }
  return 0;
}

namespace {

// One pass over a BY group's observations: what the statement's layout
// asks of each, the tallies of those not used, and the sums of the pass.
struct group_pass {
  proc_context* ctx;
  row_layout rl{};
  int32_t layout = 0;
  bool need_positive = false;
  bool pb = false;
  double threshold = 0;
  bool fmode = false;
  double missing = 0;
  double sum_y = 0, sum_t = 0;
  group_record* spare = nullptr;
  int32_t index = 0;
  double row[kMaxDoublesPerRow];
  unused_tally unused{};
  // Which censoring values and failure modes some observation has: a value
  // that none has is most often a typing slip that changes every row.
  uint8_t censor_small[16], modes_small[16];
  uint8_t* censor_seen = nullptr;
  uint8_t* modes_seen = nullptr;
  int32_t modes_unseen = 0;
  // The observation at hand: its frequency, its response (as it is stored),
  // censoring code and failure-mode index.
  double f = 1;
  double y = 0, second = 0;
  int32_t code = CENSOR_EXACT;
  int32_t mode = 0;

  explicit group_pass(proc_context* context) : ctx(context) {}

  int32_t start();
  int32_t start_seen_flags();
  int32_t read_observations();
  int32_t screen_frequency(bool& usable);
  int32_t response_reason();
  int32_t censored_reason(bool mode_blank);
  int32_t interval_reason();
  int32_t target_record(group_record*& target);
  int32_t store_observation(group_record* target);
  int32_t finish();
};

int32_t group_pass::start() {
  rl = layout_of(ctx);
  // Each statement has its own layout: a width left from an earlier statement
  // would store rows of the wrong width.
  ctx->doubles_per_row = rl.width;
  ctx->read_lifetimes = rl.read;
  if (rl.width > kMaxDoublesPerRow) {
    host_internal_error("the row layout is wider than the row buffer");
    host_end_step(1, 0);
    return 1;
  }
  if (ctx->rows_per_block <= 0) ctx->rows_per_block = kRowsPerBlock;
  layout = ctx->layout;
  need_positive = ctx->log_natural || ctx->log_base10;
  pb = rl.trials;
  threshold = ctx->threshold_in_force ? ctx->threshold : 0.0;
  fmode = ctx->fmode.variable_count > 0;
  missing = host_missing_value();
  ctx->spilled = 0;
  ctx->groups_ordered = 0;
  ctx->group_list = nullptr;
  ctx->observations_read = ctx->observations_used = ctx->observations_skipped = 0;
  ctx->frequency_read = ctx->frequency_used = 0;
  set_group_value_widths(ctx);
  return 0;
}

int32_t group_pass::start_seen_flags() {
  if (ctx->response_form == RESPONSE_CENSORED && ctx->censor_value_count > 0 &&
      (censor_seen = cleared_flags(ctx, ctx->censor_value_count, censor_small, 16)) == nullptr)
    return 1;
  if (fmode && ctx->fmode.mode_count > 0 &&
      (modes_seen = cleared_flags(ctx, ctx->fmode.mode_count, modes_small, 16)) == nullptr)
    return 1;
  modes_unseen = modes_seen != nullptr ? ctx->fmode.mode_count : 0;
  return 0;
}

// The frequency and NENTER of the observation; usable says whether it goes on.
inline int32_t group_pass::screen_frequency(bool& usable) {
  usable = false;
  f = 1;
  if (rl.freq) {
    f = ctx->freq_value;
    if (is_missing_value(f)) {
      ctx->observations_skipped += 1;
      ++unused.count[UNUSED_MISSING_FREQ];
      return 0;
    }
    if (f < 0) {
      ++unused.count[UNUSED_NEGATIVE_FREQ];
      return 0;
    }
    // No units: nothing to use, nothing lost.
    if (f == 0 && ctx->response_form != RESPONSE_READOUT) return 0;
  }
  ctx->frequency_read += f;

  if (rl.nenter) {
    if (is_missing_value(ctx->nenter_value)) {
      ctx->observations_skipped += 1;
      ++unused.count[UNUSED_MISSING_NENTER];
      return 0;
    }
    if (ctx->nenter_value < kSmallestNenter) {
      host_log_message(510, 23);
      return 1;
    }
  }
  usable = true;
  return 0;
}

// A lifetime and its censoring value, and the failure mode of a failure.
inline int32_t group_pass::censored_reason(bool mode_blank) {
  double c = ctx->censor_forced ? 0.0 : second;
  if (is_missing_value(y) || is_missing_value(c))
    return is_missing_value(y) ? UNUSED_MISSING_RESPONSE : UNUSED_MISSING_SECOND;
  for (int32_t k = 0; k < ctx->censor_value_count; ++k)
    if (c == ctx->censor_values[k]) {
      code = CENSOR_RIGHT;
      censor_seen[k] = 1;
    }
  y -= threshold;
  if (need_positive && !(y > 0)) return UNUSED_NOT_POSITIVE;
  if (fmode && code == CENSOR_EXACT) {
    // Kept or eliminated, a failure without a mode cannot be placed;
    // combined, it is censored in every mode's fit like an unlisted mode.
    if (mode_blank && ctx->fmode.mode != FMODE_COMBINE) return UNUSED_MISSING_MODE;
    mode = fmode_value_index(ctx);
    bool listed = mode < ctx->fmode.mode_count;
    if (listed && modes_seen[mode] == 0) {
      modes_seen[mode] = 1;
      --modes_unseen;
    }
    if ((ctx->fmode.mode == FMODE_KEEP && !listed) || (ctx->fmode.mode == FMODE_ELIMINATE && listed))
      code = CENSOR_EXCLUDED;
  } else if (modes_unseen > 0 && !mode_blank) {
    // A censored unit's mode is looked up only while some listed mode is unseen.
    const int32_t seen = fmode_value_index(ctx);
    if (seen < ctx->fmode.mode_count && modes_seen[seen] == 0) {
      modes_seen[seen] = 1;
      --modes_unseen;
    }
  }
  return -1;
}

inline int32_t group_pass::interval_reason() {
  bool lm = is_missing_value(y) != 0, rm = is_missing_value(second) != 0;
  if (lm && rm) return UNUSED_MISSING_ENDS;
  if (!lm) y -= threshold;
  if (!rm) second -= threshold;
  // Where lifetimes are positive, a lower end at or below 0 says only
  // that the unit had failed by the upper end.
  if (need_positive && !lm && !rm && !(y > 0) && second > 0) {
    y = missing;
    lm = true;
  }
  int32_t why = -1;
  if (lm) {
    if (need_positive && !(second > 0)) why = UNUSED_NOT_POSITIVE;
    code = CENSOR_LEFT;
  } else if (rm) {
    if (need_positive && !(y > 0)) why = UNUSED_NOT_POSITIVE;
    code = CENSOR_RIGHT;
  } else {
    if (y > second)
      why = UNUSED_ENDS_REVERSED;
    else if (need_positive && !(y > 0 && second > 0))
      why = UNUSED_NOT_POSITIVE;
    code = y == second ? CENSOR_EXACT : CENSOR_INTERVAL;
  }
  return why;
}

// The response by form, positive where a log scale needs it: the reason the
// observation is not used, or -1.
inline int32_t group_pass::response_reason() {
  // A unit still running has no mode to give; a blank mode matters only
  // for a failure, once its censoring is known.
  const bool mode_blank = fmode && fmode_value_blank(ctx);
  y = ctx->response_value[0];
  second = ctx->response_value[1];
  code = CENSOR_EXACT;
  mode = 0;
  switch (ctx->response_form) {
    case RESPONSE_SINGLE:
      if (is_missing_value(y)) return UNUSED_MISSING_RESPONSE;
      y -= threshold;
      return need_positive && !(y > 0) ? UNUSED_NOT_POSITIVE : -1;
    case RESPONSE_CENSORED:
      return censored_reason(mode_blank);
    case RESPONSE_INTERVAL:
      return interval_reason();
    case RESPONSE_READOUT: {
      if (is_missing_value(y)) return UNUSED_MISSING_RESPONSE;
      y -= threshold;
      const int32_t why = need_positive && !(y > 0) ? UNUSED_NOT_POSITIVE : -1;
      code = CENSOR_INTERVAL;
      return why;
    }
    case RESPONSE_EVENTS:
      if (is_missing_value(y) || is_missing_value(second))
        return is_missing_value(y) ? UNUSED_MISSING_RESPONSE : UNUSED_MISSING_SECOND;
      return -1;
    default:
      return UNUSED_REASONS;
  }
}

// The record the observation goes to: all the data, its group, or its
// group's cell; null (with rc 0) when a group value it needs is missing.
inline int32_t group_pass::target_record(group_record*& target) {
  target = &ctx->all_data;
  if (layout != LAYOUT_ALL_DATA) {
    const bool missing_first = !ctx->group_missing_kept[0] && group_value_missing(ctx, 0);
    if (missing_first ||
        (layout == LAYOUT_TWO_VARIABLES && !ctx->group_missing_kept[1] && group_value_missing(ctx, 1))) {
      ctx->observations_skipped += 1;
      ++unused.count[missing_first ? UNUSED_MISSING_GROUP1 : UNUSED_MISSING_GROUP2];
      target = nullptr;
      return 0;
    }
  }
  ctx->observations_used += 1;
  ctx->frequency_used += f;
  if (layout == LAYOUT_ALL_DATA) return 0;
  int32_t rc = 0;
  // A group-tree insertion failure logs 510/19 (cells 510/20).
  group_record* g = insert_group(ctx, &ctx->all_data, &spare, 0, f, layout == LAYOUT_ONE_VARIABLE, 19, &rc);
  if (g == nullptr) {
    if (rc == 1016) host_end_step(rc, 0);
    return rc;
  }
  target = g;
  if (layout == LAYOUT_TWO_VARIABLES) {
    group_record* cell = insert_group(ctx, g, &g->spare_child, 1, f, true, 20, &rc);
    if (cell == nullptr) return rc == 1016 ? 1 : rc;
    target = cell;
  }
  return 0;
}

inline int32_t group_pass::store_observation(group_record* target) {
  count_row(target, code, f);
  if (pb) {
    // t is the row's second column: a zeroed row has both values zero.
    double& t = second;
    if (ctx->dist_code == 9 && (y < 0 || t <= 0)) y = t = 0;
    if (ctx->dist_code == 10 && (t <= 0 || y < 0 || t < y)) y = t = 0;
    sum_y += y * f;
    sum_t += t * f;
  }

  int32_t k = 0;
  if (rl.value) row[k++] = to_scale(ctx, y);
  if (rl.censor) row[k++] = code;
  if (rl.interval) {
    row[k++] = is_missing_value(y) ? missing : to_scale(ctx, y);
    row[k++] = is_missing_value(second) ? missing : to_scale(ctx, second);
  }
  if (rl.trials) row[k++] = second;
  if (rl.freq) row[k++] = f;
  if (rl.mode) row[k++] = mode;
  if (rl.nenter) row[k++] = ctx->nenter_value;
  if (rl.read > 0) row[k++] = ctx->response_value[0];
  if (rl.read > 1) row[k++] = ctx->response_value[1];
  return store_row(ctx, target, row) != 0 ? 1 : 0;
}

int32_t group_pass::read_observations() {
  host_data_set* ds = ctx->input_data_set;
  host_ds_request request;
  begin_group_pass(ds, &request);
  std::memset(&ctx->all_data, 0, sizeof ctx->all_data);
  if (layout == LAYOUT_ALL_DATA) {
    int32_t st = alloc_group_value_array(ctx, &ctx->all_data);
    if (st != 0) {
      host_end_step(st, 0);
      return st;
    }
  }
  index = ctx->analysis_index;
  if (start_seen_flags() != 0) return 1;
  int32_t io = 0;
  while (next_group_observation(&request, &io) != nullptr) {
    if (fetch_views(ctx, layout, index) != 0) return 1;
    ctx->observations_read += 1;
    bool usable;
    int32_t st = screen_frequency(usable);
    if (st != 0) return st;
    if (!usable) continue;
    const int32_t why = response_reason();
    if (why >= 0) {
      ctx->observations_skipped += 1;
      if (why < UNUSED_REASONS) ++unused.count[why];
      continue;
    }
    group_record* target;
    if ((st = target_record(target)) != 0) return st;
    if (target == nullptr) continue;
    if (store_observation(target) != 0) return 1;
  }
  if (io != 0) {
    host_end_step(io, 0);
    return 1;
  }
  return 0;
}

int32_t group_pass::finish() {
  ctx->sum_events = sum_y;
  ctx->sum_trials = sum_t;
  note_statement_pass(ctx, unused,
                      {ctx->censor_values, ctx->censor_forced ? nullptr : censor_seen, ctx->censor_value_count, true},
                      modes_seen);
  if (ctx->observations_used == 0) {
    host_log_message(510, 17);
    return 1;
  }
  int32_t rc = layout == LAYOUT_ALL_DATA ? finish_record(ctx, &ctx->all_data)
                                         : finish_tree(ctx, ctx->all_data.child_root, layout == LAYOUT_TWO_VARIABLES);
  if (rc != 0) return rc;
  write_procedure_info_table(ctx);
  write_nobs_table(ctx);
  return 0;
}

}  // namespace

int32_t read_group_observations(proc_context* ctx) {
  ctx->read_lifetimes = 0;
  if (ctx->counts_from_options) return 0;
  group_pass pass(ctx);
  int32_t st = 0;
  if ((st = pass.start()) != 0 || (st = pass.read_observations()) != 0) return st;
  return pass.finish();
}
