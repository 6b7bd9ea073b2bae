#include "host/data/temp_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/core/interrupts.h"
#include "host/core/session.h"
#include "host/data/data_messages.h"

namespace host::data {
namespace {

struct folder_state {
  std::string path;
  pid_t owner = 0;  // a forked child makes its own folder and leaves its parent's alone
  bool exit_hook = false;
  int signal_slot = -1;  // removed also when a signal ends the run
  ~folder_state() { remove(); }
  void remove() {
    if (path.empty()) return;
    forget_on_signal(std::exchange(signal_slot, -1));
    if (owner == ::getpid()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    path.clear();
  }
};

folder_state& state() {
  static folder_state s;
  return s;
}

// Runs for exit() too, also when the program leaves through a failing status.
void remove_at_exit() { state().remove(); }

}  // namespace

const std::string& temp_folder() {
  folder_state& s = state();
  if (!s.path.empty() && s.owner == ::getpid()) return s.path;
  s.path.clear();
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "durvo-XXXXXX").string();
  signals_held held;
  if (::mkdtemp(templ.data()) == nullptr) {
    std::string why = std::strerror(errno);
    session::current().log(kDataGroup, kMsgTempFolder, severity::error,
                           format_message(kDataGroup, kMsgTempFolder, why.c_str()));
    return s.path;
  }
  s.path = templ;
  s.owner = ::getpid();
  // A child's slot is its parent's copy: it registers its own folder.
  s.signal_slot = remove_on_signal(s.path.c_str(), true);
  if (!s.exit_hook) {
    s.exit_hook = true;
    std::atexit(&remove_at_exit);
  }
  return s.path;
}

}  // namespace host::data
