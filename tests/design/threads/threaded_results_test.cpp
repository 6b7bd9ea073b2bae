// The MODEL step with threaded levelization: its JSON document equals the
// one-thread document byte for byte whatever the number of workers, and after
// a worker fails (told to by the test host) it differs only by the warning
// that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/core/session.h"
#include "host/kernel/kernel_ext.h"
#include "host/kernel/runner.h"
#include "support/run_durvo.h"

namespace {

using json = nlohmann::ordered_json;

// 10^5 units. c has 1000 stored texts that its format $2. writes as 10
// levels, g 3000 stored numbers that 3.0 writes as 101: each worker formats
// every stored value it meets, and a level's stored value (which orders the
// levels under ORDER=INTERNAL) must be the smallest of all workers'.
std::string large_data() {
  std::string csv = "c,g,x,time,status\n";
  char line[128];
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t a = (i * 7919 + 13) % 1000;
    const int32_t b = (i * 31 + i / 1000) % 1000;
    const double g = b / 10.0 + 0.01 * ((i * 17) % 3);
    const double x = ((i * 37) % 101) / 10.0;
    const double t = 50.0 + (a % 7) * 3 + (b % 5) * 2 + x + ((i * 13) % 29);
    std::snprintf(line, sizeof line, "L%d,%.2f,%.1f,%.1f,%d\n", a, g, x, t, i % 4 == 0 ? 0 : 1);
    csv += line;
  }
  return csv;
}

class ThreadedResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::scratch_dir();
    dir_->write("big.csv", large_data());
    dir_->write("big.schema.json", R"({"variables": [{"name": "c", "type": "character", "length": 4, "format": "$2."},
                                                      {"name": "g", "format": "3.0"}]})");
    // The iteration history holds every estimate of every step of the fit.
    dir_->write("p.durvo",
                "durvomatics data=big;\n  class c g;\n  distribution weibull;\n"
                "  model time*status(0) = c g x / order=internal itprint;\nrun;\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void TearDown() override { host::kernel::reset_failures(); }

  // The run's JSON document; workers 0 levelizes on one thread.
  static std::string run(int32_t cpus, std::vector<std::string>* log = nullptr) {
    host::session::reset();
    host::session::current().set_log_stream(nullptr);
    host::run_config config;
    config.program_path = (dir_->path() / "p.durvo").string();
    config.data_dir = dir_->path().string();
    config.out_dir = (dir_->path() / "out").string();
    config.json_path = (dir_->path() / "doc.json").string();
    config.listing_path = (dir_->path() / "doc.lst").string();
    if (cpus > 0) config.options = {"_TESTTHREAD=2", "THREADS", "CPUCOUNT=" + std::to_string(cpus)};
    std::filesystem::remove(config.json_path);
    EXPECT_EQ(host::run_program(config), 0);
    if (log != nullptr)
      for (const auto& e : host::session::current().log_entries())
        log->push_back(std::to_string(e.group) + "/" + std::to_string(e.number));
    return testing_support::read_file(config.json_path);
  }

  // The document without the log messages of group 174.
  static std::string without_worker_messages(const std::string& text) {
    json doc = json::parse(text);
    std::function<void(json&)> strip = [&](json& j) {
      if (j.is_array()) {
        json kept = json::array();
        for (json& e : j) {
          if (e.is_object() && e.value("group", -1) == 174) continue;
          strip(e);
          kept.push_back(e);
        }
        j = kept;
      } else if (j.is_object()) {
        for (auto& [k, v] : j.items()) strip(v);
      }
    };
    strip(doc);
    return doc.dump();
  }

  static testing_support::scratch_dir* dir_;
};
testing_support::scratch_dir* ThreadedResults::dir_ = nullptr;

TEST_F(ThreadedResults, DocumentsEqualTheOneThreadDocument) {
  const std::string single = run(0);
  ASSERT_NE(single.find("ModClassLevels"), std::string::npos);
  ASSERT_NE(single.find("ModIterparms"), std::string::npos);
  for (int32_t cpus : {1, 2, 4, 8}) {
    SCOPED_TRACE(testing::Message() << 2 * cpus << " workers");
    std::vector<std::string> log;
    EXPECT_TRUE(run(cpus, &log) == single);
    for (const std::string& m : log) EXPECT_NE(m.rfind("174/", 0), 0u) << m;
  }
}

TEST_F(ThreadedResults, AFailedWorkerChangesNothingButTheLog) {
  const std::string single = without_worker_messages(run(0));
  struct failure_case {
    int64_t wait;   // the n-th task wait delivers condition 3
    int64_t arena;  // the n-th arena allocation fails
    const char* message;
  };
  // Early in the level pass and early in the combination pass, while chunks
  // remain: each pass waits once per chunk and once more per worker, 9
  // chunks and 4 workers here, so the combination pass's waits are the 14th
  // to the 26th. (A wait that fails after the last chunk is only reported.)
  for (const failure_case& c : {failure_case{3, 0, "174/46"}, failure_case{15, 0, "174/46"},
                                failure_case{0, 5, "174/56"}}) {
    SCOPED_TRACE(testing::Message() << "wait " << c.wait << ", arena " << c.arena);
    host::kernel::fail_task_wait(c.wait, 3);
    host::kernel::fail_arena_allocation(c.arena);
    std::vector<std::string> log;
    const std::string doc = run(2, &log);
    host::kernel::reset_failures();
    EXPECT_EQ(without_worker_messages(doc), single);
    EXPECT_NE(std::find(log.begin(), log.end(), c.message), log.end());
  }
}

}  // namespace
