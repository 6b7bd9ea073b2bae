// Utility files, the temporary folder, callables and the sort service behind
// run_host_sort.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frame/host/callables.h"
#include "frame/host/core.h"
#include "frame/host/sort.h"
#include "frame/host/ufile.h"
#include "host/data/callables.h"
#include "host/data/formats.h"
#include "host/data/raw_memory.h"
#include "host/data/sort_algorithms.h"
#include "host/data/temp_folder.h"
#include "host/data/utility_files.h"
#include "support/module_host.h"
#include "util/sort_driver.h"

namespace fs = std::filesystem;

namespace {

host_utility_file make_store() {
  host_ufile_attributes attrs{};
  attrs.kind = hostabi::kUfileTemporary;
  host_utility_file h = nullptr;
  EXPECT_EQ(host_ufile_create(&h, &attrs), 0);
  return h;
}

bool folder_empty(const std::string& dir) { return fs::is_empty(dir); }

TEST(UtilityFiles, WriteReadSeekTellRoundTripAndShortRead) {
  testing_support::part_host host;
  host_utility_file h = make_store();
  ASSERT_NE(h, nullptr);
  std::vector<double> block(100);
  for (int i = 0; i < 100; ++i) block[i] = i;
  ASSERT_EQ(host_ufile_write(h, block.data(), 800), 0);
  double pos = -1;
  ASSERT_EQ(host_ufile_tell(h, &pos), 0);
  EXPECT_EQ(pos, 800);
  ASSERT_EQ(host_ufile_write(h, block.data(), 400), 0);

  ASSERT_EQ(host_ufile_rewind(h, 0), 0);
  std::vector<double> back(100, -1);
  ASSERT_EQ(host_ufile_read(h, back.data(), 800), 0);
  EXPECT_EQ(back, block);
  ASSERT_EQ(host_ufile_tell(h, &pos), 0);
  EXPECT_EQ(pos, 800);

  // Keep a position, read on, come back.
  ASSERT_EQ(host_ufile_seek(h, 80), 0);
  double two[2];
  ASSERT_EQ(host_ufile_read(h, two, 16), 0);
  EXPECT_EQ(two[0], 10);
  EXPECT_EQ(two[1], 11);

  // Fewer bytes left than asked: the status says end of data, the rest is zeroed.
  ASSERT_EQ(host_ufile_seek(h, 1184), 0);
  double tail[4] = {-1, -1, -1, -1};
  int32_t st = host_ufile_read(h, tail, 32);
  EXPECT_EQ(static_cast<uint32_t>(st) & hostabi::kStatusMask, hostabi::kStatusEndOfUtilityData);
  EXPECT_TRUE(ufile_end_of_data(st));
  EXPECT_EQ(tail[0], 48);
  EXPECT_EQ(tail[1], 49);
  EXPECT_EQ(tail[2], 0);
  EXPECT_TRUE(ufile_end_of_data(host_ufile_read(h, tail, 8)));

  // Overwrite in the middle, and refuse what cannot be right.
  ASSERT_EQ(host_ufile_seek(h, 0), 0);
  double nine = 9;
  ASSERT_EQ(host_ufile_write(h, &nine, 8), 0);
  ASSERT_EQ(host_ufile_rewind(h, 0), 0);
  ASSERT_EQ(host_ufile_read(h, two, 16), 0);
  EXPECT_EQ(two[0], 9);
  EXPECT_EQ(two[1], 1);
  EXPECT_NE(host_ufile_seek(h, 5000), 0);
  EXPECT_NE(host_ufile_seek(h, 2.5), 0);
  EXPECT_NE(host_ufile_read(h, two, -8), 0);

  EXPECT_EQ(host_ufile_close(h, 1), 0);
  EXPECT_NE(host_ufile_close(h, 1), 0) << "a closed handle is dead";
  EXPECT_NE(host_ufile_write(h, &nine, 8), 0);
}

// One run of writes, reads, seeks and overwrites in pieces of odd sizes that
// cross the growing chunks of a file held in memory; it must leave the same
// bytes whether the file stays in memory, moves to disk part way through once
// the memory budget is used up, or is on disk from its first byte.
TEST(UtilityFiles, SameBytesInMemorySpilledPartWayAndOnDisk) {
  constexpr int64_t kBytes = 300000;
  std::vector<unsigned char> want(kBytes);
  for (int64_t i = 0; i < kBytes; ++i) want[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xff);
  struct budget_case {
    const char* budget;  // UTILMEM; null: the default
    bool on_disk_at_end;
  };
  for (budget_case c : {budget_case{nullptr, false}, budget_case{"100000", true}, budget_case{"0", true}}) {
    SCOPED_TRACE(c.budget == nullptr ? "default budget" : c.budget);
    testing_support::part_host host;
    if (c.budget != nullptr) {
      ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view(c.budget)), "");
    }
    const int64_t held_before = host::data::utility_bytes_in_memory();
    host_utility_file h = make_store();
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> image = want;
    for (int64_t at = 0; at < kBytes;) {
      const int64_t n = std::min<int64_t>(1009, kBytes - at);
      ASSERT_EQ(host_ufile_write(h, image.data() + at, n), 0) << at;
      at += n;
      if (at > 50000 && at < 52000 && c.budget != nullptr && std::string(c.budget) == "100000") {
        EXPECT_FALSE(host::data::ufile_on_disk(h)) << "the first chunk is within the budget";
      }
    }
    EXPECT_EQ(host::data::ufile_on_disk(h), c.on_disk_at_end);
    if (c.on_disk_at_end) {
      EXPECT_EQ(host::data::utility_bytes_in_memory(), held_before) << "the memory went back";
    }
    EXPECT_TRUE(folder_empty(host::data::temp_folder())) << "a file on disk has no name";

    // Overwrite across the first chunk boundaries (64 KiB, 128 KiB), then append.
    const unsigned char patch[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int64_t at : {int64_t{65516}, int64_t{131052}}) {
      ASSERT_EQ(host_ufile_seek(h, static_cast<double>(at)), 0);
      ASSERT_EQ(host_ufile_write(h, patch, sizeof patch), 0);
      std::memcpy(image.data() + at, patch, sizeof patch);
    }
    ASSERT_EQ(host_ufile_seek(h, static_cast<double>(kBytes)), 0);
    ASSERT_EQ(host_ufile_write(h, patch, sizeof patch), 0);
    image.insert(image.end(), patch, patch + sizeof patch);
    // A large overwrite of bytes just read (on disk: held in the stream's
    // buffer), then a large read: both go past the buffer, which must not
    // keep a stale copy.
    unsigned char seen[12];
    ASSERT_EQ(host_ufile_seek(h, 60010), 0);
    ASSERT_EQ(host_ufile_read(h, seen, sizeof seen), 0);
    std::vector<unsigned char> big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 13 + 5);
    ASSERT_EQ(host_ufile_seek(h, 60000), 0);
    ASSERT_EQ(host_ufile_write(h, big.data(), static_cast<int64_t>(big.size())), 0);
    std::copy(big.begin(), big.end(), image.begin() + 60000);
    std::vector<unsigned char> large(100000);
    ASSERT_EQ(host_ufile_seek(h, 50000), 0);
    ASSERT_EQ(host_ufile_read(h, large.data(), static_cast<int64_t>(large.size())), 0);
    EXPECT_TRUE(std::equal(large.begin(), large.end(), image.begin() + 50000));

    std::vector<unsigned char> back(image.size() + 8, 0xee);
    ASSERT_EQ(host_ufile_rewind(h, 0), 0);
    for (size_t at = 0; at < image.size();) {
      const size_t n = std::min<size_t>(7777, image.size() - at);
      ASSERT_EQ(host_ufile_read(h, back.data() + at, static_cast<int64_t>(n)), 0) << at;
      at += n;
    }
    EXPECT_TRUE(ufile_end_of_data(host_ufile_read(h, back.data() + image.size(), 8)));
    back.resize(image.size());
    EXPECT_TRUE(back == image);
    double pos = -1;
    ASSERT_EQ(host_ufile_seek(h, 65530), 0);
    unsigned char two[12];
    ASSERT_EQ(host_ufile_read(h, two, sizeof two), 0);
    EXPECT_EQ(std::memcmp(two, image.data() + 65530, sizeof two), 0);
    ASSERT_EQ(host_ufile_tell(h, &pos), 0);
    EXPECT_EQ(pos, 65542);
    EXPECT_EQ(host_ufile_close(h, 1), 0);
    EXPECT_EQ(host::data::utility_bytes_in_memory(), held_before);
  }
}

// On disk, large writes go on while the caller makes its next block: small
// writes into them, overwrites across them and reads right after them must
// see the bytes in the order they were written.
TEST(UtilityFiles, LargeWritesOnDiskKeepTheirOrder) {
  testing_support::part_host host;
  ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view("0")), "");
  constexpr int64_t kBlock = 100000;
  host_utility_file h = make_store();
  std::vector<unsigned char> image, block(kBlock);
  auto write = [&](int64_t at, const unsigned char* p, int64_t n) {
    ASSERT_EQ(host_ufile_seek(h, static_cast<double>(at)), 0);
    ASSERT_EQ(host_ufile_write(h, p, n), 0) << at;
    if (image.size() < static_cast<size_t>(at + n)) image.resize(static_cast<size_t>(at + n));
    std::memcpy(image.data() + at, p, static_cast<size_t>(n));
  };
  auto read_back = [&](int64_t at, int64_t n) {
    std::vector<unsigned char> got(static_cast<size_t>(n));
    EXPECT_EQ(host_ufile_seek(h, static_cast<double>(at)), 0);
    EXPECT_EQ(host_ufile_read(h, got.data(), n), 0);
    return std::equal(got.begin(), got.end(), image.begin() + at);
  };
  for (int k = 0; k < 16; ++k) {
    for (int64_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(i * 31 + k * 7 + 1);
    write(k * kBlock, block.data(), kBlock);
    const unsigned char mark[3] = {0xa0, static_cast<unsigned char>(k), 0xa1};
    switch (k % 4) {
      case 0:  // a small write inside the block just handed on, sent to the system by the next one
        write(k * kBlock + 500, mark, sizeof mark);
        write(7, mark, sizeof mark);
        break;
      case 1:  // a read of it at once
        EXPECT_TRUE(read_back(k * kBlock, kBlock)) << k;
        break;
      case 2:  // a large overwrite across it and the one before
        write(k * kBlock - kBlock / 2, block.data(), kBlock);
        break;
      default:  // a small read inside it
        EXPECT_TRUE(read_back(k * kBlock + 99, 10)) << k;
    }
  }
  ASSERT_TRUE(host::data::ufile_on_disk(h));
  EXPECT_TRUE(read_back(0, static_cast<int64_t>(image.size())));
  EXPECT_EQ(host_ufile_close(h, 1), 0);
}

// A large write that fails on disk is reported by the file's next call, with
// the system's reason, as it would have been by its own.
TEST(UtilityFiles, ALargeWriteThatFailsIsReportedByTheNextCall) {
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {150000, 150000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    {
      testing_support::part_host host;
      if (host.session().opts().set("UTILMEM", std::string_view("0")) != "") _exit(10);
      host_utility_file h = make_store();
      std::vector<unsigned char> block(100000, 7);
      int32_t st = 0;
      for (int k = 0; k < 3 && st == 0; ++k) st = host_ufile_write(h, block.data(), 100000);
      if (st == 0) st = host_ufile_read(h, block.data(), 1);
      if (st == 0) st = host_ufile_close(h, 1);
      bool named = false;
      for (const auto& e : host::session::current().log_entries())
        named = named || (e.text.find("could not be written") != std::string::npos &&
                          e.text.find(std::strerror(EFBIG)) != std::string::npos);
      code = st != hostabi::kStatusUfileIo ? 11 : !named ? 12 : 0;
    }
    _exit(code);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no budget, 11: no failing status, 12: no message naming the reason";
}

// The budget is shared: the file that would pass it moves to disk, the others stay.
TEST(UtilityFiles, TheFileThatPassesTheSharedBudgetMovesToDisk) {
  testing_support::part_host host;
  ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view("200000")), "");
  std::vector<char> block(60000, 'a');
  host_utility_file a = make_store(), b = make_store();
  ASSERT_EQ(host_ufile_write(a, block.data(), 60000), 0);
  ASSERT_EQ(host_ufile_write(a, block.data(), 60000), 0);  // two chunks of 64 KiB
  ASSERT_EQ(host_ufile_write(b, block.data(), 60000), 0);  // a third
  EXPECT_FALSE(host::data::ufile_on_disk(a));
  EXPECT_FALSE(host::data::ufile_on_disk(b));
  ASSERT_EQ(host_ufile_write(b, block.data(), 60000), 0);  // a fourth would pass 200000
  EXPECT_FALSE(host::data::ufile_on_disk(a));
  EXPECT_TRUE(host::data::ufile_on_disk(b));
  std::vector<char> back(120000);
  ASSERT_EQ(host_ufile_rewind(b, 0), 0);
  ASSERT_EQ(host_ufile_read(b, back.data(), 120000), 0);
  EXPECT_EQ(std::count(back.begin(), back.end(), 'a'), 120000);
  EXPECT_EQ(host_ufile_close(a, 1), 0);
  EXPECT_EQ(host_ufile_close(b, 1), 0);
}

// A sort hands its sorted block to an empty output store: the block is then the
// file's memory, which grows, is overwritten and read like any other, and goes
// back when the file closes. A file with bytes, or a budget without room, refuses it.
TEST(UtilityFiles, AnAdoptedBlockIsTheFilesMemory) {
  testing_support::part_host host;
  ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view("400000")), "");
  const int64_t held_before = host::data::utility_bytes_in_memory();
  constexpr int64_t kBlock = 100000;
  auto filled_block = [](unsigned char seed) {
    std::byte* b = host::data::raw_allocate(kBlock);
    for (int64_t i = 0; i < kBlock; ++i) b[i] = static_cast<std::byte>((i + seed) & 0xff);
    return b;
  };
  host_utility_file h = make_store();
  std::byte* block = filled_block(3);
  ASSERT_TRUE(host::data::ufile_adopt(h, block, kBlock, kBlock - 10));
  EXPECT_EQ(host::data::utility_bytes_in_memory(), held_before + kBlock);
  EXPECT_EQ(host::data::ufile_remaining(h), kBlock - 10) << "at the start, holding the bytes written";
  std::vector<unsigned char> image(kBlock - 10);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>((i + 3) & 0xff);

  std::byte* second = filled_block(5);
  EXPECT_FALSE(host::data::ufile_adopt(h, second, kBlock, kBlock)) << "the file is not empty";
  host_utility_file full = make_store();
  ASSERT_TRUE(host::data::ufile_adopt(full, second, kBlock, kBlock));
  std::byte* third = filled_block(7);
  host_utility_file other = make_store();
  EXPECT_FALSE(host::data::ufile_adopt(other, third, 3 * kBlock, 3 * kBlock)) << "past the budget";
  host::data::raw_release(third, 3 * kBlock);

  // Overwrite across the block's end and append past it, then read it all back.
  std::vector<unsigned char> patch(5000, 0xab);
  ASSERT_EQ(host_ufile_seek(h, static_cast<double>(kBlock - 2000)), 0);
  ASSERT_EQ(host_ufile_write(h, patch.data(), static_cast<int64_t>(patch.size())), 0);
  image.resize(kBlock - 2000);
  image.insert(image.end(), patch.begin(), patch.end());
  std::vector<unsigned char> back(image.size());
  ASSERT_EQ(host_ufile_rewind(h, 0), 0);
  ASSERT_EQ(host_ufile_read(h, back.data(), static_cast<int64_t>(back.size())), 0);
  EXPECT_TRUE(back == image);
  EXPECT_EQ(host::data::ufile_remaining(h), 0);
  EXPECT_FALSE(host::data::ufile_on_disk(h));

  EXPECT_EQ(host_ufile_close(h, 1), 0);
  EXPECT_EQ(host_ufile_close(full, 1), 0);
  EXPECT_EQ(host_ufile_close(other, 1), 0);
  EXPECT_EQ(host::data::utility_bytes_in_memory(), held_before) << "the blocks went back with their files";
}

TEST(UtilityFiles, NothingLeftInTemporaryFolderAfterNormalOrFailedStep) {
  testing_support::part_host host;
  host.session().begin_step({1, "", 1, "p.durvo"});
  host_utility_file a = make_store();
  host_utility_file b = make_store();
  double x = 1;
  ASSERT_EQ(host_ufile_write(a, &x, 8), 0);
  const std::string dir = host::data::temp_folder();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(folder_empty(dir)) << "an open utility file has no name in the folder";
  ASSERT_EQ(host_ufile_close(a, 1), 0);
  host_end_step(1016, 0);  // the step fails with b still open
  size_t open_before = host::data::open_utility_files();
  host.session().finish_step();
  EXPECT_EQ(host::data::open_utility_files(), open_before - 1);
  EXPECT_NE(host_ufile_write(b, &x, 8), 0) << "closed at the end of the step";
  EXPECT_TRUE(folder_empty(dir));
}

TEST(UtilityFiles, TemporaryFolderRemovedWhenProcessExitsWithFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    testing_support::part_host host;
    host_utility_file h = make_store();
    double x = 2;
    host_ufile_write(h, &x, 8);
    const std::string& dir = host::data::temp_folder();
    if (write(fds[1], dir.data(), dir.size()) < 0) _exit(9);
    close(fds[1]);
    std::exit(3);  // a failing run, the file never closed
  }
  close(fds[1]);
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  ASSERT_GT(n, 0);
  std::string dir(buf, static_cast<size_t>(n));
  EXPECT_FALSE(fs::exists(dir)) << dir;
}

// --- Sort ------------------------------------------------------------------

struct row {
  double key;
  char text[8];
  double seq;
};

host_utility_file store_of(const std::vector<row>& rows) {
  host_utility_file h = make_store();
  EXPECT_EQ(host_ufile_write(h, rows.data(), static_cast<int64_t>(rows.size() * sizeof(row))), 0);
  EXPECT_EQ(host_ufile_rewind(h, 0), 0);
  return h;
}

std::vector<row> read_all(host_utility_file h, size_t n) {
  std::vector<row> out(n);
  EXPECT_EQ(host_ufile_rewind(h, 0), 0);
  EXPECT_EQ(host_ufile_read(h, out.data(), static_cast<int64_t>(n * sizeof(row))), 0);
  return out;
}

struct sorter {
  host_sort_request req{};
  std::vector<sort_key_field> keys;
  row buffer{};
  explicit sorter(host_utility_file in, host_pool* pool) {
    req.entry_routine = host_sort_entry_routine();
    req.routine_a = host_sort_routine_a();
    req.input_store = in;
    req.record_length = sizeof(row);
    req.minus_one = -1;
    req.record_buffer = &buffer;
    req.routine_slots[0] = reinterpret_cast<void*>(host_sort_routine_b());
    req.routine_slots[1] = reinterpret_cast<void*>(host_sort_routine_c());
    req.routine_slots[2] = reinterpret_cast<void*>(host_sort_routine_d());
    req.pool = pool;
  }
  void key(int32_t offset, int16_t length, int16_t type, int16_t order) {
    sort_key_field k{};
    k.offset = offset;
    k.length = length;
    k.type = type;
    k.order = order;
    keys.push_back(k);
  }
  int32_t run() {
    req.keys = keys.data();
    req.key_count = static_cast<int32_t>(keys.size());
    return run_host_sort(&req);
  }
};

void expect_no_callables_left(const host_sort_request& r, size_t baseline) {
  for (int k = 0; k < 8; ++k) EXPECT_EQ(r.callable_slots[k], nullptr) << "slot " << k;
  EXPECT_EQ(host::data::live_callables(), baseline);
}

TEST(Sort, MissingKindsFirstThenNumbersStableOnTies) {
  testing_support::part_host host;
  using host::data::missing_of_kind;
  const double keys[] = {3, missing_of_kind('B'), -2, missing_of_kind('.'), 3, missing_of_kind('_'), -2, 0,
                         missing_of_kind('.'), -1e300};
  std::vector<row> rows;
  for (size_t i = 0; i < std::size(keys); ++i) rows.push_back(row{keys[i], "       ", static_cast<double>(i)});
  size_t baseline = host::data::live_callables();
  sorter s(store_of(rows), host.iface()->pool);
  s.key(0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending);
  ASSERT_EQ(s.run(), 0);
  expect_no_callables_left(s.req, baseline);
  ASSERT_NE(s.req.output_store, nullptr);
  std::vector<double> seq;
  for (const row& r : read_all(s.req.output_store, rows.size())) seq.push_back(r.seq);
  EXPECT_EQ(seq, (std::vector<double>{5, 3, 8, 1, 9, 2, 6, 7, 0, 4}));
}

TEST(Sort, DescendingCharactersThenAscendingDoubleWithCallerStore) {
  testing_support::part_host host;
  std::vector<row> rows = {{1, "b      ", 0}, {2, "a      ", 1}, {0, "b      ", 2},
                           {5, "c      ", 3}, {1, "b      ", 4}, {9, "a      ", 5}};
  sorter s(store_of(rows), host.iface()->pool);
  s.req.output_store = make_store();
  s.key(8, 8, hostabi::kSortKeyChars, hostabi::kSortDescending);
  s.key(0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending);
  ASSERT_EQ(s.run(), 0);
  std::vector<double> seq;
  for (const row& r : read_all(s.req.output_store, rows.size())) seq.push_back(r.seq);
  EXPECT_EQ(seq, (std::vector<double>{3, 2, 0, 4, 1, 5}));
}

TEST(Sort, FailureAndMissingRoutineAReleaseEveryCallable) {
  testing_support::part_host host;
  std::vector<row> rows = {{2, "x", 0}, {1, "y", 1}};
  size_t baseline = host::data::live_callables();

  sorter bad(store_of(rows), host.iface()->pool);
  bad.key(20, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending);  // past the record's end
  EXPECT_NE(bad.run(), 0);
  expect_no_callables_left(bad.req, baseline);
  EXPECT_EQ(bad.req.thunk_callable, nullptr);

  // Without routine a there is no callable at offset 24; the sort still runs.
  static host_callable seen_at_24;
  static host_callback_fn host_entry;
  host_entry = host_sort_entry_routine();
  seen_at_24 = reinterpret_cast<host_callable>(1);
  sorter s(store_of(rows), host.iface()->pool);
  s.req.routine_a = nullptr;
  s.req.entry_routine = [](void* work, void* a, void* b, void* c) -> int32_t {
    auto* r = reinterpret_cast<host_sort_request*>(static_cast<char*>(work) - hostabi::kSortWorkOffset);
    seen_at_24 = r->routine_a_callable;
    return host_entry(work, a, b, c);
  };
  s.key(0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending);
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(seen_at_24, nullptr);
  expect_no_callables_left(s.req, baseline);
  EXPECT_EQ(read_all(s.req.output_store, 2)[0].seq, 1);
}

TEST(Sort, HostThatNeverCallsTheWrapperLeavesNoCallableToRelease) {
  testing_support::part_host host;
  size_t baseline = host::data::live_callables();
  host_sort_request r{};
  r.entry_routine = host_sort_entry_routine();
  free_sort_thunks(reinterpret_cast<char*>(&r) + hostabi::kSortWorkOffset);  // nothing parked, nothing made
  r.callable_slots[0] = reinterpret_cast<void*>(r.entry_routine);
  size_t errors_before = host.log_lines().size();
  free_sort_thunks(reinterpret_cast<char*>(&r) + hostabi::kSortWorkOffset);
  EXPECT_EQ(r.callable_slots[0], nullptr);
  EXPECT_EQ(host.log_lines().size(), errors_before) << "the parked routine is cleared, not released";
  EXPECT_EQ(host::data::live_callables(), baseline);
}

// Records whose keys are all doubles without missing values are sorted by
// their digits (records of up to 24 bytes are moved themselves, dealt into
// buckets as they are read; longer ones through an order): every path must
// give exactly the comparison sort's stable order, with signs, zeros of both
// signs, subnormals, descending keys, a key that is the same in every record
// or in all but a few, keys of few values (large buckets) and of many, an
// input read from a position past its start, and an input on disk.
TEST(Sort, AllDoubleKeysGiveTheStableComparisonOrder) {
  testing_support::part_host host;
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 5e-324, -5e-324, 1e300, -1e300, 3.0, 1e-310};
  constexpr size_t kNoKey = 0;
  struct order_case {
    size_t length;          // of the record: key at 0, the record's number at 8 when it fits
    size_t second_at;       // offset of the second key; kNoKey: none
    int16_t first, second;  // key orders
    bool constant_second;   // the second key is 7 in every record
    int first_values;       // first key: kPool, kSpread (continuous), kRare (one value but in
                            // one record of 4999), kConstant
    size_t n;
    bool skip_first = false;  // the sort starts at the second record
    bool on_disk = false;     // the input store is on disk (no memory budget)
  };
  const int16_t up = hostabi::kSortAscending, down = hostabi::kSortDescending;
  enum { kPool, kSpread, kRare, kConstant };
  const std::string budget = std::to_string(static_cast<long long>(*host.session().opts().number("UTILMEM")));
  const order_case cases[] = {
      {24, 16, up, 0, false, kPool, 20000},
      {24, 16, down, 0, false, kPool, 20000},
      {24, 16, up, down, false, kPool, 20000},
      {24, 16, down, up, false, kPool, 20000},
      {24, 16, down, up, true, kPool, 20000},
      {24, 16, up, down, false, kSpread, 300000},
      {24, 16, up, down, false, kRare, 20000},
      {24, 16, down, up, false, kConstant, 20000},
      {16, kNoKey, up, 0, false, kSpread, 200000, true, true},
      {16, 8, down, up, false, kPool, 20000},
      {8, kNoKey, up, 0, false, kPool, 20000},
      {8, kNoKey, down, 0, false, kSpread, 3000},
      {40, 16, up, down, false, kPool, 20000},
      {40, 16, down, up, true, kPool, 20000},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", orders " << c.first << "/" << c.second
                                    << (c.constant_second ? ", constant second key" : "")
                                    << ", first key values " << c.first_values << ", n " << c.n
                                    << (c.skip_first ? ", from the second record" : "")
                                    << (c.on_disk ? ", on disk" : ""));
    if (c.on_disk) {
      ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view("0")), "");
    }
    const bool second = c.second != 0;
    std::mt19937_64 gen(7);
    std::exponential_distribution<double> lifetime(0.01);
    std::vector<std::byte> records(c.n * c.length);
    auto put = [&](size_t i, size_t at, double v) { std::memcpy(records.data() + i * c.length + at, &v, 8); };
    auto get = [&](const std::vector<std::byte>& from, size_t i, size_t at) {
      double v;
      std::memcpy(&v, from.data() + i * c.length + at, 8);
      return v;
    };
    for (size_t i = 0; i < c.n; ++i) {
      double first = pool[gen() % std::size(pool)];
      if (c.first_values == kSpread) first = std::round(lifetime(gen) * 1e4) / 1e4;
      if (c.first_values == kRare) first = i % 4999 == 4998 ? -3.5 : 2.0;
      if (c.first_values == kConstant) first = 2.0;
      put(i, 0, first);
      if (c.length >= 16 && c.second_at != 8) put(i, 8, static_cast<double>(i));
      if (second) put(i, c.second_at, c.constant_second ? 7.0 : static_cast<double>(gen() % 5) - 2);  // many ties
    }
    const size_t skipped = c.skip_first ? 1 : 0;
    host_utility_file in = make_store();
    ASSERT_EQ(host_ufile_write(in, records.data(), static_cast<int64_t>(records.size())), 0);
    EXPECT_EQ(host::data::ufile_on_disk(in), c.on_disk);
    ASSERT_EQ(host_ufile_seek(in, static_cast<double>(skipped * c.length)), 0);
    sorter s(in, host.iface()->pool);
    s.req.record_length = static_cast<int32_t>(c.length);
    s.key(0, 8, hostabi::kSortKeyDouble, c.first);
    if (second) s.key(static_cast<int32_t>(c.second_at), 8, hostabi::kSortKeyDouble, c.second);
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(host::data::ufile_on_disk(s.req.output_store), c.on_disk)
        << "a sorted block within the budget becomes the output store's memory";
    const size_t sorted = c.n - skipped;
    std::vector<std::byte> out(sorted * c.length);
    ASSERT_EQ(host_ufile_rewind(s.req.output_store, 0), 0);
    ASSERT_EQ(host_ufile_read(s.req.output_store, out.data(), static_cast<int64_t>(out.size())), 0);
    EXPECT_EQ(host::data::ufile_remaining(s.req.output_store), 0) << "the output holds the sorted records only";
    std::vector<size_t> want(sorted);
    std::iota(want.begin(), want.end(), skipped);
    auto cmp = [](double a, double b, int16_t order) {
      int v = host::data::compare_doubles(a, b);
      return order == hostabi::kSortDescending ? -v : v;
    };
    std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
      int v = cmp(get(records, a, 0), get(records, b, 0), c.first);
      if (v == 0 && second) v = cmp(get(records, a, c.second_at), get(records, b, c.second_at), c.second);
      return v < 0;
    });
    size_t differ = 0;
    for (size_t i = 0; i < sorted; ++i)
      differ += std::memcmp(out.data() + i * c.length, records.data() + want[i] * c.length, c.length) != 0;
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(host_ufile_close(s.req.output_store, 1), 0);
    EXPECT_EQ(host_ufile_close(s.req.input_store, 1), 0);
    if (c.on_disk) {
      ASSERT_EQ(host.session().opts().set("UTILMEM", std::string_view(budget)), "");
    }
  }
}

// The order through key images must be the comparison sort's stable order
// for every kind of key: doubles with missing values of several kinds, other
// NaNs and infinities (all missing), zeros of both signs, subnormals and
// signs; character keys of any length, blank-padded, with bytes past 0x7F;
// descending keys; ties; keys the same in every record; odd record lengths.
TEST(Sort, KeyImagesGiveTheComparisonOrder) {
  using host::data::missing_of_kind;
  const double numbers[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 5e-324, -5e-324, 1e300, -1e300,
                            missing_of_kind('.'), missing_of_kind('_'), missing_of_kind('A'), missing_of_kind('Z'),
                            std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
  const char* texts[] = {"", "a", "ab", "abc", "b", "A", "\xc3\xa9", "\xc3\xa8t\xc3\xa9", "a b", "~"};
  enum value_kind { kPool, kSpread, kFew, kConstant, kRare };
  struct key_case {
    int16_t type, order;
    int32_t offset;
    int16_t length;  // of a character key
    value_kind values;
  };
  struct order_case {
    const char* what;
    size_t length, n;
    std::vector<key_case> keys;
    bool imaged = true;  // the images are short enough for the fast order
  };
  const int16_t num = hostabi::kSortKeyDouble, chr = hostabi::kSortKeyChars;
  const int16_t up = hostabi::kSortAscending, down = hostabi::kSortDescending;
  const order_case cases[] = {
      {"numbers and missing values up", 16, 5000, {{num, up, 0, 8, kPool}}},
      {"numbers and missing values down", 16, 5000, {{num, down, 8, 8, kPool}}},
      {"events: time up, a value or missing down, a rank down",
       48,
       300000,
       {{num, up, 0, 8, kSpread}, {num, down, 8, 8, kFew}, {num, down, 40, 8, kSpread}}},
      {"text up then number down", 24, 20000, {{chr, up, 0, 8, kPool}, {num, down, 8, 8, kPool}}},
      {"short text down, odd record", 11, 3000, {{chr, down, 1, 3, kPool}, {chr, up, 4, 7, kFew}}},
      {"text of 12 up, a byte down", 16, 20000, {{chr, up, 0, 12, kPool}, {chr, down, 12, 1, kFew}}},
      {"text of 40 differing in its last bytes", 48, 20000, {{chr, up, 0, 40, kRare}}},
      {"same keys everywhere", 24, 1000, {{num, up, 0, 8, kConstant}, {chr, down, 8, 8, kConstant}}},
      {"one record in 4999 differs, by its second key", 24, 20000,
       {{num, down, 0, 8, kConstant}, {num, up, 8, 8, kRare}}},
      {"one record", 16, 1, {{num, up, 0, 8, kPool}}},
      {"no records", 16, 0, {{num, up, 0, 8, kPool}}},
      {"text of 41: too long for images", 48, 100, {{chr, up, 0, 41, kPool}}, false},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 gen(11);
    std::exponential_distribution<double> lifetime(0.01);
    std::vector<std::byte> records(c.n * c.length, std::byte{' '});
    std::vector<sort_key_field> keys;
    for (const key_case& k : c.keys) {
      sort_key_field field{};
      field.offset = k.offset;
      field.length = k.type == num ? int16_t{8} : k.length;
      field.type = k.type;
      field.order = k.order;
      keys.push_back(field);
    }
    for (size_t i = 0; i < c.n; ++i) {
      std::byte* rec = records.data() + i * c.length;
      for (const key_case& k : c.keys) {
        const size_t pick = gen();
        if (k.type == num) {
          double v = numbers[pick % std::size(numbers)];
          if (k.values == kSpread) v = std::round(lifetime(gen) * 1e3) / 1e3;  // ties now and then
          if (k.values == kFew) v = pick % 3 == 0 ? missing_of_kind('.') : 1.0;
          if (k.values == kConstant) v = -4.0;
          if (k.values == kRare) v = i % 4999 == 4998 ? 7.0 : 3.0;
          std::memcpy(rec + k.offset, &v, sizeof v);
          continue;
        }
        std::string t = texts[pick % std::size(texts)];
        if (k.values == kFew) t = pick % 2 == 0 ? "x" : "y";
        if (k.values == kConstant || k.values == kRare) t = "same";
        t.resize(static_cast<size_t>(k.length), ' ');
        if (k.values == kRare) t[t.size() - 1 - pick % 2] = static_cast<char>('a' + pick % 3);
        std::memcpy(rec + k.offset, t.data(), t.size());
      }
    }
    std::vector<uint32_t> want(c.n), got(c.n, 0xFFFFFFFFu);
    host::data::order_by_comparison(records.data(), c.n, c.length, keys.data(), static_cast<int32_t>(keys.size()),
                                    want.data());
    const bool imaged = host::data::order_by_images(records.data(), c.n, c.length, keys.data(),
                                                    static_cast<int32_t>(keys.size()), got.data());
    EXPECT_EQ(imaged, c.imaged);
    if (!imaged) continue;
    size_t differ = 0;
    for (size_t i = 0; i < c.n; ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST(Sort, AMillionRecordsThroughUtilityFiles) {
  testing_support::part_host host;
  constexpr size_t kN = 1000000;
  std::mt19937_64 gen(99);
  std::vector<row> rows(kN);
  for (size_t i = 0; i < kN; ++i) {
    rows[i].key = (gen() % 1000 == 0) ? host::data::missing_of_kind('.') : static_cast<double>(gen() % 50000);
    std::memcpy(rows[i].text, "        ", 8);
    rows[i].seq = static_cast<double>(i);
  }
  sorter s(store_of(rows), host.iface()->pool);
  s.key(0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending);
  ASSERT_EQ(s.run(), 0);
  std::vector<row> out = read_all(s.req.output_store, kN);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const row& a, const row& b) { return host::data::compare_doubles(a.key, b.key) < 0; });
  bool same = true;
  for (size_t i = 0; i < kN && same; ++i) same = out[i].seq == rows[i].seq;
  EXPECT_TRUE(same);
  EXPECT_EQ(host_ufile_close(s.req.output_store, 1), 0);
  EXPECT_EQ(host_ufile_close(s.req.input_store, 1), 0);
}

}  // namespace
