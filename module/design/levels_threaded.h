// The threaded level pass: the main thread reads the stored values of the
// observations into chunks, workers format them (each distinct stored value
// once, through formats of their own) and count the levels in trees of their
// own, and the main thread merges the workers' levels into the run's trees
// exactly as the single-thread pass would have left them.
#pragma once
#include <cstdint>

#include "design/levels.h"

struct lev_worker_pool;

// Messages of the worker pool (group 174).
inline constexpr uint32_t kLevPoolMessageGroup = 174;
inline constexpr uint32_t kLevMsgWorkerFailed = 55;
inline constexpr uint32_t kLevMsgWorkerNoMemory = 56;
inline constexpr uint32_t kLevMsgWorkerError = 66;

// A pool of `workers` threads (started for each pass); rows per chunk 0
// sizes the chunks from the data set's observation count. Null when
// workers < 1 or there is no memory.
lev_worker_pool* lev_pool_create(int32_t workers, int32_t rows_per_chunk, host_data_set* ds);
void lev_pool_release(lev_worker_pool* pool);
int32_t lev_pool_worker_count(void* pool);
// The rows per chunk for W workers over a data set of n observations (n < 1:
// unknown) with rows of `row_size` bytes and W chunks within `limit` bytes:
// a given size (above 0) stays while it fits, else is cut to fit; a fresh
// one is n/(2W) (n/(4W) from 200000 on, 1000 when n is unknown) within a
// fifth of the limit, but at least 20. Never below 1.
int32_t lev_pool_rows_per_chunk(int32_t workers, int64_t n, int32_t given, int32_t row_size, int64_t limit);

// Whether the design driver levelizes with threads, and with how many
// workers (0: on this thread): the test setting _TESTTHREAD (or _TESTTHREADZLEV)
// must be nonzero, THREADS on and CPUCOUNT above 0; workers = 2 x CPUCOUNT.
int32_t lev_thread_workers();
// -1 unset, 0 or 1: the test setting _testthread, or _testthread followed by
// the name, whichever is larger.
int32_t thread_test_switch(const char* name, int32_t length);
// THREADS and CPUCOUNT; a failure to read them ends the step.
void read_thread_options(uint8_t* threads, int32_t* cpucount);

// Of `allowed` workers (twice CPUCOUNT), those that pay for a pass over the
// data set's observations; 0 keeps the pass on this thread. The main thread
// reads every row either way: workers take over formatting each CLASS value
// and finding its level, which pays only where that is the larger part of
// the work. A numeric value's formatting weighs kNumericClassWork, a
// character value's copy and lookup 1; below kPayingWork (observations x
// weights) workers cost more to start, feed and merge than they save, and
// above it one per kRowsPerWorker observations runs, no more than the
// processors (half of `allowed`): more only wait on each other. A count that
// is unknown is taken to pay. The test setting _TESTTHREAD=2 runs workers on
// any data (one per kTestRowsPerWorker, one at least), so that tests reach
// them on small files.
inline constexpr int64_t kNumericClassWork = 4;
inline constexpr int64_t kPayingWork = 1500000;
inline constexpr int64_t kRowsPerWorker = 40000;
inline constexpr int64_t kTestRowsPerWorker = 20000;
int32_t lev_paying_workers(int32_t allowed, host_data_set* ds, const lev_model* model);

// 0 done; else failed (reported, the pool then has no workers).
int32_t lev_threaded_level_pass(lev_run* run, lev_model* model);

// The threaded combination pass: the effects' tuple trees in roots (nodes
// from into) with their combination counts; 0 done, else nothing found and
// the single pass runs (a worker failure is reported first).
int32_t lev_threaded_combination_pass(lev_context* ctx, host_pool* into, host_tree_node** roots);

// Test hooks: the n-th chunk a worker takes (counted from 1 over the pass)
// fails as a worker would, or the merge fails to allocate; 0 turns it off.
void lev_pool_fail_chunk(lev_worker_pool* pool, int32_t n);
void lev_pool_fail_merge(lev_worker_pool* pool, bool fail);
// The same for the combination passes from now on, with their rows per chunk
// (0: sized as usual).
void lev_combination_test_hooks(int32_t rows_per_chunk, int32_t fail_chunk, bool fail_merge);
