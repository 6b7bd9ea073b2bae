// Helper tasks that take the parts of one job at a time while the calling
// thread goes on with work of its own. The caller begins a job and later
// waits for it; waiting, it runs itself every part no helper has taken, so
// a job always ends, also when a helper could not start or wait. What a part
// does is the job's: the team only hands the part numbers out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/kernel.h"

struct task_team;
typedef void (*task_team_job)(void* argument, int32_t part);

// The bytes a team of `helpers` needs at `place`.
size_t task_team_bytes(int32_t helpers);
// Starts up to `helpers` tasks in the memory at `place` (task_team_bytes of
// it); null when the host has no tasks or not one starts.
task_team* task_team_start(void* place, int32_t helpers);
// The helpers that started.
int32_t task_team_size(const task_team* team);
// Hands parts 0 to parts-1 of the job out; the team must be idle.
void task_team_begin(task_team* team, task_team_job job, void* argument, int32_t parts);
// Runs the parts not yet taken on this thread and waits for the others.
void task_team_wait(task_team* team);
// Ends and releases every helper; a job begun is waited for first.
void task_team_stop(task_team* team);

// Waits for one of the events in the task given or, for none (or the
// kernel-extension object), in the calling task, else in the host's default
// task; kStatusTaskNoWork when there is no task to wait in.
int32_t task_wait_events(host_task* task, int32_t count, host_event** events, int32_t* index, int32_t flag,
                         int64_t timeout);
