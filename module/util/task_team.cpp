#include "util/task_team.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "frame/host/globals.h"

namespace {

struct helper {
  task_team* team;
  host_task* task;
  host_event* go;
  host_event* ended;
};

}  // namespace

struct task_team {
  host_kernel_ext* kernel;
  host_event* stop;
  int32_t size;  // helpers started
  // The job in hand: its routine, argument and parts, written only while
  // the team is idle. `claim` holds the job's number in its high half and
  // the next part in its low half, so a helper late from one job can take
  // no part of the next.
  task_team_job job;
  void* argument;
  std::atomic<int32_t> parts;  // read by a helper late from the job before
  bool busy;
  alignas(64) std::atomic<uint64_t> claim;
  alignas(64) std::atomic<int32_t> done;
  alignas(64) helper helpers[1];  // size of them
};

namespace {

bool is_set(host_kernel_ext* k, host_event* e) { return e != nullptr && k->event_test(e, nullptr) != 0; }

// Takes and runs the next part of job `number`; false when it has none left.
bool run_a_part(task_team* team, uint32_t number) {
  uint64_t c = team->claim.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(c >> 32) != number ||
        static_cast<int32_t>(c & 0xffffffffu) >= team->parts.load(std::memory_order_relaxed))
      return false;
    if (team->claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  team->job(team->argument, static_cast<int32_t>(c & 0xffffffffu));
  team->done.fetch_add(1, std::memory_order_release);
  return true;
}

int32_t run_helper(void* argument) {
  auto* h = static_cast<helper*>(argument);
  task_team* team = h->team;
  host_kernel_ext* k = team->kernel;
  host_task* self = k->current_task != nullptr ? k->current_task() : nullptr;
  host_event* events[2] = {h->go, team->stop};
  for (;;) {
    int32_t index = 2;
    // A helper that cannot wait leaves its parts to the caller.
    if (task_wait_events(self, 2, events, &index, 0, -1) != 0 || index != 0 || is_set(k, team->stop)) break;
    k->event_reset(h->go);
    const auto number = static_cast<uint32_t>(team->claim.load(std::memory_order_acquire) >> 32);
    while (run_a_part(team, number)) {
    }
  }
  return 0;
}

void release_helper(host_kernel_ext* k, helper& h) {
  for (host_event* e : {h.go, h.ended})
    if (e != nullptr) k->event_destroy(e);
  h.go = h.ended = nullptr;
}

}  // namespace

// The counters sit on cache lines of their own, so the team is laid on a
// line boundary within the memory it is given.
size_t task_team_bytes(int32_t helpers) {
  return alignof(task_team) - 1 + sizeof(task_team) +
         sizeof(helper) * static_cast<size_t>(helpers > 1 ? helpers - 1 : 0);
}

task_team* task_team_start(void* place, int32_t helpers) {
  auto* k = static_cast<host_kernel_ext*>(g_module.kernel_ext);
  if (place == nullptr || helpers < 1 || k == nullptr || k->task_create == nullptr || k->event_create == nullptr ||
      k->task_wait == nullptr)
    return nullptr;
  const uintptr_t at =
      (reinterpret_cast<uintptr_t>(place) + alignof(task_team) - 1) & ~(uintptr_t{alignof(task_team)} - 1);
  auto* team = new (reinterpret_cast<void*>(at))
      task_team{k, k->event_create(nullptr), 0, nullptr, nullptr, {0}, false, {0}, {0}, {}};
  if (team->stop == nullptr) return nullptr;
  for (int32_t i = 0; i < helpers; ++i) {
    helper& h =
        *new (&team->helpers[team->size]) helper{team, nullptr, k->event_create(nullptr), k->event_create(nullptr)};
    if (h.go != nullptr && h.ended != nullptr) {
      host_task_start start{&run_helper, &h, hostabi::kTaskStartFlags, 0, h.ended};
      h.task = k->task_create(&start);
    }
    if (h.task == nullptr) {
      release_helper(k, h);
      break;
    }
    ++team->size;
  }
  if (team->size > 0) return team;
  k->event_destroy(team->stop);
  return nullptr;
}

int32_t task_team_size(const task_team* team) { return team != nullptr ? team->size : 0; }

void task_team_begin(task_team* team, task_team_job job, void* argument, int32_t parts) {
  team->job = job;
  team->argument = argument;
  team->parts.store(parts, std::memory_order_relaxed);
  team->done.store(0, std::memory_order_relaxed);
  const uint64_t number = (team->claim.load(std::memory_order_relaxed) >> 32) + 1;
  team->claim.store(number << 32, std::memory_order_release);
  team->busy = true;
  for (int32_t i = 0; i < team->size; ++i) team->kernel->event_set(team->helpers[i].go, 0);
}

void task_team_wait(task_team* team) {
  if (!team->busy) return;
  const auto number = static_cast<uint32_t>(team->claim.load(std::memory_order_relaxed) >> 32);
  while (run_a_part(team, number)) {
  }
  // The parts helpers took are under way: each is short.
  const int32_t parts = team->parts.load(std::memory_order_relaxed);
  while (team->done.load(std::memory_order_acquire) < parts) std::this_thread::yield();
  team->busy = false;
}

void task_team_stop(task_team* team) {
  if (team == nullptr) return;
  task_team_wait(team);
  host_kernel_ext* k = team->kernel;
  for (int32_t i = 0; i < team->size; ++i) team->helpers[i].task->stop_request = 1;
  k->event_set(team->stop, 0);
  for (int32_t i = 0; i < team->size; ++i) {
    helper& h = team->helpers[i];
    while (!is_set(k, h.ended)) std::this_thread::yield();
    k->task_release(h.task);
    release_helper(k, h);
  }
  k->event_destroy(team->stop);
  team->size = 0;
}

int32_t task_wait_events(host_task* task, int32_t count, host_event** events, int32_t* index, int32_t flag,
                         int64_t timeout) {
  auto* k = static_cast<host_kernel_ext*>(g_module.kernel_ext);
  if (k == nullptr || k->task_wait == nullptr) return hostabi::kStatusTaskNoWork;
  if (task == nullptr || static_cast<void*>(task) == static_cast<void*>(k)) {
    task = k->current_task != nullptr ? k->current_task() : nullptr;
    if (task == nullptr && k->default_task != nullptr) task = k->default_task();
  }
  if (task == nullptr) return hostabi::kStatusTaskNoWork;
  return k->task_wait(task, count, events, index, flag, timeout);
}
