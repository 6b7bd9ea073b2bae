// Work cut into parts that run side by side: part 0 on the calling thread,
// each other part on a thread of its own, or in turn when no thread can be
// had. It returns once every part is done; an exception of a part is raised
// on the calling thread then, the first part's first.
#pragma once
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

// The parts that `units` of work are worth: one below `from` (a thread costs
// more than it saves there), else one per from / 2 units, no more than the
// processors or `most`.
inline size_t parts_worth(size_t units, size_t from, size_t most) {
  if (units < from) return 1;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({cores, most, units / (from / 2)});
}

// Where part k of n units cut evenly in `parts` begins (k = parts: n).
inline size_t part_start(size_t n, size_t parts, size_t k) { return n / parts * k + std::min(k, n % parts); }

template <class Part>
void run_in_parts(size_t parts, Part&& part) {
  std::vector<std::exception_ptr> failed(parts);
  auto guarded = [&](size_t p) {
    try {
      part(p);
    } catch (...) {
      failed[p] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  for (size_t p = 1; p < parts; ++p) {
    try {
      threads.emplace_back(guarded, p);
    } catch (const std::system_error&) {
      guarded(p);
    }
  }
  if (parts > 0) guarded(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace host
