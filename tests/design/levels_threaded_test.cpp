#include <bit>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "design/levels_threaded.h"
#include "design/worker_pool.h"
#include "design_fixture.h"
#include "host/kernel/kernel_ext.h"

namespace {

using design_testing::model_fixture;

// 10^5 rows: c has 1000 texts and some blanks; n has 1000 numbers, each in
// three stored forms that its format writes alike, and some missing values;
// f is a frequency that is 0 for every third row; x a continuous variable.
std::string large_data() {
  std::string csv = "c,n,f,x\n";
  char line[96];
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t a = (i * 7919 + 13) % 1000;
    const int32_t b = (i * 31 + i / 1000) % 1000;
    const double frac = 0.1 * ((i * 17) % 3);
    std::string c = i % 997 == 5 ? "" : "L" + std::to_string(a);
    if (i % 1009 == 7)
      std::snprintf(line, sizeof line, "%s,.,%d,%d\n", c.c_str(), i % 3, i % 501);
    else
      std::snprintf(line, sizeof line, "%s,%.1f,%d,%d\n", c.c_str(), b + frac, i % 3, i % 501);
    csv += line;
  }
  return csv;
}

struct level_record {
  std::string text;
  double number;
  std::string raw_text;
  int32_t count;
  int32_t first;
  bool operator==(const level_record& o) const {
    return text == o.text && std::memcmp(&number, &o.number, 8) == 0 && raw_text == o.raw_text && count == o.count &&
           first == o.first;
  }
};

struct run_snapshot {
  std::vector<std::vector<level_record>> levels;
  std::vector<int32_t> level_counts;
  std::vector<std::pair<double, double>> extremes;
  bool operator==(const run_snapshot& o) const {
    return levels == o.levels && level_counts == o.level_counts && extremes == o.extremes;
  }
};

int32_t messages_of_group_174() {
  int32_t n = 0;
  for (const auto& e : host::session::current().log_entries())
    if (e.group == kLevPoolMessageGroup) ++n;
  return n;
}

class ThreadedLevels : public model_fixture {
 protected:
  void SetUp() override {
    model_fixture::SetUp();
    open(large_data(), R"({"variables": [{"name": "n", "format": "4."}]})");
    effect("c", {}, {0});
    effect("n", {}, {1});
    effect("x", {0}, {});
    setup({"c", "n"}, {"x"});
    host_get_variable_info(ds, var("f"), &freq.info);
    model.frequency = &freq;
  }

  // The levels of one run; workers 0 runs the single pass.
  run_snapshot levelize(int32_t workers, int32_t rows_per_chunk, int32_t fail_chunk = 0, bool fail_merge = false) {
    run_snapshot s;
    lev_run* run = lev_run_create(ds, &model);
    EXPECT_NE(run, nullptr);
    if (run == nullptr) return s;
    lev_worker_pool* pool = lev_pool_create(workers, rows_per_chunk, ds);
    if (pool != nullptr) {
      lev_pool_fail_chunk(pool, fail_chunk);
      lev_pool_fail_merge(pool, fail_merge);
    }
    run->worker_pool = pool;
    lev_run_levels(ds, run, &model);
    for (int32_t v = 0; v < model.class_count; ++v) {
      const int32_t width = model.class_vars[v].formatted_width;
      std::vector<level_record> list;
      for (host_tree_node* t = lev_run_level_list(run, v); t != nullptr; t = t->left) {
        auto* node = reinterpret_cast<lev_level_node*>(t);
        level_record r{std::string(node->text, static_cast<size_t>(width)), 0, "", node->count,
                       node->first_appearance};
        if (model.class_vars[v].info.type == hostabi::kVarNumeric)
          r.number = node->raw.number;
        else
          r.raw_text.assign(node->raw.text, static_cast<size_t>(node->raw_length));
        list.push_back(r);
      }
      s.levels.push_back(list);
      s.level_counts.push_back(run->level_counts[v]);
    }
    for (int32_t i = 0; i < model.cont_count; ++i) s.extremes.emplace_back(run->cont_min[i], run->cont_max[i]);
    lev_pool_release(pool);
    lev_run_release(run);
    return s;
  }

  // A digest of every design row's bytes: the rows of 10^5 observations over
  // 2000 columns are too many to keep.
  uint64_t design_digest() {
    uint64_t h = 1469598103934665603ull;
    std::vector<double> row(static_cast<size_t>(model.column_count));
    ctx.pass_start(&ctx);
    while (ctx.read_next(&ctx) != 0) {
      if (lev_classify_observation(&ctx, nullptr, nullptr, nullptr) != 0) continue;
      lev_build_design_row(&ctx, nullptr, nullptr, row.data());
      // Word by word: byte by byte took most of this test's time.
      for (double v : row) h = (h ^ std::bit_cast<uint64_t>(v)) * 1099511628211ull;
    }
    return h;
  }

  lev_cont_var freq{};
};

TEST_F(ThreadedLevels, EqualToTheSinglePassWhateverTheWorkersAndChunks) {
  const run_snapshot single = levelize(0, 0);
  ASSERT_EQ(single.level_counts, (std::vector<int32_t>{1000, 1000}));
  // The stored value kept for "   7" is the smallest of 7, 7.1 and 7.2.
  EXPECT_EQ(single.levels[1][0].number, 0.0);
  for (auto [workers, rows] : std::vector<std::tuple<int32_t, int32_t>>{
           {1, 0}, {2, 0}, {4, 0}, {8, 0}, {8, 1}, {3, 37}, {8, 100001}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, " << rows << " rows per chunk");
    EXPECT_TRUE(levelize(workers, rows) == single);
  }
  EXPECT_EQ(messages_of_group_174(), 0);
}

// The message of group 174 logged last before the 66 of a worker whose error
// stayed set, and whether that 66 came.
std::pair<uint32_t, bool> last_failure(const testing_support::test_host& h) {
  uint32_t number = 0;
  bool error_reported = false;
  for (const auto& e : host::session::current().log_entries()) {
    if (e.group != 174) continue;
    if (e.number == kLevMsgWorkerError)
      error_reported = true;
    else
      number = e.number, error_reported = false;
  }
  (void)h;
  return {number, error_reported};
}

TEST_F(ThreadedLevels, AFailedWorkerOrMergeRedoesThePassOnOneThread) {
  const run_snapshot single = levelize(0, 0);
  struct failure_case {
    int32_t fail_chunk;
    bool fail_merge;
    int64_t condition_at_wait;  // through the host: the n-th task wait
    uint32_t message;
  };
  for (const failure_case& c : {failure_case{1, false, 0, kLevMsgWorkerFailed}, failure_case{9, false, 0, kLevMsgWorkerFailed},
                                failure_case{0, true, 0, kLevMsgWorkerNoMemory}, failure_case{0, false, 7, 46}}) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.fail_chunk << ", merge " << c.fail_merge << ", wait "
                                    << c.condition_at_wait);
    model.rc = 0;
    host::kernel::fail_task_wait(c.condition_at_wait, 3);
    EXPECT_TRUE(levelize(4, 500, c.fail_chunk, c.fail_merge) == single);
    host::kernel::reset_failures();
    EXPECT_EQ(last_failure(host).first, c.message);
    EXPECT_EQ(model.rc, kLevRcError);
  }
}

class SmallThreadedLevels : public model_fixture {};

TEST_F(SmallThreadedLevels, NoUsableObservationGivesNoLevels) {
  open("c,n\n,1\n,2\n");
  effect("c", {}, {0});
  setup({"c"}, {"n"});
  lev_run* run = lev_run_create(ds, &model);
  ASSERT_NE(run, nullptr);
  lev_worker_pool* pool = lev_pool_create(4, 0, ds);
  run->worker_pool = pool;
  lev_run_levels(ds, run, &model);
  EXPECT_EQ(lev_pool_worker_count(pool), 4);  // no failure, no fallback
  EXPECT_EQ(run->level_counts[0], 0);
  EXPECT_EQ(lev_run_level_list(run, 0), nullptr);
  lev_pool_release(pool);
  lev_run_release(run);
}

// The main thread is no task, and this host has no default task to wait in.
TEST_F(SmallThreadedLevels, WaitingOutsideATaskIsRefused) {
  auto* k = static_cast<host_kernel_ext*>(g_module.kernel_ext);
  ASSERT_NE(k, nullptr);
  host_event* e = k->event_create(nullptr);
  k->event_set(e, 0);
  int32_t index = -1;
  EXPECT_EQ(task_wait_events(nullptr, 1, &e, &index, 0, -1), hostabi::kStatusTaskNoWork);
  EXPECT_EQ(index, -1);
  k->event_destroy(e);
}

// Each level's text and stored value's bytes, in level order.
std::vector<std::pair<std::string, uint64_t>> numeric_levels(host_data_set* ds, lev_model& model, int32_t workers) {
  std::vector<std::pair<std::string, uint64_t>> out;
  lev_run* run = lev_run_create(ds, &model);
  if (run == nullptr) return out;
  lev_worker_pool* pool = workers > 0 ? lev_pool_create(workers, 1, ds) : nullptr;
  run->worker_pool = pool;
  lev_run_levels(ds, run, &model);
  for (host_tree_node* t = lev_run_level_list(run, 0); t != nullptr; t = t->left) {
    auto* node = reinterpret_cast<lev_level_node*>(t);
    out.emplace_back(std::string(node->text, static_cast<size_t>(model.class_vars[0].formatted_width)),
                     std::bit_cast<uint64_t>(node->raw.number));
  }
  lev_pool_release(pool);
  lev_run_release(run);
  return out;
}

// 0 and -0 are one number but two texts under a fixed format: a worker
// formats each, as the single pass does.
TEST_F(SmallThreadedLevels, SignedZerosAreFormattedEach) {
  open("n\n0\n-0\n0\n-0.0\n1\n", R"({"variables": [{"name": "n", "format": "4."}]})");
  effect("n", {}, {0});
  setup({"n"}, {});
  const auto single = numeric_levels(ds, model, 0);
  ASSERT_EQ(single.size(), 3u);
  for (int32_t workers : {1, 2}) EXPECT_EQ(numeric_levels(ds, model, workers), single) << workers;
}

// The workers keep the continuous extremes of their own rows; merged, among
// equal values the earliest row's stays, so the sign of a zero extreme is
// the single pass's whatever worker saw it first.
TEST_F(SmallThreadedLevels, ZeroExtremesKeepTheSinglePassSign) {
  open("c,x\na,-0\nb,0\na,0\nb,-0\na,-0\n");
  effect("c", {}, {0});
  effect("x", {0}, {});
  setup({"c"}, {"x"});
  auto extremes = [&](int32_t workers) {
    lev_run* run = lev_run_create(ds, &model);
    lev_worker_pool* pool = workers > 0 ? lev_pool_create(workers, 1, ds) : nullptr;
    run->worker_pool = pool;
    lev_run_levels(ds, run, &model);
    const auto bits = std::make_pair(std::bit_cast<uint64_t>(run->cont_min[0]), std::bit_cast<uint64_t>(run->cont_max[0]));
    lev_pool_release(pool);
    lev_run_release(run);
    return bits;
  };
  const auto single = extremes(0);
  ASSERT_EQ(single.first, std::bit_cast<uint64_t>(-0.0));
  // Too few observations to pay for a worker.
  EXPECT_EQ(lev_paying_workers(8, ds, &model), 0);
  for (int32_t workers : {1, 2, 4}) EXPECT_EQ(extremes(workers), single) << workers;
}

// Workers pay by the work they take over: observations x (4 per numeric
// CLASS variable, 1 per character one) of at least 1.5 million, then one per
// 40,000 observations, two at least, no more than the processors (half the
// allowed); forced by _TESTTHREAD=2, one per 20,000, one at least.
TEST_F(SmallThreadedLevels, WorkersFromTheWork) {
  lev_class_var vars[2]{};
  vars[0].info.type = hostabi::kVarCharacter;
  vars[1].info.type = hostabi::kVarNumeric;
  lev_model character{};
  character.class_count = 1;
  character.class_vars = vars;
  lev_model both = character;
  both.class_count = 2;
  auto& o = host.session().opts();
  for (int32_t rows : {100000, 400000}) {
    std::string csv = "c,n\n";
    for (int32_t i = 0; i < rows; ++i) csv += i % 2 == 0 ? "a,1\n" : "b,2\n";
    open(csv);
    struct work_case {
      const lev_model* m;
      int32_t allowed;
      int32_t workers_100k;
      int32_t workers_400k;
    };
    for (const work_case& w : {work_case{&character, 16, 0, 0}, work_case{&both, 16, 0, 8},
                               work_case{&both, 4, 0, 2}, work_case{&both, 1, 0, 1}, work_case{&both, 0, 0, 0}}) {
      SCOPED_TRACE(testing::Message() << rows << " rows, " << w.m->class_count << " variables, " << w.allowed);
      EXPECT_EQ(lev_paying_workers(w.allowed, ds, w.m), rows == 100000 ? w.workers_100k : w.workers_400k);
    }
    ASSERT_EQ(o.set("_TESTTHREAD", "2"), "");
    EXPECT_EQ(lev_paying_workers(16, ds, &character), rows == 100000 ? 5 : 16);
    EXPECT_EQ(lev_paying_workers(2, ds, &character), 2);
    ASSERT_EQ(o.set("_TESTTHREAD", "1"), "");
    EXPECT_EQ(lev_paying_workers(16, nullptr, &both), 8);
  }
}

TEST(ThreadedLevelChunks, RowsPerChunk) {
  constexpr int64_t kLarge = int64_t{1} << 40;
  struct chunk_case {
    int32_t workers;
    int64_t n;
    int32_t given;
    int64_t limit;
    int32_t rows;
  };
  // Rows of 64 bytes; a fresh size keeps 8 chunks within a fifth of the limit.
  for (const chunk_case& c : {chunk_case{8, 320000, 0, kLarge, 10000}, chunk_case{8, 160000, 0, kLarge, 10000},
                              chunk_case{8, 100, 0, kLarge, 20}, chunk_case{8, 0, 0, kLarge, 1000},
                              chunk_case{8, 320000, 0, 5 * 8 * 64 * 50, 50}, chunk_case{8, 320000, 0, 10, 20},
                              chunk_case{8, 320000, 500, kLarge, 500}, chunk_case{8, 320000, 500, 8 * 64 * 100, 100},
                              chunk_case{8, 320000, 500, 10, 1}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, n " << c.n << ", given " << c.given << ", limit "
                                    << c.limit);
    EXPECT_EQ(lev_pool_rows_per_chunk(c.workers, c.n, c.given, 64, c.limit), c.rows);
  }
}

// The design driver takes threads only with the test setting, THREADS and a
// CPU count; its levels and design rows equal the single-thread ones.
TEST_F(ThreadedLevels, TheDriverUsesThreadsOnlyWhenAllowed) {
  model.frequency = nullptr;
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(ctx.threaded, 0);
  const std::vector<std::string> c_levels = levels(0);
  const std::vector<std::string> n_levels = levels(1);
  const uint64_t rows = design_digest();
  auto& o = host.session().opts();
  struct setting_case {
    const char* test;
    const char* threads;
    const char* cpus;
    int32_t threaded;
  };
  // 1 allows workers but they do not pay for a few thousand rows; 2 forces them.
  for (const setting_case& s : {setting_case{"0", "1", "4", 0}, setting_case{"1", "0", "4", 0},
                                setting_case{"1", "1", "0", 0}, setting_case{"1", "1", "4", 0},
                                setting_case{"2", "1", "4", 1}}) {
    SCOPED_TRACE(testing::Message() << s.test << " " << s.threads << " " << s.cpus);
    ASSERT_EQ(o.set("_TESTTHREAD", s.test), "");
    ASSERT_EQ(o.set("THREADS", s.threads), "");
    ASSERT_EQ(o.set("CPUCOUNT", s.cpus), "");
    EXPECT_EQ(lev_thread_workers(), s.test[0] != '0' && s.threads[0] != '0' && s.cpus[0] != '0' ? 8 : 0);
    lev_end_by_group(&ctx);
    new_group_pool();
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    EXPECT_EQ(ctx.threaded, s.threaded);
    EXPECT_EQ(levels(0), c_levels);
    EXPECT_EQ(levels(1), n_levels);
    EXPECT_EQ(design_digest(), rows);
  }
}

// Crossed and nested effects: their combination tables from the workers,
// whatever the number and the chunks, and after a failed worker or merge,
// equal the one-thread tables.
class ThreadedCombinations : public model_fixture {
 protected:
  void SetUp() override {
    model_fixture::SetUp();
    std::string csv = "a,b,y\n";
    for (int32_t i = 0; i < 3000; ++i) {
      // Some (a, b) pairs never occur; a few b values are missing.
      const int32_t a = (i * 7) % 23;
      const int32_t b = (i * 11 + a) % 17;
      csv += std::to_string(a) + "," + (i % 499 == 3 ? std::string(".") : "B" + std::to_string(b % (a % 5 + 3))) +
             "," + std::to_string(i % 13) + "\n";
    }
    open(csv);
    effect("a", {}, {0});
    effect("a*b", {}, {0, 1});
    effect("b(a)", {}, {1}, {0});
    effect("y", {0}, {});
    setup({"a", "b"}, {"y"});
  }
  void TearDown() override {
    lev_combination_test_hooks(0, 0, false);
    model_fixture::TearDown();
  }
  std::vector<std::vector<int32_t>> tables() {
    std::vector<std::vector<int32_t>> out;
    for (int32_t k = 0; k < model.effect_count; ++k) {
      const lev_effect& e = model.effects[k];
      out.emplace_back(1, e.combination_count);
      if (e.class_count > 0)
        out.back().insert(out.back().end(), e.combinations,
                          e.combinations + static_cast<size_t>(e.combination_count) * e.class_count);
    }
    return out;
  }
  std::vector<std::vector<int32_t>> prepare(const char* cpus) {
    auto& o = host.session().opts();
    EXPECT_EQ(o.set("_TESTTHREAD", cpus[0] == '0' ? "0" : "2"), "");
    EXPECT_EQ(o.set("THREADS", "1"), "");
    EXPECT_EQ(o.set("CPUCOUNT", cpus), "");
    lev_end_by_group(&ctx);
    new_group_pool();
    ctx.threaded = 0;
    EXPECT_EQ(lev_prepare_design(&ctx), 0);
    return tables();
  }
};

TEST_F(ThreadedCombinations, TablesEqualTheOneThreadTables) {
  const auto single = prepare("0");
  ASSERT_EQ(ctx.threaded, 0);
  // After the intercept and a: a*b has the pairs seen, fewer than all, and
  // b(a) the same pairs with b's level first.
  ASSERT_GT(single[2][0], 23);
  ASSERT_LT(single[2][0], 23 * 7);
  ASSERT_EQ(single[3][0], single[2][0]);
  EXPECT_EQ(std::vector<int32_t>(single[3].begin() + 1, single[3].begin() + 5), (std::vector<int32_t>{0, 0, 1, 0}));
  for (auto [cpus, rows] : std::vector<std::pair<const char*, int32_t>>{{"1", 0}, {"2", 37}, {"4", 1}, {"4", 0}}) {
    SCOPED_TRACE(testing::Message() << cpus << " CPUs, " << rows << " rows per chunk");
    lev_combination_test_hooks(rows, 0, false);
    EXPECT_EQ(prepare(cpus), single);
    EXPECT_EQ(ctx.threaded, 1);
  }
  EXPECT_EQ(messages_of_group_174(), 0);
}

TEST_F(ThreadedCombinations, AFailureRedoesThePassOnOneThread) {
  const auto single = prepare("0");
  struct failure_case {
    int32_t fail_chunk;
    bool fail_merge;
    uint32_t message;
  };
  for (const failure_case& c : {failure_case{5, false, kLevMsgWorkerFailed},
                                failure_case{0, true, kLevMsgWorkerNoMemory}}) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.fail_chunk << ", merge " << c.fail_merge);
    model.rc = 0;
    lev_combination_test_hooks(40, c.fail_chunk, c.fail_merge);
    EXPECT_EQ(prepare("2"), single);
    EXPECT_EQ(last_failure(host).first, c.message);
    EXPECT_EQ(model.rc, kLevRcError);
  }
}

}  // namespace
