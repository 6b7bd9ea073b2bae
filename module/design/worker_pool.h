// The workers that the threaded level and combination passes share: host
// tasks that each wait for a chunk of buffered rows through their go event,
// process it into trees of their own and hand it back by resetting go. The
// main thread fills chunks and polls; nothing is locked.
#pragma once
#include <atomic>
#include <cstdint>

#include "abi/kernel.h"
#include "design/format_pool.h"
#include "design/levels_threaded.h"

struct lev_worker;
// Processes the worker's chunk: 0, or the message of its failure (55, 56).
typedef int32_t (*lev_chunk_fn)(lev_worker* w);
// Fills the worker's chunk from the data on the main thread; 1 at the end.
typedef int32_t (*lev_fill_fn)(lev_worker_pool* pool, lev_worker* w);

struct lev_worker {
  lev_worker_pool* pool;
  int32_t index;
  host_task* task;
  host_event* go;
  host_event* stop;
  host_event* error;
  host_event* ended;
  std::atomic<int32_t> caught;  // the condition code + 1, 0 none
  unsigned char* rows;
  int32_t row_count;
  lev_format_slot* slot;
  void* pass;  // the pass's trees of this worker
  bool start_failed;  // its task could not be started in this pass
};

struct lev_worker_pool {
  host_kernel_ext* kernel;
  host_pool* record_memory;  // holds this record
  int32_t worker_count;
  int32_t rows_per_chunk;  // 0: sized from the data set each pass
  int64_t observations;    // of the data set; 0 unknown
  int64_t observations_read;  // in the current pass
  host_data_set* data_set;
  int32_t message;
  int32_t fail_chunk;
  bool fail_merge;
  std::atomic<int32_t> chunks_taken;
  // One pass's workers, rows and trees, made by lev_pool_start_tasks.
  host_pool* memory;
  lev_worker* workers;
  int32_t started;
  lev_chunk_fn process;
  int32_t row_size;
  int32_t capacity;
  host_tree_extension* trees;
  void* pass;  // the pass's shared layout
};

// Waits for one of the events in the task given or, for none (or the
// kernel-extension object), in the calling task, else in the host's default
// task; kStatusTaskNoWork when there is no task to wait in.
int32_t task_wait_events(host_task* task, int32_t count, host_event** events, int32_t* index, int32_t flag,
                         int64_t timeout);

// Makes the pass memory, the tree extension, the workers with their events
// and one chunk of pool->capacity rows each; false when anything cannot be
// made (then lev_pool_stop_tasks releases what was).
bool lev_pool_prepare(lev_worker_pool* pool, lev_chunk_fn process, int32_t row_size);
// Starts the first worker's task (the others start as the hand-off needs
// them); false when it cannot start.
bool lev_pool_launch(lev_worker_pool* pool);
// Hands out chunks until fill reports the end and waits for every worker:
// 0 done, else the failure message now in pool->message.
int32_t lev_pool_hand_off(lev_worker_pool* pool, lev_fill_fn fill);
// Stops every task (a worker still in error gives message 66 once and the
// model's rc), then lets release_pass free the pass's arenas and trees (no
// task runs any more), destroys the events and releases the pass memory.
typedef void (*lev_release_fn)(lev_worker_pool* pool);
void lev_pool_stop_tasks(lev_worker_pool* pool, lev_model* model, lev_release_fn release_pass);
// Writes the pool's failure message, refined by a caught condition, and
// raises the model's rc.
void lev_pool_report(lev_worker_pool* pool, lev_model* model);
// Rows per chunk from the workers, the data set's observations and the
// host's memory amount m: the level pass's size within 256 m bytes (the
// pool's own size when it has one), further cut to fit bytes_per_unit x m.
int32_t lev_pool_chunk_rows(lev_worker_pool* pool, int32_t row_size, int32_t bytes_per_unit);
// Zero-filled pass memory; null when there is none.
void* lev_pool_take(lev_worker_pool* pool, uint64_t bytes);
// The next free node of a block of capacity nodes from arena (a new block
// when the last is full); null when the arena has no memory.
struct lev_node_block {
  host_pool* arena;
  unsigned char* block;
  int32_t used;
  int32_t capacity;
  int32_t node_size;
};
unsigned char* lev_block_node(lev_node_block* b);
