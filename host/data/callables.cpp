/*
 * Makes, releases and calls the callables whose handles the module holds. A handle is the address
 * of an object owned by one shared map and serves as its key, so it is looked up before anything
 * is read through it. Making adds the entry, releasing destroys it, and calls need it present.
 */
#include "host/data/callables.h"

#include <memory>
#include <unordered_map>

#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_messages.h"

extern "C" struct host_callable_object {
  void* routine;
  void* name_table;
  void* module_handle;
};

namespace host::data {
namespace {

using namespace hostabi;

std::unordered_map<host_callable, std::unique_ptr<host_callable_object>>& table() {
  static std::unordered_map<host_callable, std::unique_ptr<host_callable_object>> t;
  return t;
}

void log_bad() {
  session::current().log(kDataGroup, kMsgBadCallable, severity::error, format_message(kDataGroup, kMsgBadCallable));
}

int32_t make_callable(void* routine, host_callable* callable, void* name_table, void* module_handle) {
  // The result is nulled before the next check, so a later failure leaves no stale handle with the
  // caller.
  if (callable == nullptr) return kStatusInvalidArgument;
  *callable = nullptr;
  if (routine == nullptr) return kStatusInvalidArgument;
  auto obj = std::make_unique<host_callable_object>(host_callable_object{routine, name_table, module_handle});
  // Taken before the move, which leaves obj empty.
  host_callable c = obj.get();
  table().emplace(c, std::move(obj));
  *callable = c;
  return 0;
}

int32_t release_callable(host_callable c) {
  // Erasing also frees the object; a second release finds nothing and is logged as an error.
  if (table().erase(c) == 0) {
    log_bad();
    return kStatusInvalidArgument;
  }
  return 0;
}

HOST_ROUTINE(HV_CALLABLES, CALLABLE_MAKE, fn_make_callable, make_callable);
HOST_ROUTINE(HV_CALLABLES, CALLABLE_RELEASE, fn_release_callable, release_callable);

}  // namespace

int32_t call_callable(host_callable c, void* work, void* a, void* b, void* cc) {
  auto it = table().find(c);
  if (it == table().end()) {
    log_bad();
    return kStatusInvalidArgument;
  }
  // The pointer is copied out first, so the routine may release its own callable while it runs.
  auto fn = reinterpret_cast<host_callback_fn>(it->second->routine);
  return fn(work, a, b, cc);
}

bool callable_live(host_callable c) { return table().count(c) != 0; }

std::size_t live_callables() { return table().size(); }

}  // namespace host::data
