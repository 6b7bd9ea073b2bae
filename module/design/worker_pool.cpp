/*
 * Runs a pass over the data on several host tasks: the main thread fills chunks of rows and the
 * workers process them. Each worker owns a row buffer and four events, and its go event says who
 * may touch the buffer: the worker while it is set, the main thread once it is reset. The order of
 * calls is prepare, launch, hand off, stop, then report, because stopping refines the failure
 * message that the report logs. The main thread and the workers poll or wait on events and take no
 * locks here.
 */
#include "design/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "frame/host/core.h"
#include "frame/host/data.h"

namespace {

// An event that was never created counts as not set.
bool is_set(host_kernel_ext* k, host_event* e, int32_t* status = nullptr) {
  return e != nullptr && k->event_test(e, status) != 0;
}

int32_t worker_recover(host_task*, void* argument, int32_t code) {
  // Stored one higher than the code, so that 0 can mean nothing was caught.
  static_cast<lev_worker*>(argument)->caught = code + 1;
  return 2;
}

// The message of a failure refined by the condition a worker caught.
int32_t refined_message(int32_t message, int32_t caught) {
  if (message <= 1 || caught == 0) return message;
  // Maps caught values 1 to 9 to messages 43 to 51: a condition code of 2 is stored as 3 and gives
  // message 45.
  if (caught >= 1 && caught <= 9) return 42 + caught;
  if (caught == 11) return 52;
  if (caught == 12) return 53;
  if (caught == 13) return 54;
  return kLevMsgWorkerFailed;
}

void raise_rc(lev_model* model) {
  // The return code is only ever raised, so a more severe one set earlier survives.
  if (model != nullptr && model->rc < kLevRcError) model->rc = kLevRcError;
}

// A worker waits for its chunk, processes it and hands it back. A failure
// ends the task with its status in the error event; whatever the chunk step
// throws is caught here, at the task's own boundary, the same way.
int32_t run_worker(void* argument) {
  auto* w = static_cast<lev_worker*>(argument);
  lev_worker_pool* pool = w->pool;
  host_kernel_ext* k = pool->kernel;
  host_task* self = k->current_task();
  void* registration = nullptr;
  if (self != nullptr) k->task_register_handler(self, &worker_recover, w, &registration);
  host_event* events[2] = {w->go, w->stop};
  for (;;) {
    // Starts at 2, outside the two events, so a wait that returns without setting it is treated as
    // a failure. Afterwards 0 means go and 1 means stop.
    int32_t index = 2;
    const int32_t st = task_wait_events(self, 2, events, &index, 0, -1);
    if (st != 0 || index > 1) {
      k->event_set(w->error, hostabi::kStatusTaskNoWork);
      break;
    }
    // Stop wins when both events are set, so a chunk handed over just before the stop is dropped.
    if (index == 1 || is_set(k, w->stop)) break;
    int32_t failure = 0;
    // The counter is shared by all workers: with fail_chunk = 3, whichever worker takes the third
    // chunk of the pass fails without processing it.
    if (pool->fail_chunk > 0 && pool->chunks_taken.fetch_add(1) + 1 == pool->fail_chunk) {
      failure = kLevMsgWorkerFailed;
    } else {
      try {
        failure = pool->process(w);
      } catch (const std::bad_alloc&) {
        failure = kLevMsgWorkerNoMemory;
      } catch (...) {
        failure = kLevMsgWorkerFailed;
      }
    }
    if (failure != 0) {
      // The go event stays set on failure. The main thread tests the error event first and uses
      // this status to tell lack of memory from other failures.
      k->event_set(w->error,
                   failure == kLevMsgWorkerNoMemory ? hostabi::kStatusTaskNoMemory : hostabi::kStatusTaskNoWork);
      break;
    }
    // The count is cleared before the reset, because resetting go gives the buffer back and the
    // main thread may start refilling it at once.
    w->row_count = 0;
    k->event_reset(w->go);
  }
  if (self != nullptr) k->task_unregister_handler(self, registration);
  return 0;
}

}  // namespace

int32_t task_wait_events(host_task* task, int32_t count, host_event** events, int32_t* index, int32_t flag,
                         int64_t timeout) {
  auto* k = static_cast<host_kernel_ext*>(g_module.kernel_ext);
  if (k == nullptr || k->task_wait == nullptr) return hostabi::kStatusTaskNoWork;
  // A null task, or the kernel pointer passed in its place, stands for the calling task; if there
  // is none, the default task is used.
  if (task == nullptr || static_cast<void*>(task) == static_cast<void*>(k)) {
    task = k->current_task != nullptr ? k->current_task() : nullptr;
    if (task == nullptr && k->default_task != nullptr) task = k->default_task();
  }
  if (task == nullptr) return hostabi::kStatusTaskNoWork;
  return k->task_wait(task, count, events, index, flag, timeout);
}

// Zero-filled memory that lasts as long as the pool and is freed with it as a whole. A request for
// 0 bytes takes 1.
void* lev_pool_take(lev_worker_pool* pool, uint64_t bytes) {
  if (pool->memory == nullptr) return nullptr;
  return pool_allocate(pool->memory, bytes > 0 ? bytes : 1, hostabi::kPoolZeroFill);
}

// Returns the next free node without claiming it: used is left alone, so the caller has to raise
// it to keep the node, or the next call returns the same one. With 48-byte nodes and used = 3 the
// node lies at byte 144. A full block is left in its arena and a new one begun.
unsigned char* lev_block_node(lev_node_block* b) {
  if (b->block == nullptr || b->used >= b->capacity) {
    b->block = static_cast<unsigned char*>(pool_allocate(
        b->arena, static_cast<uint64_t>(b->capacity) * static_cast<uint64_t>(b->node_size), hostabi::kPoolZeroFill));
    b->used = 0;
    if (b->block == nullptr) return nullptr;
  }
  return b->block + static_cast<size_t>(b->used) * static_cast<size_t>(b->node_size);
}

// Builds everything a pass needs except the tasks. On false nothing is undone here: what was
// created stays in the pool's fields, where lev_pool_stop_tasks finds it.
bool lev_pool_prepare(lev_worker_pool* pool, lev_chunk_fn process, int32_t row_size) {
  host_kernel_ext* k = pool->kernel;
  if (k == nullptr || k->task_create == nullptr || k->event_create == nullptr || k->task_wait == nullptr ||
      k->pool_create == nullptr || k->load_extension == nullptr)
    return false;
  pool->process = process;
  pool->row_size = row_size;
  pool->message = 0;
  pool->chunks_taken = 0;
  pool->memory = k->pool_create(0, "Levelize pool");
  if (pool->memory == nullptr) return false;
  pool->trees = reinterpret_cast<host_tree_extension*>(k->load_extension(u"qzeavl", 6));
  if (pool->trees == nullptr) return false;
  const auto w_count = static_cast<uint64_t>(pool->worker_count);
  // The zero fill matters when preparation ends early, because the stop walks all worker_count
  // slots and must find null events and tasks in those not reached.
  pool->workers = static_cast<lev_worker*>(lev_pool_take(pool, w_count * sizeof(lev_worker)));
  if (pool->workers == nullptr) return false;
  for (int32_t i = 0; i < pool->worker_count; ++i) {
    lev_worker* w = new (&pool->workers[i]) lev_worker();
    w->pool = pool;
    w->index = i;
    // Rows are written before they are read: no zero fill.
    w->rows = static_cast<unsigned char*>(pool_allocate(
        pool->memory, std::max<uint64_t>(static_cast<uint64_t>(row_size) * static_cast<uint64_t>(pool->capacity), 1), 0));
    w->go = k->event_create(nullptr);
    w->stop = k->event_create(nullptr);
    w->error = k->event_create(nullptr);
    w->ended = k->event_create(nullptr);
    if (w->rows == nullptr || w->go == nullptr || w->stop == nullptr || w->error == nullptr || w->ended == nullptr)
      return false;
  }
  return true;
}

namespace {

bool start_worker(lev_worker_pool* pool, lev_worker& w) {
  // The task keeps the worker's address, so the array must not move while tasks run. The ended
  // event passed here is what the stop later waits on.
  host_task_start start{&run_worker, &w, hostabi::kTaskStartFlags, 0, w.ended};
  w.task = pool->kernel->task_create(&start);
  return w.task != nullptr;
}

}  // namespace

// The first worker starts now; the others when every started one is busy,
// so that a pass starts no more tasks than keep up with the main thread.
bool lev_pool_launch(lev_worker_pool* pool) {
  // The hand-off gives its first chunk to worker 0 without checking for a task, so a pass cannot
  // begin unless this one starts.
  if (pool->worker_count < 1 || !start_worker(pool, pool->workers[0])) return false;
  pool->started = 1;
  return true;
}

// Feeds the pass from the main thread: fill a chunk, set the worker's go event, find the next idle
// worker, and repeat until fill reports the end. It then waits until every worker has handed its
// chunk back. Returns 0 or the failure message, which it also keeps in the pool; the tasks are
// still running either way.
int32_t lev_pool_hand_off(lev_worker_pool* pool, lev_fill_fn fill) {
  host_kernel_ext* k = pool->kernel;
  int32_t error_status = 0;
  // A set error event is a failure, and so is a task that ended while it
  // held a chunk; else whether the worker still holds its chunk.
  auto failed_or_busy = [&](lev_worker& w, bool& busy) {
    int32_t status = 0;
    if (is_set(k, w.error, &status)) {
      error_status = status;
      return true;
    }
    // An ended task can no longer reset go, so without the second test a worker that died holding
    // a chunk would look busy for good.
    busy = is_set(k, w.go);
    if (busy && is_set(k, w.ended)) {
      error_status = hostabi::kStatusTaskNoWork;
      return true;
    }
    return false;
  };
  lev_worker* current = &pool->workers[0];
  bool failed = false;
  for (;;) {
    const bool end = fill(pool, current) != 0;
    // Handed over even when empty at the end of the data.
    k->event_set(current->go, 0);
    if (end) break;
    // Poll for an idle worker: the main thread never blocks on one. When
    // every started worker is busy, the next one starts; one that cannot
    // start leaves the work to those running.
    lev_worker* idle = nullptr;
    while (idle == nullptr && !failed) {
      lev_worker* unstarted = nullptr;
      for (int32_t i = 0; i < pool->worker_count; ++i) {
        lev_worker& w = pool->workers[i];
        if (w.task == nullptr) {
          // Only the first unstarted worker is remembered, and it is used only if no started one
          // turns out idle. One that failed to start is not tried again.
          if (unstarted == nullptr && !w.start_failed) unstarted = &w;
          continue;
        }
        bool busy = false;
        if (failed_or_busy(w, busy)) {
          failed = true;
          break;
        }
        if (!busy) {
          idle = &w;
          break;
        }
      }
      if (idle == nullptr && !failed && unstarted != nullptr) {
        // A new worker simply waits on its go event, so its buffer can be filled after the task
        // has started.
        if (start_worker(pool, *unstarted))
          idle = unstarted;
        else
          unstarted->start_failed = true;
      }
      if (idle == nullptr && !failed) std::this_thread::yield();
    }
    if (failed) break;
    current = idle;
    current->row_count = 0;
  }
  // Any busy worker sends the scan back to the first, so the loop ends only after one full round
  // finds all of them idle and without error.
  for (int32_t i = 0; i < pool->worker_count && !failed;) {
    bool busy = false;
    if (failed_or_busy(pool->workers[i], busy)) {
      failed = true;
    } else if (busy) {
      std::this_thread::yield();
      i = 0;
    } else {
      ++i;
    }
  }
  if (!failed) return 0;
  pool->message = error_status == hostabi::kStatusTaskNoMemory ? kLevMsgWorkerNoMemory : kLevMsgWorkerFailed;
  return pool->message;
}

// Ends the tasks and frees everything the pool holds. It also works after an incomplete
// preparation, and a second call finds only null fields. The message survives, for the report.
void lev_pool_stop_tasks(lev_worker_pool* pool, lev_model* model, lev_release_fn release_pass) {
  host_kernel_ext* k = pool->kernel;
  bool reported = false;
  for (int32_t i = 0; pool->workers != nullptr && i < pool->worker_count; ++i) {
    lev_worker& w = pool->workers[i];
    if (w.task != nullptr) {
      pool->message = refined_message(pool->message, w.caught);
      w.task->stop_request = 1;
      k->event_set(w.stop, 0);
      while (!is_set(k, w.ended)) std::this_thread::yield();
      // Read only after the task has ended, so an error set during its last chunk is not missed.
      // The log gets one line however many workers failed, while the return code is raised for
      // each.
      if (is_set(k, w.error)) {
        if (!reported) host_log_message(kLevPoolMessageGroup, kLevMsgWorkerError);
        reported = true;
        raise_rc(model);
      }
      k->task_release(w.task);
      w.task = nullptr;
    }
  }
  // Runs when no task is left that could use the pass's data, and before the workers and the
  // pool's memory go.
  if (release_pass != nullptr && pool->workers != nullptr) release_pass(pool);
  for (int32_t i = 0; pool->workers != nullptr && i < pool->worker_count; ++i) {
    lev_worker& w = pool->workers[i];
    for (host_event* e : {w.go, w.stop, w.error, w.ended})
      if (e != nullptr) k->event_destroy(e);
    // The workers were built by placement new inside pool memory, so their destructors are called
    // by hand; the memory itself goes with the pool.
    w.~lev_worker();
  }
  pool->workers = nullptr;
  pool->started = 0;
  if (pool->trees != nullptr) pool->trees->base.release(&pool->trees->base);
  pool->trees = nullptr;
  if (pool->memory != nullptr) k->pool_destroy(pool->memory);
  pool->memory = nullptr;
  pool->pass = nullptr;
}

void lev_pool_report(lev_worker_pool* pool, lev_model* model) {
  // Message 0 means no failure, and 43 is the lowest number that a caught condition maps to.
  if (pool->message < 43) return;
  host_log_message(kLevPoolMessageGroup, static_cast<uint32_t>(pool->message));
  raise_rc(model);
}
