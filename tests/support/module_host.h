// Hosts for module-level tests: a fresh session and interface whose log is
// kept, not printed. module_host hands them over through pwl_main, as durvo
// does; part_host sets the module's globals directly, for tests that link
// module parts without the frame (and link support/module_globals.cpp).
#pragma once
#include <string>
#include <vector>

#include "frame/step/entry.h"
#include "frame/host/globals.h"
#include "host/core/interface.h"
#include "host/core/session.h"

namespace testing_support {

class test_host {
 public:
  test_host(const test_host&) = delete;
  test_host& operator=(const test_host&) = delete;
  ~test_host() { host::session::current().finish_step(); }

  host_interface* iface() { return iface_.get(); }
  host::session& session() { return host::session::current(); }
  // Log lines as "group/number text".
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : host::session::current().log_entries())
      out.push_back(std::to_string(e.group) + "/" + std::to_string(e.number) + " " + e.text);
    return out;
  }

 protected:
  test_host() {
    host::session::reset();
    host::session::current().set_log_stream(nullptr);
  }
  host::interface_owner iface_;
};

class module_host : public test_host {
 public:
  module_host() { pwl_main(iface_.get(), this); }
};

class part_host : public test_host {
 public:
  part_host() {
    g_module.host = iface_.get();
    g_module.module_handle = this;
  }
  ~part_host() { g_module.host = nullptr; }
};

}  // namespace testing_support
