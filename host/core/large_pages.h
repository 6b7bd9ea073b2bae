// Large pages for the process's heap. Runs that build long tables and graphs
// spent much of their time faulting in and clearing fresh 4 KB pages. Where the
// kernel gives transparent huge pages on request ("madvise" mode), the heap is
// given a reserve marked for 2 MB pages, and blocks up to 32 MB come from the
// heap (reused once freed) instead of from fresh mappings of their own.
#pragma once
#include <cstddef>
#include <string_view>

namespace host {

// Whether the kernel's transparent huge page mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) gives large pages only where a
// program asks: in "always" the heap has them anyway, in "never" asking is in vain.
bool large_pages_on_request(std::string_view thp_mode);

// Asks for large pages over the whole large pages inside [data, data + size):
// a buffer about to be filled from its start then faults in 2 MB at a time.
// Only a hint; nothing where the system has no such request.
void advise_large_pages(void* data, size_t size);

// Called once at start-up, before the run allocates much; nothing where it
// cannot help (another kernel mode or C library, the sanitizers' allocators).
// True when the heap took its reserve and asked for large pages over it.
bool use_large_heap_pages();
// Whether this build can: Linux with the C library's own allocator (not a
// sanitizer's). Asked of the host's code, as tests are built without sanitizers.
bool large_heap_pages_built();

}  // namespace host
