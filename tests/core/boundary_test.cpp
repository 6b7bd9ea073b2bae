// What the module meets at the edge of the host: a routine that throws, a slot
// nothing was registered for, a module path that is not the fixed one.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "abi/data.h"
#include "abi/matrix.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/kernel/module_loader.h"
#include "support/module_host.h"

namespace {

using namespace hostabi;

// Slots no host file uses, given throwing routines of three answer types.
constexpr uint32_t kThrowsNoMemory = 60, kThrowsError = 61, kThrowsForPointer = 62, kNeverRegistered = 63;

int32_t throws_no_memory(int32_t, const char*) { throw std::bad_alloc(); }
int32_t throws_error(int32_t, const char*) { throw std::runtime_error("table index out of range"); }
host_view* throws_for_pointer(host_data_set*, int32_t) { throw std::bad_alloc(); }

HOST_ROUTINE(HV_SWEEP, kThrowsNoMemory, fn_math_error, throws_no_memory);
HOST_ROUTINE(HV_SWEEP, kThrowsError, fn_math_error, throws_error);
HOST_ROUTINE(HV_DATA, kThrowsForPointer, fn_ds_new_view, throws_for_pointer);

template <class Fn>
Fn slot(testing_support::module_host& h, uint32_t vector, uint32_t entry) {
  return reinterpret_cast<Fn>(h.iface()->vectors[vector][entry]);
}

TEST(HostBoundary, AThrownExceptionBecomesAStatusAndAMessage) {
  struct cse {
    uint32_t entry;
    int32_t status;
    std::string logged;
  };
  for (const cse& c :
       {cse{kThrowsNoMemory, kStatusNoMemory, "1/2147491841 The host is out of memory."},
        cse{kThrowsError, kStatusInvalidArgument,
            "2/21 Service 61 of the sweep library failed: table index out of range."}}) {
    testing_support::module_host h;
    EXPECT_EQ(slot<fn_math_error>(h, HV_SWEEP, c.entry)(0, "x"), c.status);
    EXPECT_EQ(h.log_lines().back(), c.logged);
    EXPECT_EQ(h.session().step_status(), c.status);
  }
  testing_support::module_host h;
  EXPECT_EQ(slot<fn_ds_new_view>(h, HV_DATA, kThrowsForPointer)(nullptr, 1), nullptr);
  EXPECT_EQ(h.session().step_status(), kStatusNoMemory);
}

TEST(HostBoundary, EverySlotAnswersAndAMissingOneSaysWhich) {
  testing_support::module_host h;
  for (uint32_t v = 0; v < kVectorCount; ++v)
    for (uint32_t e = 0; e < kEntriesPerVector; ++e) ASSERT_NE(h.iface()->vectors[v][e], nullptr) << v << "." << e;
  ASSERT_EQ(host::registered_routine(HV_DATA, kNeverRegistered), nullptr);
  // Its callers' types are unknown: a null handle, and the step has failed.
  EXPECT_EQ(slot<fn_ds_new_view>(h, HV_DATA, kNeverRegistered)(nullptr, 1), nullptr);
  EXPECT_EQ(h.log_lines().back(), "2/20 The host has no routine for service 63 of the data library.");
  EXPECT_EQ(h.session().step_status(), kStatusNotAvailable);
}

// Each slot holds its own vector's routine or stand-in: the first and last
// named vectors (the last is the last vector), ones between, and unnamed ones
// next to named ones.
TEST(HostBoundary, EachSlotIsItsOwnVectorsRoutineOrStandIn) {
  struct cse {
    uint32_t vector;
    const char* library;
  };
  for (const cse& c : {cse{HV_KERNEL, "kernel"}, cse{HV_CALLABLES, "callables"}, cse{HV_TREES, "keyed-tree"},
                       cse{HV_SWEEP, "sweep"}, cse{HV_DATA, "data"}, cse{HV_SORT, "sort"},
                       cse{HV_CALLABLES + 1, "unnamed"}, cse{HV_SORT - 1, "unnamed"}}) {
    int missing = 0;
    for (uint32_t e = 0; e < kEntriesPerVector; ++e) {
      testing_support::module_host h;
      void* in_slot = h.iface()->vectors[c.vector][e];
      if (void* r = host::registered_routine(c.vector, e)) {
        EXPECT_EQ(in_slot, r) << c.vector << "." << e;
        continue;
      }
      // A stand-in takes nothing and answers zero.
      EXPECT_EQ(reinterpret_cast<uint64_t (*)()>(in_slot)(), 0u);
      EXPECT_EQ(h.log_lines().back(), "2/20 The host has no routine for service " + std::to_string(e) + " of the " +
                                          c.library + " library.");
      ++missing;
    }
    EXPECT_GT(missing, 0) << c.vector;
  }
}

TEST(HostBoundary, TheModuleIsLoadedOnlyFromAnAbsolutePath) {
  testing_support::module_host h;
  for (const char* path : {"", "zebdurvo.so", "lib/zebdurvo.so"}) {
    host::loaded_module m;
    std::string err = m.load(path, h.iface());
    EXPECT_NE(err.find(*path == '\0' ? "no fixed path" : "only from an absolute path"), std::string::npos) << err;
    EXPECT_EQ(m.record(), nullptr);
  }
  EXPECT_EQ(host::module_path().front(), '/');
}

}  // namespace
