#include "design/levels_threaded.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "abi/kernel.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/trees.h"

namespace {

// A worker's level of one CLASS variable. raw_seq is the observation that
// supplied the stored value, so that the merge can apply the single pass's
// rule across workers: a missing value replaces (the last one stays), else a
// smaller value does (among equal values the first stays).
struct worker_level {
  double number = 0;
  std::string text;
  int32_t count = 0;
  uint64_t first_seq = 0;
  uint64_t raw_seq = 0;
};

using level_map = std::unordered_map<std::string, worker_level>;

// Where a CLASS variable's part of a buffered row lies: a counted flag, the
// formatted text, the stored value (a double or the stored text).
struct row_slot {
  int32_t offset = 0;
  int32_t text_width = 0;
  int32_t raw_length = 0;
  bool numeric = true;
};

// A worker's hand-off is by its host events alone: go set means the chunk is
// the worker's, error carries its failure status, ended is set by the host
// when the task is gone, stop ends it.
struct worker {
  lev_worker_pool* pool = nullptr;
  host_task* task = nullptr;
  host_event* go = nullptr;
  host_event* stop = nullptr;
  host_event* error = nullptr;
  host_event* ended = nullptr;
  std::atomic<int32_t> caught{0};  // the condition code + 1, 0 none
  std::vector<unsigned char> rows;
  int32_t row_count = 0;
  std::vector<level_map> levels;
};

host_kernel_ext* kext() { return static_cast<host_kernel_ext*>(g_module.kernel_ext); }
bool kext_usable() {
  host_kernel_ext* k = kext();
  return k != nullptr && k->task_create != nullptr && k->event_create != nullptr && k->task_wait != nullptr;
}
bool is_set(host_event* e, int32_t* status = nullptr) { return e != nullptr && kext()->event_test(e, status) != 0; }

// Combines two levels of the same formatted value seen by different workers.
void merge_level(worker_level& into, worker_level&& from, bool numeric) {
  into.count = lev_add_count(into.count, from.count);
  if (numeric) {
    const bool a = lev_is_missing(into.number);
    const bool b = lev_is_missing(from.number);
    bool take = false;
    if (a || b)
      take = b && (!a || from.raw_seq > into.raw_seq);
    else
      take = from.number < into.number || (!(into.number < from.number) && from.raw_seq < into.raw_seq);
    if (take) {
      into.number = from.number;
      into.raw_seq = from.raw_seq;
    }
  } else if (std::memcmp(from.text.data(), into.text.data(), from.text.size()) < 0) {
    into.text = std::move(from.text);
  }
  into.first_seq = std::min(into.first_seq, from.first_seq);
}

}  // namespace

struct lev_worker_pool {
  int32_t worker_count = 0;
  int32_t rows_per_chunk = 0;  // 0: sized from the data set each pass
  int64_t observations = 0;    // of the data set; 0 unknown
  int32_t message = 0;
  int32_t fail_chunk = 0;
  bool fail_merge = false;
  std::vector<std::unique_ptr<worker>> workers;
  // Pass layout, fixed before the workers start.
  const lev_model* model = nullptr;
  std::vector<row_slot> slots;
  int32_t row_size = 0;
  int32_t capacity = 0;
  std::atomic<int32_t> chunks_taken{0};
};

namespace {

constexpr int32_t kRowHeader = 16;  // sequence number, weight

// Counts one chunk's rows into the worker's trees; 0, or the failure message.
int32_t count_chunk(lev_worker_pool* pool, worker& w) {
  if (pool->fail_chunk > 0 && pool->chunks_taken.fetch_add(1) + 1 == pool->fail_chunk) return kLevMsgWorkerFailed;
  const int32_t nv = static_cast<int32_t>(pool->slots.size());
  try {
    std::string key;
    for (int32_t r = 0; r < w.row_count; ++r) {
      const unsigned char* row = w.rows.data() + static_cast<size_t>(r) * static_cast<size_t>(pool->row_size);
      uint64_t seq = 0;
      int32_t weight = 0;
      std::memcpy(&seq, row, 8);
      std::memcpy(&weight, row + 8, 4);
      for (int32_t v = 0; v < nv; ++v) {
        const row_slot& s = pool->slots[static_cast<size_t>(v)];
        const unsigned char* p = row + s.offset;
        if (p[0] == 0) continue;
        key.assign(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(s.text_width));
        const unsigned char* raw = p + 1 + s.text_width;
        auto [it, added] = w.levels[static_cast<size_t>(v)].try_emplace(key);
        worker_level& level = it->second;
        if (added) {
          if (s.numeric)
            std::memcpy(&level.number, raw, 8);
          else
            level.text.assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(s.raw_length));
          level.count = weight;
          level.first_seq = seq;
          level.raw_seq = seq;
          continue;
        }
        level.count = lev_add_count(level.count, weight);
        if (s.numeric) {
          double value = 0;
          std::memcpy(&value, raw, 8);
          if (lev_raw_number_replaces(value, level.number)) {
            level.number = value;
            level.raw_seq = seq;
          }
        } else if (std::memcmp(raw, level.text.data(), static_cast<size_t>(s.raw_length)) < 0) {
          std::memcpy(level.text.data(), raw, static_cast<size_t>(s.raw_length));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return kLevMsgWorkerNoMemory;
  } catch (...) {
    return kLevMsgWorkerFailed;
  }
  return 0;
}

int32_t worker_recover(host_task*, void* argument, int32_t code) {
  auto* w = static_cast<worker*>(argument);
  w->caught = code + 1;
  return 2;
}

// A worker waits for its chunk, counts it and hands it back. A failure ends
// the task with its status in the error event; the main thread then redoes
// the pass alone. A condition is caught by the host at the task's wait (or
// its boundary) and ends the task the same way.
int32_t level_worker(void* argument) {
  auto* w = static_cast<worker*>(argument);
  host_kernel_ext* k = kext();
  host_task* self = k->current_task();
  void* registration = nullptr;
  if (self != nullptr) k->task_register_handler(self, &worker_recover, w, &registration);
  host_event* events[2] = {w->go, w->stop};
  for (;;) {
    int32_t index = 2;
    const int32_t st = k->task_wait(self, 2, events, &index, 0, -1);
    if (st != 0 || index > 1) {
      k->event_set(w->error, hostabi::kStatusTaskNoWork);
      break;
    }
    if (index == 1 || is_set(w->stop)) break;
    const int32_t failure = count_chunk(w->pool, *w);
    if (failure != 0) {
      k->event_set(w->error, failure == kLevMsgWorkerNoMemory ? hostabi::kStatusTaskNoMemory : hostabi::kStatusTaskNoWork);
      break;
    }
    w->row_count = 0;
    k->event_reset(w->go);
  }
  if (self != nullptr) k->task_unregister_handler(self, registration);
  return 0;
}

// The message of a failure refined by the condition a worker caught.
int32_t refined_message(int32_t message, int32_t caught) {
  if (message <= 1 || caught == 0) return message;
  if (caught >= 1 && caught <= 9) return 42 + caught;
  if (caught == 11) return 52;
  if (caught == 12) return 53;
  if (caught == 13) return 54;
  return kLevMsgWorkerFailed;
}

void raise_rc(lev_model* model) {
  if (model != nullptr && model->rc < kLevRcError) model->rc = kLevRcError;
}

// Stops every task, waiting (by polling) for each to end before its events
// go; a worker whose error is still set is reported once.
void stop_workers(lev_worker_pool* pool, lev_model* model) {
  host_kernel_ext* k = kext();
  bool reported = false;
  for (auto& w : pool->workers) {
    if (w->task == nullptr) continue;
    pool->message = refined_message(pool->message, w->caught);
    w->task->stop_request = 1;
    k->event_set(w->stop, 0);
    while (!is_set(w->ended)) std::this_thread::yield();
    if (is_set(w->error)) {
      if (!reported) host_log_message(kLevPoolMessageGroup, kLevMsgWorkerError);
      reported = true;
      raise_rc(model);
    }
    k->task_release(w->task);
    w->task = nullptr;
  }
  for (auto& w : pool->workers)
    for (host_event* e : {w->go, w->stop, w->error, w->ended})
      if (e != nullptr) k->event_destroy(e);
  pool->workers.clear();
}

bool start_workers(lev_worker_pool* pool, int32_t class_count) {
  if (!kext_usable()) return false;
  host_kernel_ext* k = kext();
  try {
    for (int32_t i = 0; i < pool->worker_count; ++i) {
      auto w = std::make_unique<worker>();
      w->pool = pool;
      w->rows.assign(static_cast<size_t>(pool->row_size) * static_cast<size_t>(pool->capacity), 0);
      w->levels.resize(static_cast<size_t>(class_count));
      pool->workers.push_back(std::move(w));
    }
    for (auto& w : pool->workers) {
      w->go = k->event_create(nullptr);
      w->stop = k->event_create(nullptr);
      w->error = k->event_create(nullptr);
      w->ended = k->event_create(nullptr);
      if (w->go == nullptr || w->stop == nullptr || w->error == nullptr || w->ended == nullptr) throw std::bad_alloc();
      host_task_start start{&level_worker, w.get(), hostabi::kTaskStartFlags, 0, w->ended};
      w->task = k->task_create(&start);
      if (w->task == nullptr) throw std::bad_alloc();
    }
  } catch (...) {
    stop_workers(pool, nullptr);
    return false;
  }
  return true;
}

// Appends the current observation to the chunk when it counts.
void buffer_observation(lev_worker_pool* pool, lev_run* run, lev_model* model, worker& w, uint64_t seq) {
  int32_t weight = 1;
  if (!lev_run_take_observation(run, model, &weight)) return;
  unsigned char* row = w.rows.data() + static_cast<size_t>(w.row_count) * static_cast<size_t>(pool->row_size);
  std::memcpy(row, &seq, 8);
  std::memcpy(row + 8, &weight, 4);
  for (int32_t v = 0, nk = 0, ck = 0; v < model->class_count; ++v) {
    const row_slot& s = pool->slots[static_cast<size_t>(v)];
    unsigned char* p = row + s.offset;
    const int32_t my_nk = nk;
    const int32_t my_ck = ck;
    s.numeric ? ++nk : ++ck;
    p[0] = lev_run_counts_variable(run, model, v, my_nk, my_ck) ? 1 : 0;
    if (p[0] == 0) continue;
    std::memcpy(p + 1, run->formatted_values[v], static_cast<size_t>(s.text_width));
    if (s.numeric)
      std::memcpy(p + 1 + s.text_width, &run->numeric_raw[my_nk], 8);
    else
      std::memcpy(p + 1 + s.text_width, run->char_raw[my_ck].buffer, static_cast<size_t>(s.raw_length));
  }
  ++w.row_count;
  lev_run_update_extremes(run, model);
}

// The workers' levels into the run's trees; levels are numbered in order of
// first appearance as the single pass numbers them. 1 when a node cannot be
// allocated.
int32_t merge_workers(lev_worker_pool* pool, lev_run* run, lev_model* model) {
  for (int32_t v = 0; v < model->class_count; ++v) {
    const row_slot& s = pool->slots[static_cast<size_t>(v)];
    level_map& all = pool->workers[0]->levels[static_cast<size_t>(v)];
    for (size_t i = 1; i < pool->workers.size(); ++i) {
      for (auto& [key, level] : pool->workers[i]->levels[static_cast<size_t>(v)]) {
        auto [it, added] = all.try_emplace(key);
        if (added)
          it->second = std::move(level);
        else
          merge_level(it->second, std::move(level), s.numeric);
      }
      level_map().swap(pool->workers[i]->levels[static_cast<size_t>(v)]);
    }
    std::vector<std::pair<const std::string*, worker_level*>> order;
    order.reserve(all.size());
    for (auto& [key, level] : all) order.emplace_back(&key, &level);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.second->first_seq < b.second->first_seq; });
    run->level_counts[v] = 0;
    for (const auto& [key, level] : order) {
      if (pool->fail_merge) return 1;
      auto* node = static_cast<lev_level_node*>(lev_allocate(run->pool, static_cast<uint64_t>(run->node_size)));
      if (node == nullptr) return 1;
      std::memcpy(node->text, key->data(), static_cast<size_t>(s.text_width));
      host_tree_insert(&run->level_trees[v], &node->tree, s.text_width, kLevLevelTextOffset);
      if (s.numeric) {
        node->raw.number = level->number;
      } else {
        node->raw_length = s.raw_length;
        node->raw.text = static_cast<char*>(lev_allocate(run->pool, static_cast<uint64_t>(s.raw_length)));
        if (node->raw.text == nullptr) return 1;
        std::memcpy(node->raw.text, level->text.data(), static_cast<size_t>(s.raw_length));
      }
      node->count = level->count;
      node->first_appearance = run->level_counts[v]++;
    }
    level_map().swap(all);
  }
  return 0;
}


}  // namespace

lev_worker_pool* lev_pool_create(int32_t workers, int32_t rows_per_chunk, host_data_set* ds) {
  if (workers < 1) return nullptr;
  auto* pool = new (std::nothrow) lev_worker_pool();
  if (pool == nullptr) return nullptr;
  pool->worker_count = workers;
  pool->rows_per_chunk = rows_per_chunk;
  host_ds_attr_value attr{};
  if (ds != nullptr && host_ds_get_attr(ds, 3, &attr) == 0) pool->observations = attr.number;
  return pool;
}

void lev_pool_release(lev_worker_pool* pool) {
  if (pool == nullptr) return;
  stop_workers(pool, nullptr);
  delete pool;
}

int32_t lev_pool_worker_count(void* pool) {
  return pool == nullptr ? 0 : static_cast<lev_worker_pool*>(pool)->worker_count;
}

void lev_pool_fail_chunk(lev_worker_pool* pool, int32_t n) { pool->fail_chunk = n; }
void lev_pool_fail_merge(lev_worker_pool* pool, bool fail) { pool->fail_merge = fail; }

int32_t lev_pool_rows_per_chunk(int32_t workers, int64_t n, int32_t row_size, int64_t budget) {
  const int64_t w = std::max<int32_t>(workers, 1);
  int64_t rows = n < 1 ? 1000 : (n >= 200000 ? n / (4 * w) : n / (2 * w));
  rows = std::max<int64_t>(rows, 20);
  // The chunks of every worker stay within the budget, but hold a row at least.
  const int64_t by_budget = budget / (w * std::max<int32_t>(row_size, 1));
  rows = std::min(rows, by_budget);
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, 1 << 20));
}

int32_t thread_test_switch(const char* name, int32_t length) {
  auto read = [](const char* setting, int32_t n) {
    void* handle = host_get_settings_handle();
    double v = 0;
    if (handle == nullptr || host_get_named_setting(handle, setting, n, 'N', &v) != 0) return -1;
    return v != 0 ? 1 : 0;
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
  if (pool == nullptr || pool->worker_count < 1) return 1;
  pool->model = model;
  pool->message = 0;
  pool->chunks_taken = 0;
  pool->slots.assign(static_cast<size_t>(model->class_count), row_slot{});
  int32_t offset = kRowHeader;
  for (int32_t v = 0, ck = 0; v < model->class_count; ++v) {
    row_slot& s = pool->slots[static_cast<size_t>(v)];
    const lev_class_var& cv = model->class_vars[v];
    s.numeric = cv.info.type == hostabi::kVarNumeric;
    s.text_width = cv.formatted_width;
    s.raw_length = s.numeric ? 8 : run->char_raw[ck++].length;
    s.offset = offset;
    offset += (1 + s.text_width + s.raw_length + 7) / 8 * 8;
  }
  pool->row_size = offset;
  const int64_t n = pool->observations;
  pool->capacity = pool->rows_per_chunk > 0 ? pool->rows_per_chunk
                                             : lev_pool_rows_per_chunk(pool->worker_count, n, pool->row_size,
                                                                       int64_t{256} << 20);
  if (!start_workers(pool, model->class_count)) {
    pool->worker_count = 0;
    return 1;
  }

  run->formatted_pass = 1;
  if (run->start_pass != nullptr) run->start_pass(run, model);
  uint64_t seq = 0;
  worker* current = pool->workers[0].get();
  host_kernel_ext* k = kext();
  int32_t error_status = 0;
  // A set error event is a failure; else whether the worker still holds its chunk.
  auto failed_or_busy = [&](worker& w, bool& busy) {
    int32_t status = 0;
    if (is_set(w.error, &status)) {
      error_status = status;
      return true;
    }
    busy = is_set(w.go);
    return false;
  };
  bool failed = false;
  for (;;) {
    bool end = false;
    while (current->row_count < pool->capacity) {
      if (run->read_next == nullptr || run->read_next(run, model) == 0) {
        end = true;
        break;
      }
      buffer_observation(pool, run, model, *current, ++seq);
    }
    k->event_set(current->go, 0);
    if (end) break;
    // Poll for an idle worker: the main thread never blocks on one.
    worker* idle = nullptr;
    while (idle == nullptr && !failed) {
      for (auto& w : pool->workers) {
        bool busy = false;
        if (failed_or_busy(*w, busy)) {
          failed = true;
          break;
        }
        if (!busy) {
          idle = w.get();
          break;
        }
      }
      if (idle == nullptr && !failed) std::this_thread::yield();
    }
    if (failed) break;
    current = idle;
  }
  for (size_t i = 0; i < pool->workers.size() && !failed;) {
    bool busy = false;
    if (failed_or_busy(*pool->workers[i], busy)) {
      failed = true;
    } else if (busy) {
      std::this_thread::yield();
      i = 0;
    } else {
      ++i;
    }
  }
  if (failed) pool->message = error_status == hostabi::kStatusTaskNoMemory ? kLevMsgWorkerNoMemory : kLevMsgWorkerFailed;

  if (!failed && merge_workers(pool, run, model) != 0) {
    // An incomplete merge is dropped whole; the main thread counts again.
    pool->message = kLevMsgWorkerNoMemory;
    failed = true;
    for (int32_t v = 0; v < model->class_count; ++v) {
      run->level_trees[v] = nullptr;
      run->level_counts[v] = 0;
    }
  }
  stop_workers(pool, model);
  if (!failed) return 0;
  // The pass is redone on the main thread; the step goes on.
  host_log_message(kLevPoolMessageGroup, static_cast<uint32_t>(pool->message));
  raise_rc(model);
  pool->worker_count = 0;
  return 1;
}
