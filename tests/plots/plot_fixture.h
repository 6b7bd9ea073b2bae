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
#include "frame/host/gfx_draw.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "frame/step/step.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/graphics/metrics.h"
#include "host/graphics/service.h"
#include "host/graphics/styles.h"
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
    install_upper_calls(&ctx);  // as the step driver does before any statement
  }
  ~plot_case() {
    host_pool_free(ctx.statement_pool);
    host::graphics::use_fixed_width_metrics(false);
  }

  // The graphics context of the session, with or without the graph style.
  gfx_context* use_graphics(bool style) {
    host::session::current().opts().set("GSTYLE", std::string_view(style ? "1" : "0"));
    auto* c = host_gfx_get_context(nullptr, nullptr);
    layout.graphics_context = c;
    return c;
  }

  // A graph entry to draw into, measured with the fixed-width provider.
  void open_entry() {
    host::graphics::reset_graphics();
    host::graphics::use_fixed_width_metrics(true);
    host::graphics::begin_entry("", "GSEG", "TEST", "", {});
  }
  const std::vector<host::graphics::op>& ops() const { return host::graphics::current_entry()->list.content().ops; }

  // A statement whose options are set with the helpers below.
  statement_node node{};
  std::vector<option_slot> slots = std::vector<option_slot>(200);
  std::vector<std::vector<char>> names;
  std::vector<std::vector<double>> numbers;
  statement_node* statement() {
    node.highest_id = 199;
    node.slots = slots.data();
    ctx.current_statement = &node;
    return &node;
  }
  void names_option(int32_t id, std::vector<std::string> values) {
    std::vector<char> buf(8 * values.size(), ' ');
    for (size_t i = 0; i < values.size(); ++i) std::memcpy(&buf[8 * i], values[i].data(), std::min<size_t>(8, values[i].size()));
    names.push_back(std::move(buf));
    slots[static_cast<size_t>(id)].given = 1;
    slots[static_cast<size_t>(id)].value.count = static_cast<int32_t>(values.size());
    slots[static_cast<size_t>(id)].list = names.back().data();
    statement();
  }
  void numbers_option(int32_t id, std::vector<double> values) {
    numbers.push_back(std::move(values));
    slots[static_cast<size_t>(id)].given = 3;
    slots[static_cast<size_t>(id)].value.count = static_cast<int32_t>(numbers.back().size());
    slots[static_cast<size_t>(id)].list = numbers.back().data();
    statement();
  }
  void number_option(int32_t id, double v) {
    slots[static_cast<size_t>(id)].given = 1;
    slots[static_cast<size_t>(id)].value.number = v;
    statement();
  }

  // An output root with its manager, where the graph registration hands the
  // finished graphs, as the context's.
  void open_output_manager() {
    using namespace hostabi;
    output_object* root = nullptr;
    EXPECT_EQ(host_create_root_object(&root, 0, nullptr, nullptr), 0);
    out_args a;
    out_args_reset(&a);
    out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
    out_args_chars(&a, OUT_A_CLASS, "manager", 7);
    const int32_t slot = out_args_object(&a, OUT_A_OBJECT, nullptr);
    EXPECT_EQ(output_call(root, OUT_CREATE_OBJECT, &a), 0);
    ctx.output_manager = a.items[slot].object;
    ctx.output_root = root;
  }

  // The numbers of the messages logged so far in a group.
  std::vector<uint32_t> messages(uint32_t group = 510) const {
    std::vector<uint32_t> out;
    for (const auto& e : host::session::current().log_entries())
      if (e.group == group) out.push_back(e.number);
    return out;
  }
};

}  // namespace plot_test
