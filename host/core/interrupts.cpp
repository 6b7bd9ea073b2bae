#include "host/core/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "host/core/host_messages.h"
#include "host/core/messages.h"
#include "host/core/session.h"

namespace host {
namespace {

// The handler may only read what it finds whole: a slot is claimed (busy),
// filled, then published (ready); the handler uses ready slots alone and
// calls nothing but unlink, rmdir, write and raise.
enum slot_state : int { kFree = 0, kBusy = 1, kReady = 2 };

struct cleanup_slot {
  std::atomic<int> state{kFree};
  bool folder = false;
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 64;
cleanup_slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

struct signal_text {
  int number;
  const char* name;
  char line[256];  // the log line, made before any signal can come
  size_t length;
};
signal_text g_signals[] = {{SIGINT, "SIGINT", {}, 0}, {SIGTERM, "SIGTERM", {}, 0}, {SIGHUP, "SIGHUP", {}, 0}};

void on_terminating_signal(int number) {
  const int saved = errno;
  for (cleanup_slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) != kReady) continue;
    if (s.folder)
      ::rmdir(s.path);
    else
      ::unlink(s.path);
  }
  for (const signal_text& t : g_signals)
    if (t.number == number && t.length > 0) {
      ssize_t ignored = ::write(STDERR_FILENO, t.line, t.length);
      (void)ignored;
    }
  errno = saved;
  // Ended by the signal itself, as its sender expects: the default action runs
  // once this handler returns and the signal is no longer blocked.
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

int remove_on_signal(const char* path, bool folder) {
  if (path == nullptr || std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) continue;
    g_slots[i].folder = folder;
    std::strcpy(g_slots[i].path, path);
    g_slots[i].state.store(kReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_on_signal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(kFree, std::memory_order_release);
}

signals_held::signals_held() {
  sigset_t held;
  sigemptyset(&held);
  for (const signal_text& t : g_signals) sigaddset(&held, t.number);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

signals_held::~signals_held() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void install_termination_handlers() {
  for (signal_text& t : g_signals) {
    // A signal the run was started to ignore (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (::sigaction(t.number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    const std::string line =
        std::string(severity_prefix(severity::error)) + format_message(kHostGroup, kMsgSignal, t.name) + "\n";
    t.length = std::min(line.size(), sizeof t.line);
    std::memcpy(t.line, line.data(), t.length);
    struct sigaction sa {};
    sa.sa_handler = &on_terminating_signal;
    sigemptyset(&sa.sa_mask);
    // Another terminating signal waits while the first one cleans up.
    for (const signal_text& other : g_signals) sigaddset(&sa.sa_mask, other.number);
    ::sigaction(t.number, &sa, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
