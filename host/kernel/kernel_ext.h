// The kernel-extension object the module reaches through
// host_interface.kernel_ext: events, tasks on std::thread, arenas, loadable
// extensions (trees, associative arrays, formats), named values and text
// conversion. One object serves the whole process.
#pragma once
#include <cstdint>

#include "abi/kernel.h"

namespace host::kernel {

host_kernel_ext* kernel_extension();

// Test controls, so that tests can force the failures a worker must survive.
// The n-th task wait from now (counted over all tasks, from 1) delivers a
// condition of the code to its task's handler; 0 turns it off.
void fail_task_wait(int64_t n, int32_t code);
// The n-th arena allocation from now (arenas made with the arena flags)
// fails; 0 turns it off.
void fail_arena_allocation(int64_t n);
// The named value of the host encoding cannot be read while set.
void fail_encoding_value(bool fail);
// Every failure control off.
void reset_failures();

}  // namespace host::kernel
