// Files put in place whole, with their sync left to the end of the run.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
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

// Only what is left beside the targets: no temporary file stays.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WrittenBehind, ALongFileIsInPlaceOnceWaitedForAndAFailureIsOwedWithTheSyncs) {
  testing_support::scratch_dir dir;
  (void)host::take_deferred_syncs();
  std::string error;
  const fs::path a = dir.path() / "a.svg", b = dir.path() / "b.svg";
  auto text = [](char c) {
    std::string t(3 << 20, c);
    t.append("</svg>");
    return std::make_shared<const std::string>(std::move(t));
  };
  // The writer keeps the text: the caller lets go of it at once.
  ASSERT_TRUE(host::write_file_atomically_behind(a, text('a'), error)) << error;
  ASSERT_TRUE(host::write_file_atomically_behind(b, text('b'), error)) << error;
  host::wait_for_files_behind();
  EXPECT_EQ(testing_support::read_file(a), *text('a'));
  EXPECT_EQ(testing_support::read_file(b), *text('b'));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.svg", "b.svg"}));
  std::vector<host::deferred_sync> owed = host::take_deferred_syncs();
  ASSERT_EQ(owed.size(), 2u);
  for (auto& o : owed) EXPECT_TRUE(o.sync(error)) << o.path << ": " << error;

  // The text is made behind too, and handed to its other readers; one that
  // cannot be made is owed with its reason, and nothing is put in place.
  host::made_text made;
  ASSERT_TRUE(host::write_file_atomically_behind(
      dir.path() / "c.svg", [&](std::string&) { return text('c'); }, &made, error))
      << error;
  ASSERT_TRUE(made.valid());
  EXPECT_EQ(*made.get(), *text('c'));
  ASSERT_TRUE(host::write_file_atomically_behind(
      dir.path() / "d.svg",
      [](std::string& why) {
        why = "the drawing failed";
        return std::shared_ptr<const std::string>();
      },
      &made, error))
      << error;
  owed = host::take_deferred_syncs();
  EXPECT_FALSE(made.get());
  ASSERT_EQ(owed.size(), 2u);
  EXPECT_TRUE(owed[0].sync(error)) << error;
  EXPECT_FALSE(owed[1].sync(error));
  EXPECT_EQ(error, "the drawing failed");
  fs::remove(dir.path() / "c.svg");

  // A folder that is not there is refused at once.
  EXPECT_FALSE(host::write_file_atomically_behind(dir.path() / "none" / "c.svg", text('c'), error));
  EXPECT_FALSE(error.empty());

  // A write that fails once the file is open (here, past the largest file the
  // process may write) is owed with its reason, and nothing is put in place.
  const fs::path big = dir.path() / "big.svg";
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = was;
  low.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const bool started = host::write_file_atomically_behind(big, text('x'), error);
  owed = host::take_deferred_syncs();
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(started) << error;
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].path, big.string());
  EXPECT_FALSE(owed[0].sync(error));
  EXPECT_EQ(error, std::strerror(EFBIG));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.svg", "b.svg"}));
}

// What real_file finds at the end of a target's links is what a stat of the
// real file says, or why there is none: the documents' checks trust it in
// place of asking again.
TEST(RealFile, WhatItFindsIsWhatStandsAtTheEndOfTheLinks) {
  testing_support::scratch_dir dir;
  const fs::path d = dir.path();
  std::string error;
  ASSERT_TRUE(host::write_file_atomically(d / "doc.html", "<html/>", error)) << error;
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  fs::create_directory(d / "folder");
  fs::create_symlink("doc.html", d / "one");
  fs::create_symlink(d / "one", d / "two");  // absolute, to a link
  fs::create_symlink("pipe", d / "to_pipe");
  fs::create_symlink("folder", d / "to_folder");
  fs::create_symlink("nowhere.html", d / "dangling");
  fs::create_symlink("loop_b", d / "loop_a");
  fs::create_symlink("loop_a", d / "loop_b");
  struct cse {
    const char* name;
    bool ok;
    const char* real;  // "" for no check
    bool exists;
    int error;
  };
  const cse cases[] = {
      {"doc.html", true, "doc.html", true, 0},
      {"one", true, "doc.html", true, 0},
      {"two", true, "doc.html", true, 0},
      {"to_pipe", true, "pipe", true, 0},
      {"to_folder", true, "folder", true, 0},
      {"dangling", true, "nowhere.html", false, ENOENT},
      {"new.html", true, "new.html", false, ENOENT},
      {"doc.html/inside", true, "doc.html/inside", false, ENOTDIR},
      {"loop_a", false, "", false, 0},
  };
  for (const cse& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path real;
    host::files::found_file found;
    found.exists = !c.exists;  // each field is set, not left as it was
    found.error = -1;
    error.clear();
    const bool ok = host::files::real_file(d / c.name, real, error, &found);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_EQ(error, "too many levels of symbolic links");
      continue;
    }
    EXPECT_EQ(fs::weakly_canonical(real), fs::weakly_canonical(d / c.real));
    EXPECT_EQ(found.exists, c.exists);
    EXPECT_EQ(found.error, c.error);
    struct stat st {};
    const bool there = ::stat(real.c_str(), &st) == 0;
    EXPECT_EQ(there, c.exists);
    if (there) {
      EXPECT_EQ(found.st.st_ino, st.st_ino);
      EXPECT_EQ(found.st.st_mode, st.st_mode);
      EXPECT_EQ(found.st.st_size, st.st_size);
    }
  }
}
