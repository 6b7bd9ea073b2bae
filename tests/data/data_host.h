// A live host for the data tests: a fresh session and interface that module
// code in module/util reaches through g_module, without the procedure frame.
#pragma once
#include <string>
#include <vector>

#include "frame/host/globals.h"
#include "host/core/interface.h"
#include "host/core/session.h"

namespace data_testing {

class data_host {
 public:
  data_host() {
    host::session::reset();
    host::session::current().set_log_stream(nullptr);
    g_module.host = iface_.get();
    g_module.module_handle = this;
  }
  ~data_host() {
    host::session::current().finish_step();
    g_module.host = nullptr;
  }
  host_interface* iface() { return iface_.get(); }
  host::session& session() { return host::session::current(); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : host::session::current().log_entries())
      out.push_back(std::to_string(e.group) + "/" + std::to_string(e.number) + " " + e.text);
    return out;
  }

 private:
  host::interface_owner iface_;
};

}  // namespace data_testing
