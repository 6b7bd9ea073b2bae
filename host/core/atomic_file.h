// Files that appear whole or not at all: written under a temporary name in the
// target's folder and renamed over the target once complete. A symbolic link
// is followed to the file it names; a FIFO or character device (/dev/stdout)
// is written straight through; anything else that is not a regular file is
// refused. A replaced file keeps its mode.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>


namespace host {

class staged_file {
 public:
  explicit staged_file(std::filesystem::path target);
  ~staged_file();  // removes the temporary file unless committed
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  // Each returns false with the reason in error.
  bool open(std::string& error);
  bool write(std::string_view data, std::string& error);
  // Flushes the data to disk and closes the file, still under its temporary name.
  bool finish(std::string& error);
  // Renames the finished file over the target.
  bool commit(std::string& error);
  // finish() leaves the sync owed (see write_file_atomically_sync_later).
  void sync_later() { sync_later_ = true; }
  // A FIFO or device, written straight through (once open).
  bool direct() const { return direct_; }

 private:
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  bool direct_ = false;  // a FIFO or device: no temporary file, no rename
  bool sync_later_ = false;  // the sync is owed, for take_deferred_syncs()
  struct stat written_ {};    // the file whose sync is owed
  bool finished_ = false;
  bool committed_ = false;
  int signal_slot_ = -1;  // the temporary file goes also when a signal ends the run
};

// The pieces the staged and growing files share (the growing file is the output's).
namespace files {
// What stands at the end of a target's links: a file and its status, or the
// errno why none could be read there.
struct found_file {
  bool exists = false;
  int error = 0;
  struct stat st {};
};
// The real file behind any chain of links: a rename must replace it, not the link.
// `found`, when given, gets what stands there, from the last hop's lstat (one
// system call less for the caller, who would ask again).
bool real_file(const std::filesystem::path& target, std::filesystem::path& real, std::string& error,
               found_file* found = nullptr);
// A temporary file beside `target`, registered for removal on a signal.
int make_temporary_beside(const std::filesystem::path& target, std::string& path, int& signal_slot,
                          std::string& error);
bool write_all_at(int fd, std::string_view data, uint64_t at, std::string& error);
int64_t mtime_ns(const struct stat& st);
}  // namespace files

bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error);

// The same, but the file is put in place before it is synced: its sync waits
// for take_deferred_syncs(), so that the end of a run syncs such files side by
// side with its documents instead of one after another as they are written.
bool write_file_atomically_sync_later(const std::filesystem::path& target, std::string_view content,
                                      std::string& error);
// A file's text as it is made behind: ready once it is (null or empty when
// it could not be made).
using made_text = std::shared_future<std::shared_ptr<const std::string>>;
made_text ready_text(std::string text);
// Makes a file's text, or says why not in its argument.
using text_maker = std::function<std::shared_ptr<const std::string>(std::string& why)>;

// The same again, but the text is made, written and put in place on a thread
// kept for it while the run goes on (one file at a time, in turn); the text,
// for other readers, in `made` when it is not null. The temporary file is made
// here, so that a target that cannot be written is refused at once; a failure
// after that is owed with the syncs, and reported where they are.
bool write_file_atomically_behind(const std::filesystem::path& target, text_maker make, made_text* made,
                                  std::string& error);
bool write_file_atomically_behind(const std::filesystem::path& target, std::shared_ptr<const std::string> content,
                                  std::string& error);
// Returns once the file being written behind, if any, is in place (or failed).
void wait_for_files_behind();
// A sync still owed: of the file put at `path`, if it still is (a file
// replaced since is another's). sync() says why not in `error`; a file that
// could not be written behind is owed with its reason in `failed`.
struct deferred_sync {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string failed;
  bool sync(std::string& error) const;
};
// The syncs owed so far, once the file written behind is in place; the list
// is then empty.
std::vector<deferred_sync> take_deferred_syncs();

}  // namespace host
