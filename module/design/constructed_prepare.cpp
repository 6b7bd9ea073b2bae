/*
 * Settles the columns, level names, knots and standardising constants of the model's constructed
 * effects once the data can be read. Variables that need percentile knots are first written to
 * temporary stores in one data pass and sorted; sums for centring and scaling are gathered in a
 * further pass if wanted; then the records are prepared in index order, each by its kind. Sorting,
 * knot placement and release share the knot stores, which carry a failure as a negative status.
 * Results stay in the data access pool, while sort buffers and values read back use short-lived
 * pools.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/constructed_effects.h"
#include "design/level_union.h"
#include "design/levels.h"
#include "design/observations.h"
#include "design/polynomial_terms.h"
#include "design/spline_knots.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "util/sort_driver.h"

namespace {

constexpr int32_t kStatusEndStep = 1020;
constexpr int32_t kSortBufferRecords = 10000;

template <class T>
T* allocate(host_pool* pool, int64_t n) {
  return static_cast<T*>(lev_allocate(pool, static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Classification centres continuous values unless the model keeps them raw;
// knots and standardisation work on the variable's own scale.
double raw_value(const lev_context* ctx, int32_t v) {
  const double x = ctx->cont_values[v];
  const lev_model* m = ctx->model;
  if ((m->flags & kLevNoCentring) != 0 || lev_is_missing(x)) return x;
  const lev_cont_var& c = m->cont_vars[v];
  // Undoes the scaling: a midrange of 50 and a half-range of 10 turn -0.5 into 45. With a
  // half-range that is not positive the midrange itself is the value.
  return c.half_range > 0 ? x * c.half_range + c.midrange : c.midrange;
}

// One observation of a data pass: false at the end. `weight` and `frequency`
// are read only when the model has those variables.
bool next_observation(lev_context* ctx, int32_t* flags, double* weight, double* frequency) {
  // The caller must have started the pass with ctx->pass_start. weight and frequency go back to 1
  // on each observation, the neutral value for a model without those variables; the callers here
  // skip an observation whose flags are not 0.
  if (ctx->read_next(ctx) == 0) return false;
  *weight = 1;
  *frequency = 1;
  *flags = lev_classify_observation(ctx, nullptr, ctx->weight_count > 0 ? weight : nullptr,
                                    ctx->frequency != nullptr ? frequency : nullptr);
  return true;
}

bool is_missing_or_nan(double v) { return lev_is_missing(v) || v != v; }

// The sorted store of one variable read back into memory for its percentiles.
int32_t percentiles_of(lev_knot_stores* stores, int32_t variable, int32_t count, double* out) {
  const int32_t k = stores->position[variable];
  // A variable without a store, or a pass that kept no observation, yields zeros and counts as
  // success, so knot placement still runs.
  if (k < 0 || stores->observations <= 0) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0;
    return 0;
  }
  const bool with_frequency = stores->record_length == 16;
  const int64_t n = static_cast<int64_t>(stores->observations);
  host_pool* temp = host_pool_create(0, 65536, 0);
  if (temp == nullptr) return 1;
  auto* values = allocate<double>(temp, n);
  auto* frequencies = with_frequency ? allocate<double>(temp, n) : nullptr;
  int32_t status = values == nullptr || (with_frequency && frequencies == nullptr) ? 1 : 0;
  host_utility_file sorted = stores->sorted[k];
  if (status == 0) status = host_ufile_rewind(sorted, 0);
  double record[2];
  for (int64_t i = 0; status == 0 && i < n; ++i) {
    status = host_ufile_read(sorted, record, stores->record_length);
    values[i] = record[0];
    if (with_frequency) frequencies[i] = record[1];
  }
  if (status == 0) lev_percentile_knots(values, frequencies, static_cast<int32_t>(n), count, out);
  host_pool_free(temp);
  // Only the first failure is kept, and as a negative number (7 becomes -7), because
  // lev_release_knot_stores ends the step on a negative status.
  if (status != 0 && stores->status == 0) stores->status = status < 0 ? status : -status;
  return status != 0 ? 1 : 0;
}

struct variable_range {
  double min;
  double max;
};
variable_range range_of(const lev_model* model, int32_t v) {
  const lev_cont_var& c = model->cont_vars[v];
  return {c.midrange - c.half_range, c.midrange + c.half_range};
}

void knot_outside(lev_model* model, int32_t v) {
  const host_variable_info& info = model->cont_vars[v].info;
  host_log_message(kLevEffectGroup, 63, lev_name_length(info), info.name);
  if (model->rc < kLevRcReference) model->rc = kLevRcReference;
}

lev_knot_plan plan_of(const lev_spline_options* o) {
  lev_knot_plan p{};
  p.method = o->method;
  p.degree = o->degree;
  // For dyadic scales the count doubles with each step: scale 0 gives 1 and scale 3 gives 8.
  p.count = o->method == 2 ? (1 << o->scale) : o->knot_count;
  p.list = o->knot_list;
  p.list_count = o->list_count;
  p.has_lower_end = !is_missing_or_nan(o->lower_end);
  p.lower_end = o->lower_end;
  p.has_upper_end = !is_missing_or_nan(o->upper_end);
  p.upper_end = o->upper_end;
  p.repeat_boundary = o->repeat_boundary != 0;
  return p;
}

// Places one knot sequence per slot with the basis's rule; `total` gives its
// length for a plan. 0, or 1 after message 63; -1 when memory ran out.
template <class Total, class Place>
int32_t place_knots(lev_constructed_effect* r, lev_model* model, host_pool* pool, lev_knot_stores* stores,
                    Total total, Place place) {
  lev_spline_options* o = r->spline;
  const lev_knot_plan plan = plan_of(o);
  const int32_t slots = std::max(o->slot_count, 1);
  // The length follows from the plan alone, so the slots have equally long knot sequences and
  // callers may size the columns from slot 0.
  const int32_t length = total(plan);
  o->knot_counts = allocate<int32_t>(pool, slots);
  o->knots = allocate<double*>(pool, slots);
  if (o->knot_counts == nullptr || o->knots == nullptr) return -1;
  double* percentiles = nullptr;
  if (plan.method == 5) {
    percentiles = allocate<double>(pool, plan.count);
    if (percentiles == nullptr) return -1;
  }
  o->total_knots = 0;
  // Slot s takes its range and percentiles from cont_members[s], so a single slot uses the first
  // variable only. The percentile buffer is overwritten for each slot.
  for (int32_t s = 0; s < slots && s < r->cont_count; ++s) {
    const int32_t v = r->cont_members[s];
    const variable_range range = range_of(model, v);
    if (percentiles != nullptr && percentiles_of(stores, v, plan.count, percentiles) != 0) return -1;
    o->knots[s] = allocate<double>(pool, length);
    if (o->knots[s] == nullptr) return -1;
    if (place(&plan, range.min, range.max, percentiles, o->knots[s]) != 0) {
      knot_outside(model, v);
      return 1;
    }
    o->knot_counts[s] = length;
    o->total_knots += length;
  }
  return 0;
}

// Raises rc without lowering a worse one, and returns 1 so that a caller can record the failure
// and leave in one statement.
int32_t allocation_failed(lev_model* model) {
  if (model->rc < kLevRcError) model->rc = kLevRcError;
  return 1;
}

int32_t prepare_multimember(lev_context* ctx, lev_constructed_effect* r, host_pool* pool) {
  lev_model* m = ctx->model;
  const lev_class_var* members[64];
  const lev_class_var** list = members;
  if (r->class_count > 64) {
    list = allocate<const lev_class_var*>(pool, r->class_count);
    if (list == nullptr) return allocation_failed(m);
  }
  for (int32_t i = 0; i < r->class_count; ++i) list[i] = &m->class_vars[r->class_members[i]];
  lev_level_union u;
  if (lev_union_member_levels(list, r->class_count, pool, &u) != 0) return allocation_failed(m);
  r->level_names = u.level_names;
  r->level_name_lengths = u.level_name_lengths;
  r->widest_level_name = u.widest_level_name;
  // member_maps must already have room for class_count pointers. lev_build_member_level_maps reads
  // these maps, so it has to run after this step.
  for (int32_t i = 0; i < r->class_count; ++i) r->member_maps[i] = u.member_maps[i];
  r->level_count = r->column_count = u.level_count;
  r->values = allocate<double>(pool, u.level_count);
  return r->values == nullptr ? allocation_failed(m) : 0;
}

int32_t prepare_collection(lev_context* ctx, lev_constructed_effect* r, host_pool* pool) {
  lev_model* m = ctx->model;
  int32_t columns = r->cont_count;
  for (int32_t i = 0; i < r->class_count; ++i) columns += m->class_vars[r->class_members[i]].level_count;
  // With 2 continuous variables and CLASS members of 3 and 4 levels there are 9 columns; full-rank
  // coding takes one from each CLASS member and leaves 7.
  if ((m->flags & kLevFullRank) != 0) columns -= r->class_count;
  r->level_count = r->column_count = columns;
  r->values = allocate<double>(pool, columns);
  return r->values == nullptr ? allocation_failed(m) : 0;
}

// 0, 1 after a message (the preparation ends with 3), -1 without memory.
int32_t prepare_spline(lev_context* ctx, lev_constructed_effect* records, int32_t index, host_pool* pool,
                       lev_knot_stores* stores) {
  lev_model* m = ctx->model;
  lev_constructed_effect* r = &records[index];
  // A continuation owns no columns. It points into the values of its group's first record, which
  // must therefore be prepared earlier: with group_first 4, record 6 starts at element 2. Its
  // column count of 0 keeps the group's columns from being counted twice.
  if (r->is_continuation != 0) {
    r->level_count = 1;
    r->column_count = 0;
    r->values = records[r->group_first].values + (index - r->group_first);
    return 0;
  }
  const int32_t rc = r->spline->basis == 2 ? lev_place_truncated_power_knots(r, m, pool, stores)
                                           : lev_place_bspline_knots(r, m, pool, stores);
  if (rc != 0) return rc;
  r->values = allocate<double>(pool, r->column_count);
  if (r->values == nullptr) return -1;
  r->level_count = r->spline->split_by_column != 0 ? 1 : r->column_count;
  return 0;
}

int32_t prepare_polynomial(lev_context* ctx, lev_constructed_effect* r) {
  if (r->is_continuation != 0) return 0;
  lev_model* m = ctx->model;
  lev_polynomial_options* o = r->polynomial;
  const bool want_centre = o->centres != nullptr;
  const bool want_scale = o->scales != nullptr;
  if (!want_centre && !want_scale) return 0;
  // The degree-1 terms are the statement's variables in order.
  for (int32_t j = 0; j < o->variable_count; ++j) {
    const int32_t v = o->factors[j];
    double centre = 0;
    double scale = 1;
    if (o->statistics == 1 || o->statistics == 2) {
      const lev_standardize_stats* st = o->statistics == 1 ? m->standardize_freq : m->standardize_weighted;
      if (st == nullptr) continue;
      // A nonzero result is itself the number of the message to log, and the record stops at the
      // first variable that fails.
      const int32_t rc = lev_standardize_member(st->sums[v], st->sums_of_squares[v], st->weight_total,
                                                st->frequency_total, want_centre, want_scale, &centre, &scale);
      if (rc != 0) {
        host_log_message(kLevEffectGroup, static_cast<uint32_t>(rc), r->statement_name_length, r->statement_name);
        return 1;
      }
    } else if (o->statistics == 3) {
      centre = m->cont_vars[v].midrange;
      scale = m->cont_vars[v].half_range;
      // A constant variable has half-range 0, so a scale of 1 stands in; the negated comparison
      // catches NaN as well.
      if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    } else {
      continue;
    }
    if (want_centre) o->centres[j] = centre;
    if (want_scale) o->scales[j] = scale;
  }
  return 0;
}

}  // namespace

int32_t lev_place_truncated_power_knots(lev_constructed_effect* r, lev_model* model, host_pool* pool,
                                        lev_knot_stores* stores) {
  lev_spline_options* o = r->spline;
  // Listed knots and fractions take their number from the list, the other methods from the plan's
  // count, which is also the size of the percentile buffer.
  const int32_t rc = place_knots(
      r, model, pool, stores,
      [](const lev_knot_plan& p) { return p.method == 3 || p.method == 4 ? p.list_count : p.count; },
      lev_truncated_power_knots);
  if (rc < 0) return allocation_failed(model);
  if (rc != 0) return rc;
  const int32_t knots = o->knot_counts[0];
  const int32_t d = o->degree;
  // Three knots of degree 3 give 3 + 3 + 1 = 7 columns with intercept and powers, 6 with powers
  // only and 3 without a polynomial part. Two variables then make 14 columns in the full case.
  o->columns_per_variable = knots + (o->polynomial_part >= 1 ? d : 0) + (o->polynomial_part == 2 ? 1 : 0);
  o->work = allocate<double>(pool, o->columns_per_variable);
  if (o->work == nullptr) return allocation_failed(model);
  r->column_count = o->columns_per_variable * r->cont_count;
  return 0;
}

int32_t lev_place_bspline_knots(lev_constructed_effect* r, lev_model* model, host_pool* pool,
                                lev_knot_stores* stores) {
  lev_spline_options* o = r->spline;
  const int32_t rc = place_knots(
      r, model, pool, stores, [](const lev_knot_plan& p) { return lev_bspline_knot_total(&p); }, lev_bspline_knots);
  if (rc < 0) return allocation_failed(model);
  if (rc != 0) return rc;
  const int32_t d = o->degree;
  o->columns_per_variable = lev_bspline_column_count(d, o->knot_counts[0]);
  // The basis rows need d + 1 values and 2d differences.
  o->work = allocate<double>(pool, 3 * d + 1);
  if (o->work == nullptr) return allocation_failed(model);
  // work2 is the tail of the same allocation, not a second one: with degree 3 the block has 10
  // elements, 4 for the values and 6 from element 4 on.
  o->work2 = o->work + d + 1;
  r->column_count = o->columns_per_variable * r->cont_count;
  return 0;
}

void lev_sort_knot_variables(lev_context* ctx, lev_knot_stores* stores) {
  // Cleared before anything can fail, because lev_release_knot_stores is called whatever happens
  // here and reads the count, the pointers and the status.
  std::memset(stores, 0, sizeof *stores);
  lev_model* m = ctx->model;
  host_pool* pool = ctx->data_access->pool;
  auto* records = lev_constructed_records(m);
  if (records == nullptr || m->cont_count == 0) return;
  uint8_t* marks = allocate<uint8_t>(pool, m->cont_count);
  if (marks == nullptr) {
    stores->status = -1;
    return;
  }
  int32_t marked = 0;
  for (int32_t i = 0; i < m->constructed_count; ++i) {
    const lev_constructed_effect& r = records[i];
    if (r.kind != LEV_SPLINE || r.spline == nullptr || r.spline->method != 5) continue;
    for (int32_t k = 0; k < r.cont_count; ++k) {
      // Counts a variable once however many splines use it, so those splines share one store.
      if (marks[r.cont_members[k]] == 0) ++marked;
      marks[r.cont_members[k]] = 1;
    }
  }
  if (marked == 0) return;
  stores->variables = allocate<int32_t>(pool, marked);
  stores->position = allocate<int32_t>(pool, m->cont_count);
  stores->unsorted = allocate<host_utility_file>(pool, marked);
  stores->sorted = allocate<host_utility_file>(pool, marked);
  if (stores->variables == nullptr || stores->position == nullptr || stores->unsorted == nullptr ||
      stores->sorted == nullptr) {
    stores->status = -1;
    return;
  }
  // Builds the list and its inverse together: with variables 1 and 4 of five marked, variables is
  // 1, 4 and position is -1, 0, -1, -1, 1.
  for (int32_t v = 0; v < m->cont_count; ++v) {
    stores->position[v] = -1;
    if (marks[v] == 0) continue;
    stores->position[v] = stores->variable_count;
    stores->variables[stores->variable_count++] = v;
  }
  const bool with_frequency = ctx->frequency != nullptr;
  stores->record_length = with_frequency ? 16 : 8;
  host_ufile_attributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.kind = hostabi::kUfileTemporary;
  // The caller treats only a negative status as failure, so a positive code is negated. Files
  // created so far stay open until lev_release_knot_stores closes them.
  auto failed = [&](int32_t status) {
    stores->status = status < 0 ? status : -status;
  };
  for (int32_t k = 0; k < stores->variable_count; ++k) {
    const int32_t st1 = host_ufile_create(&stores->unsorted[k], &attributes);
    if (st1 != 0) return failed(st1);
    const int32_t st2 = host_ufile_create(&stores->sorted[k], &attributes);
    if (st2 != 0) return failed(st2);
  }

  ctx->pass_start(ctx);
  int32_t flags = 0;
  double weight = 1;
  double frequency = 1;
  while (next_observation(ctx, &flags, &weight, &frequency)) {
    if (flags != 0) continue;
    if (ctx->weight_count > 0 && (is_missing_or_nan(weight) || !(weight > 0))) continue;
    if (with_frequency) {
      if (is_missing_or_nan(frequency)) continue;
      // Only whole repetitions count: 2.7 becomes 2, while 0.4 becomes 0 and drops the
      // observation.
      frequency = std::trunc(frequency);
      if (!(frequency > 0)) continue;
      stores->frequency_total += frequency;
    }
    for (int32_t k = 0; k < stores->variable_count; ++k) {
      // The pair is filled either way, but record_length decides how much is written: without a
      // frequency variable only the value goes out.
      const double record[2] = {raw_value(ctx, stores->variables[k]), frequency};
      const int32_t st = host_ufile_write(stores->unsorted[k], record, stores->record_length);
      if (st != 0) return failed(st);
    }
    // One count serves all the stores, as a kept observation adds one record to each of them;
    // percentiles_of reads back exactly this many.
    stores->observations += 1;
  }

  // Caps the buffer at 10000 records, so this allocation stays bounded however many observations
  // were kept.
  const int64_t buffered = std::min<int64_t>(static_cast<int64_t>(stores->observations), kSortBufferRecords);
  host_pool* temp = host_pool_create(0, 65536, 0);
  if (temp == nullptr) return failed(-1);
  void* buffer = lev_allocate(temp, static_cast<uint64_t>(std::max<int64_t>(buffered, 1)) * stores->record_length);
  if (buffer == nullptr) {
    host_pool_free(temp);
    return failed(-1);
  }
  sort_key_field key[1];
  std::memset(key, 0, sizeof key);
  // The value at the start of the record is the only key; a frequency behind it moves along with
  // its value.
  key[0] = {0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending, {0, 0}};
  for (int32_t k = 0; k < stores->variable_count; ++k) {
    host_ufile_rewind(stores->unsorted[k], 0);
    host_sort_request request;
    std::memset(&request, 0, sizeof request);
    prepare_host_sort(&request, stores->unsorted[k], key, 1, stores->record_length, buffer, temp);
    request.output_store = stores->sorted[k];
    const int32_t st = run_host_sort(&request);
    if (st != 0) {
      host_pool_free(temp);
      return failed(st);
    }
  }
  host_pool_free(temp);
}

void lev_release_knot_stores(lev_knot_stores* stores) {
  // Null handles are passed over because the set-up may have stopped partway, and closed ones are
  // set to null so that a second call does not close them again.
  for (int32_t k = 0; k < stores->variable_count; ++k) {
    if (stores->unsorted != nullptr && stores->unsorted[k] != nullptr) host_ufile_close(stores->unsorted[k], 1);
    if (stores->sorted != nullptr && stores->sorted[k] != nullptr) host_ufile_close(stores->sorted[k], 1);
    if (stores->unsorted != nullptr) stores->unsorted[k] = nullptr;
    if (stores->sorted != nullptr) stores->sorted[k] = nullptr;
  }
  // The arrays live in the BY group's pool; forgetting them is enough.
  stores->variable_count = 0;
  stores->variables = nullptr;
  stores->position = nullptr;
  stores->unsorted = nullptr;
  stores->sorted = nullptr;
  // A negative status is reported here, after the files are closed, and not where it arose. It is
  // left standing, so lev_prepare_constructed_effects can still test it after the release.
  if (stores->status < 0) {
    host_log_status(nullptr, stores->status);
    host_end_step(kStatusEndStep, 0);
  }
}

void lev_accumulate_standardize_stats(lev_context* ctx) {
  lev_model* m = ctx->model;
  lev_standardize_stats* freq = m->standardize_freq;
  lev_standardize_stats* weighted = m->standardize_weighted;
  for (lev_standardize_stats* st : {freq, weighted}) {
    if (st == nullptr) continue;
    // Totals restart from zero on each call. The sums are indexed by the model's continuous
    // variable, so they are cleared over cont_count even when few variables are listed.
    st->frequency_total = st->observations = st->weight_total = 0;
    std::fill(st->sums, st->sums + m->cont_count, 0.0);
    std::fill(st->sums_of_squares, st->sums_of_squares + m->cont_count, 0.0);
  }
  ctx->pass_start(ctx);
  int32_t flags = 0;
  double weight = 1;
  double frequency = 1;
  double frequency_total = 0;
  double observations = 0;
  while (next_observation(ctx, &flags, &weight, &frequency)) {
    if (flags != 0) continue;
    // The negated tests here and on the frequency also drop NaN, for which an ordered comparison
    // is false.
    if (ctx->weight_count > 0 && !(weight > 0)) continue;
    double c = 1;
    if (ctx->frequency != nullptr) {
      c = std::trunc(frequency);
      if (!(c >= 1)) continue;
    }
    frequency_total += c;
    observations += 1;
    const double w = ctx->weight_count > 0 ? weight : 1;
    if (freq != nullptr) {
      for (int32_t i = 0; i < freq->variable_count; ++i) {
        const int32_t v = freq->variables[i];
        const double x = raw_value(ctx, v);
        freq->sums[v] += c * x;
        freq->sums_of_squares[v] += c * x * x;
      }
    }
    if (weighted != nullptr) {
      // A frequency of 2, a weight of 1.5 and a value of 4 add 8 and 32 to the frequency sums, and
      // 12 and 48 to the weighted ones.
      const double d = c * w;
      for (int32_t i = 0; i < weighted->variable_count; ++i) {
        const int32_t v = weighted->variables[i];
        const double x = raw_value(ctx, v);
        weighted->sums[v] += d * x;
        weighted->sums_of_squares[v] += d * x * x;
      }
      weighted->weight_total += d;
    }
  }
  for (lev_standardize_stats* st : {freq, weighted}) {
    if (st == nullptr) continue;
    st->observations = observations;
    st->frequency_total = frequency_total;
  }
  // The frequency statistics use the frequency total as their weight total, so prepare_polynomial
  // can call lev_standardize_member the same way for both kinds.
  if (freq != nullptr) freq->weight_total = frequency_total;
}

int32_t lev_prepare_constructed_effects(lev_context* ctx) {
  lev_model* m = ctx->model;
  if (m->constructed_count == 0 || m->constructed == nullptr) return 0;
  host_pool* pool = ctx->data_access->pool;
  lev_knot_stores stores;
  lev_sort_knot_variables(ctx, &stores);
  // Release is needed on this path too, since some files may already be open; it also reports the
  // status and ends the step.
  if (stores.status < 0) {
    lev_release_knot_stores(&stores);
    return 3;
  }
  if (m->standardize_freq != nullptr || m->standardize_weighted != nullptr) lev_accumulate_standardize_stats(ctx);
  auto* records = lev_constructed_records(m);
  int32_t result = 0;
  // Index order matters because a spline continuation borrows the values of its group's first
  // record. The first failure stops the loop.
  for (int32_t i = 0; i < m->constructed_count && result == 0; ++i) {
    lev_constructed_effect* r = &records[i];
    switch (r->kind) {
      case LEV_MULTIMEMBER:
        if (prepare_multimember(ctx, r, pool) != 0) result = 1;
        break;
      case LEV_COLLECTION:
        if (prepare_collection(ctx, r, pool) != 0) result = 1;
        break;
      case LEV_SPLINE: {
        const int32_t rc = prepare_spline(ctx, records, i, pool, &stores);
        // A failed knot placement has already raised rc; -1 comes from the record's own values
        // array and still needs it. Either way a spline failure is returned as 3, unlike the 1 of
        // the other kinds.
        if (rc < 0) allocation_failed(m);
        if (rc != 0) result = 3;
        break;
      }
      case LEV_POLYNOMIAL:
        if (prepare_polynomial(ctx, r) != 0) result = 1;
        break;
      default:
        break;
    }
  }
  // The stores are needed only while knots are placed: closed (and their
  // files deleted) whether the preparation succeeded or not.
  lev_release_knot_stores(&stores);
  return stores.status < 0 ? 3 : result;
}
