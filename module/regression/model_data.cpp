// The MODEL data pass: one design row per usable observation, the counts and
// ranges of what was read, the centring and scaling of the design columns,
// and the tables that report what the fit analyses.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/design.h"
#include "design/levels.h"
#include "design/observations.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/ufile.h"
#include "frame/info_tables.h"
#include "frame/observation_notes.h"
#include "frame/read_loop.h"
#include "frame/output_writer.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

// A threshold for "as good as zero": finish_columns treats a half range at or below it as a
// constant column, and screen_observation rejects an NENTER count below it.
constexpr double kTiny = 1.110223024625157e-16;

host_text message_text(uint32_t number) { return host_text_from_message(510, number); }

int32_t name_length(const host_variable_info& info) { return trimmed_length(info.name, 32); }

void no_usable_observation(const model_state* s) {
  host_log_message(510, 80, name_length(s->response_info[0]), s->response_info[0].name);
}

// Rows in memory come in segments of about this size, and all of them
// within what one request may take (as when they were read back into one
// buffer): below 2^31 bytes and within MEMMAXREQUEST.
constexpr int64_t kSegmentBytes = int64_t{1} << 20;

// Starts from 2^31 - 1 and lets MEMMAXREQUEST only lower it. A setting of 1073741824 becomes the
// budget, while 0, a failed lookup or a setting of 4294967296 leaves 2147483647.
int64_t row_memory_budget() {
  double limit = 0;
  int64_t budget = 2147483647;
  if (host_get_system_option_num("MEMMAXREQUEST", 13, &limit) == 0 && limit > 0 && limit < static_cast<double>(budget))
    budget = static_cast<int64_t>(limit);
  return budget;
}

// The row count is taken as 64-bit so that the product is formed in 64 bits and can be compared
// with the budget without wrapping.
int64_t rows_bytes(const model_state* s, int64_t rows) {
  return rows * s->row_cells * static_cast<int64_t>(sizeof(design_cell));
}

// The row being filled: in its segment, or in the block buffer.
design_cell* next_row(model_state* s) {
  // row_count is the index of the row about to be filled, since add_row raises it only after the
  // cells are written. With 128 rows to a segment, row 300 is row 44 of segment 2. That segment
  // must already exist, which is why add_row calls open_segment as soon as one fills.
  if (s->row_segments != nullptr)
    return s->row_segments[s->row_count / s->segment_rows] +
           static_cast<size_t>(s->row_count % s->segment_rows) * s->row_cells;
  // The buffer is reused block after block: when row_count reaches a multiple of rows_per_block,
  // add_row has already written the block out, and the remainder starts again at 0.
  return s->rows + static_cast<size_t>(s->row_count % s->rows_per_block) * s->row_cells;
}

int64_t block_bytes(const model_state* s) { return rows_bytes(s, s->rows_per_block); }

// Logs the failure, ends the step and hands back 120, so that a caller only has to return the
// value and must not report it again.
int32_t store_write_failed() {
  host_log_message(510, 15);
  host_end_step(120, 0);
  return 120;
}

// A block goes to the store whole; a store that cannot take it ends the step.
int32_t write_design_block(proc_context* ctx, model_state* s) {
  // Writes rows_per_block rows even when fewer are filled. The readers count on that fixed size
  // and use row_count to tell how many rows of the last block are real.
  if (host_ufile_write(ctx->design_row_store, s->rows, block_bytes(s)) == 0) return 0;
  return store_write_failed();
}

// Past the memory budget the full segments go to the store, and the first
// one serves as the block buffer from then on.
int32_t spill_segments(proc_context* ctx, model_state* s) {
  // Every segment is full here, because open_segment runs only when row_count has reached the end
  // of the last one. Each can therefore be written at its full size, in row order.
  const int64_t bytes = rows_bytes(s, s->segment_rows);
  for (int32_t i = 0; i < s->segment_count; ++i)
    if (host_ufile_write(ctx->design_row_store, s->row_segments[i], bytes) != 0) return store_write_failed();
  // A segment is a whole number of blocks, so its memory is large enough for a block buffer, and
  // row_count stands on a block boundary, where next_row begins again at row 0.
  s->rows = s->row_segments[0];
  // The null list is the switch: next_row, add_row, settle_rows and design_piece all test it first
  // and take the block path from here on.
  s->row_segments = nullptr;
  s->rows_in_memory = 0;
  return 0;
}

// The next segment once the last is full (row_count is at its end), or the
// store when memory cannot take one more.
int32_t open_segment(proc_context* ctx, model_state* s) {
  host_pool* pool = ctx->statement_pool;
  const int64_t bytes = rows_bytes(s, s->segment_rows);
  design_cell* segment = nullptr;
  // The test counts the segment about to be added. With segments of exactly 1048576 bytes and a
  // budget of 2147483647, the 2047th still fits and the 2048th would need 2147483648, so the rows
  // spill instead.
  if ((s->segment_count + 1) * bytes <= s->row_budget) {
    // The pointer list doubles when full. If the larger list cannot be had, the old one and its
    // capacity stay as they are, the next test fails, and the rows already read are spilled, not
    // lost.
    if (s->segment_count == s->segment_capacity) {
      const int32_t capacity = 2 * s->segment_capacity;
      auto* list = static_cast<design_cell**>(pool_allocate(pool, sizeof(design_cell*) * capacity, 0));
      if (list != nullptr) {
        std::memcpy(list, s->row_segments, sizeof(design_cell*) * s->segment_count);
        s->row_segments = list;
        s->segment_capacity = capacity;
      }
    }
    if (s->segment_count < s->segment_capacity)
      segment = static_cast<design_cell*>(pool_allocate(pool, static_cast<uint64_t>(bytes), 0));
  }
  // One exit for three causes: the budget is used up, the list could not grow, or the segment
  // itself could not be allocated.
  if (segment == nullptr) return spill_segments(ctx, s);
  s->row_segments[s->segment_count++] = segment;
  return 0;
}

// Rows go to memory from the first one when a first segment can be had,
// else block by block to the store; 1016 when not even a block can be had.
int32_t start_rows(proc_context* ctx, model_state* s, int64_t observations) {
  s->row_budget = row_memory_budget();
  // A segment is whole blocks, at least one, and at most a quarter of the
  // budget, so that the segments fill it closely.
  const int64_t blocks_for_all = observations > 0 ? (observations + s->rows_per_block - 1) / s->rows_per_block : 0;
  // Counted in blocks. With 6 cells of 16 bytes a block is 42 rows or 4032 bytes, so 1048576 /
  // 4032 gives 260 blocks. The lower bound of 1 covers a block larger than the segment target or a
  // quarter of a small budget.
  const int64_t blocks_per_segment =
      std::max<int64_t>(std::min(kSegmentBytes, s->row_budget / 4) / block_bytes(s), 1);
  // A known observation count trims the first segment. With 42 rows to a block, 1000 observations
  // need 24 blocks, so a segment is 1008 rows and not 42 * 260 = 10920. With the count unknown
  // (0), the full segment size is used.
  s->segment_rows = static_cast<int32_t>(
      s->rows_per_block * (blocks_for_all > 0 ? std::min(blocks_for_all, blocks_per_segment) : blocks_per_segment));
  s->segment_count = 0;
  // Must equal the number of pointers allocated on the next line, since open_segment compares
  // segment_count with it before storing a pointer.
  s->segment_capacity = 16;
  s->row_segments = static_cast<design_cell**>(pool_allocate(ctx->statement_pool, sizeof(design_cell*) * 16, 0));
  design_cell* first = nullptr;
  // The one-block minimum can still exceed a very small budget. In that case no segment is tried
  // and the rows go to the store from the start.
  if (s->row_segments != nullptr && rows_bytes(s, s->segment_rows) <= s->row_budget)
    first = static_cast<design_cell*>(
        pool_allocate(ctx->statement_pool, static_cast<uint64_t>(rows_bytes(s, s->segment_rows)), 0));
  if (first != nullptr) {
    s->row_segments[s->segment_count++] = first;
    s->rows = first;
    s->rows_in_memory = 1;
    return 0;
  }
  // Clears the list even if it was allocated, because a non-null list would send next_row to
  // segments that do not exist.
  s->row_segments = nullptr;
  s->rows = static_cast<design_cell*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(block_bytes(s)), 0));
  return s->rows == nullptr ? 1016 : 0;
}

// Each row keeps one cell per effect: a value and the index of its column within the effect. The
// cells after the first c + l (response, upper end, code, weight) are left alone. The values are
// replaced in place, so a row must pass through here exactly once.
void center_rows(const model_state* s, const lev_model* m, const lev_model* lm, design_cell* rows, int32_t count) {
  const int32_t c = m->effect_count, l = lm != nullptr ? lm->effect_count : 0;
  const double* center = s->column_center;
  // Matches the layout set in start_statistics: the centres of all MODEL and LOGSCALE columns,
  // followed directly by their scales.
  const double* scale = center + s->model_columns + s->logscale_columns;
  for (int32_t r = 0; r < count; ++r) {
    design_cell* row = rows + static_cast<size_t>(r) * s->row_cells;
    for (int32_t k = 0; k < c; ++k) {
      const int32_t j = m->effects[k].first_column + row[k].index;
      // A shift of a column can be absorbed only by a free intercept, so with a fixed one the
      // value is just divided. For a column from 10 to 30 (centre 20, scale 10), 25 becomes 0.5,
      // or 2.5 when the intercept is fixed.
      row[k].value = ((s->intercept_fixed ? row[k].value : row[k].value - center[j])) / scale[j];
    }
    for (int32_t k = 0; k < l; ++k) {
      // LOGSCALE columns are numbered after the MODEL columns, and their cells follow the c MODEL
      // cells in the row. Whether they are centred depends on the LOGSCALE intercept, not on the
      // MODEL one.
      const int32_t j = s->model_columns + lm->effects[k].first_column + row[c + k].index;
      row[c + k].value = (s->logscale_intercept_fixed ? row[c + k].value : row[c + k].value - center[j]) / scale[j];
    }
  }
}

// After the pass: all rows into one buffer when it can be had, else the
// store's blocks centred where they lie.
int32_t settle_rows(proc_context* ctx, model_state* s, const lev_model* m, const lev_model* lm) {
  if (s->row_segments != nullptr) {
    // The last segment may be partly filled, or empty when the rows ended exactly at a segment
    // boundary and open_segment had already added another. The test on start leaves out the empty
    // one, and the minimum limits the partial one.
    for (int32_t i = 0, start = 0; i < s->segment_count && start < s->row_count; ++i, start += s->segment_rows)
      center_rows(s, m, lm, s->row_segments[i], std::min(s->segment_rows, s->row_count - start));
    return 0;
  }
  host_utility_file store = ctx->design_row_store;
  // add_row writes a block only when it fills, so the remaining rows are still only in the buffer.
  // They must be written before the rewind and the reads below, which overwrite or replace that
  // buffer.
  if (s->row_count % s->rows_per_block != 0) {
    const int32_t st = write_design_block(ctx, s);
    if (st != 0) return st;
  }
  // Computed in 64 bits and checked against the size limit before the request. When the rows are
  // too many or the allocation fails, whole stays null and the blocks are centred in the store.
  const uint64_t all = static_cast<uint64_t>(s->row_count) * s->row_cells * sizeof(design_cell);
  design_cell* whole = nullptr;
  if (all < 2147483647u) whole = static_cast<design_cell*>(pool_allocate(ctx->statement_pool, all, 0));
  host_ufile_rewind(store, 0);
  if (whole != nullptr) {
    // Set before the read because read_design_block fills s->rows. After this, design_piece serves
    // the rows straight from memory.
    s->rows = whole;
    s->rows_in_memory = 1;
    const int32_t st = read_design_block(ctx, s->row_count);
    if (st != 0) return st;
    center_rows(s, m, lm, s->rows, s->row_count);
    return 0;
  }
  for (int32_t start = 0; start < s->row_count; start += s->rows_per_block) {
    // The position is remembered before the read so that the centred block can be written back
    // over itself. The loop then relies on the write leaving the store at the start of the next
    // block.
    double at = 0;
    host_ufile_tell(store, &at);
    // The last block was written whole, so every block reads back whole.
    int32_t st = read_design_block(ctx, s->rows_per_block);
    if (st != 0) return st;
    // The last block can hold fewer real rows. With 100 rows in blocks of 42, the third block has
    // 16, and the cells behind them are not centred.
    const int32_t n = s->row_count - start < s->rows_per_block ? s->row_count - start : s->rows_per_block;
    center_rows(s, m, lm, s->rows, n);
    if (host_ufile_seek(store, at) != 0 || (st = write_design_block(ctx, s)) != 0) {
      // A failed seek leaves st at 0 and still has to be reported here. A failed write has already
      // been reported by write_design_block.
      if (st == 0) {
        host_log_message(510, 15);
        host_end_step(120, 0);
      }
      return 120;
    }
  }
  return 0;
}

// Expects y > 0 when either log scale is on. add_row sees to that by dropping or recoding other
// responses before it calls this.
double transformed(const model_state* s, double y) {
  if (s->log_scale) return std::log(y);
  if (s->log10_scale) return std::log10(y);
  return y;
}

// During the pass the centre and scale arrays hold each column's smallest and largest value,
// starting from DBL_MAX and -DBL_MAX. finish_columns turns them into real centres and scales
// afterwards.
void update_range(double* center, double* scale, int32_t column, double v) {
  if (v < center[column]) center[column] = v;
  if (v > scale[column]) scale[column] = v;
}

// Centres and scales of one model's columns from their ranges.
void finish_columns(const lev_model* m, double* center, double* scale, int32_t offset, bool class_rule, bool nocs) {
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    for (int32_t c = 0; c < e.column_count; ++c) {
      const int32_t j = offset + e.first_column + c;
      // These columns are left unchanged by centre 0 and scale 1: effects without covariates, all
      // columns when centring is turned off, and columns no row touched, whose minimum is still
      // above their maximum.
      if (e.cont_count == 0 || nocs || center[j] > scale[j]) {
        center[j] = 0;
        scale[j] = 1;
        continue;
      }
      const double lo = center[j], hi = scale[j];
      // Half the range maps a centred column onto -1 to 1: for values from 10 to 30 the scale is
      // 10 and the midpoint 20. A constant column gets scale 1, which avoids a division by zero.
      scale[j] = (hi - lo) / 2 > kTiny ? (hi - lo) / 2 : 1.0;
      // class_rule is set for the MODEL columns only. There, an effect that crosses a CLASS
      // variable with a covariate is scaled but not shifted; LOGSCALE columns take the midpoint in
      // either case.
      center[j] = class_rule && e.class_count > 0 ? 0.0 : (lo + hi) / 2;
    }
  }
}

void note_model_pass(proc_context* ctx, const model_state* s, const unused_tally& unused, const uint8_t* censor_seen,
                     const uint8_t* modes_seen) {
  unused_names names{};
  names.statement = "MODEL";
  names.response[0] = &s->response_info[0];
  // The second response slot is a censoring variable or an upper end. In the other forms the name
  // stays null, as do the names of variables that were not given.
  if (s->form_censor_var || s->response_form == RESPONSE_INTERVAL) names.response[1] = &s->response_info[1];
  names.freq = ctx->freq_count > 0 ? &ctx->freq_info : nullptr;
  names.nenter = ctx->nenter_count > 0 ? &ctx->nenter_info : nullptr;
  names.mode = ctx->fmode.variable_count > 0 ? &ctx->fmode.variable : nullptr;
  names.distribution = s->parm_labels[3];
  names.distribution_length = 20;
  names.threshold_in_force = s->threshold_on != 0;
  names.threshold = s->threshold;
  note_unused_observations(unused, names);
  // censor_seen and modes_seen run parallel to the lists of requested values, so an entry still at
  // 0 is a value that no classified observation had.
  if (s->response_form == RESPONSE_CENSORED && s->censor_value_count > 0)
    note_unmatched_censor_values("MODEL", &s->response_info[1], s->censor_values, censor_seen, s->censor_value_count,
                                 true);
  if (ctx->fmode.variable_count > 0) note_unmatched_modes("MODEL", ctx->fmode, modes_seen);
}

}  // namespace

// Gives the step in which a caller should walk the rows with design_piece, according to where they
// ended up. With no rows in memory it returns 1, so that the step is never 0.
int32_t design_piece_rows(const model_state* s) {
  if (s->row_segments != nullptr) return s->segment_rows;
  if (s->rows_in_memory) return s->row_count > 0 ? s->row_count : 1;
  return s->rows_per_block;
}

const design_cell* design_piece(proc_context* ctx, int32_t start, int32_t rows) {
  model_state* s = model_of(ctx);
  // Returns the start of the segment that holds the row, so start must be a multiple of
  // design_piece_rows. An offset inside the segment would be ignored.
  if (s->row_segments != nullptr) return s->row_segments[start / s->segment_rows];
  if (s->rows_in_memory) return s->rows + static_cast<size_t>(start) * s->row_cells;
  // In the store the pieces can only be taken in order: start 0 rewinds, and each later call reads
  // whatever block comes next. All pieces share s->rows, so a pointer is good only until the next
  // call. A failed read gives null.
  if (start == 0) host_ufile_rewind(ctx->design_row_store, 0);
  return read_design_block(ctx, rows) == 0 ? s->rows : nullptr;
}

int32_t read_design_block(proc_context* ctx, int32_t rows) {
  model_state* s = model_of(ctx);
  const int64_t bytes = static_cast<int64_t>(rows) * s->row_cells * static_cast<int64_t>(sizeof(design_cell));
  // A failure is remembered in read_status. Later calls return 1020 without touching the store or
  // logging again, until start_row_store resets the status for a new pass.
  if (s->read_status == 0 && host_ufile_read(ctx->design_row_store, s->rows, bytes) == 0) return 0;
  // Rows left from an earlier block must never stand in for the ones not read.
  if (s->read_status == 0) host_log_message(510, 22);
  s->read_status = 1020;
  return 1020;
}

bool classify_logscale_observation(model_state* s) {
  // The scale model reads the same observation as the MODEL model.
  const lev_context* mc = s->model_context;
  lev_context* lc = s->logscale_context;
  lev_model* lm = lc->model;
  // The values are copied by position, so both models must list their covariates and CLASS
  // variables in the same order. The copy also gives LOGSCALE its own values, which
  // apply_relation_transforms later changes separately.
  std::memcpy(lc->cont_values, mc->cont_values, sizeof(double) * static_cast<size_t>(mc->model->cont_count));
  std::memcpy(lc->level_index, mc->level_index, sizeof(int32_t) * static_cast<size_t>(mc->model->class_count));
  bool usable = true;
  for (int32_t k = 0; k < lm->effect_count; ++k) {
    const lev_effect& e = lm->effects[k];
    // Starting from 1 gives an effect without covariates the cell value 1, while covariates of 2
    // and 3 give 6.
    double p = 1.0;
    for (int32_t q = 0; q < e.cont_count; ++q) p *= lc->cont_values[e.cont_members[q]];
    lm->effect_work[k].product = p;
    lm->effect_work[k].row = find_level_combination_row(&e, lc->level_index);
    // An effect without CLASS variables has the single row 0. A row outside the range means the
    // design has no column for this combination, and the observation cannot be used.
    if (lm->effect_work[k].row < 0 || lm->effect_work[k].row >= (e.class_count > 0 ? e.combination_count : 1))
      usable = false;
  }
  return usable;
}

int32_t find_level_combination_row(const lev_effect* effect, const int32_t* level_index) {
  return lev_find_combination(effect, level_index);
}

// The result is a status, not a number to use: 0.0 on success, or the missing value when a
// relation has no result. The covariates are overwritten in place, so a second call for the same
// observation would transform them twice.
double apply_relation_transforms(proc_context* ctx, bool rows_known) {
  model_state* s = model_of(ctx);
  const double missing = host_missing_value();
  lev_context* contexts[2] = {s->model_context, s->has_logscale ? s->logscale_context : nullptr};
  for (int32_t j = 1; j <= 3; ++j) {
    if (s->relation_code[j] == 0) continue;
    for (lev_context* lc : contexts) {
      if (lc == nullptr) continue;
      const lev_model* m = lc->model;
      for (int32_t i = 0; i < m->cont_count; ++i) {
        // The variable is looked up by its number in each context separately, since a relation
        // applies in both the MODEL and the LOGSCALE model if the variable occurs there.
        if (m->cont_vars[i].info.number != s->relation_var[j]) continue;
        lc->cont_values[i] = s->relation_fn[j](lc->cont_values[i]);
        // Returns before the products are rebuilt, so effect_work still holds values from before
        // the transform. The caller must drop the observation.
        if (is_missing_value(lc->cont_values[i])) return missing;
        break;
      }
    }
  }
  for (lev_context* lc : contexts) {
    if (lc == nullptr) continue;
    lev_model* m = lc->model;
    for (int32_t k = 0; k < m->effect_count; ++k) {
      const lev_effect& e = m->effects[k];
      double p = 1.0;
      for (int32_t c = 0; c < e.cont_count; ++c) p *= lc->cont_values[e.cont_members[c]];
      // The products made at classification used the untransformed covariates and have to be
      // rebuilt. The combination rows depend on CLASS levels alone and are looked up again only
      // when the caller does not have them.
      m->effect_work[k].product = p;
      if (!rows_known) m->effect_work[k].row = find_level_combination_row(&e, lc->level_index);
    }
  }
  return 0.0;
}

namespace {

// The running state of one pass: the cells of the row being built, the
// readout predecessor, and the sums behind the response and covariate
// statistics.
struct model_pass {
  proc_context* ctx;
  model_state* s;
  lev_context* mc;
  lev_model* m;
  lev_model* lm = nullptr;
  // c and l are the numbers of MODEL and LOGSCALE effects, and so the positions where the parts of
  // a row begin; nc is the number of MODEL covariates.
  int32_t c = 0, l = 0, nc = 0;
  bool freq = false;
  double* center = nullptr;
  double* scale = nullptr;
  // Holds the weighted sum of deviations from cov_first during the pass and becomes the mean only
  // in finish_statistics.
  double* cov_mean = nullptr;
  double* cov_first = nullptr;
  double* cov_min = nullptr;
  double* cov_max = nullptr;
  // S1 and S2 are weighted sums of y - y0 and its square, and W is the sum of the weights.
  // Measuring from the first response y0 keeps the sums small when the responses are large but
  // close together.
  double y0 = 0, S1 = 0, S2 = 0, W = 0;
  double missing = 0;
  bool readout = false;
  bool nenter = false;
  design_cell* cells = nullptr;
  design_cell* previous = nullptr;
  bool have_previous = false;
  // The time, failures and units entering of the last readout. N_prev - f_prev is what the next
  // readout can still draw on.
  double t_prev = 0, f_prev = 0, N_prev = 0, cov_weight = 0;
  double* raw = nullptr;
  bool noted = false;
  // Whether the current observation's failure is of a mode not analysed.
  bool other_mode = false;
  bool mode_blank = false;
  const fmode_settings* fm = nullptr;
  bool modes = false;
  unused_tally unused{};
  // Which censoring values and failure modes some observation has.
  uint8_t censor_small[16], modes_small[16];
  uint8_t* censor_seen = nullptr;
  uint8_t* modes_seen = nullptr;

  model_pass(proc_context* context, model_state* state)
      : ctx(context), s(state), mc(state->model_context), m(state->model_context->model) {}

  int32_t prepare_designs();
  int32_t start_row_store();
  int32_t start_statistics();
  int32_t read_rows();
  int32_t screen_observation(double& w, bool& usable);
  int32_t add_readout_rows(double w, int32_t rows_before);
  bool response_code(double& y1, double y2, int32_t& code);
  int32_t add_row(const design_cell* effect_cells, int32_t code, double y1, double y2, double w, bool range);
  void note_covariates(int32_t rows_before, double w);
  int32_t check_rows_used();
  void finish_statistics();
  void write_tables();
};

int32_t model_pass::prepare_designs() {
  // The flag and the level order are set before lev_prepare_design, which builds the design. The
  // effect counts are taken only after both models are prepared.
  m->flags |= kLevCombinationsOnly;
  m->default_order = s->model_order;
  if (lev_prepare_design(mc) != 0) {
    no_usable_observation(s);
    return 1;
  }
  if (s->has_logscale) {
    lm = s->logscale_context->model;
    lm->flags |= kLevCombinationsOnly;
    lm->default_order = s->model_order;
    if (lev_prepare_design(s->logscale_context) != 0) {
      no_usable_observation(s);
      return 1;
    }
  }
  c = m->effect_count;
  l = lm != nullptr ? lm->effect_count : 0;
  return 0;
}

int32_t model_pass::start_row_store() {
  freq = ctx->freq_count > 0;
  // Readout rows carry their own weights (withdrawals, survivors) even
  // without a FREQ variable.
  const bool weighted = freq || s->response_form == RESPONSE_READOUT;
  // Three cells follow the effects: response, upper end and censoring code. With 3 MODEL effects,
  // 1 LOGSCALE effect and a weight, a row is 3 + 1 + 3 + 1 = 8 cells and the weight is cell 7.
  s->row_cells = c + l + 3 + (weighted ? 1 : 0);
  s->freq_cell = weighted ? c + l + 3 : -1;
  // Blocks aim at 4096 bytes: 8 cells of 16 bytes give 32 rows. A row of more than 256 cells would
  // give 0, so at least one row is kept.
  s->rows_per_block = 4096 / (16 * s->row_cells) > 1 ? 4096 / (16 * s->row_cells) : 1;
  s->rows_in_memory = 0;
  s->read_status = 0;
  s->row_count = 0;
  // Created even when the rows start in memory, because spill_segments may need it at any later
  // row.
  if (create_temporary_store(&ctx->design_row_store) != 0) return 1008;
  // Each observation gives at most one row, except in the readout form.
  host_ds_attr_value observations{};
  host_data_set* input = mc->data_access != nullptr ? mc->data_access->data_set : nullptr;
  // The count only sizes the first segments. When it cannot be had it is set to 0, and if it is
  // too low, open_segment adds more.
  if (input == nullptr || host_ds_get_attr(input, 3, &observations) != 0) observations.number = 0;
  return start_rows(ctx, s, observations.number);
}

int32_t model_pass::start_statistics() {
  s->model_columns = m->column_count;
  s->logscale_columns = lm != nullptr ? lm->column_count : 0;
  const int32_t columns = s->model_columns + s->logscale_columns;
  // One allocation holds the centres and then the scales. The extra element keeps the request
  // above zero bytes when there are no columns.
  s->column_center = static_cast<double*>(lev_allocate(ctx->by_group_pool, sizeof(double) * 2 * (columns + 1)));
  // Four arrays of nc values lie end to end: sum, first value, minimum and maximum. Only the last
  // two are given start values below, so the sums rely on lev_allocate returning zeroed memory.
  s->cov_mean = static_cast<double*>(lev_allocate(ctx->by_group_pool, sizeof(double) * 4 * (m->cont_count + 1)));
  if (s->column_center == nullptr || s->cov_mean == nullptr) return 1016;
  center = s->column_center;
  scale = s->column_center + columns;
  for (int32_t j = 0; j < columns; ++j) {
    center[j] = DBL_MAX;
    scale[j] = -DBL_MAX;
  }
  nc = m->cont_count;
  cov_mean = s->cov_mean;
  cov_first = cov_mean + nc;
  cov_min = cov_first + nc;
  cov_max = cov_min + nc;
  for (int32_t i = 0; i < nc; ++i) {
    cov_min[i] = DBL_MAX;
    cov_max[i] = -DBL_MAX;
  }

  s->y_data_min = DBL_MAX;
  s->y_data_max = -DBL_MAX;
  missing = host_missing_value();
  readout = s->response_form == RESPONSE_READOUT;
  nenter = readout && ctx->nenter_count > 0;
  cells = static_cast<design_cell*>(lev_allocate(ctx->statement_pool, sizeof(design_cell) * 2 * (c + l + 1)));
  if (cells == nullptr) return 1016;
  // The second half of the same allocation holds the cells of the previous readout, which are
  // needed when its survivors get their row later.
  previous = cells + c + l + 1;
  raw = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (nc + 1)));
  if (raw == nullptr) return 1016;
  fm = &ctx->fmode;
  modes = fm->variable_count > 0;
  censor_seen = cleared_flags(ctx, s->censor_value_count, censor_small, 16);
  modes_seen = cleared_flags(ctx, fm->mode_count, modes_small, 16);
  if (censor_seen == nullptr || modes_seen == nullptr) return 1;
  return 0;
}

// Covariate statistics over the observations that gave rows, weighted by
// the frequencies that divide their sum.
inline void model_pass::note_covariates(int32_t rows_before, double w) {
  // An unchanged row count means add_row dropped the observation, for example for a nonpositive
  // response, and its covariates must not count.
  if (s->row_count == rows_before) return;
  if (!noted)
    for (int32_t i = 0; i < nc; ++i) cov_first[i] = raw[i];
  noted = true;
  for (int32_t i = 0; i < nc; ++i) {
    const double x = raw[i];
    if (x < cov_min[i]) cov_min[i] = x;
    if (x > cov_max[i]) cov_max[i] = x;
    // Deviations from the first value limit the loss of digits. Values 100 and 102 with weights 1
    // and 3 add up to 0 + 6, and finish_statistics gives 100 + 6 / 4 = 101.5.
    cov_mean[i] += w * (x - cov_first[i]);
  }
  cov_weight += w;
}

// One design row from the effect cells, a censoring code and the raw
// time (or ends); range says whether the row's times widen the data range.
inline int32_t model_pass::add_row(const design_cell* effect_cells, int32_t code, double y1, double y2, double w,
                                   bool range) {
  // The threshold comes off first, so the checks for positive times, the logarithms and the data
  // range all work on the shifted values.
  if (s->threshold_on) {
    y1 -= s->threshold;
    y2 -= s->threshold;
  }
  const bool log = s->log_scale || s->log10_scale;
  // Where lifetimes are positive, a lower end at or below 0 says only that
  // the unit had failed by the upper end.
  if (code == CENSOR_INTERVAL && log && !(y1 > 0) && y2 > 0) {
    // With a log scale, the interval from 0 to 5 becomes left-censored at 5. Without the change
    // the next test would drop it, as its lower end has no logarithm.
    code = CENSOR_LEFT;
    y1 = y2;
  }
  // Written as a negation so that a value that is not a number is dropped too. The drop is counted
  // and the pass goes on; the readout form treats it as an error later, in check_rows_used.
  if (log && !(y1 > 0)) {
    ++s->nonpositive_count;
    s->dropped_weight += w;
    return 0;
  }
  design_cell* row = next_row(s);
  std::memcpy(row, effect_cells, sizeof(design_cell) * static_cast<size_t>(c + l));
  const double y = transformed(s, y1);
  row[c + l] = {y, 0, 0};
  // The upper end is used only with the interval code. For other codes the cell is 0 and does not
  // carry a time.
  row[c + l + 1] = {code == CENSOR_INTERVAL ? transformed(s, y2) : 0.0, 0, 0};
  if (s->freq_cell >= 0) row[s->freq_cell] = {w, 0, 0};
  if (code == CENSOR_RIGHT) s->right_count += w;
  if (code == CENSOR_LEFT) s->left_count += w;
  if (code == CENSOR_INTERVAL) s->interval_count += w;
  // After the censoring counts: such failures are counted apart.
  if (code == CENSOR_EXACT && other_mode) {
    // A failure of another mode is only known to have outlived the modes analysed up to that time,
    // so the fit sees it as right-censored. It is counted in mode_censored_count and not in
    // right_count.
    code = CENSOR_RIGHT;
    s->mode_censored_count += w;
  }
  row[c + l + 2] = {0.0, code, 0};
  // With a fixed intercept y0 stays 0, which leaves S2 as a sum of squares about zero.
  if (s->row_count == 0 && !s->intercept_fixed) y0 = y;
  // Only the column this row points at is widened. Rows with another level do not enter a column's
  // range, and effects without covariates need no range.
  for (int32_t k = 0; k < c; ++k)
    if (m->effects[k].cont_count > 0) update_range(center, scale, m->effects[k].first_column + row[k].index, row[k].value);
  for (int32_t k = 0; k < l; ++k)
    if (lm->effects[k].cont_count > 0)
      update_range(center, scale, s->model_columns + lm->effects[k].first_column + row[c + k].index, row[c + k].value);
  W += w;
  if (code == CENSOR_EXACT) s->failure_weight += w;
  S1 += w * (y - y0);
  S2 += w * (y - y0) * (y - y0);
  // Readouts pass false for survivors, whose time is that of an earlier readout.
  if (range) {
    if (y1 < s->y_data_min) s->y_data_min = y1;
    const double top = code == CENSOR_INTERVAL ? y2 : y1;
    if (top > s->y_data_max) s->y_data_max = top;
  }
  // Raised before the tests, so that a filled segment or block is dealt with at once and next_row
  // has room for the next row.
  ++s->row_count;
  if (s->row_segments != nullptr) return s->row_count % s->segment_rows == 0 ? open_segment(ctx, s) : 0;
  return s->row_count % s->rows_per_block == 0 ? write_design_block(ctx, s) : 0;
}

// The frequency, the classification, the failure mode and the relations of
// the observation just read, and its effect cells when it can give a row
// (usable).
inline int32_t model_pass::screen_observation(double& w, bool& usable) {
  // Two results go back: a nonzero return ends the whole pass, while 0 with usable false only
  // skips this observation.
  usable = false;
  ++s->obs_read;
  w = 1;
  // Reset for each observation so that a response that is not read shows as missing and not as the
  // value of the observation before.
  s->response_buffer[0] = s->response_buffer[1] = missing;
  double fv = missing;
  const int32_t flags = lev_classify_observation(mc, s->response_buffer, nullptr, freq ? &fv : nullptr);
  if (freq) {
    // The frequency is judged before freq_sum_read is raised, so missing and negative ones do not
    // enter that sum. Only a missing one counts as skipped. A readout with 0 failures is kept,
    // since it still tells how many units were left.
    if (is_missing_value(fv)) {
      ++s->obs_skipped;
      ++unused.count[UNUSED_MISSING_FREQ];
      return 0;
    }
    if (fv < 0) {
      ++unused.count[UNUSED_NEGATIVE_FREQ];
      return 0;
    }
    // No units: nothing to use, nothing lost.
    if (fv == 0 && s->response_form != RESPONSE_READOUT) return 0;
    w = fv;
  }
  s->freq_sum_read += w;
  if (nenter && (is_missing_value(s->response_buffer[1]) || s->response_buffer[1] < kTiny)) {
    host_log_message(510, 23);
    return 1;
  }
  if ((flags & LEV_UNUSABLE) != 0) {
    ++s->obs_skipped;
    // An observation that lacks both a covariate and a CLASS value is tallied once, under the
    // covariate.
    ++unused.count[(flags & LEV_CONT_MISSING) != 0 ? UNUSED_MISSING_COVARIATE : UNUSED_MISSING_CLASS];
    return 0;
  }
  if (modes) {
    // A failed fetch would leave the previous observation's mode behind.
    if (const int32_t st = fetch_view(ctx->fmode_view); st != 0) {
      host_log_status(nullptr, st);
      host_end_step(st, 0);
      return st;
    }
    // A unit that has not failed has no mode to give; only a failure
    // without one is dropped, once its censoring is known, and only where
    // its mode would decide its row.
    mode_blank = fmode_value_blank(ctx);
    const int32_t mode = fmode_value_index(ctx);
    // An index at or past mode_count means that the value is not among the listed modes.
    const bool listed = mode < fm->mode_count;
    if (listed && !mode_blank) modes_seen[mode] = 1;
    // KEEP analyses the listed modes, so an unlisted one is "other"; ELIMINATE is the reverse.
    // With modes 1 and 2 listed, mode 3 is other under KEEP, and modes 1 and 2 are other under
    // ELIMINATE.
    other_mode = !mode_blank && ((fm->mode == FMODE_KEEP && !listed) || (fm->mode == FMODE_ELIMINATE && listed));
  }
  // Has to run before the relations: it copies the untransformed covariates into the LOGSCALE
  // context, and apply_relation_transforms then changes both sets.
  if (s->has_logscale && !classify_logscale_observation(s)) {
    ++s->obs_skipped;
    ++unused.count[UNUSED_MISSING_CLASS];
    return 0;
  }
  // The raw covariates, kept for their statistics before the relations.
  std::memcpy(raw, mc->cont_values, sizeof(double) * static_cast<size_t>(nc));
  // The classification found the combination rows, which the transforms keep.
  if (s->relation_code[1] != 0 && is_missing_value(apply_relation_transforms(ctx, (m->flags & kLevFullRank) == 0))) {
    ++s->obs_skipped;
    ++unused.count[UNUSED_RELATION_DOMAIN];
    return 0;
  }
  // The combination row serves as the index of the column within the effect, which is how one cell
  // can stand for a whole group of columns that are 0 in this row.
  for (int32_t k = 0; k < c; ++k) cells[k] = {m->effect_work[k].product, m->effect_work[k].row, 0};
  for (int32_t k = 0; k < l; ++k) cells[c + k] = {lm->effect_work[k].product, lm->effect_work[k].row, 0};
  usable = true;
  return 0;
}

// A readout: the failures since the group's previous readout, and the
// survivors withdrawn there.
inline int32_t model_pass::add_readout_rows(double w, int32_t rows_before) {
  const double y1 = s->response_buffer[0], y2 = s->response_buffer[1];
  if (is_missing_value(y1)) {
    ++s->obs_skipped;
    ++unused.count[UNUSED_MISSING_RESPONSE];
    return 0;
  }
  const double t = y1, f = w, N = nenter ? y2 : 0.0;
  // Groups are told by the first effect after the intercept; an
  // intercept-only model is one group.
  const bool new_group =
      !have_previous || (c > 1 && (cells[1].index != previous[1].index || cells[1].value != previous[1].value));
  // Units that outlived the previous readout. If 100 entered and 5 failed at time 10, 95 are left.
  const double left = N_prev - f_prev;
  int32_t st = 0;
  if (new_group) {
    // Units that fail by the first readout of a group failed at some time before it, hence
    // left-censored at t. The same step closes the previous group by censoring its survivors at
    // their last readout.
    st = add_row(cells, CENSOR_LEFT, t, t, f, true);
    if (st == 0 && left > 1.110223024625157e-12) st = add_row(previous, CENSOR_RIGHT, t_prev, t_prev, left, false);
  } else {
    // More units cannot enter an interval than survived the one before, so this stops the pass
    // with a message.
    if (N > left) {
      host_log_message(510, 181, s->obs_read);
      return 1;
    }
    // Continuing with 95 left at time 10: a readout at 20 with 60 entering and 8 failures gives an
    // interval row from 10 to 20 with weight 8, and a right-censored row at 10 with weight 35 for
    // those withdrawn.
    st = add_row(cells, CENSOR_INTERVAL, t_prev, t, f, true);
    if (st == 0 && N < left) st = add_row(cells, CENSOR_RIGHT, t_prev, t_prev, left - N, false);
  }
  if (st != 0) return st;
  note_covariates(rows_before, w);
  // Copied only after the rows are added, because closing the previous group still needs its old
  // cells.
  std::memcpy(previous, cells, sizeof(design_cell) * static_cast<size_t>(c + l));
  have_previous = true;
  t_prev = t;
  f_prev = f;
  N_prev = N;
  return 0;
}

// The censoring code of the response by its form (y1 becomes the upper end
// of a left-censored interval); false when the response gives no row.
inline bool model_pass::response_code(double& y1, double y2, int32_t& code) {
  code = CENSOR_EXACT;
  if (s->response_form == RESPONSE_SINGLE) {
    if (is_missing_value(y1)) {
      ++s->obs_skipped;
      ++unused.count[UNUSED_MISSING_RESPONSE];
      return false;
    }
  } else if (s->response_form == RESPONSE_CENSORED) {
    if (is_missing_value(y1) || is_missing_value(y2)) {
      ++s->obs_skipped;
      ++unused.count[is_missing_value(y1) ? UNUSED_MISSING_RESPONSE : UNUSED_MISSING_SECOND];
      return false;
    }
    // The loop runs on after a match so that a value listed more than once is marked as seen in
    // each place.
    for (int32_t v = 0; v < s->censor_value_count; ++v)
      if (y2 == s->censor_values[v]) {
        code = CENSOR_RIGHT;
        censor_seen[v] = 1;
      }
  } else {
    // Two ends: missing and 5 is left-censored at 5, 3 and missing is right-censored at 3, and 3
    // and 5 is an interval. Equal ends such as 4 and 4 fall through as an exact failure, and 5 and
    // 3 gives no row.
    const bool m1 = is_missing_value(y1), m2 = is_missing_value(y2);
    if (m1 && m2) {
      ++s->obs_skipped;
      ++unused.count[UNUSED_MISSING_ENDS];
      return false;
    }
    if (m1) {
      code = CENSOR_LEFT;
      y1 = y2;
    } else if (m2) {
      code = CENSOR_RIGHT;
    } else if (y1 < y2) {
      code = CENSOR_INTERVAL;
    } else if (y1 > y2) {
      ++unused.count[UNUSED_ENDS_REVERSED];
      return false;
    }
  }
  // Checked last because it depends on the code: a blank mode matters only for an exact failure,
  // and not at all when the modes are combined.
  if (mode_blank && code == CENSOR_EXACT && fm->mode != FMODE_COMBINE) {
    ++s->obs_skipped;
    ++unused.count[UNUSED_MISSING_MODE];
    return false;
  }
  return true;
}

int32_t model_pass::read_rows() {
  mc->pass_start(mc);
  while (mc->read_next(mc) != 0) {
    double w;
    bool usable;
    int32_t st = screen_observation(w, usable);
    if (st != 0) return st;
    if (!usable) continue;
    // Taken before any row is added, so that note_covariates can tell whether this observation
    // gave one.
    const int32_t rows_before = s->row_count;
    if (s->response_form == RESPONSE_READOUT) {
      if ((st = add_readout_rows(w, rows_before)) != 0) return st;
      continue;
    }
    double y1 = s->response_buffer[0];
    const double y2 = s->response_buffer[1];
    int32_t code;
    if (!response_code(y1, y2, code)) continue;
    if ((st = add_row(cells, code, y1, y2, w, true)) != 0) return st;
    note_covariates(rows_before, w);
  }
  // A group's survivors are normally censored when the next group begins. The last group has no
  // successor, so its survivors get their row here.
  if (s->response_form == RESPONSE_READOUT && have_previous && N_prev - f_prev > 0)
    return add_row(previous, CENSOR_RIGHT, t_prev, t_prev, N_prev - f_prev, false);
  return 0;
}

int32_t model_pass::check_rows_used() {
  unused.count[UNUSED_NOT_POSITIVE] = s->nonpositive_count;
  // The notes are written before the checks below can fail, so that the log tells why observations
  // were lost even when the step stops.
  note_model_pass(ctx, s, unused, censor_seen, modes_seen);
  // Each readout is measured against the one before it, so one that is dropped would make the
  // following counts wrong. Other forms go on without the dropped observations.
  if (s->response_form == RESPONSE_READOUT && s->row_count > 0 && (s->obs_skipped > 0 || s->dropped_weight > 0)) {
    host_log_message(510, 197);
    return 1;
  }
  if (s->row_count == 0) {
    no_usable_observation(s);
    return 1;
  }
  // One readout can give several rows, so rows cannot be counted as observations there. In the
  // other forms each used observation gives exactly one row.
  s->obs_used = s->response_form == RESPONSE_READOUT ? s->obs_read : s->row_count;
  s->total_weight = W;
  return 0;
}

void model_pass::finish_statistics() {
  finish_columns(m, center, scale, 0, true, s->no_center_scale);
  // Column 0 is the intercept and keeps its value of 1 in the rows.
  center[0] = 0;
  scale[0] = 1;
  if (lm != nullptr) finish_columns(lm, center, scale, s->model_columns, false, s->no_center_scale);

  // W is 0 only when no weight was added. S1 is then 0 too, and the mean falls back to y0 without
  // a division.
  const double mean = W > 0 ? y0 + S1 / W : y0 + S1;
  // Moves the squares from y0 to the mean. Responses 2, 4, 6 with weight 1 have y0 = 2, S1 = 6 and
  // S2 = 20; the mean is 4, S2 becomes 20 - 3 * 4 = 8, and the deviation is sqrt(8 / 2) = 2.
  if (!s->intercept_fixed) S2 -= W * (y0 - mean) * (y0 - mean);
  // The divisor is the number of rows less one, not the sum of the weights. A single row divides
  // by 1.
  const double d = s->row_count >= 2 ? s->row_count - 1 : 1;
  // Equal responses leave S2 at 0, or just below it through rounding. The deviation is then set to
  // 1, so that it is never 0.
  s->response_sd = S2 > 0 ? std::sqrt(S2 / d) : 1;
  s->response_mean = mean;
  for (int32_t i = 0; i < nc; ++i) cov_mean[i] = cov_first[i] + (cov_weight > 0 ? cov_mean[i] / cov_weight : 0.0);
}

void model_pass::write_tables() {
  write_model_info_table(ctx);
  write_model_nobs_table(ctx);
  if (m->class_count > 0) write_class_levels_table(ctx);
  lev_warn_single_level_class_vars(mc);
  if (s->corrb || s->covb || s->itprint) write_parameter_info_table(ctx);
}

}  // namespace

// Runs the steps in the order they depend on each other and stops at the first nonzero status. The
// row layout needs the effect counts, the ranges need the prepared columns, and centring has to
// wait until finish_statistics has the final centres. The results stay in the model state after
// the pass object is gone.
int32_t model_data_pass(proc_context* ctx) {
  model_pass pass(ctx, model_of(ctx));
  int32_t st = 0;
  if ((st = pass.prepare_designs()) != 0 || (st = pass.start_row_store()) != 0 ||
      (st = pass.start_statistics()) != 0 || (st = pass.read_rows()) != 0 || (st = pass.check_rows_used()) != 0)
    return st;
  pass.finish_statistics();
  // Centring and scaling in place.
  if ((st = settle_rows(ctx, pass.s, pass.m, pass.lm)) != 0) return st;
  pass.write_tables();
  return 0;
}

// ---------------------------------------------------------------------------
// Tables

namespace {

void add_variable(output_object* factoid, bool labels, uint32_t message, const host_variable_info& info) {
  output_add_factoid_text(factoid, message_text(message), host_text_from_chars(info.name, name_length(info)));
  // The label length is brought into 0 to 256 before the text is read, so a negative length counts
  // as no label.
  const int32_t n = trimmed_length(info.label, info.label_length < 0 ? 0 : (info.label_length > 256 ? 256 : info.label_length));
  if (n > 0)
    output_add_factoid_second_line(factoid, host_text_from_chars(info.label, n), nullptr);
  else if (labels)
    output_add_factoid_second_line(factoid, host_text_from_chars(" ", 1), nullptr);
}

// A label made only of blanks counts as none, in line with add_variable, which would print nothing
// for it.
bool has_label(const host_variable_info& info) {
  return info.label_length > 0 && trimmed_length(info.label, info.label_length > 256 ? 256 : info.label_length) > 0;
}

}  // namespace

int32_t write_model_info_table(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const int32_t data_label = trimmed_length(ctx->data_set_label, ctx->data_set_label_length);
  // Decided before the table is created because it selects the template. Once labels is true,
  // entries without a label get a blank second line so that they still fill the label column.
  bool labels = data_label > 0 || has_label(s->response_info[0]);
  if (s->form_censor_var || s->response_form == RESPONSE_INTERVAL) {
    if (has_label(s->response_info[1])) labels = true;
    if (ctx->freq_count > 0 && has_label(ctx->freq_info)) labels = true;
    if (ctx->nenter_count > 0 && has_label(ctx->nenter_info)) labels = true;
    if (ctx->fmode.variable_count > 0 && has_label(ctx->fmode.variable)) labels = true;
  }
  output_object* factoid = nullptr;
  if (output_create_factoid(ctx->output_manager, labels ? "jx.durvomatics.infolabel" : "jx.durvomatics.info",
                            &factoid) < 0)
    return -1;
  output_set_factoid_title(factoid, "Modinfo", message_text(215));
  output_add_factoid_text(factoid, message_text(257), host_text_from_chars(ctx->data_set_name, ctx->data_set_name_length));
  if (data_label > 0)
    output_add_factoid_second_line(factoid, host_text_from_chars(ctx->data_set_label, data_label), nullptr);
  else if (labels)
    output_add_factoid_second_line(factoid, host_text_from_chars(" ", 1), nullptr);
  add_variable(factoid, labels, 218, s->response_info[0]);
  if (s->response_form == RESPONSE_INTERVAL) add_variable(factoid, labels, 218, s->response_info[1]);
  for (int32_t j = 1; j <= 3; ++j) {
    if (s->relation_code[j] == 0) continue;
    const host_variable_info& v = s->relation_var_info[j];
    output_add_factoid_text(factoid, message_text(521),
                            host_text_printf("%.*s( %.*s )", -1, trimmed_length(s->relation_label[j], 40),
                                             s->relation_label[j], name_length(v), v.name));
  }
  if (s->form_censor_var) add_variable(factoid, labels, 219, s->response_info[1]);
  if (ctx->freq_count > 0) add_variable(factoid, labels, 220, ctx->freq_info);
  if (ctx->nenter_count > 0) add_variable(factoid, labels, 221, ctx->nenter_info);
  if (ctx->fmode.variable_count > 0) add_variable(factoid, labels, 259, ctx->fmode.variable);
  const int32_t n = trimmed_length(s->parm_labels[3], 20);
  // Distribution codes 1 and 11 put the name into a message text of their own; the rest show the
  // name as it is.
  host_text dist = ctx->dist_code == 1    ? host_text_from_message_fmt(510, 213, n, s->parm_labels[3])
                   : ctx->dist_code == 11 ? host_text_from_message_fmt(510, 214, n, s->parm_labels[3])
                                          : host_text_from_chars(s->parm_labels[3], n);
  output_add_factoid_text(factoid, message_text(216), dist);
  return output_end_factoid(factoid);
}

void write_model_nobs_table(proc_context* ctx) {
  const model_state* s = model_of(ctx);
  // Only the counts are the MODEL's; the other columns stay missing.
  write_nobs_rows(ctx, {"ModNObs",
                        {static_cast<double>(s->obs_read), static_cast<double>(s->obs_used), s->freq_sum_read,
                         s->total_weight},
                        nullptr, nullptr, false});
}

void write_class_levels_table(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const lev_model* m = s->model_context->model;
  int32_t name_width = 1, values_width = 1;
  for (int32_t v = 0; v < m->class_count; ++v) {
    const lev_class_var& cv = m->class_vars[v];
    name_width = name_length(cv.info) > name_width ? name_length(cv.info) : name_width;
    int32_t sum = 0;
    // One blank is allowed after each level. Levels A, BB and C need 2 + 3 + 2 = 7 characters, and
    // the widest variable sets the width for all.
    for (int32_t i = 0; i < cv.level_count; ++i) sum += trimmed_length(cv.level_texts[i], cv.formatted_width) + 1;
    values_width = sum > values_width ? sum : values_width;
  }
  auto* values = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(values_width)));
  if (values == nullptr) return;
  char name[32];
  int32_t levels = 0;
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, "ModClassLevels", message_text(272), &table) < 0) return;
  output_column cols[3]{};
  // The columns are bound to name, levels and values, so each row is made by refilling these and
  // calling output_add_row. They must stay in place until the rows are ended.
  cols[0] = {hostabi::OUT_COL_CHARS, "Name", message_text(266), name_width, nullptr, {}, {}, name};
  cols[1] = {hostabi::OUT_COL_I32, "Levels", message_text(267), 0, nullptr, {}, {}, &levels};
  cols[2] = {hostabi::OUT_COL_CHARS, "Values", message_text(268), values_width, nullptr, {}, {}, values};
  for (const output_column& col : cols) output_add_column(table, &col);
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "jx.durvomatics.classlevels", &handle) < 0) return;
  for (int32_t v = 0; v < m->class_count; ++v) {
    const lev_class_var& cv = m->class_vars[v];
    copy_blank_padded(cv.info.name, name_length(cv.info), name, 32);
    levels = cv.level_count;
    // Clears the text of the previous variable, which may have been longer. The blanks left
    // between the copied levels also separate them.
    std::memset(values, ' ', static_cast<size_t>(values_width));
    int32_t at = 0;
    for (int32_t i = 0; i < cv.level_count; ++i) {
      const int32_t n = trimmed_length(cv.level_texts[i], cv.formatted_width);
      std::memcpy(values + at, cv.level_texts[i], static_cast<size_t>(n));
      at += n + 1;
    }
    output_add_row(table);
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

void write_parameter_info_table(proc_context* ctx) {
  model_state* s = model_of(ctx);
  const lev_model* m = s->model_context->model;
  const lev_model* lm = s->has_logscale ? s->logscale_context->model : nullptr;
  const lev_model* models[2] = {m, lm};
  // Which CLASS variables occur, and the widths of their columns.
  const int32_t nv = m->class_count;
  // A width of 0 marks a CLASS variable that no effect uses, and it gets no column. The code
  // depends on the memory being zeroed, since the widths are only ever raised.
  auto* width = static_cast<int32_t*>(lev_allocate(ctx->statement_pool, sizeof(int32_t) * (nv + 1)));
  if (width == nullptr) return;
  int32_t effect_width = 8;
  for (const lev_model* md : models) {
    if (md == nullptr) continue;
    for (int32_t k = 0; k < md->effect_count; ++k) {
      const lev_effect& e = md->effects[k];
      // LOGSCALE effects are shown with the prefix of message 562.
      const int32_t n = static_cast<int32_t>(std::strlen(e.name)) + (lm != nullptr ? message_text_length(510, 562) : 0);
      effect_width = n > effect_width ? n : effect_width;
      for (int32_t r = 0; r < e.combination_count; ++r)
        for (int32_t t = 0; t < e.class_count; ++t) {
          // The levels are looked up in the MODEL's CLASS list for both models, so the member
          // numbers of LOGSCALE effects must mean the same variables.
          const lev_class_var& cv = m->class_vars[e.class_members[t]];
          const char* text = cv.level_texts[e.combinations[r * e.class_count + t]];
          const int32_t len = trimmed_length(text, cv.formatted_width);
          width[e.class_members[t]] = len > width[e.class_members[t]] ? len : width[e.class_members[t]];
        }
    }
  }
  int32_t total = 0;
  for (int32_t v = 0; v < nv; ++v) total += width[v] > 0 ? width[v] : 0;
  // One buffer holds a row: 12 characters for the parameter, then the effect, then the level
  // columns side by side. The 16 spare characters cover those 12.
  auto* buffers = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(total + effect_width + 16)));
  if (buffers == nullptr) return;
  auto* scale_name = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(effect_width) + 2));
  if (scale_name == nullptr) return;
  char* parameter = buffers;
  char* effect = buffers + 12;
  char* level_cols = effect + effect_width;
  output_object* table = nullptr;
  if (output_create_table(ctx->output_manager, "ModParmInfo", message_text(277), &table) < 0) return;
  output_column p{hostabi::OUT_COL_CHARS, "Parameter", message_text(279), 12, "Values", {}, {}, parameter};
  output_column e{hostabi::OUT_COL_CHARS, "Effect", message_text(280), effect_width, "Values", {}, {}, effect};
  output_add_column(table, &p);
  output_add_column(table, &e);
  int32_t at = 0;
  for (int32_t v = 0; v < nv; ++v) {
    if (width[v] <= 0) continue;
    const host_variable_info& info = m->class_vars[v].info;
    auto* nm = static_cast<char*>(lev_allocate(ctx->statement_pool, 33));
    if (nm == nullptr) return;
    std::memcpy(nm, info.name, static_cast<size_t>(name_length(info)));
    // The name is copied and ended with a null because the column takes a C string, while the
    // variable information gives a name padded with blanks. The 33 bytes are 32 characters and the
    // null.
    nm[name_length(info)] = '\0';
    output_column col{hostabi::OUT_COL_CHARS, nm, nullptr, width[v], "Values", {}, {}, level_cols + at};
    output_add_column(table, &col);
    at += width[v];
  }
  output_end_columns(table);
  output_object* handle = nullptr;
  if (output_begin_table(ctx->output_manager, table, "Jx.Durvomatics.Parminfo", &handle) < 0) return;
  int32_t counter = 1;
  // Numbers the parameters in the order they are added (Prm1, Prm2 and so on) and leaves the level
  // columns alone, so a caller must set those before each call.
  auto add = [&](const char* text, int32_t n) {
    std::memset(parameter, ' ', 12);
    char number[16];
    const int32_t len = std::snprintf(number, sizeof number, "Prm%d", counter++);
    std::memcpy(parameter, number, static_cast<size_t>(len < 12 ? len : 12));
    copy_blank_padded(text, n < effect_width ? n : effect_width, effect, effect_width);
    output_add_row(table);
  };
  for (const lev_model* md : models) {
    if (md == nullptr) continue;
    for (int32_t k = 0; k < md->effect_count; ++k) {
      const lev_effect& ef = md->effects[k];
      // An effect without CLASS variables is one parameter and gives one row with blank level
      // columns.
      const int32_t rows = ef.class_count > 0 ? ef.combination_count : 1;
      for (int32_t r = 0; r < rows; ++r) {
        std::memset(level_cols, ' ', static_cast<size_t>(total));
        for (int32_t t = 0; t < ef.class_count; ++t) {
          const int32_t v = ef.class_members[t];
          int32_t offset = 0;
          // Adds up the widths of the columns before this one, skipping unused variables just as
          // the loop that defined the columns did. Widths 3, 0 and 5 put the fourth variable at
          // offset 8.
          for (int32_t q = 0; q < v; ++q) offset += width[q] > 0 ? width[q] : 0;
          const lev_class_var& cv = m->class_vars[v];
          const char* text = cv.level_texts[ef.combinations[r * ef.class_count + t]];
          int32_t start = 0;
          while (start < cv.formatted_width && text[start] == ' ') ++start;
          // Leading blanks are left out so that right-aligned formatted values, such as numbers,
          // start at the left edge of the column.
          const int32_t len = trimmed_length(text, cv.formatted_width) - start;
          std::memcpy(level_cols + offset, text + start, static_cast<size_t>(len < width[v] ? len : width[v]));
        }
        if (md == lm) {
          // Sized for the longest effect name with its prefix.
          const int32_t n = host_format_message(scale_name, effect_width + 1, 510, 562,
                                                static_cast<int32_t>(std::strlen(ef.name)), ef.name);
          // A failed format gives an empty name, and a longer result is cut to the column width
          // before it is copied.
          add(scale_name, n < 0 ? 0 : (n > effect_width ? effect_width : n));
        } else {
          add(ef.name, static_cast<int32_t>(std::strlen(ef.name)));
        }
      }
    }
  }
  // The remaining parameters belong to no CLASS level, so the levels of the last effect must be
  // cleared.
  std::memset(level_cols, ' ', static_cast<size_t>(total));
  // With a LOGSCALE model the first extra label is left out, as the LOGSCALE effects have already
  // been listed in the loop above.
  if (lm == nullptr && s->model_extra_parms >= 1) add(s->parm_labels[1], trimmed_length(s->parm_labels[1], 8));
  if (s->model_extra_parms == 2) add(s->parm_labels[2], trimmed_length(s->parm_labels[2], 8));
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}
