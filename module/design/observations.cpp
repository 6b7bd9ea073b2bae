/*
 * Fetches the current observation of a host data set into a flat buffer and turns it into values,
 * level numbers and a word of flags. A pass goes pass start, read next, then a read of the values:
 * the first two move the request held in the data access, and the last fetches through one of two
 * views, formatted or raw, made on first use and tied to one pool. Classification always takes the
 * formatted view, looks up levels from the texts, scales the continuous values in place, and
 * leaves each effect's product and, without full rank, its table row in the model's work records.
 * Zero flags mean the observation can be used.
 */
#include "design/observations.h"

#include <cstdarg>
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/read_loop.h"

namespace {

// Rounds up to a multiple of 8: 8 stays 8, 9 gives 16.
int32_t round8(int32_t n) { return (n + 7) / 8 * 8; }

// A numeric value takes 8 bytes whatever its declared length; a character value takes at least
// one, so no slot is empty.
int32_t raw_length(const lev_class_var& cv) {
  return cv.info.type == hostabi::kVarNumeric ? 8 : (cv.info.length > 0 ? cv.info.length : 1);
}

// Assigns byte offsets in one running sum, which make_view binds by and read_observation reads by,
// so the order must stay the same in all three. Two continuous variables, one response, one class
// text of width 5, no weight and a numeric class variable give 0, 16, 24, then 29 rounded to 32
// for the weights, 40 for the frequency, 48 for the raw class value and a size of 56.
lev_view_layout layout_of(const lev_context* ctx, bool formatted) {
  const lev_model* m = ctx->model;
  lev_view_layout l{};
  l.class_formatted = -1;
  int32_t at = 0;
  l.cont = at;
  at += 8 * m->cont_count;
  l.responses = at;
  at += 8 * ctx->response_count;
  if (formatted) {
    l.class_formatted = at;
    for (int32_t v = 0; v < m->class_count; ++v) at += m->class_vars[v].formatted_width;
    at = round8(at);
  }
  l.weights = at;
  at += 8 * (ctx->weight_count > 0 ? ctx->weight_count : 1);
  l.frequency = at;
  at += 8;
  l.class_raw = at;
  for (int32_t v = 0; v < m->class_count; ++v) at += raw_length(m->class_vars[v]);
  l.size = round8(at > 0 ? at : 8);
  return l;
}

// Counts weights only when their array exists; binding and averaging both go through here and so
// agree on the number.
int32_t weight_slots(const lev_context* ctx) { return ctx->weights != nullptr ? ctx->weight_count : 0; }

// Builds a buffer from the current pool and a host view bound to it. Null means that the buffer or
// the view could not be had.
host_view* make_view(lev_context* ctx, bool formatted, char** buffer_out) {
  lev_data_access* acc = ctx->data_access;
  lev_model* m = ctx->model;
  const lev_view_layout l = layout_of(ctx, formatted);
  char* buffer = static_cast<char*>(lev_allocate(acc->pool, static_cast<uint64_t>(l.size)));
  if (buffer == nullptr) return nullptr;
  // Room for every bind below; the formatted view counts each class variable twice because it
  // binds both its text and its raw value.
  const int32_t count = formatted ? m->cont_count + weight_slots(ctx) + ctx->response_count + 2 * m->class_count + 2
                                  : m->cont_count + m->class_count + weight_slots(ctx) + ctx->response_count + 2;
  host_view* view = host_ds_new_view(acc->data_set, count);
  if (view == nullptr) return nullptr;
  // A variable without a positive number is not bound, but its slot stays in the layout, so later
  // offsets do not shift.
  auto bind = [&](int32_t number, int32_t offset, int32_t length, int32_t mode) {
    if (number > 0) host_view_bind_var(view, number, buffer + offset, length, mode);
  };
  for (int32_t i = 0; i < m->cont_count; ++i) bind(m->cont_vars[i].info.number, l.cont + 8 * i, 8, hostabi::kViewStored);
  for (int32_t i = 0; i < ctx->response_count; ++i)
    bind(ctx->responses[i].info.number, l.responses + 8 * i, 8, hostabi::kViewStored);
  if (formatted) {
    // The offset advances in the loop header, so the `continue` for an unbound variable still
    // steps over its text.
    for (int32_t v = 0, at = l.class_formatted; v < m->class_count; at += m->class_vars[v].formatted_width, ++v) {
      lev_class_var& cv = m->class_vars[v];
      if (cv.info.number <= 0) continue;
      lev_note_truncation(&cv);
      int32_t number = cv.info.number;
      host_check_variables(acc->data_set, hostabi::kDsCheckFormats, &number, 1);
      bind(number, at, cv.formatted_width, hostabi::kViewFormatted);
    }
  }
  for (int32_t i = 0; i < weight_slots(ctx); ++i)
    bind(ctx->weights[i].info.number, l.weights + 8 * i, 8, hostabi::kViewStored);
  if (ctx->frequency != nullptr) bind(ctx->frequency->info.number, l.frequency, 8, hostabi::kViewStored);
  for (int32_t v = 0, at = l.class_raw; v < m->class_count; at += raw_length(m->class_vars[v]), ++v) {
    lev_class_var& cv = m->class_vars[v];
    // The formatted view has already made this call in the loop above, for every numbered class
    // variable; the raw view makes it here, for numeric ones.
    if (!formatted && cv.info.type == hostabi::kVarNumeric) lev_note_truncation(&cv);
    bind(cv.info.number, at, raw_length(cv), hostabi::kViewStored);
  }
  // The caller's buffer pointer and the stored layout are set only from here on, so a null return
  // leaves both unchanged.
  host_view_finish(view);
  *buffer_out = buffer;
  (formatted ? acc->formatted_layout : acc->raw_layout) = l;
  return view;
}

// Copies bytes instead of casting the pointer: raw class values are packed, so a double after a
// 3-character value lies at an unaligned offset.
double read_double(const char* at) {
  double v = 0;
  std::memcpy(&v, at, 8);
  return v;
}

}  // namespace

// Clears the pointers after freeing, so a second call does nothing; with no pool recorded, the
// next read or make takes ownership anew.
void lev_release_views(lev_data_access* acc) {
  if (acc == nullptr) return;
  if (acc->formatted_view != nullptr) host_view_free(acc->formatted_view);
  if (acc->raw_view != nullptr) host_view_free(acc->raw_view);
  acc->formatted_view = acc->raw_view = nullptr;
  acc->formatted_buffer = acc->raw_buffer = nullptr;
  acc->views_pool = nullptr;
}

// Can be called again at no cost, since a view is made only where none exists. Without a data set
// it returns 0 and makes none.
int32_t lev_make_views(lev_context* ctx) {
  lev_data_access* acc = ctx->data_access;
  if (acc->data_set == nullptr) return 0;
  // A changed pool means that the old buffers belong to another BY group, so both views are
  // dropped before new ones are made.
  if (acc->views_pool != acc->pool) lev_release_views(acc);
  acc->views_pool = acc->pool;
  if (acc->formatted_view == nullptr) acc->formatted_view = make_view(ctx, true, &acc->formatted_buffer);
  if (acc->raw_view == nullptr) acc->raw_view = make_view(ctx, false, &acc->raw_buffer);
  return acc->formatted_view != nullptr && acc->raw_view != nullptr ? 0 : kLevRcError;
}

// Returns 0 without a data set, which tells the caller there is no pass to run.
int32_t lev_pass_start_rewind(lev_context* ctx) {
  lev_data_access* acc = ctx->data_access;
  if (acc->data_set == nullptr) return 0;
  begin_group_pass(acc->data_set, &acc->request);
  return 1;
}

int32_t lev_pass_start_request(lev_context* ctx) {
  lev_data_access* acc = ctx->data_access;
  // Clearing the whole request first keeps anything left from the previous pass out of the
  // restart.
  std::memset(&acc->request, 0, sizeof acc->request);
  acc->request.data_set = acc->data_set;
  acc->request.flags = hostabi::kDsRequestBase;
  acc->request.operation = hostabi::kDsOpRestart;
  return host_ds_request_restart(&acc->request) == 0 ? 1 : 0;
}

// A read error and the end of the data both come back as 0; the status is not passed on.
int32_t lev_read_next_inline(lev_context* ctx) {
  lev_data_access* acc = ctx->data_access;
  if (acc == nullptr || acc->data_set == nullptr) return 0;
  // A request that belongs to another data set, or to none yet, starts its pass here, so a first
  // read works without a pass start.
  if (acc->request.data_set != acc->data_set) begin_group_pass(acc->data_set, &acc->request);
  int32_t status = 0;
  return next_group_observation(&acc->request, &status) != nullptr && status == 0 ? 1 : 0;
}

// Changes only the operation. The data set and flags are those that lev_pass_start_request put in
// the request, so that call must come first.
int32_t lev_read_next_request(lev_context* ctx) {
  lev_data_access* acc = ctx->data_access;
  if (acc == nullptr || acc->data_set == nullptr) return 0;
  acc->request.operation = hostabi::kDsOpRead;
  return host_ds_request_read(&acc->request) == 0 ? 1 : 0;
}

namespace {

// The places an observation's values go, one per role letter; null where the
// caller does not want that role.
struct role_targets {
  double* cont;             // z
  double* responses;        // y
  // One buffer per class variable, each at least formatted_width bytes; a null entry is skipped.
  char** formatted;         // c
  // Packed over the numeric class variables only, not indexed by class variable.
  double* numeric_raw;      // u
  // Packed in the same way over the character class variables.
  lev_char_raw* char_raw;   // b
  // Receives the mean of the weight variables.
  double* weight;           // w
  double* frequency;        // f
};

// One fetch of the current observation into the view that serves the roles,
// then the values copied out of its buffer: 0 when no view could be had.
int32_t read_observation(lev_context* ctx, bool formatted, const role_targets& t) {
  lev_data_access* acc = ctx->data_access;
  // Views made for an earlier BY group's pool must not be fetched into.
  if (acc->views_pool != acc->pool) lev_release_views(acc);
  acc->views_pool = acc->pool;
  // References into the data access, so a view made for the first observation is kept for the
  // following ones.
  host_view*& view = formatted ? acc->formatted_view : acc->raw_view;
  char*& buffer = formatted ? acc->formatted_buffer : acc->raw_buffer;
  if (view == nullptr) view = make_view(ctx, formatted, &buffer);
  if (view == nullptr || buffer == nullptr) return 0;
  // Fills the whole buffer at once; everything below only copies from it, so asking for more roles
  // costs no further fetch.
  fetch_view(view);

  const lev_model* m = ctx->model;
  const lev_view_layout& l = formatted ? acc->formatted_layout : acc->raw_layout;
  if (t.cont != nullptr)
    for (int32_t k = 0; k < m->cont_count; ++k) t.cont[k] = read_double(buffer + l.cont + 8 * k);
  if (t.responses != nullptr)
    for (int32_t k = 0; k < ctx->response_count; ++k) t.responses[k] = read_double(buffer + l.responses + 8 * k);
  // Needs the formatted view, as the raw layout has no place for texts (its offset is -1). The
  // texts are copied at full width with no NUL added.
  if (t.formatted != nullptr)
    for (int32_t v = 0, at = l.class_formatted; v < m->class_count; at += m->class_vars[v].formatted_width, ++v) {
      char* into = t.formatted[v];
      if (into != nullptr) std::memcpy(into, buffer + at, static_cast<size_t>(m->class_vars[v].formatted_width));
    }
  if (t.numeric_raw != nullptr || t.char_raw != nullptr) {
    // Two counters run beside the variable index: for numeric, character, numeric the values go to
    // numeric_raw[0], char_raw[0] and numeric_raw[1]. Each counter advances even when its target
    // is null.
    for (int32_t v = 0, nk = 0, ck = 0, at = l.class_raw; v < m->class_count; at += raw_length(m->class_vars[v]), ++v) {
      if (m->class_vars[v].info.type == hostabi::kVarNumeric) {
        if (t.numeric_raw != nullptr) t.numeric_raw[nk] = read_double(buffer + at);
        ++nk;
        continue;
      }
      char* into = t.char_raw != nullptr ? t.char_raw[ck].buffer : nullptr;
      if (into != nullptr) std::memcpy(into, buffer + at, static_cast<size_t>(raw_length(m->class_vars[v])));
      ++ck;
    }
  }
  // Weights 2 and 4 give 3, and one missing weight makes the result missing. Without weight
  // variables the target is not written, so the caller's value stands.
  if (t.weight != nullptr) {
    const int32_t nw = weight_slots(ctx);
    if (nw > 0) {
      double sum = 0;
      bool missing = false;
      for (int32_t k = 0; k < nw; ++k) {
        const double w = read_double(buffer + l.weights + 8 * k);
        if (lev_is_missing(w)) missing = true;
        sum += w;
      }
      *t.weight = missing ? host_missing_value() : sum / nw;
    }
  }
  // Likewise left as it was when the context has no frequency variable.
  if (t.frequency != nullptr && ctx->frequency != nullptr) *t.frequency = read_double(buffer + l.frequency);
  return 1;
}

// Whether the roles are read by lev_read_roles, which the passes then call
// as read_observation directly: every observation passes there.
bool builtin_reader(const lev_context* ctx) {
  return ctx->read_roles == nullptr || ctx->read_roles == &lev_read_roles;
}

}  // namespace

// Pairs each role letter with the next pointer argument, so "zf" takes the continuous values first
// and the frequency second. The letter c forces the formatted view whatever the pass set.
int32_t lev_read_roles(lev_context* ctx, const char* codes, ...) {
  role_targets t{};
  bool formatted = ctx->read_formatted != 0;
  va_list args;
  va_start(args, codes);
  int n = 0;
  // The limit counts role letters, hence pointers taken, not characters of the string.
  for (const char* c = codes; c != nullptr && *c != 0 && n < 16; ++c) {
    switch (*c) {
      case 'z': t.cont = static_cast<double*>(va_arg(args, void*)); break;
      case 'y': t.responses = static_cast<double*>(va_arg(args, void*)); break;
      case 'c': t.formatted = static_cast<char**>(va_arg(args, void*)); formatted = true; break;
      case 'u': t.numeric_raw = static_cast<double*>(va_arg(args, void*)); break;
      case 'b': t.char_raw = static_cast<lev_char_raw*>(va_arg(args, void*)); break;
      case 'w': t.weight = static_cast<double*>(va_arg(args, void*)); break;
      case 'f': t.frequency = static_cast<double*>(va_arg(args, void*)); break;
      // This continues the for loop, so the count below is skipped too.
      default: continue;  // not a role letter: no argument
    }
    ++n;
  }
  va_end(args);
  return read_observation(ctx, formatted, t);
}

// ---------------------------------------------------------------------------
// Level-run thunks

int32_t lev_run_start_pass_thunk(lev_run* run, lev_model*) {
  auto* ctx = static_cast<lev_context*>(run->owner);
  // Stored in the context because the readers consult it for every observation of the pass; it has
  // to be set before the first read.
  ctx->read_formatted = run->formatted_pass;
  return ctx->pass_start != nullptr ? ctx->pass_start(ctx) : 0;
}

int32_t lev_run_read_next_thunk(lev_run* run, lev_model*) {
  auto* ctx = static_cast<lev_context*>(run->owner);
  // A missing reader counts as the end of the data.
  return ctx->read_next != nullptr ? ctx->read_next(ctx) : 0;
}

int32_t lev_run_read_values(lev_run* run, lev_model* model) {
  auto* ctx = static_cast<lev_context*>(run->owner);
  // One fetch of the observation gives its frequency too.
  double* frequency = model->frequency != nullptr ? &model->frequency_value : nullptr;
  // In a raw pass the texts are not requested, since the raw view does not carry them.
  const bool formatted = ctx->read_formatted != 0;
  if (builtin_reader(ctx))
    return read_observation(ctx, formatted,
                            {run->cont_values, nullptr, formatted ? run->formatted_values : nullptr, run->numeric_raw,
                             run->char_raw, nullptr, frequency});
  // The pointers must stand in the order of the letters; the raw variant drops both the letter c
  // and its argument.
  const int32_t ok = formatted ? ctx->read_roles(ctx, "zcubf", run->cont_values, run->formatted_values,
                                                 run->numeric_raw, run->char_raw, frequency)
                               : ctx->read_roles(ctx, "zubf", run->cont_values, run->numeric_raw, run->char_raw, frequency);
  return ok != 0 ? 1 : 0;
}

int32_t lev_run_level_filter_thunk(lev_run* run) {
  auto* ctx = static_cast<lev_context*>(run->owner);
  // Without a filter the run's use flags stay as the caller set them.
  if (ctx->level_filter != nullptr) ctx->level_filter(ctx, run->use_flags, ctx->model->filter_data);
  return 1;
}

// ---------------------------------------------------------------------------
// Classification

int32_t lev_compare_combination(const lev_effect* e, int32_t row, const int32_t* level_index) {
  // A row holds the crossed members' levels first and the nested ones after, yet nested members
  // are compared first, so they lead the sort order. With crossed A, B and nested C, row (2, 1, 5)
  // against levels A=1, C=5 ties on C and gives -1 on A.
  const int32_t* r = e->combinations + static_cast<size_t>(row) * static_cast<size_t>(e->class_count);
  for (int32_t m = 0; m < e->nested_count; ++m) {
    const int32_t a = level_index[e->nested[m]];
    const int32_t b = r[e->crossed_count + m];
    if (a != b) return a < b ? -1 : 1;
  }
  for (int32_t m = 0; m < e->crossed_count; ++m) {
    const int32_t a = level_index[e->crossed[m]];
    const int32_t b = r[m];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// Gives the row, or the combination count when the levels are not in the table. An effect without
// class members gives 0, and one without a table gives -1. The rows must be sorted as
// lev_compare_combination orders them.
int32_t lev_find_combination(const lev_effect* e, const int32_t* level_index) {
  if (e->class_count == 0) return 0;
  if (e->combinations == nullptr) return -1;
  const int32_t n = e->combination_count;
  if (n <= 0) return n;
  if (e->class_count == 1) {
    // One member: the rows are its levels in rising order, searched inline.
    const int32_t want = level_index[e->crossed_count == 1 ? e->crossed[0] : e->nested[0]];
    // Finds the first row not below the wanted level. In rows 0, 2, 5 level 2 gives row 1, while
    // level 3 stops at row 2, which holds 5, and so returns 3.
    int32_t lo = 0, hi = n;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (e->combinations[mid] < want)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < n && e->combinations[lo] == want ? lo : n;
  }
  const int32_t last = n - 1;
  // Testing both ends first settles combinations outside the table and leaves the wanted one
  // strictly between lo and hi.
  int c = lev_compare_combination(e, last, level_index);
  if (c == 0) return last;
  if (c > 0) return n;
  c = lev_compare_combination(e, 0, level_index);
  if (c == 0) return 0;
  if (c < 0) return n;
  int32_t lo = 0;
  int32_t hi = last;
  // Neither end can match any more, so neighbouring bounds mean that the combination is absent.
  while (lo < hi - 1) {
    const int32_t mid = (lo + hi) / 2;
    c = lev_compare_combination(e, mid, level_index);
    if (c == 0) return mid;
    if (c > 0)
      lo = mid;
    else
      hi = mid;
  }
  return n;
}

int32_t lev_check_missing_members(int32_t* flags, lev_context*, lev_model* model, int32_t effect) {
  if ((*flags & LEV_PRODUCT_MISSING) != 0) return 0;
  // Only constructed members can allow a missing member; this model has none.
  model->effects[effect].missing_allowed = 0;
  return 1;
}

namespace {

// Which outputs a call wants; the others are set to null and then neither read nor judged.
enum class classify_mode { full, extra_only, weight_only };

// Every mode does the full level, scaling and product work, so the extra and weight reads also
// overwrite the context's level numbers and the effects' work records.
int32_t classify(lev_context* ctx, double* responses, double* weight, double* frequency, classify_mode mode) {
  lev_model* m = ctx->model;
  if (mode != classify_mode::full) frequency = nullptr;
  if (mode == classify_mode::extra_only) weight = nullptr;
  if (mode == classify_mode::weight_only) responses = nullptr;
  const int32_t read =
      builtin_reader(ctx)
          ? read_observation(ctx, true, {ctx->cont_values, responses, ctx->formatted_values, nullptr, nullptr, weight,
                                         frequency})
          : ctx->read_roles(ctx, "zcywf", ctx->cont_values, ctx->formatted_values, responses, weight, frequency);
  // Nothing has been classified at this point: level numbers and effect records still hold the
  // previous observation's results.
  if (read == 0) return LEV_UNUSABLE;
  int32_t flags = 0;
  int32_t* use = nullptr;
  host_pool* pool = ctx->data_access->pool;
  // The filter says which class variables matter for this observation. If the flags cannot be
  // allocated, all of them count.
  if (m->class_count > 0 && ctx->level_filter != nullptr) {
    use = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(m->class_count) * 4));
    if (use != nullptr) ctx->level_filter(ctx, use, m->filter_data);
  }
  for (int32_t v = 0; v < m->class_count; ++v) {
    lev_class_var& cv = m->class_vars[v];
    if (cv.info.number <= 0) continue;
    ctx->level_index[v] = lev_find_level(pool, &cv, ctx->formatted_values[v]);
    // A negative index means the text is not among the variable's levels; that rejects the
    // observation unless the filter has switched the variable off.
    if (ctx->level_index[v] < 0 && (use == nullptr || use[v] != 0)) flags |= LEV_UNUSABLE | LEV_NOT_A_LEVEL;
  }
  if (use != nullptr) pool->release(pool, use, 0, 4);
  // Scaling happens in place, so the products below use the scaled values: 15 with midrange 10 and
  // half range 10 becomes 0.5. A half range of zero gives 0 rather than a division by zero.
  for (int32_t i = 0; i < m->cont_count; ++i) {
    double& x = ctx->cont_values[i];
    if (lev_is_missing(x)) {
      flags |= LEV_UNUSABLE | LEV_CONT_MISSING;
    } else if ((m->flags & kLevNoCentring) == 0) {
      const lev_cont_var& c = m->cont_vars[i];
      x = c.half_range > 0 ? (x - c.midrange) / c.half_range : 0.0;
    }
  }
  if (responses != nullptr)
    for (int32_t i = 0; i < ctx->response_count; ++i)
      if (lev_is_missing(responses[i])) flags |= LEV_RESPONSE_MISSING;
  const bool zero_ok = (m->flags2 & kLevZeroWeightOk) != 0;
  // The negated comparisons also reject a NaN. Zero is accepted only under kLevZeroWeightOk, for
  // weights and frequencies alike.
  auto bad = [&](double w) { return lev_is_missing(w) || (zero_ok ? !(w >= 0) : !(w > 0)); };
  // Judged only when the model has weights, because otherwise the reader has not written the
  // value.
  if (weight != nullptr && ctx->weight_count > 0 && bad(*weight)) flags |= LEV_BAD_WEIGHT;
  if (frequency != nullptr && ctx->frequency != nullptr && bad(*frequency)) flags |= LEV_BAD_WEIGHT;
  const double missing = host_missing_value();
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    // An effect without continuous members keeps the product 1.
    double p = 1.0;
    bool p_missing = false;
    for (int32_t c = 0; c < e.cont_count && !p_missing; ++c) {
      const double x = ctx->cont_values[e.cont_members[c]];
      if (lev_is_missing(x)) {
        p_missing = true;
      } else {
        p *= x;
        // The running product is tested as well as each factor; either one turning missing ends
        // the loop.
        if (lev_is_missing(p)) p_missing = true;
      }
    }
    m->effect_work[k].product = p_missing ? missing : p;
    if (p_missing) flags |= LEV_PRODUCT_MISSING;
  }
  // Under full rank no rows are looked up, and the work records' row is left alone.
  if ((m->flags & kLevFullRank) == 0) {
    for (int32_t k = 0; k < m->effect_count; ++k) {
      const lev_effect& e = m->effects[k];
      // The flags gather over the effects, so one missing product, or a row not found for an
      // earlier effect, makes this call leave missing_allowed unchanged.
      if (e.constructed_count > 0) lev_check_missing_members(&flags, ctx, m, k);
      const int32_t row = lev_find_combination(&e, ctx->level_index);
      m->effect_work[k].row = row;
      // Not found equals the count: with 6 combinations row 5 passes and 6 is flagged.
      if (row >= e.combination_count) flags |= LEV_UNUSABLE | LEV_PRODUCT_MISSING;
    }
  }
  return flags;
}

}  // namespace

int32_t lev_classify_observation(lev_context* ctx, double* responses, double* weight, double* frequency) {
  return classify(ctx, responses, weight, frequency, classify_mode::full);
}

// Gives 1 only when no flag at all is set, so an unknown level or a missing continuous value fails
// the read even if the responses are present. Weights are not judged.
int32_t lev_read_extra_values(lev_context* ctx, double* responses) {
  return classify(ctx, responses, nullptr, nullptr, classify_mode::extra_only) == 0 ? 1 : 0;
}

// The same rule for the weight; missing responses do not matter here.
int32_t lev_read_weight(lev_context* ctx, double* weight) {
  return classify(ctx, nullptr, weight, nullptr, classify_mode::weight_only) == 0 ? 1 : 0;
}
