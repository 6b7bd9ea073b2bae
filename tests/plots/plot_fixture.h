// A proc_context with a statement pool and a live host for the plot units, and
// a graph entry whose display list the drawing tests read.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "host/core/session.h"
#include "host/graphics/metrics.h"
#include "host/graphics/service.h"
#include "support/module_host.h"

namespace plot_test {

struct plot_case {
  testing_support::part_host host;
  std::unique_ptr<proc_context> ctx_owner{new proc_context()};
  proc_context& ctx = *ctx_owner;
  plot_layout layout{};

  plot_case() {
    ctx.statement_pool = host_pool_create(8192, 8192, 4);
    ctx.plot_layout_record = &layout;
    ctx.axes.tick_count = 4;
    ctx.relation.stress_tick_count = 4;
  }
  ~plot_case() { host_pool_free(ctx.statement_pool); }

  // The numbers of the messages logged so far in a group.
  std::vector<uint32_t> messages(uint32_t group = 510) const {
    std::vector<uint32_t> out;
    for (const auto& e : host::session::current().log_entries())
      if (e.group == group) out.push_back(e.number);
    return out;
  }
};

}  // namespace plot_test
