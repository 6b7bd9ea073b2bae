#include "host/core/large_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host {

namespace {
constexpr std::string_view heap_setting = "glibc.malloc.hugetlb";
}  // namespace

std::optional<std::string> tunables_with_large_pages(const char* present) {
  std::string value = present ? present : "";
  // Tunables are NAME=VALUE pairs joined by ':'.
  for (size_t at = 0; at <= value.size();) {
    size_t end = value.find(':', at);
    if (end == std::string::npos) end = value.size();
    std::string_view pair(value.data() + at, end - at);
    if (pair.substr(0, pair.find('=')) == heap_setting) return std::nullopt;
    at = end + 1;
  }
  if (!value.empty()) value += ':';
  value += heap_setting;
  value += "=1";
  return value;
}

bool large_pages_on_request(std::string_view thp_mode) { return thp_mode.find("[madvise]") != std::string_view::npos; }

void restart_with_large_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const char* present = std::getenv("GLIBC_TUNABLES");
  std::optional<std::string> wanted = tunables_with_large_pages(present);
  if (!wanted) return;
  std::ifstream mode_file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode((std::istreambuf_iterator<char>(mode_file)), std::istreambuf_iterator<char>());
  if (!large_pages_on_request(mode)) return;
  std::string saved = present ? present : "";
  if (::setenv("GLIBC_TUNABLES", wanted->c_str(), 1) != 0) return;
  // By the program's own path, so that it keeps its name in the process
  // table (started through /proc/self/exe it would be "exe" there).
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    ::execv(self, argv);
  }
  ::execv("/proc/self/exe", argv);  // moved or deleted since it started
  // Not started again: go on as we are, with the environment as it was.
  if (present) {
    ::setenv("GLIBC_TUNABLES", saved.c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
#else
  (void)argv;
#endif
}

}  // namespace host
