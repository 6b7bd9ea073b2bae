// A host for module-level tests: a fresh session and interface, with pwl_main
// called so module code can reach the host. The log is kept, not printed.
#pragma once
#include <string>
#include <vector>

#include "frame/entry.h"
#include "host/core/interface.h"
#include "host/core/session.h"

namespace testing_support {

class module_host {
 public:
  module_host() {
    host::session::reset();
    host::session::current().set_log_stream(nullptr);
    pwl_main(iface_.get(), this);
  }
  ~module_host() { host::session::current().finish_step(); }

  host_interface* iface() { return iface_.get(); }
  host::session& session() { return host::session::current(); }
  // Log lines as "group/number text".
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : host::session::current().log_entries())
      out.push_back(std::to_string(e.group) + "/" + std::to_string(e.number) + " " + e.text);
    return out;
  }

 private:
  host::interface_owner iface_;
};

}  // namespace testing_support
