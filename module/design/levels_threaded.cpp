#include "design/levels_threaded.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "design/format_pool.h"
#include "design/worker_pool.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/trees.h"

namespace {

host_kernel_ext* kext() { return static_cast<host_kernel_ext*>(g_module.kernel_ext); }

// Where a CLASS variable's stored value lies in a buffered row.
struct row_slot {
  int32_t offset;
  int32_t raw_length;  // 8 for a number, else the stored length
  int32_t text_width;  // the formatted width
  int32_t numeric;
};

// A row: sequence number, frequency, one use flag per CLASS variable, then
// the stored CLASS values, each on a multiple of 8, and the continuous
// values. The workers test the values: the main thread only copies them.
constexpr int32_t kRowFrequency = 8;
constexpr int32_t kRowFlags = 16;

// A worker's level of one CLASS variable. raw_seq is the row that supplied
// the stored value, so that the merge can apply the single pass's rule
// across workers: a missing value replaces (the last one stays), else a
// smaller value does (among equal values the first stays).
struct worker_level {
  host_tree_node tree;
  int32_t count;
  int32_t reserved;
  uint64_t first_seq;
  uint64_t raw_seq;
  double number;
  char* raw_text;  // after the formatted text, for a character variable
  char text[8];    // the formatted width, then the stored text
};
constexpr int32_t kWorkerLevelText = static_cast<int32_t>(offsetof(worker_level, text));

// A stored value seen by a worker and the level its formatted text gave, so
// that every distinct stored value is formatted once per worker.
struct raw_cache_node {
  double number;  // the key of a numeric variable
  worker_level* level;
  char text[8];  // the key of a character variable: its stored text
};
constexpr int32_t kRawTextKey = static_cast<int32_t>(offsetof(raw_cache_node, text));

// A worker's stored values of one variable, hashed by their bytes (0 and -0
// compare equal as numbers but may format differently, and each must be
// formatted): every row looks its value up, so this is the workers' hot
// path, and the cache's order is never used.
struct raw_cache {
  raw_cache_node** slots;
  uint64_t mask;  // slots - 1; no slots before the first value
  uint64_t count;
};

uint64_t hash_raw(const unsigned char* raw, int32_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(n);
  for (int32_t i = 0; i < n; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, raw + i, static_cast<size_t>(std::min(8, n - i)));
    h = (h ^ w) * 0x100000001B3ull;
    h = (h << 31) | (h >> 33);
  }
  // The 64-bit finaliser of MurmurHash3: every key bit reaches the low bits.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

const unsigned char* raw_key(const raw_cache_node* node, bool numeric) {
  return numeric ? reinterpret_cast<const unsigned char*>(&node->number)
                 : reinterpret_cast<const unsigned char*>(node->text);
}

// The slot of a stored value: its node, or the empty slot where it goes.
raw_cache_node** cache_slot(const raw_cache& c, const unsigned char* raw, bool numeric, int32_t n) {
  for (uint64_t i = hash_raw(raw, n) & c.mask;; i = (i + 1) & c.mask) {
    raw_cache_node** slot = c.slots + i;
    if (*slot == nullptr || std::memcmp(raw_key(*slot, numeric), raw, static_cast<size_t>(n)) == 0) return slot;
  }
}

// Room for one more value, kept at most half full; false without memory.
bool cache_reserve(raw_cache& c, host_pool* arena, bool numeric, int32_t n) {
  if (c.slots != nullptr && 2 * (c.count + 1) <= c.mask + 1) return true;
  const uint64_t size = c.slots == nullptr ? 64 : 2 * (c.mask + 1);
  auto* slots = static_cast<raw_cache_node**>(pool_allocate(arena, size * sizeof(raw_cache_node*), hostabi::kPoolZeroFill));
  if (slots == nullptr) return false;
  raw_cache grown{slots, size - 1, c.count};
  for (uint64_t i = 0; c.slots != nullptr && i <= c.mask; ++i)
    if (c.slots[i] != nullptr) *cache_slot(grown, raw_key(c.slots[i], numeric), numeric, n) = c.slots[i];
  if (c.slots != nullptr) arena->release(arena, c.slots, 0, 0);
  c = grown;
  return true;
}

int32_t round8(int64_t n) { return static_cast<int32_t>((n + 7) / 8 * 8); }

struct variable_trees {
  host_ext_tree* levels;
  raw_cache cache;
  lev_node_block level_nodes;  // 50 a block
  lev_node_block cache_nodes;  // 25 a block
  int32_t level_count;
};

// A worker's extremes of one continuous variable over its usable rows, with
// the rows that gave them: among equal values the earliest row's stays, as
// in the single pass (0 and -0 compare equal).
struct worker_extreme {
  double min, max;
  uint64_t min_seq, max_seq;  // 0: no value yet
};

struct level_pass {
  lev_run* run;
  lev_model* model;
  row_slot* slots;
  int32_t class_count;
  int32_t cont_count;
  int32_t cont_offset;
  bool frequency;
  bool keep_missing;
  uint8_t* unusable;     // per CLASS variable: a missing value drops the row
  uint8_t* not_counted;  // per CLASS variable: a missing value is not counted
  lev_format_pool* formats;
};

variable_trees* trees_of(lev_worker* w) { return static_cast<variable_trees*>(w->pass); }
worker_extreme* extremes_of(lev_worker* w, const level_pass* pass) {
  return reinterpret_cast<worker_extreme*>(trees_of(w) + pass->class_count);
}

double read_number(const unsigned char* at) {
  double v = 0;
  std::memcpy(&v, at, 8);
  return v;
}

// The usability test of the single pass on a buffered row.
bool row_usable(const level_pass* pass, const unsigned char* row) {
  for (int32_t v = 0; v < pass->class_count; ++v) {
    const row_slot& s = pass->slots[v];
    if (pass->unusable[v] != 0 && lev_raw_missing(row + s.offset, s.numeric != 0, s.raw_length)) return false;
  }
  for (int32_t i = 0; i < pass->cont_count; ++i)
    if (lev_is_missing(read_number(row + pass->cont_offset + 8 * i))) return false;
  return true;
}

void note_extremes(const level_pass* pass, worker_extreme* ex, const unsigned char* row, uint64_t seq) {
  for (int32_t i = 0; i < pass->cont_count; ++i) {
    const double x = read_number(row + pass->cont_offset + 8 * i);
    if (lev_is_missing(x)) continue;
    worker_extreme& e = ex[i];
    if (e.min_seq == 0 || x < e.min) {
      e.min = x;
      e.min_seq = seq;
    }
    if (e.max_seq == 0 || x > e.max) {
      e.max = x;
      e.max_seq = seq;
    }
  }
}

// Counts one chunk's rows into the worker's trees; 0, or the failure message.
int32_t level_chunk(lev_worker* w) {
  lev_worker_pool* pool = w->pool;
  const auto* pass = static_cast<const level_pass*>(pool->pass);
  host_tree_extension* trees = pool->trees;
  variable_trees* vars = trees_of(w);
  worker_extreme* extremes = extremes_of(w, pass);
  lev_format_slot* slot = w->slot;
  for (int32_t r = 0; r < w->row_count; ++r) {
    const unsigned char* row = w->rows + static_cast<size_t>(r) * static_cast<size_t>(pool->row_size);
    uint64_t seq = 0;
    std::memcpy(&seq, row, 8);
    if (!row_usable(pass, row) && !pass->keep_missing) continue;
    const int32_t weight = pass->frequency ? lev_frequency_weight(read_number(row + kRowFrequency)) : 1;
    for (int32_t v = 0; v < pass->class_count; ++v) {
      if (row[kRowFlags + v] == 0) continue;
      const row_slot& s = pass->slots[v];
      variable_trees& t = vars[v];
      const unsigned char* raw = row + s.offset;
      if (pass->not_counted[v] != 0 && lev_raw_missing(raw, s.numeric != 0, s.raw_length)) continue;
      const bool numeric = s.numeric != 0;
      raw_cache_node* found = t.cache.slots != nullptr ? *cache_slot(t.cache, raw, numeric, s.raw_length) : nullptr;
      if (found == nullptr) {
        if (!cache_reserve(t.cache, t.cache_nodes.arena, numeric, s.raw_length)) return kLevMsgWorkerNoMemory;
        found = reinterpret_cast<raw_cache_node*>(lev_block_node(&t.cache_nodes));
        if (found == nullptr) return kLevMsgWorkerNoMemory;
        found->level = nullptr;
        if (numeric)
          std::memcpy(&found->number, raw, 8);
        else
          std::memcpy(found->text, raw, static_cast<size_t>(s.raw_length));
        *cache_slot(t.cache, raw, numeric, s.raw_length) = found;
        ++t.cache.count;
        ++t.cache_nodes.used;
      }
      // A stored value new to this worker is formatted once.
      worker_level* level = found->level;
      if (level == nullptr) {
        const raw_cache_node* cached = found;
        if (s.numeric != 0) {
          slot->input_value = cached->number;
        } else {
          std::memcpy(slot->input_text, raw, static_cast<size_t>(s.raw_length));
          slot->input_text[s.raw_length] = 0;
          slot->input_length = s.raw_length;
        }
        // A value the format cannot write gets an all-blank text.
        if (lev_format_value(slot, v) != 0) slot->output_length = 0;
        auto* fresh = reinterpret_cast<worker_level*>(lev_block_node(&t.level_nodes));
        if (fresh == nullptr) return kLevMsgWorkerNoMemory;
        std::memset(&fresh->tree, 0, sizeof fresh->tree);
        const auto n = static_cast<size_t>(std::clamp<int64_t>(slot->output_length, 0, s.text_width));
        std::memcpy(fresh->text, slot->output, n);
        std::memset(fresh->text + n, ' ', static_cast<size_t>(s.text_width) - n);
        level = reinterpret_cast<worker_level*>(trees->insert(t.levels, &fresh->tree));
        if (level == nullptr) return kLevMsgWorkerFailed;
        found->level = level;
        if (level == fresh) {
          ++t.level_nodes.used;
          ++t.level_count;
          if (s.numeric != 0) {
            level->number = cached->number;
          } else {
            level->raw_text = level->text + s.text_width;
            std::memcpy(level->raw_text, raw, static_cast<size_t>(s.raw_length));
          }
          level->count = weight;
          level->first_seq = seq;
          level->raw_seq = seq;
          continue;
        }
      }
      level->count = lev_add_count(level->count, weight);
      if (s.numeric != 0) {
        double value = 0;
        std::memcpy(&value, raw, 8);
        if (lev_raw_number_replaces(value, level->number)) {
          level->number = value;
          level->raw_seq = seq;
        }
      } else if (std::memcmp(raw, level->raw_text, static_cast<size_t>(s.raw_length)) < 0) {
        std::memcpy(level->raw_text, raw, static_cast<size_t>(s.raw_length));
      }
    }
    note_extremes(pass, extremes, row, seq);
  }
  return 0;
}

// Appends the current observation to the chunk unless the level filter
// drops it; the main thread copies stored values and tests nothing else.
void buffer_observation(lev_worker_pool* pool, level_pass* pass, lev_worker* w, uint64_t seq) {
  lev_run* run = pass->run;
  lev_model* model = pass->model;
  const int32_t ok = run->read_values != nullptr ? run->read_values(run, model) : lev_run_read_values_direct(run, model);
  if (ok == 0) return;
  const bool filtered = run->filter != nullptr;
  if (filtered) {
    for (int32_t v = 0; v < model->class_count; ++v) run->use_flags[v] = 1;
    if (run->filter(run) == 0) return;
  }
  unsigned char* row = w->rows + static_cast<size_t>(w->row_count) * static_cast<size_t>(pool->row_size);
  std::memcpy(row, &seq, 8);
  if (pass->frequency) std::memcpy(row + kRowFrequency, &model->frequency_value, 8);
  for (int32_t v = 0, nk = 0, ck = 0; v < model->class_count; ++v) {
    const row_slot& s = pass->slots[v];
    row[kRowFlags + v] = !filtered || run->use_flags[v] != 0 ? 1 : 0;
    if (s.numeric != 0)
      std::memcpy(row + s.offset, &run->numeric_raw[nk++], 8);
    else
      std::memcpy(row + s.offset, run->char_raw[ck++].buffer, static_cast<size_t>(s.raw_length));
  }
  if (pass->cont_count > 0)
    std::memcpy(row + pass->cont_offset, run->cont_values, 8 * static_cast<size_t>(pass->cont_count));
  ++w->row_count;
}

int32_t fill_level_chunk(lev_worker_pool* pool, lev_worker* w) {
  auto* pass = static_cast<level_pass*>(pool->pass);
  lev_run* run = pass->run;
  while (w->row_count < pool->capacity) {
    if (run->read_next == nullptr || run->read_next(run, pass->model) == 0) return 1;
    buffer_observation(pool, pass, w, static_cast<uint64_t>(++pool->observations_read));
  }
  return 0;
}

// A merged level: the run's node, and the sequence numbers that order the
// levels and decide between stored values.
struct merged_level {
  lev_level_node* node;
  uint64_t first_seq;
  uint64_t raw_seq;
};

void merge_number(merged_level& into, const worker_level& from) {
  double& held = into.node->raw.number;
  const bool a = lev_is_missing(held);
  const bool b = lev_is_missing(from.number);
  bool take = false;
  if (a || b)
    take = b && (!a || from.raw_seq > into.raw_seq);
  else
    take = from.number < held || (!(held < from.number) && from.raw_seq < into.raw_seq);
  if (take) {
    held = from.number;
    into.raw_seq = from.raw_seq;
  }
}

// The workers' extremes into the run's, as the single pass would leave them.
void merge_extremes(lev_worker_pool* pool, const level_pass* pass) {
  lev_run* run = pass->run;
  for (int32_t i = 0; i < pass->cont_count; ++i) {
    uint64_t min_seq = UINT64_MAX;
    uint64_t max_seq = UINT64_MAX;
    for (int32_t k = 0; k < pool->worker_count; ++k) {
      const worker_extreme& e = extremes_of(&pool->workers[k], pass)[i];
      if (e.min_seq != 0 && (e.min < run->cont_min[i] || (!(e.min > run->cont_min[i]) && e.min_seq < min_seq))) {
        run->cont_min[i] = e.min;
        min_seq = e.min_seq;
      }
      if (e.max_seq != 0 && (e.max > run->cont_max[i] || (!(e.max < run->cont_max[i]) && e.max_seq < max_seq))) {
        run->cont_max[i] = e.max;
        max_seq = e.max_seq;
      }
    }
  }
}

// The workers' levels into the run's trees, numbered in order of first
// appearance as the single pass numbers them; 1 when a node cannot be had.
int32_t merge_workers(lev_worker_pool* pool, level_pass* pass) {
  lev_run* run = pass->run;
  host_tree_extension* trees = pool->trees;
  for (int32_t v = 0; v < pass->class_count; ++v) {
    const row_slot& s = pass->slots[v];
    int64_t total = 0;
    for (int32_t i = 0; i < pool->worker_count; ++i) total += trees_of(&pool->workers[i])[v].level_count;
    auto* merged = static_cast<merged_level*>(
        lev_allocate(run->pool, static_cast<uint64_t>(std::max<int64_t>(total, 1)) * sizeof(merged_level)));
    if (merged == nullptr || pool->fail_merge) return 1;
    int32_t count = 0;
    run->level_trees[v] = nullptr;
    lev_level_node* spare = nullptr;
    for (int32_t i = 0; i < pool->worker_count; ++i) {
      host_ext_tree* tree = trees_of(&pool->workers[i])[v].levels;
      for (host_tree_node* t = trees->first(tree); t != nullptr; t = trees->next(tree, t)) {
        const auto* level = reinterpret_cast<const worker_level*>(t);
        if (spare == nullptr)
          spare = static_cast<lev_level_node*>(lev_allocate(run->pool, static_cast<uint64_t>(run->node_size)));
        if (spare == nullptr) return 1;
        std::memset(&spare->tree, 0, sizeof spare->tree);
        std::memcpy(spare->text, level->text, static_cast<size_t>(s.text_width));
        host_tree_node* in = host_tree_insert(&run->level_trees[v], &spare->tree, s.text_width, kLevLevelTextOffset);
        if (in == nullptr) return 1;
        if (in == &spare->tree) {
          if (s.numeric != 0) {
            spare->raw.number = level->number;
          } else {
            spare->raw_length = s.raw_length;
            spare->raw.text = static_cast<char*>(lev_allocate(run->pool, static_cast<uint64_t>(s.raw_length)));
            if (spare->raw.text == nullptr) return 1;
            std::memcpy(spare->raw.text, level->raw_text, static_cast<size_t>(s.raw_length));
          }
          spare->count = level->count;
          spare->first_appearance = count;
          merged[count++] = {spare, level->first_seq, level->raw_seq};
          spare = nullptr;
          continue;
        }
        merged_level& m = merged[reinterpret_cast<lev_level_node*>(in)->first_appearance];
        m.node->count = lev_add_count(m.node->count, level->count);
        m.first_seq = std::min(m.first_seq, level->first_seq);
        if (s.numeric != 0)
          merge_number(m, *level);
        else if (std::memcmp(level->raw_text, m.node->raw.text, static_cast<size_t>(s.raw_length)) < 0)
          std::memcpy(m.node->raw.text, level->raw_text, static_cast<size_t>(s.raw_length));
      }
    }
    std::sort(merged, merged + count,
              [](const merged_level& a, const merged_level& b) { return a.first_seq < b.first_seq; });
    for (int32_t i = 0; i < count; ++i) merged[i].node->first_appearance = i;
    run->level_counts[v] = count;
  }
  merge_extremes(pool, pass);
  return 0;
}

// Every worker's trees and arenas of the pass.
void release_trees(lev_worker_pool* pool) {
  host_kernel_ext* k = pool->kernel;
  const int32_t class_count = pool->pass != nullptr ? static_cast<level_pass*>(pool->pass)->class_count : 0;
  for (int32_t i = 0; pool->workers != nullptr && i < pool->worker_count; ++i) {
    variable_trees* vars = trees_of(&pool->workers[i]);
    for (int32_t v = 0; vars != nullptr && v < class_count; ++v) {
      if (vars[v].levels != nullptr && pool->trees != nullptr) pool->trees->destroy(vars[v].levels);
      if (vars[v].level_nodes.arena != nullptr) k->pool_destroy(vars[v].level_nodes.arena);
      if (vars[v].cache_nodes.arena != nullptr) k->pool_destroy(vars[v].cache_nodes.arena);
    }
    pool->workers[i].pass = nullptr;
  }
}

bool make_trees(lev_worker_pool* pool, level_pass* pass) {
  host_kernel_ext* k = pool->kernel;
  const lev_model* model = pass->model;
  for (int32_t i = 0; i < pool->worker_count; ++i) {
    lev_worker& w = pool->workers[i];
    auto* vars = static_cast<variable_trees*>(
        lev_pool_take(pool, static_cast<uint64_t>(pass->class_count) * sizeof(variable_trees) +
                                static_cast<uint64_t>(pass->cont_count) * sizeof(worker_extreme)));
    if (vars == nullptr) return false;
    w.pass = vars;
    w.slot = &pass->formats->slots[i];
    for (int32_t v = 0; v < pass->class_count; ++v) {
      const row_slot& s = pass->slots[v];
      variable_trees& t = vars[v];
      const host_tree_attributes by_text{model->class_vars[v].formatted_width, kWorkerLevelText, 1, 1};
      t.level_nodes = {k->pool_create(hostabi::kArenaFlags, nullptr), nullptr, 0, 50,
                       round8(kWorkerLevelText + s.text_width + (s.numeric != 0 ? 0 : s.raw_length))};
      t.cache_nodes = {k->pool_create(hostabi::kArenaFlags, nullptr), nullptr, 0, 25,
                       round8(kRawTextKey + (s.numeric != 0 ? 0 : s.raw_length))};
      t.levels = pool->trees->create(pool->trees, &by_text);
      if (t.level_nodes.arena == nullptr || t.cache_nodes.arena == nullptr || t.levels == nullptr) return false;
    }
  }
  return true;
}

}  // namespace

lev_worker_pool* lev_pool_create(int32_t workers, int32_t rows_per_chunk, host_data_set* ds) {
  host_kernel_ext* k = kext();
  if (workers < 1 || k == nullptr || k->pool_create == nullptr) return nullptr;
  host_pool* memory = k->pool_create(0, "Levelize pool");
  if (memory == nullptr) return nullptr;
  void* at = pool_allocate(memory, sizeof(lev_worker_pool), hostabi::kPoolZeroFill);
  if (at == nullptr) {
    k->pool_destroy(memory);
    return nullptr;
  }
  auto* pool = new (at) lev_worker_pool();
  pool->kernel = k;
  pool->record_memory = memory;
  pool->worker_count = workers;
  pool->rows_per_chunk = rows_per_chunk;
  pool->data_set = ds;
  host_ds_attr_value attr{};
  if (ds != nullptr && host_ds_get_attr(ds, 3, &attr) == 0) pool->observations = attr.number;
  return pool;
}

void lev_pool_release(lev_worker_pool* pool) {
  if (pool == nullptr) return;
  lev_pool_stop_tasks(pool, nullptr, nullptr);
  host_pool* memory = pool->record_memory;
  host_kernel_ext* k = pool->kernel;
  pool->~lev_worker_pool();
  k->pool_destroy(memory);
}

int32_t lev_pool_worker_count(void* pool) {
  return pool == nullptr ? 0 : static_cast<lev_worker_pool*>(pool)->worker_count;
}

void lev_pool_fail_chunk(lev_worker_pool* pool, int32_t n) { pool->fail_chunk = n; }
void lev_pool_fail_merge(lev_worker_pool* pool, bool fail) { pool->fail_merge = fail; }

int32_t lev_pool_rows_per_chunk(int32_t workers, int64_t n, int32_t given, int32_t row_size, int64_t limit) {
  const int64_t w = std::max<int32_t>(workers, 1);
  const int64_t chunk_bytes = w * std::max<int32_t>(row_size, 1);
  int64_t rows = 0;
  if (given > 0) {
    rows = given * chunk_bytes <= limit ? given : limit / chunk_bytes;
  } else {
    // Every worker gets work, and a fifth of the limit holds all chunks.
    const int64_t by_memory = limit / (5 * chunk_bytes);
    const int64_t by_data = n < 1 ? 1000 : (n >= 200000 ? n / (4 * w) : n / (2 * w));
    rows = std::max<int64_t>(std::min(by_memory, by_data), 20);
  }
  // A chunk of no rows would never be handed back filled.
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, 1 << 20));
}

int32_t lev_pool_chunk_rows(lev_worker_pool* pool, int32_t row_size, int32_t bytes_per_unit) {
  const uint64_t memory = host_get_memory_size();
  const auto limit_of = [memory](int32_t per_unit) {
    return memory > 0 ? static_cast<int64_t>(std::min<uint64_t>(memory, uint64_t{1} << 40)) * per_unit
                      : int64_t{per_unit} << 20;
  };
  const int32_t rows =
      lev_pool_rows_per_chunk(pool->worker_count, pool->observations, pool->rows_per_chunk, row_size, limit_of(256));
  if (bytes_per_unit == 256) return rows;
  return lev_pool_rows_per_chunk(pool->worker_count, pool->observations, rows, row_size, limit_of(bytes_per_unit));
}

namespace {

// A test setting's value; -1 when it is not set.
double test_setting(const char* setting, int32_t length) {
  void* handle = host_get_settings_handle();
  double v = 0;
  return handle != nullptr && host_get_named_setting(handle, setting, length, 'N', &v) == 0 ? v : -1;
}

// Whether _TESTTHREAD is 2: workers whatever the work.
bool workers_forced() { return test_setting("_testthread", 11) == 2; }

}  // namespace

int32_t thread_test_switch(const char* name, int32_t length) {
  auto read = [](const char* setting, int32_t n) {
    const double v = test_setting(setting, n);
    return v < 0 ? -1 : v != 0 ? 1 : 0;
  };
  int32_t result = read("_testthread", 11);
  if (length != 0 && name != nullptr) {
    char full[64];
    const int32_t n = host_snprintf(full, sizeof full, "_testthread%.*s", length, name);
    result = std::max(result, read(full, n));
  }
  return result;
}

void read_thread_options(uint8_t* threads, int32_t* cpucount) {
  double v = 0;
  if (host_get_system_option_num("THREADS", 7, &v) != 0) {
    host_internal_error("problem with global threads option");
    host_end_step(kLevRcError, 0);
    return;
  }
  *threads = v != 0 ? 1 : 0;
  if (host_get_system_option_num("CPUCOUNT", 8, &v) != 0) {
    host_internal_error("problem with global cpucount option");
    host_end_step(kLevRcError, 0);
    return;
  }
  *cpucount = static_cast<int32_t>(v);
}

int32_t lev_paying_workers(int32_t allowed, host_data_set* ds, const lev_model* model) {
  host_ds_attr_value attr{};
  if (allowed < 1) return allowed;
  const bool counted = ds != nullptr && host_ds_get_attr(ds, 3, &attr) == 0 && attr.number >= 1;
  if (workers_forced())
    return counted ? static_cast<int32_t>(std::clamp<int64_t>(attr.number / kTestRowsPerWorker, 1, allowed)) : allowed;
  const int64_t processors = std::max(allowed / 2, 1);
  if (!counted) return static_cast<int32_t>(processors);
  int64_t weight = 0;
  for (int32_t v = 0; model != nullptr && v < model->class_count; ++v)
    weight += model->class_vars[v].info.type == hostabi::kVarNumeric ? kNumericClassWork : 1;
  if (weight * attr.number < kPayingWork) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(attr.number / kRowsPerWorker, 2, processors));
}

int32_t lev_thread_workers() {
  if (thread_test_switch("zlev", 4) <= 0) return 0;
  uint8_t threads = 0;
  int32_t cpus = 0;
  read_thread_options(&threads, &cpus);
  if (threads == 0 || cpus < 1) return 0;
  return 2 * cpus;
}

int32_t lev_threaded_level_pass(lev_run* run, lev_model* model) {
  auto* pool = static_cast<lev_worker_pool*>(run->worker_pool);
  if (pool == nullptr || pool->worker_count < 1 || model->class_count < 1) return 1;
  const int32_t nc = model->class_count;
  level_pass pass{};
  pass.run = run;
  pass.model = model;
  pass.class_count = nc;
  pass.cont_count = std::max(model->cont_count, 0);
  pass.frequency = model->frequency != nullptr;
  pass.keep_missing = (model->flags2 & kLevKeepMissing) != 0;
  // The layout lives in the run's pool: the pass memory comes after it.
  pass.slots = static_cast<row_slot*>(lev_allocate(run->pool, static_cast<uint64_t>(nc) * sizeof(row_slot)));
  auto* numbers = static_cast<uint32_t*>(lev_allocate(run->pool, static_cast<uint64_t>(nc) * 4));
  pass.unusable = static_cast<uint8_t*>(lev_allocate(run->pool, 2 * static_cast<uint64_t>(nc)));
  if (pass.slots == nullptr || numbers == nullptr || pass.unusable == nullptr) return 1;
  pass.not_counted = pass.unusable + nc;
  int32_t offset = round8(kRowFlags + nc);
  for (int32_t v = 0, ck = 0; v < nc; ++v) {
    row_slot& s = pass.slots[v];
    const lev_class_var& cv = model->class_vars[v];
    s.numeric = cv.info.type == hostabi::kVarNumeric ? 1 : 0;
    s.text_width = cv.formatted_width;
    s.raw_length = s.numeric != 0 ? 8 : run->char_raw[ck++].length;
    s.offset = offset;
    offset += round8(s.raw_length);
    numbers[v] = static_cast<uint32_t>(cv.info.number);
    pass.unusable[v] = lev_missing_unusable(cv) ? 1 : 0;
    pass.not_counted[v] = lev_missing_not_counted(model, cv) ? 1 : 0;
  }
  pass.cont_offset = offset;
  offset += 8 * pass.cont_count;
  pool->capacity = lev_pool_chunk_rows(pool, offset, 256);
  pool->pass = &pass;

  // A pool that cannot be set up levelizes on this thread without a message.
  int32_t status = 0;
  pass.formats = lev_format_pool_create(pool->data_set, numbers, nc, pool->worker_count, &status, model->width_rule);
  bool ready = pass.formats != nullptr && lev_pool_prepare(pool, &level_chunk, offset);
  ready = ready && make_trees(pool, &pass);
  ready = ready && lev_pool_launch(pool);
  if (!ready) {
    lev_pool_stop_tasks(pool, nullptr, &release_trees);
    lev_format_pool_release(&pass.formats);
    pool->worker_count = 0;
    return 1;
  }

  run->formatted_pass = 0;
  pool->observations_read = 0;
  if (run->start_pass != nullptr) run->start_pass(run, model);
  bool failed = lev_pool_hand_off(pool, &fill_level_chunk) != 0;
  if (!failed && merge_workers(pool, &pass) != 0) {
    // An incomplete merge is dropped whole, as a worker out of memory.
    pool->message = kLevMsgWorkerNoMemory;
    failed = true;
  }
  lev_pool_stop_tasks(pool, model, &release_trees);
  lev_format_pool_release(&pass.formats);
  if (!failed) return 0;
  for (int32_t v = 0; v < nc; ++v) {
    run->level_trees[v] = nullptr;
    run->level_counts[v] = 0;
  }
  lev_pool_report(pool, model);
  pool->worker_count = 0;
  return 1;
}
