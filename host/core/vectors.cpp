#include "host/core/vectors.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "host/core/host_messages.h"
#include "host/core/interface.h"
#include "host/core/messages.h"
#include "host/core/session.h"

namespace host {
namespace {

using table = std::vector<std::array<void*, hostabi::kEntriesPerVector>>;

// Built on first use, so a static initialiser in another file can register before this file's own
// statics are set up. The rows start zeroed, which is why an unregistered entry reads as null.
table& routines() {
  static table t(hostabi::kVectorCount);
  return t;
}

using namespace hostabi;

const char* vector_name(uint32_t v) {
  switch (v) {
    case HV_KERNEL:
      return "kernel";
    case HV_CALLABLES:
      return "callables";
    case HV_NLS:
      return "national-language";
    case HV_TREES:
      return "keyed-tree";
    case HV_SWEEP:
      return "sweep";
    case HV_CORE:
      return "core";
    case HV_PARSER:
      return "parser";
    case HV_UFILE:
      return "utility-file";
    case HV_SETTINGS:
      return "settings";
    case HV_GFX:
      return "graphics";
    case HV_ANNOTATE:
      return "annotation";
    case HV_GMODULES:
      return "graphics-module";
    case HV_DATES:
      return "dates";
    case HV_INTERNAL_ERRORS:
      return "internal-error";
    case HV_DATA:
      return "data";
    case HV_TEXT:
      return "text";
    case HV_OUTPUT_ROOT:
      return "output";
    case HV_SORT:
      return "sort";
    default:
      return "unnamed";
  }
}

// Logging itself allocates; when even that fails, the failed step still tells.
void log_failure(uint32_t number, int32_t status, uint32_t vector, uint32_t entry, const char* what) {
  try {
    // Out of memory takes precedence: the caller's number and text are dropped for the status's
    // own text.
    if (status == kStatusNoMemory)
      session::current().log(kStatusGroup, static_cast<uint32_t>(status), severity::error, status_text(status));
    else if (what != nullptr)
      session::current().log(kHostGroup, number, severity::error,
                             format_message(kHostGroup, number, entry, vector_name(vector), what));
    else
      session::current().log(kHostGroup, number, severity::error,
                             format_message(kHostGroup, number, entry, vector_name(vector)));
  } catch (...) {
  }
  // Placed after the try block so that the step is ended even when logging threw.
  session::current().end_step(status);
}

// One stand-in per slot of the named vectors, so that each can say which
// service was asked for; its callers' types are unknown, so it answers zero.
constexpr uint32_t kNamedVectors[] = {HV_KERNEL, HV_CALLABLES,       HV_NLS,      HV_TREES, HV_SWEEP,       HV_CORE,
                                      HV_PARSER, HV_UFILE,           HV_SETTINGS, HV_GFX,   HV_ANNOTATE,    HV_GMODULES,
                                      HV_DATES,  HV_INTERNAL_ERRORS, HV_DATA,     HV_TEXT,  HV_OUTPUT_ROOT, HV_SORT};
// A vector's position in the list is also its row in all_stand_ins; fill_vector relies on the two
// orders agreeing.
constexpr size_t kNamedCount = std::size(kNamedVectors);

template <uint32_t V, uint32_t E>
uint64_t stand_in() {
  log_failure(kMsgServiceMissing, kStatusNotAvailable, V, E, nullptr);
  return 0;
}

template <size_t I, size_t... E>
constexpr std::array<void*, kEntriesPerVector> stand_ins_of(std::index_sequence<E...>) {
  return {reinterpret_cast<void*>(&stand_in<kNamedVectors[I], static_cast<uint32_t>(E)>)...};
}

template <size_t... I>
std::array<std::array<void*, kEntriesPerVector>, kNamedCount> all_stand_ins(std::index_sequence<I...>) {
  return {stand_ins_of<I>(std::make_index_sequence<kEntriesPerVector>{})...};
}

template <size_t... E>
std::array<void*, kEntriesPerVector> unnamed_stand_ins(std::index_sequence<E...>) {
  // Vectors outside the list share this one row, so their log text gives the exact entry but not
  // which vector it was.
  return {reinterpret_cast<void*>(&stand_in<0xffffffffu, static_cast<uint32_t>(E)>)...};
}

}  // namespace

void fill_vector(uint32_t vector, std::span<void*, kEntriesPerVector> slots) {
  static const auto named = all_stand_ins(std::make_index_sequence<kNamedCount>{});
  static const auto unnamed = unnamed_stand_ins(std::make_index_sequence<kEntriesPerVector>{});
  const std::array<void*, kEntriesPerVector>* stand_ins = &unnamed;
  // The listed numbers are distinct, so at most one row matches; with no match the unnamed row
  // stays chosen.
  for (size_t i = 0; i < kNamedCount; ++i)
    if (kNamedVectors[i] == vector) stand_ins = &named[i];
  // A start-up fills every slot of every vector: the vector's row is found
  // once, not for each of its slots.
  const std::array<void*, kEntriesPerVector>* registered =
      vector < hostabi::kVectorCount ? &routines()[vector] : nullptr;
  for (uint32_t e = 0; e < kEntriesPerVector; ++e) {
    void* r = registered != nullptr ? (*registered)[e] : nullptr;
    slots[e] = r != nullptr ? r : (*stand_ins)[e];
  }
}

// A null text comes with bad_alloc, where the status alone picks the message, or with a thrown
// object that is no std::exception.
void report_routine_exception(uint32_t vector, uint32_t entry, bool no_memory, const char* what) {
  log_failure(kMsgServiceFailed, no_memory ? kStatusNoMemory : kStatusInvalidArgument, vector, entry,
              what != nullptr ? what : "an unexpected error");
}

// A status code cast to double would pass for an ordinary number, so floating-point routines
// answer a missing value.
double failed_double() { return missing_value(); }

void register_routine(uint32_t vector, uint32_t entry, void* routine) {
  if (vector >= hostabi::kVectorCount || entry >= hostabi::kEntriesPerVector) {
    // A programming error in the host itself: fail loudly at start-up.
    std::fprintf(stderr, "host: routine registered outside its vector (%u, %u)\n", vector, entry);
    std::abort();
  }
  // The last registration of a slot wins, and a null routine empties it again.
  routines()[vector][entry] = routine;
}

// Null means either out of range or not registered; unlike register_routine, a bad index does not
// abort.
void* registered_routine(uint32_t vector, uint32_t entry) {
  if (vector >= hostabi::kVectorCount || entry >= hostabi::kEntriesPerVector) return nullptr;
  return routines()[vector][entry];
}

}  // namespace host
