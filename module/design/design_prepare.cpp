/*
 * Takes a model from raw observations to numbered design columns. lev_prepare_design drives it: it
 * resolves variable numbers and makes views, collects levels and continuous ranges in one pass,
 * then, unless the model is full rank, reads the data again to find which level tuples occur per
 * effect, and finally turns those counts into column positions and names. The steps share the
 * context and model records and depend on that order. Results live in the data access pool, so
 * lev_end_by_group must clear the pointers before that pool goes and the next group is prepared.
 */
#include <cmath>
#include <cstring>

#include "design/constructed_effects.h"
#include "design/design.h"
#include "design/levels.h"
#include "design/levels_threaded.h"
#include "design/observations.h"
#include "design/sscp.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

// Byte distance from the start of a tree node to its tuple key. It is handed to the tree search
// and must match the layout of tuple_node, where the key follows the tree header directly.
constexpr int32_t kTupleOffset = static_cast<int32_t>(sizeof(host_tree_node));


// Looks variables up by name and replaces their numbers. A negative number is left alone, and a
// failed lookup or one that gives no positive number keeps the old value. A null array is accepted
// whatever the count.
void find_numbers(host_data_set* ds, lev_cont_var* vars, int32_t count) {
  for (int32_t i = 0; i < count && vars != nullptr; ++i) {
    host_variable_info& info = vars[i].info;
    if (info.number < 0) continue;
    int32_t number = 0;
    if (host_ds_find_var(ds, info.name, lev_name_length(info), &number, 0) == 0 && number > 0) info.number = number;
  }
}

// The text without leading blanks (unless kept) and trailing blanks, in a
// buffer of the width.
int32_t reference_form(const char* text, int32_t length, int32_t width, bool keep, char* out) {
  // Blank filling first pads a short text, while a long one is cut at the width. With width 4 and
  // leading blanks not kept, "  A" becomes "A   " and the result is 1.
  std::memset(out, ' ', static_cast<size_t>(width));
  std::memcpy(out, text, static_cast<size_t>(length < width ? length : width));
  if (!keep) align_in_field(out, width, 'l', nullptr, nullptr);
  return trimmed_length(out, width);
}

// 0, or 2 when a reference level given as text is not among the levels.
int32_t check_reference_texts(lev_context* ctx, lev_run* run) {
  lev_model* m = ctx->model;
  for (int32_t v = 0; v < m->class_count; ++v) {
    lev_class_var& cv = m->class_vars[v];
    // The first call saves the requested reference index and later calls restore it, so each BY
    // group starts from the request and not from what an earlier group left in ref_index. A copy
    // of zero counts as not yet saved.
    if (cv.ref_index_copy != 0)
      cv.ref_index = cv.ref_index_copy;
    else
      cv.ref_index_copy = cv.ref_index;
    // Only index -3 is matched by text. A variable without levels is passed over here, because
    // lev_prepare_design decides afterwards whether that is acceptable.
    if (cv.ref_index != -3 || run->level_counts[v] == 0) continue;
    const int32_t w = cv.formatted_width;
    char* want = static_cast<char*>(lev_allocate(run->pool, static_cast<uint64_t>(w)));
    char* have = static_cast<char*>(lev_allocate(run->pool, static_cast<uint64_t>(w)));
    if (want == nullptr || have == nullptr) return kLevRcError;
    const int32_t rl = cv.ref_text != nullptr ? static_cast<int32_t>(std::strlen(cv.ref_text)) : 0;
    const int32_t n = reference_form(cv.ref_text != nullptr ? cv.ref_text : "", rl, w, cv.keep_leading_blanks != 0, want);
    bool found = false;
    // The levels form a list chained through the left pointers. Both texts go through
    // reference_form with the same width and blank rule, so padding can't make equal levels
    // differ.
    for (host_tree_node* t = lev_run_level_list(run, v); t != nullptr && !found; t = t->left) {
      const auto* node = reinterpret_cast<const lev_level_node*>(t);
      const int32_t k = reference_form(node->text, w, w, cv.keep_leading_blanks != 0, have);
      found = k == n && std::memcmp(want, have, static_cast<size_t>(n)) == 0;
    }
    if (!found) {
      host_log_message(kLevMessageGroup, kLevMsgNoReference, lev_name_length(cv.info), cv.info.name);
      // The return code is only ever raised, so a more serious code set earlier survives.
      if (m->rc < kLevRcReference) m->rc = kLevRcReference;
      return 2;
    }
  }
  return 0;
}

// Runs the level pass and stores its results in the model. The run holds the level lists, so the
// reference check, level tables and ranges must all be done before it is released; the tables are
// built in the data access pool and outlive it.
int32_t levelize(lev_context* ctx) {
  lev_model* m = ctx->model;
  lev_data_access* acc = ctx->data_access;
  lev_run* run = lev_run_create(acc->data_set, m);
  if (run == nullptr) return kLevRcError;
  run->start_pass = &lev_run_start_pass_thunk;
  run->read_next = &lev_run_read_next_thunk;
  run->read_values = &lev_run_read_values;
  run->filter = ctx->level_filter != nullptr ? &lev_run_level_filter_thunk : nullptr;
  run->owner = ctx;
  // Derived CLASS variables (no variable number) keep the pass on this thread.
  const int32_t workers = lev_thread_workers();
  // Starts false without CLASS variables, so such a model gets no worker pool. One variable
  // without a positive number is enough to turn it off for the whole pass.
  bool numbered = m->class_count > 0;
  for (int32_t v = 0; v < m->class_count; ++v) {
    int32_t number = m->class_vars[v].info.number;
    if (number > 0)
      host_check_variables(acc->data_set, hostabi::kDsCheckFormats, &number, 1);
    else
      numbered = false;
  }
  lev_worker_pool* pool =
      workers > 0 && numbered ? lev_pool_create(lev_paying_workers(workers, acc->data_set, m), 0, acc->data_set) : nullptr;
  run->worker_pool = pool;
  lev_run_levels(acc->data_set, run, m);
  // Must be read before the pool is released. combination_pass uses this flag later to decide
  // whether to try the threaded hook.
  ctx->threaded = lev_pool_worker_count(pool) > 0 ? 1 : 0;
  lev_pool_release(pool);
  run->worker_pool = nullptr;
  int32_t status = check_reference_texts(ctx, run);
  for (int32_t v = 0; v < m->class_count && status == 0; ++v) {
    lev_class_var& cv = m->class_vars[v];
    // A variable without levels keeps its count of zero, which lev_prepare_design tests after this
    // function returns.
    if (run->level_counts[v] == 0) continue;
    const int32_t d = lev_build_level_table(acc->pool, run, m, v, &cv.level_texts);
    if (d < 0)
      status = kLevRcError;
    else
      cv.level_count = d;
  }
  for (int32_t i = 0; i < m->cont_count && status == 0; ++i) {
    lev_cont_var& c = m->cont_vars[i];
    c.range_state = lev_cont_range(acc->pool, run, m, i, &c.midrange);
  }
  lev_run_release(run);
  return status;
}

// A tree node with its tuple behind it. The key is declared with one element but allocated with
// one int per CLASS variable of the effect, so sizeof(tuple_node) must not be used to size or copy
// a node.
struct tuple_node {
  host_tree_node tree;
  int32_t key[1];
};

// Finds the distinct level tuples of each effect, with one search tree per effect in a temporary
// pool, and copies them in sorted order to the data access pool. For A*B, observations (0,1),
// (0,1) and (1,0) give a count of 2.
int32_t combination_pass(lev_context* ctx) {
  lev_model* m = ctx->model;
  lev_data_access* acc = ctx->data_access;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    lev_effect& e = m->effects[k];
    // An effect without CLASS variables counts as one combination, which gives it the single
    // column that constructed members then multiply.
    e.combination_count = e.class_count == 0 ? 1 : 0;
    e.combinations = nullptr;
  }
  if (m->class_count == 0) return 0;
  host_pool* pool = host_pool_create(0, 1024, 4102);
  if (pool == nullptr) return kLevRcError;
  const uint64_t ne = static_cast<uint64_t>(m->effect_count > 0 ? m->effect_count : 1);
  auto* roots = static_cast<host_tree_node**>(lev_allocate(pool, ne * sizeof(void*)));
  // One unused node per effect. A duplicate tuple leaves its node here for the next observation,
  // so memory grows with the number of distinct tuples and not with the number of observations.
  auto* spares = static_cast<tuple_node**>(lev_allocate(pool, ne * sizeof(void*)));
  double* responses = nullptr;
  double weight = 1.0;
  double frequency = 1.0;
  // Unless only combinations are wanted, responses, weight and frequency are classified too, so an
  // observation unusable because of them adds no combination.
  const bool read_all = (m->flags & kLevCombinationsOnly) == 0;
  if (read_all && ctx->response_count > 0)
    responses = static_cast<double*>(lev_allocate(pool, static_cast<uint64_t>(ctx->response_count) * 8));
  if (roots == nullptr || spares == nullptr || (read_all && ctx->response_count > 0 && responses == nullptr)) {
    host_pool_free(pool);
    return kLevRcError;
  }
  const bool keep = (m->flags2 & kLevKeepMissing) != 0;
  int32_t status = 0;
  // Threaded, the workers fill the same trees; after a failure nothing is in
  // them and this pass finds the combinations alone.
  const bool threaded = ctx->threaded != 0 && g_lev_thread_hooks.combination_pass != nullptr &&
                        g_lev_thread_hooks.combination_pass(ctx, pool, roots) == 0;
  if (!threaded && ctx->pass_start != nullptr) ctx->pass_start(ctx);
  while (!threaded && status == 0 && ctx->read_next(ctx) != 0) {
    const int32_t flags = read_all ? lev_classify_observation(ctx, responses, &weight, &frequency)
                                   : lev_classify_observation(ctx, nullptr, nullptr, nullptr);
    // An unknown level does not drop the whole observation here. The test for negative indexes
    // below rejects it effect by effect, so it can still count for effects whose own variables are
    // all known.
    if (!keep && (flags & ~(LEV_NOT_A_LEVEL | LEV_MEMBER_ALLOWED)) != 0) continue;
    for (int32_t k = 0; k < m->effect_count && status == 0; ++k) {
      lev_effect& e = m->effects[k];
      if (e.class_count == 0) continue;
      tuple_node* node = spares[k];
      if (node == nullptr) {
        node = static_cast<tuple_node*>(lev_allocate(pool, sizeof(host_tree_node) + 4u * static_cast<uint64_t>(e.class_count)));
        if (node == nullptr) {
          status = kLevRcError;
          break;
        }
      }
      std::memset(&node->tree, 0, sizeof node->tree);
      bool negative = false;
      // Nested variables come first in the key, so the sorted tuples keep together all crossed
      // levels within one nested level.
      for (int32_t j = 0; j < e.nested_count; ++j) node->key[j] = ctx->level_index[e.nested[j]];
      for (int32_t j = 0; j < e.crossed_count; ++j) node->key[e.nested_count + j] = ctx->level_index[e.crossed[j]];
      for (int32_t j = 0; j < e.class_count; ++j) negative = negative || node->key[j] < 0;
      // A tuple with an unknown level is never a combination.
      if (negative) {
        spares[k] = node;
        continue;
      }
      // Getting our own node back means the tuple is new and the tree now owns the node, so it may
      // not be reused. Any other result is an equal tuple already in the tree.
      host_tree_node* in = ztrebld(&roots[k], &node->tree, 4 * e.class_count, kTupleOffset, &lev_compare_level_tuples);
      if (in == &node->tree) {
        ++e.combination_count;
        spares[k] = nullptr;
      } else {
        spares[k] = node;
      }
    }
  }
  for (int32_t k = 0; k < m->effect_count && status == 0; ++k) {
    lev_effect& e = m->effects[k];
    if (e.class_count == 0) continue;
    // Room for at least one tuple is requested even when none was found, so a null pointer can
    // only mean that memory ran out.
    e.combinations = static_cast<int32_t*>(lev_allocate(
        acc->pool, static_cast<uint64_t>(e.class_count) * static_cast<uint64_t>(e.combination_count > 0 ? e.combination_count : 1) * 4));
    if (e.combinations == nullptr) {
      status = kLevRcError;
      break;
    }
    int32_t r = 0;
    // Repeated calls on the same root step through the tree in key order until ztreord_end closes
    // the walk. The bound on r keeps the copy inside the array.
    for (host_tree_node* t = ZTREORD(roots[k]); t != nullptr && r < e.combination_count; t = ZTREORD(roots[k]), ++r) {
      const auto* node = reinterpret_cast<const tuple_node*>(t);
      int32_t* row = e.combinations + static_cast<size_t>(r) * e.class_count;
      // Rows are stored with crossed variables first, the reverse of the key. For A(B) with A at 2
      // and B at 1, the key is {1,2} and the row is {2,1}.
      for (int32_t j = 0; j < e.crossed_count; ++j) row[j] = node->key[e.nested_count + j];
      for (int32_t j = 0; j < e.nested_count; ++j) row[e.crossed_count + j] = node->key[j];
    }
    ztreord_end(roots[k]);
  }
  host_pool_free(pool);
  return status;
}

void label_widths(lev_model* m) {
  for (int32_t v = 0; v < m->class_count; ++v) {
    lev_class_var& cv = m->class_vars[v];
    cv.widest_level = 0;
    cv.widest_raw = 0;
    // One less than the number of decimal digits in the level count: 9 gives 0 and 10 gives 1, so
    // the first group of codings gets widths 5 and 6. The added half also avoids the logarithm of
    // zero when there are no levels.
    const double digits = std::floor(std::log10(cv.level_count + 0.5));
    switch (cv.param) {
      case 1:
      case 3:
      case 4:
      case 8:
        cv.widest_level = static_cast<int32_t>(digits) + 5;
        break;
      case 5:
      case 10:
        cv.widest_level = static_cast<int32_t>(digits) + 6;
        break;
      default:
        // Numeric variables keep both widths at zero under these codings.
        if (cv.info.type == hostabi::kVarNumeric) break;
        for (int32_t i = 0; i < cv.level_count; ++i) {
          const int32_t t = trimmed_length(cv.level_texts[i], cv.formatted_width);
          if (t > cv.widest_level) cv.widest_level = t;
          if (cv.level_values[i].length > cv.widest_raw) cv.widest_raw = cv.level_values[i].length;
        }
    }
  }
}

}  // namespace

// Orders tuples by integer value, with the first differing position deciding. Comparing raw bytes
// would put 256 before 1 on a little-endian machine and break the level order of the columns. The
// key length is in bytes.
int lev_compare_level_tuples(const void* a, const void* b, int32_t key_length, int32_t key_offset) {
  const auto* pa = static_cast<const unsigned char*>(a) + key_offset;
  const auto* pb = static_cast<const unsigned char*>(b) + key_offset;
  for (int32_t i = 0; i + 4 <= key_length; i += 4) {
    int32_t x = 0;
    int32_t y = 0;
    std::memcpy(&x, pa + i, 4);
    std::memcpy(&y, pb + i, 4);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Also stores the CLASS part alone in class_columns. Without full rank it relies on
// combination_count, so combination_pass must have run; constructed effects must have their column
// counts by then as well.
int32_t lev_effect_column_count(lev_model* m, int32_t effect) {
  lev_effect& e = m->effects[effect];
  int32_t n = 0;
  if ((m->flags & kLevFullRank) != 0) {
    int64_t c = 1;
    for (int32_t j = 0; j < e.crossed_count; ++j) {
      const int32_t levels = m->class_vars[e.crossed[j]].level_count;
      // Crossed variables lose one column each and nested ones keep all levels. With 3 levels for
      // A and 4 for B, A*B has 2*3 = 6 columns and A(B) has 2*4 = 8. Without an intercept, the
      // first variable of the first effect keeps all its levels, so A*B there has 3*3 = 9.
      c *= (j == 0 && effect == 0 && (m->flags & kLevNoIntercept) != 0) ? levels : levels - 1;
    }
    for (int32_t j = 0; j < e.nested_count; ++j) c *= m->class_vars[e.nested[j]].level_count;
    n = c > INT32_MAX || c < 0 ? 0 : static_cast<int32_t>(c);
  } else {
    n = e.combination_count;
  }
  e.class_columns = n;
  // Constructed members multiply the CLASS columns by their own, as the
  // design row expands them.
  int64_t total = n;
  // The product is kept in 64 bits and checked after each factor; a total beyond 32 bits gives 0
  // columns. Six CLASS columns and a constructed member of four give 24.
  for (int32_t j = 0; j < e.constructed_count && total > 0; ++j) {
    total *= lev_constructed_records(m)[e.constructed[j]].column_count;
    if (total > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(total);
}

int32_t lev_warn_single_level_class_vars(lev_context* ctx) {
  lev_model* m = ctx->model;
  for (int32_t v = 0; v < m->class_count; ++v) {
    const lev_class_var& cv = m->class_vars[v];
    if (cv.level_count == 1)
      host_log_message(kLevMessageGroup, kLevMsgOneLevel, lev_name_length(cv.info), cv.info.name, cv.formatted_width,
                       cv.level_texts[0]);
  }
  return 0;
}

void lev_end_by_group(lev_context* ctx) {
  lev_release_views(ctx->data_access);
  lev_model* m = ctx->model;
  sscp_clear_cache(ctx);
  ctx->level_index = nullptr;
  ctx->cont_values = nullptr;
  ctx->formatted_values = nullptr;
  ctx->coding_buffer = nullptr;
  ctx->max_levels = 0;
  ctx->sscp.extra_values = nullptr;
  for (int32_t v = 0; v < m->class_count; ++v) {
    lev_class_var& cv = m->class_vars[v];
    // Zero here, like the zero range_state below, is what lev_prepare_design looks for when it
    // decides whether to levelize again.
    cv.level_count = 0;
    cv.level_texts = cv.sorted_texts = nullptr;
    cv.sorted_levels = nullptr;
    cv.sorted_keys = nullptr;
    cv.level_values = nullptr;
    cv.coding = nullptr;
  }
  for (int32_t i = 0; i < m->cont_count; ++i) m->cont_vars[i].range_state = 0;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    m->effects[k].combinations = nullptr;
    m->effects[k].combination_count = 0;
    m->effects[k].column_levels = nullptr;
  }
  m->column_names = m->column_labels = nullptr;
  m->column_count = 0;
}

int32_t lev_prepare_design(lev_context* ctx) {
  lev_model* m = ctx->model;
  lev_data_access* acc = ctx->data_access;
  // The standardization sums restart at zero, one entry per continuous variable, so nothing
  // carries over from an earlier call.
  if (m->standardize_freq != nullptr) {
    std::memset(m->standardize_freq->sums, 0, static_cast<size_t>(m->cont_count) * 8);
    std::memset(m->standardize_freq->sums_of_squares, 0, static_cast<size_t>(m->cont_count) * 8);
  }
  if (m->standardize_weighted != nullptr) {
    std::memset(m->standardize_weighted->sums, 0, static_cast<size_t>(m->cont_count) * 8);
    std::memset(m->standardize_weighted->sums_of_squares, 0, static_cast<size_t>(m->cont_count) * 8);
  }
  if (m->frequency == nullptr) m->frequency = ctx->frequency;
  // Makes pointer and count agree: no weights means a count of zero, and weights without a count
  // mean one variable.
  if (ctx->weights == nullptr)
    ctx->weight_count = 0;
  else if (ctx->weight_count == 0)
    ctx->weight_count = 1;
  // Views made for another BY group's pool are never fetched into.
  lev_release_views(acc);

  const bool utility = (m->flags & kLevUtilityCopy) != 0;
  // Defaults fill only the readers the caller left unset, and stay in the context for later calls.
  if (ctx->pass_start == nullptr) ctx->pass_start = utility ? &lev_pass_start_request : &lev_pass_start_rewind;
  if (ctx->read_next == nullptr) ctx->read_next = utility ? &lev_read_next_request : &lev_read_next_inline;
  if (ctx->read_roles == nullptr) ctx->read_roles = &lev_read_roles;

  if (acc->data_set != nullptr) {
    // Names are resolved before the views are made, so that the views can rely on current variable
    // numbers.
    find_numbers(acc->data_set, ctx->responses, ctx->response_count);
    find_numbers(acc->data_set, ctx->weights, ctx->weight_count);
    find_numbers(acc->data_set, ctx->frequency, ctx->frequency != nullptr ? 1 : 0);
    if (lev_make_views(ctx) != 0) return kLevRcError;
  }

  // The first variable of each kind stands for all, since levelize handles them together and
  // lev_end_by_group resets them together. A second call within the same BY group therefore reuses
  // the levels.
  const bool need_levels = (m->class_count > 0 && m->class_vars[0].level_count == 0) ||
                           (m->cont_count > 0 && m->cont_vars[0].range_state == 0);
  if (need_levels) {
    const int32_t st = levelize(ctx);
    if (st != 0) return st;
  }

  if ((m->flags2 & kLevKeepMissing) == 0) {
    // With a level filter, a CLASS variable may end up without levels, but a continuous variable
    // without a range still stops the design.
    if (ctx->level_filter == nullptr)
      for (int32_t v = 0; v < m->class_count; ++v)
        if (m->class_vars[v].level_count == 0) return 1;
    for (int32_t i = 0; i < m->cont_count; ++i)
      if (m->cont_vars[i].range_state == 0) return 1;
  }

  // Empty models still get one element, so a null result can be read as lack of memory. These work
  // arrays must exist before combination_pass, which reads level_index for each observation.
  const uint64_t nc = static_cast<uint64_t>(m->class_count > 0 ? m->class_count : 1);
  ctx->cont_values = static_cast<double*>(lev_allocate(acc->pool, static_cast<uint64_t>(m->cont_count > 0 ? m->cont_count : 1) * 8));
  ctx->level_index = static_cast<int32_t*>(lev_allocate(acc->pool, nc * 4));
  ctx->formatted_values = static_cast<char**>(lev_allocate(acc->pool, nc * sizeof(char*)));
  if (ctx->cont_values == nullptr || ctx->level_index == nullptr || ctx->formatted_values == nullptr) return kLevRcError;
  // The largest level count sizes the one coding buffer that serves all CLASS variables.
  ctx->max_levels = 0;
  for (int32_t v = 0; v < m->class_count; ++v) {
    const lev_class_var& cv = m->class_vars[v];
    ctx->formatted_values[v] = static_cast<char*>(lev_allocate(acc->pool, static_cast<uint64_t>(cv.formatted_width)));
    if (ctx->formatted_values[v] == nullptr) return kLevRcError;
    if (cv.level_count > ctx->max_levels) ctx->max_levels = cv.level_count;
  }
  ctx->coding_buffer = static_cast<double*>(lev_allocate(acc->pool, static_cast<uint64_t>(ctx->max_levels > 0 ? ctx->max_levels : 1) * 8));
  if (ctx->coding_buffer == nullptr) return kLevRcError;

  // Full-rank column counts follow from the level counts alone, so that case saves a pass over the
  // data.
  if ((m->flags & kLevFullRank) == 0) {
    const int32_t st = combination_pass(ctx);
    if (st != 0) return st;
  }
  label_widths(m);

  const int32_t constructed = lev_prepare_constructed_effects(ctx);
  if (constructed != 0) return constructed;

  // Effects take consecutive column ranges: counts of 1, 2 and 6 give first columns 0, 1 and 3 and
  // a total of 9.
  m->column_count = 0;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    lev_effect& e = m->effects[k];
    e.first_column = m->column_count;
    e.column_count = lev_effect_column_count(m, k);
    m->column_count += e.column_count;
  }

  if ((m->flags & kLevNoColumnNames) == 0) {
    if (lev_build_column_level_table(ctx, 0, nullptr) != 0) return kLevRcError;
    if (lev_build_column_names(ctx, 0, nullptr) != 0) return kLevRcError;
    // Names are made unique only for models with CLASS variables or constructed effects, and only
    // when x_names is zero.
    if ((m->class_count > 0 || m->constructed_count > 0) && m->x_names == 0) lev_make_column_names_unique(ctx);
  }

  if (ctx->sscp.read_extra == nullptr) ctx->sscp.read_extra = &lev_read_extra_values;
  if (ctx->sscp.read_weight == nullptr) ctx->sscp.read_weight = &lev_read_weight;
  ctx->sscp.q = ctx->response_count;
  ctx->sscp.extra_values = static_cast<double*>(
      lev_allocate(acc->pool, static_cast<uint64_t>(ctx->response_count > 0 ? ctx->response_count : 1) * 8));
  if (ctx->sscp.extra_values == nullptr) return kLevRcError;
  // The cache is emptied once the new design is in place and before the methods are registered, so
  // no entry from an earlier design is carried into them.
  sscp_clear_cache(ctx);
  return sscp_register_methods(ctx);
}
