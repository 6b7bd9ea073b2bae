// Large pages for the process's heap. On Linux with transparent huge pages in
// "madvise" mode, the C library backs its heap with 2 MB pages only when told
// so at start-up (GLIBC_TUNABLES=glibc.malloc.hugetlb=1); runs that build long
// tables and graphs spend much of their time faulting in fresh 4 KB pages
// otherwise. The setting is read by the loader, so durvo starts itself once
// more with it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The GLIBC_TUNABLES value to start again with, given the present one (null
// when unset); none when the heap setting is there already (set by us, or by
// the user, whose choice stands).
std::optional<std::string> tunables_with_large_pages(const char* present);

// Whether the kernel's transparent huge page mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) gives large pages only where a
// program asks: in "always" the heap has them anyway, in "never" asking is in vain.
bool large_pages_on_request(std::string_view thp_mode);

// Starts the program again with the heap setting where that helps; returns
// (and the run goes on as it is) when it does not, or when the start fails.
void restart_with_large_pages(char** argv);

}  // namespace host
