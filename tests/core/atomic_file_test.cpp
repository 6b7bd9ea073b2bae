// Files put in place whole, with their sync left to the end of the run.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/core/atomic_file.h"
#include "support/run_durvo.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

TEST(SyncLater, TheFileIsInPlaceAtOnceAndItsSyncIsOwedOnce) {
  testing_support::scratch_dir dir;
  (void)host::take_deferred_syncs();
  const fs::path a = dir.path() / "a.svg", b = dir.path() / "b.svg", gone = dir.path() / "gone.svg";
  const fs::path fifo = dir.path() / "pipe";
  std::string error;
  ASSERT_TRUE(host::write_file_atomically_sync_later(a, "<svg>a</svg>", error)) << error;
  ASSERT_TRUE(host::write_file_atomically_sync_later(b, "<svg>b</svg>", error)) << error;
  ASSERT_TRUE(host::write_file_atomically_sync_later(gone, "<svg/>", error)) << error;
  EXPECT_EQ(testing_support::read_file(a), "<svg>a</svg>");
  // A file replaced since is another's, and one removed is no one's: neither is an error.
  ASSERT_TRUE(host::write_file_atomically(b, "<svg>b again</svg>", error)) << error;
  fs::remove(gone);
  std::vector<host::deferred_sync> owed = host::take_deferred_syncs();
  ASSERT_EQ(owed.size(), 3u);
  EXPECT_EQ(owed[0].path, a.string());
  for (auto& o : owed) EXPECT_TRUE(o.sync(error)) << o.path << ": " << error;
  EXPECT_TRUE(host::take_deferred_syncs().empty()) << "each sync is owed once";
  // A FIFO is written straight through: nothing is owed.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {
    std::string text = testing_support::read_file(fifo);
    ::_exit(text == "x" ? 0 : 1);
  }
  EXPECT_TRUE(host::write_file_atomically_sync_later(fifo, "x", error)) << error;
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(host::take_deferred_syncs().empty());
}
