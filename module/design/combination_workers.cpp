// The threaded combination pass: the main thread classifies each observation
// exactly as the single pass does and buffers its row of level numbers; the
// workers collect each effect's distinct level tuples in trees of their own,
// which the main thread then merges into the effects' trees.
#include <algorithm>
#include <cstring>

#include "design/design.h"
#include "design/observations.h"
#include "design/worker_pool.h"
#include "frame/host/core.h"
#include "util/ztre.h"

int32_t g_lev_combination_rows = 0;
int32_t g_lev_combination_fail_chunk = 0;
bool g_lev_combination_fail_merge = false;

// The values are copied into the pool when a pass sets it up, so they must be set before that
// pass, and they stay in force until set again.
void lev_combination_test_hooks(int32_t rows_per_chunk, int32_t fail_chunk, bool fail_merge) {
  g_lev_combination_rows = rows_per_chunk;
  g_lev_combination_fail_chunk = fail_chunk;
  g_lev_combination_fail_merge = fail_merge;
}

namespace {

// The key is declared with one element, but nodes are allocated with room for as many level
// numbers as the effect has CLASS members.
struct tuple_node {
  host_tree_node tree;
  int32_t key[1];
};
constexpr int32_t kTupleOffset = static_cast<int32_t>(offsetof(tuple_node, key));

// Lives on the stack of lev_threaded_combination_pass and is reached by the workers through the
// pool, so their tasks must be stopped before that function returns.
struct combination_pass {
  lev_context* ctx;
  int32_t* effects;  // the effects with CLASS members
  int32_t effect_count;
  double* responses;
  bool read_all;
};

// Each worker has an array of these, in the order of the pass's effect list. The arena in nodes
// holds the memory that the tree links together.
struct effect_tuples {
  host_ext_tree* tree;
  lev_node_block nodes;
};

effect_tuples* tuples_of(lev_worker* w) { return static_cast<effect_tuples*>(w->pass); }

int32_t combination_chunk(lev_worker* w) {
  lev_worker_pool* pool = w->pool;
  const auto* pass = static_cast<const combination_pass*>(pool->pass);
  const lev_model* m = pass->ctx->model;
  effect_tuples* trees = tuples_of(w);
  for (int32_t r = 0; r < w->row_count; ++r) {
    const unsigned char* row = w->rows + static_cast<size_t>(r) * static_cast<size_t>(pool->row_size);
    // Copied bytewise because the row is a plain byte buffer. v is the index of a CLASS variable.
    auto level = [row](int32_t v) {
      int32_t x = 0;
      std::memcpy(&x, row + 4 * static_cast<size_t>(v), 4);
      return x;
    };
    for (int32_t i = 0; i < pass->effect_count; ++i) {
      const lev_effect& e = m->effects[pass->effects[i]];
      effect_tuples& t = trees[i];
      // A slot counts as used only once the tree has kept its node, so tuples that are skipped or
      // already present do not use one up.
      auto* node = reinterpret_cast<tuple_node*>(lev_block_node(&t.nodes));
      if (node == nullptr) return kLevMsgWorkerNoMemory;
      std::memset(&node->tree, 0, sizeof node->tree);
      bool negative = false;
      // Nested levels lead the key and crossed ones follow. The merge copies keys unchanged, so
      // both trees share this layout.
      for (int32_t j = 0; j < e.nested_count; ++j) node->key[j] = level(e.nested[j]);
      for (int32_t j = 0; j < e.crossed_count; ++j) node->key[e.nested_count + j] = level(e.crossed[j]);
      for (int32_t j = 0; j < e.class_count; ++j) negative = negative || node->key[j] < 0;
      // A tuple with an unknown level is never a combination.
      if (negative) continue;
      host_tree_node* in = pool->trees->insert(t.tree, &node->tree);
      if (in == nullptr) return kLevMsgWorkerFailed;
      // Getting back the very node passed in means the tuple was new; another address is the equal
      // node already in the tree.
      if (in == &node->tree) ++t.nodes.used;
    }
  }
  return 0;
}

// Returns 1 at the end of the data and 0 when the chunk is full. Rows may already have been
// buffered when it returns 1, so that last chunk still has to be processed.
int32_t fill_combination_chunk(lev_worker_pool* pool, lev_worker* w) {
  auto* pass = static_cast<combination_pass*>(pool->pass);
  lev_context* ctx = pass->ctx;
  const lev_model* m = ctx->model;
  const bool keep = (m->flags2 & kLevKeepMissing) != 0;
  double weight = 1.0;
  double frequency = 1.0;
  while (w->row_count < pool->capacity) {
    if (ctx->read_next(ctx) == 0) return 1;
    ++pool->observations_read;
    // With read_all the responses, weight and frequency are classified too, so that trouble in
    // them can drop an observation. Their values are not used further here.
    const int32_t flags = pass->read_all ? lev_classify_observation(ctx, pass->responses, &weight, &frequency)
                                         : lev_classify_observation(ctx, nullptr, nullptr, nullptr);
    // Any flag besides these two drops the observation, unless the model keeps missing ones. A
    // dropped one is still counted as read, and its row slot is filled by the next.
    if (!keep && (flags & ~(LEV_NOT_A_LEVEL | LEV_MEMBER_ALLOWED)) != 0) continue;
    unsigned char* row = w->rows + static_cast<size_t>(w->row_count) * static_cast<size_t>(pool->row_size);
    // The context's level numbers belong to the current observation, so they are copied out before
    // the next is read.
    std::memcpy(row, ctx->level_index, 4 * static_cast<size_t>(m->class_count));
    ++w->row_count;
  }
  return 0;
}

// Also runs after make_tuple_trees has stopped halfway, hence the null tests. A tree is destroyed
// before the arena that holds its nodes.
void release_tuples(lev_worker_pool* pool) {
  const auto* pass = static_cast<const combination_pass*>(pool->pass);
  const int32_t n = pass != nullptr ? pass->effect_count : 0;
  for (int32_t i = 0; i < pool->worker_count; ++i) {
    effect_tuples* trees = tuples_of(&pool->workers[i]);
    for (int32_t k = 0; trees != nullptr && k < n; ++k) {
      if (trees[k].tree != nullptr && pool->trees != nullptr) pool->trees->destroy(trees[k].tree);
      if (trees[k].nodes.arena != nullptr) pool->kernel->pool_destroy(trees[k].nodes.arena);
    }
    pool->workers[i].pass = nullptr;
  }
}

bool make_tuple_trees(lev_worker_pool* pool, combination_pass* pass) {
  const lev_model* m = pass->ctx->model;
  for (int32_t i = 0; i < pool->worker_count; ++i) {
    auto* trees = static_cast<effect_tuples*>(
        lev_pool_take(pool, static_cast<uint64_t>(pass->effect_count) * sizeof(effect_tuples)));
    if (trees == nullptr) return false;
    // Attached before the trees are made, so that release_tuples finds those already created if a
    // later one fails.
    pool->workers[i].pass = trees;
    for (int32_t k = 0; k < pass->effect_count; ++k) {
      const int32_t members = m->effects[pass->effects[k]].class_count;
      const host_tree_attributes by_tuple{members, kTupleOffset, 9, 1};
      trees[k].tree = pool->trees->create(pool->trees, &by_tuple);
      // The last value is the node size rounded up to a multiple of 8, so 44 becomes 48 and the
      // next node's header stays aligned.
      trees[k].nodes = {pool->kernel->pool_create(hostabi::kArenaFlags, nullptr), nullptr, 0, 50,
                        (kTupleOffset + 4 * members + 7) / 8 * 8};
      if (trees[k].tree == nullptr || trees[k].nodes.arena == nullptr) return false;
    }
  }
  return true;
}

// Every worker's tuples into the effects' trees, as the single pass inserts
// its own; 1 when a node cannot be had.
int32_t merge_tuples(lev_worker_pool* pool, combination_pass* pass, host_pool* into, host_tree_node** roots) {
  lev_model* m = pass->ctx->model;
  for (int32_t k = 0; k < pass->effect_count; ++k) {
    lev_effect& e = m->effects[pass->effects[k]];
    const uint64_t size = sizeof(host_tree_node) + 4u * static_cast<uint64_t>(e.class_count);
    // A node whose tuple is already in the tree is kept for the next tuple, also across workers.
    // It is fetched anew for each effect, because the size depends on the member count.
    tuple_node* spare = nullptr;
    for (int32_t i = 0; i < pool->worker_count; ++i) {
      host_ext_tree* tree = tuples_of(&pool->workers[i])[k].tree;
      for (host_tree_node* t = pool->trees->first(tree); t != nullptr; t = pool->trees->next(tree, t)) {
        if (spare == nullptr) spare = static_cast<tuple_node*>(lev_allocate(into, size));
        if (spare == nullptr || pool->fail_merge) return 1;
        std::memset(&spare->tree, 0, sizeof spare->tree);
        // The key is copied because the worker's node goes away with its arena, while the effect's
        // tree must last as long as the `into` pool.
        std::memcpy(spare->key, reinterpret_cast<const tuple_node*>(t)->key, 4 * static_cast<size_t>(e.class_count));
        // Roots are indexed by effect number, not by position in the pass's list. The key length
        // here is in bytes.
        host_tree_node* in = ztrebld(&roots[pass->effects[k]], &spare->tree, 4 * e.class_count, kTupleOffset,
                                     &lev_compare_level_tuples);
        // Several workers may have met the same tuple; only the first to be linked is counted.
        if (in == &spare->tree) {
          ++e.combination_count;
          spare = nullptr;
        }
      }
    }
  }
  return 0;
}

}  // namespace

// Returns 0 when the effects' trees and counts are complete, and 1 when the caller has to find the
// combinations with the single pass, be it because threads do not apply, setup failed or the run
// broke off.
int32_t lev_threaded_combination_pass(lev_context* ctx, host_pool* into, host_tree_node** roots) {
  lev_model* m = ctx->model;
  const int32_t workers = lev_thread_workers();
  if (workers < 1 || m->class_count < 1 || ctx->read_next == nullptr) return 1;
  combination_pass pass{ctx, nullptr, 0, nullptr, (m->flags & kLevCombinationsOnly) == 0};
  pass.effects = static_cast<int32_t*>(lev_allocate(into, static_cast<uint64_t>(std::max(m->effect_count, 1)) * 4));
  if (pass.effects == nullptr) return 1;
  for (int32_t k = 0; k < m->effect_count; ++k)
    if (m->effects[k].class_count > 0) pass.effects[pass.effect_count++] = k;
  if (pass.effect_count == 0) return 1;
  if (pass.read_all && ctx->response_count > 0) {
    pass.responses = static_cast<double*>(lev_allocate(into, static_cast<uint64_t>(ctx->response_count) * 8));
    if (pass.responses == nullptr) return 1;
  }
  host_data_set* ds = ctx->data_access->data_set;
  lev_worker_pool* pool = lev_pool_create(lev_paying_workers(workers, ds, m), g_lev_combination_rows, ds);
  if (pool == nullptr) return 1;
  // Rounded up to a multiple of 8: three CLASS variables need 12 bytes and take 16.
  const int32_t row_size = (4 * m->class_count + 7) / 8 * 8;
  pool->capacity = lev_pool_chunk_rows(pool, row_size, 102);
  pool->fail_chunk = g_lev_combination_fail_chunk;
  pool->fail_merge = g_lev_combination_fail_merge;
  pool->pass = &pass;
  // Each step runs only if the one before succeeded, and the tasks are launched last, when every
  // worker has its trees. A failure at any step takes the same cleanup path.
  bool ready = lev_pool_prepare(pool, &combination_chunk, row_size);
  ready = ready && make_tuple_trees(pool, &pass);
  ready = ready && lev_pool_launch(pool);
  if (!ready) {
    lev_pool_stop_tasks(pool, nullptr, &release_tuples);
    lev_pool_release(pool);
    return 1;
  }
  if (ctx->pass_start != nullptr) ctx->pass_start(ctx);
  bool failed = lev_pool_hand_off(pool, &fill_combination_chunk) != 0;
  // The merge reads the workers' trees without locking, so it has to wait until the hand-off is
  // over, and it is skipped if that failed.
  if (!failed && merge_tuples(pool, &pass, into, roots) != 0) {
    pool->message = kLevMsgWorkerNoMemory;
    failed = true;
  }
  // This releases the workers' trees, so it must come after the merge.
  lev_pool_stop_tasks(pool, m, &release_tuples);
  if (failed) {
    // Nothing partial stays: the single pass finds the combinations again.
    for (int32_t k = 0; k < m->effect_count; ++k) {
      // Nodes merged so far stay in the `into` pool, merely unlinked. An effect without CLASS
      // members has exactly one combination, so its count goes back to 1, not 0.
      roots[k] = nullptr;
      m->effects[k].combination_count = m->effects[k].class_count == 0 ? 1 : 0;
    }
    // Needs the pool's message, so it comes before the release.
    lev_pool_report(pool, m);
  }
  lev_pool_release(pool);
  return failed ? 1 : 0;
}
