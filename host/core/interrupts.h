// What a run leaves on disk when a signal ends it: nothing of its own making.
// Files and folders that exist only while the run works (the temporary
// folder, a file staged under a temporary name) are registered here; a
// terminating signal removes them before the process ends by that signal.
#pragma once
#include <signal.h>

namespace host {

// Registers a path to remove if a signal ends the run (a folder is removed
// with rmdir, so it must hold nothing else by then). Returns a slot to hand to
// forget_on_signal, or -1 when every slot is taken (the path is then not
// removed on a signal; nothing else changes).
int remove_on_signal(const char* path, bool folder);
void forget_on_signal(int slot);

// Holds the terminating signals back in this thread for its lifetime: a path
// made and then registered is never seen by a signal in between.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t saved_;  // the thread's signal mask before
};

// durvo's handlers: SIGINT, SIGTERM and SIGHUP remove the registered paths,
// say which signal stopped the run, and end the process by that signal
// (status 128 + n). SIGXFSZ is ignored, so that a write past the file-size
// limit fails with EFBIG and is reported as an error naming the file.
void install_termination_handlers();

}  // namespace host
