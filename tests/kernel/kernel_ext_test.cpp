/*
 * Drives the kernel extension's function table as a caller would: tasks that wait on events, keyed
 * trees, memory pools and text conversion. In the task tests the test thread and the worker share
 * a worker_state, and the test polls the ended event before it releases the task or reads the
 * results. Failures are armed ahead through host::kernel and met by later waits or allocations, so
 * the tests that arm them finish with reset_failures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/core/interface.h"
#include "host/kernel/kernel_ext.h"

namespace {

host_kernel_ext& kext() { return *host::kernel::kernel_extension(); }

// Lives on the test's stack while the worker holds a pointer to it. result can be a plain integer
// because the test reads it only after the ended event.
struct worker_state {
  host_event* go;
  host_event* stop;
  std::atomic<int32_t> chunks{0};
  std::atomic<int32_t> caught{0};
  int32_t result = 0;
};

int32_t on_condition(host_task*, void* argument, int32_t code) {
  // Stores code + 1 so that a delivered code of 0 differs from the initial 0, which means the
  // handler never ran.
  static_cast<worker_state*>(argument)->caught = code + 1;
  return 2;
}

// Waits for go or stop; counts each go and hands it back.
int32_t worker(void* argument) {
  auto* w = static_cast<worker_state*>(argument);
  host_task* self = kext().current_task();
  void* registration = nullptr;
  kext().task_register_handler(self, &on_condition, w, &registration);
  // The order matters: index 1 below means stop.
  host_event* events[2] = {w->go, w->stop};
  for (;;) {
    int32_t index = -1;
    const int32_t st = kext().task_wait(self, 2, events, &index, 0, -1);
    // Tested before index, since an interrupted wait hands over no go to count.
    if (st == hostabi::kStatusTaskRecover) {
      w->result = st;
      break;
    }
    if (index == 1) break;
    ++w->chunks;
    // Clearing go is the handback: the test spins until it reads clear before setting it again, so
    // two sets cannot merge into one count.
    kext().event_reset(w->go);
  }
  kext().task_unregister_handler(self, registration);
  return 0;
}

TEST(KernelExtension, TasksWaitForEventsAndEndThroughTheEndedEvent) {
  host::interface_owner owner;
  ASSERT_EQ(owner.get()->kernel_ext != nullptr, true);
  EXPECT_EQ(static_cast<host_kernel_ext*>(owner.get()->kernel_ext)->task_create, kext().task_create);
  // 0 leaves the waits undisturbed; 3 makes the third wait deliver code 7, which the handler
  // stores as 8.
  for (int32_t condition_after : {0, 3}) {
    SCOPED_TRACE(condition_after);
    host::kernel::fail_task_wait(condition_after, 7);
    worker_state w{kext().event_create(nullptr), kext().event_create(nullptr)};
    host_event* ended = kext().event_create(nullptr);
    host_task_start start{&worker, &w, hostabi::kTaskStartFlags, 0, ended};
    host_task* task = kext().task_create(&start);
    ASSERT_NE(task, nullptr);
    for (int32_t i = 0; i < 5; ++i) {
      kext().event_set(w.go, 0);
      // Once the condition has ended the worker, nobody clears go any more; without the test of
      // ended this loop would spin forever.
      while (kext().event_test(w.go, nullptr) != 0 && kext().event_test(ended, nullptr) == 0) {
      }
    }
    task->stop_request = 1;
    kext().event_set(w.stop, 0);
    int32_t status = -1;
    // The worker still uses w and its events until ended is set, so they must not go away before
    // this loop is done.
    while (kext().event_test(ended, &status) == 0) {
    }
    kext().task_release(task);
    if (condition_after == 0) {
      EXPECT_EQ(w.chunks, 5);
      EXPECT_EQ(w.caught, 0);
    } else {
      EXPECT_EQ(w.chunks, 2);  // the third wait delivered the condition
      EXPECT_EQ(w.caught, 8);
      EXPECT_EQ(w.result, hostabi::kStatusTaskRecover);
    }
    for (host_event* e : {w.go, w.stop, ended}) kext().event_destroy(e);
  }
  // Clears the armed failure so that it cannot reach the tests that follow.
  host::kernel::reset_failures();
}

// Registers its handler, then fails as no worker may: by throwing.
int32_t thrower(void* argument) {
  host_task* self = kext().current_task();
  kext().task_register_handler(self, &on_condition, argument, nullptr);
  throw std::runtime_error("worker failure");
}

// Whatever escapes a task reaches its condition handler at the task's
// boundary, and the task still ends through its ended event.
TEST(KernelExtension, AnEscapingFailureEndsTheTaskThroughItsHandler) {
  // No events are needed, as thrower never waits.
  worker_state w{nullptr, nullptr};
  host_event* ended = kext().event_create(nullptr);
  host_task_start start{&thrower, &w, hostabi::kTaskStartFlags, 0, ended};
  host_task* task = kext().task_create(&start);
  ASSERT_NE(task, nullptr);
  while (kext().event_test(ended, nullptr) == 0) {
  }
  kext().task_release(task);
  // 1 means the handler ran with code 0.
  EXPECT_EQ(w.caught, 1);
  kext().event_destroy(ended);
}

// tree must stay the first member: the walk below casts a node pointer straight back to its
// tuple_node.
struct tuple_node {
  host_tree_node tree;
  int32_t key[2];
};

TEST(KernelExtension, TreesKeepOneNodePerKeyInKeyOrder) {
  auto* trees = reinterpret_cast<host_tree_extension*>(kext().load_extension(u"qzeavl", 6));
  ASSERT_NE(trees, nullptr);
  EXPECT_EQ(kext().load_extension(u"nosuch", 6), nullptr);
  host_tree_attributes a{2, static_cast<int32_t>(offsetof(tuple_node, key)), 9, 1};
  host_ext_tree* t = trees->create(trees, &a);
  // Sized once, since the tree hands back pointers to these very elements and they must not move.
  std::vector<tuple_node> nodes(400);
  int32_t added = 0;
  for (int32_t i = 0; i < 400; ++i) {
    // key[0] repeats every 50 steps and key[1] every 3, so the pairs repeat every 150: of 400
    // inserts, 150 are new and 250 are duplicates.
    nodes[i].key[0] = (i * 37) % 50 - 25;  // negatives sort below positives
    nodes[i].key[1] = i % 3;
    // insert returns the node passed in only when it was added, so a duplicate is not counted.
    if (trees->insert(t, &nodes[i].tree) == &nodes[i].tree) ++added;
  }
  EXPECT_EQ(added, 150);
  int32_t seen = 0;
  const tuple_node* prev = nullptr;
  for (host_tree_node* n = trees->first(t); n != nullptr; n = trees->next(t, n), ++seen) {
    auto* p = reinterpret_cast<tuple_node*>(n);
    if (prev != nullptr) {
      // Strictly less, so a duplicate key in the walk fails as well as a wrong order.
      EXPECT_TRUE(prev->key[0] < p->key[0] || (prev->key[0] == p->key[0] && prev->key[1] < p->key[1]));
    }
    prev = p;
  }
  EXPECT_EQ(seen, 150);
  // The key of i = 0; the absent one lies above the largest key[0], 24.
  const int32_t probe[2] = {-25, 0};
  EXPECT_NE(trees->find(t, probe), nullptr);
  const int32_t absent[2] = {99, 0};
  EXPECT_EQ(trees->find(t, absent), nullptr);
  trees->destroy(t);
  trees->base.release(&trees->base);
}

TEST(KernelExtension, ArenasFailOnRequestAndTextsConvertBothWays) {
  host_pool* arena = kext().pool_create(hostabi::kArenaFlags, nullptr);
  host_pool* named = kext().pool_create(0, "Levelize pool");
  // The failure strikes once, at the second arena allocation from here; the third succeeds again.
  host::kernel::fail_arena_allocation(2);
  EXPECT_NE(arena->allocate(arena, 64, hostabi::kPoolZeroFill), nullptr);
  EXPECT_EQ(arena->allocate(arena, 64, hostabi::kPoolZeroFill), nullptr);
  EXPECT_NE(arena->allocate(arena, 64, hostabi::kPoolZeroFill), nullptr);
  host::kernel::fail_arena_allocation(1);
  EXPECT_NE(named->allocate(named, 64, 0), nullptr);  // only arenas count
  host::kernel::reset_failures();
  kext().pool_destroy(arena);
  kext().pool_destroy(named);

  uint8_t encoding[8] = {};
  int64_t size = 8;
  ASSERT_EQ(kext().get_named_value(u"QZNLS.KPW_SESSION_CEI", 21, 3, encoding, &size), 0);
  host_text_conversion* c = kext().text_conversion;
  host_transcoder* in = c->create(encoding, 0);
  host_transcoder* out = c->create(encoding, 1);
  const char text[] = "Ma\xc3\x9f 7";
  char16_t wide[16];
  char back[16];
  int32_t n = 0;
  // The 7 bytes include the closing NUL. They become 6 UTF-16 units, and n counts bytes, hence 12.
  ASSERT_EQ(c->convert(in, text, 7, wide, sizeof wide, &n), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(wide[2], u'\u00df');
  int32_t m = 0;
  ASSERT_EQ(c->convert(out, wide, n, back, sizeof back, &m), 0);
  EXPECT_EQ(std::string(back, static_cast<size_t>(m)), std::string(text, 7));
  // A lead byte without its continuation is refused.
  EXPECT_NE(c->convert(in, "\xc3", 1, wide, sizeof wide, &n), 0);
  // Beyond 16 bits: a surrogate pair each way; a lone or encoded surrogate
  // is refused.
  const char smile[] = "a\xf0\x9f\x98\x80";
  // Here the NUL is left out: 5 bytes become one unit and a surrogate pair, 6 bytes in all.
  ASSERT_EQ(c->convert(in, smile, 5, wide, sizeof wide, &n), 0);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(wide[1], u'\xd83d');
  EXPECT_EQ(wide[2], u'\xde00');
  ASSERT_EQ(c->convert(out, wide, n, back, sizeof back, &m), 0);
  EXPECT_EQ(std::string(back, static_cast<size_t>(m)), std::string(smile, 5));
  // Two bytes from wide + 1 are the high surrogate alone.
  EXPECT_NE(c->convert(out, wide + 1, 2, back, sizeof back, &m), 0);
  // These three bytes would decode to the surrogate D800.
  EXPECT_NE(c->convert(in, "\xed\xa0\x80", 3, wide, sizeof wide, &n), 0);
  c->destroy(in);
  c->destroy(out);
}

}  // namespace
