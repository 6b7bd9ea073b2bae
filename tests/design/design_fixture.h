// A model over a CSV data set without the parser: the procedure statement's
// variable lists and the MODEL statement's effect terms made by hand, then
// the design records set up and prepared as the MODEL statement does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "design/design.h"
#include "design/levels.h"
#include "design/model_setup.h"
#include "design/observations.h"
#include "design/sscp.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/ufile.h"
#include "host/data/data_set.h"
#include "frame/step/step_fixture.h"
#include "util/text.h"

namespace design_testing {

using step_testing::fake_statement;

class model_fixture : public ::testing::Test {
 protected:
  testing_support::module_host host;
  testing_support::scratch_dir dir;
  parse_record record{};
  fake_statement proc{"DURVOMATICS", 20};
  fake_statement model_statement{"MODEL", 20};
  host_data_set* ds = nullptr;
  host_pool* group_pool = nullptr;
  lev_data_access access{};
  lev_model model{};
  lev_context ctx{};
  lev_cont_var response{};
  lev_cont_var weight{};
  lev_cont_var frequency{};
  std::deque<parsed_effect> effects;
  std::deque<std::vector<int32_t>> lists;
  std::deque<std::string> names;

  void SetUp() override {
    host.session().settings().libraries = {{"WORK", dir.path().string()}};
    hostabi::hang_parse_record(g_module.host->state, &record);
    record.head = &proc.node;
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : host.log_lines()) std::printf("log: %s\n", line.c_str());
    }
    lev_release_views(&access);
    if (group_pool != nullptr) host_pool_free(group_pool);
    hostabi::hang_parse_record(g_module.host->state, nullptr);
  }

  // Opens the CSV text (and schema) as WORK.T and moves to its first BY group.
  void open(const std::string& csv, const std::string& schema = "",
            const std::vector<host::data::by_key>& by = {}) {
    dir.write("t.csv", csv);
    if (!schema.empty()) dir.write("t.schema.json", schema);
    ds = host::data::open_data_set("t");
    ASSERT_NE(ds, nullptr);
    if (!by.empty()) {
      ASSERT_EQ(host::data::data_set::of(ds).set_by(by, false), "");
    }
    ASSERT_EQ(host_ds_prepare(ds), 0);
    ASSERT_EQ(host_ds_next_by_group(ds), 1);
  }
  int32_t var(const char* name) { return host::data::data_set::of(ds).find_variable(name); }

  // One effect term: indices into the continuous and CLASS lists.
  void effect(const std::string& name, std::vector<int32_t> cont, std::vector<int32_t> crossed,
              std::vector<int32_t> nested = {}) {
    parsed_effect e{};
    lists.push_back(std::move(cont));
    e.cont_count = static_cast<int32_t>(lists.back().size());
    e.cont = lists.back().data();
    lists.push_back(std::move(crossed));
    e.crossed_count = static_cast<int32_t>(lists.back().size());
    e.crossed = lists.back().data();
    lists.push_back(std::move(nested));
    e.nested_count = static_cast<int32_t>(lists.back().size());
    e.nested = lists.back().data();
    names.push_back(name);
    e.name = names.back().data();
    e.name_length = static_cast<int32_t>(name.size());
    effects.push_back(e);
    if (effects.size() > 1) effects[effects.size() - 2].next = &effects.back();
  }

  // The model of the procedure statement's lists and the effect terms.
  void setup(const std::vector<const char*>& classes, const std::vector<const char*>& conts,
             int32_t width_rule = -1) {
    std::vector<int32_t> k;
    std::vector<int32_t> z;
    for (const char* n : classes) k.push_back(var(n));
    for (const char* n : conts) z.push_back(var(n));
    if (!z.empty()) proc.variables(1, z);
    if (!k.empty()) proc.variables(2, k);
    model_statement.slots[15].given = 1;
    model_statement.slots[15].list = effects.empty() ? nullptr : &effects.front();
    model.width_rule = width_rule;
    ASSERT_EQ(lev_setup_model_effects(&model, ds, 1, 2, &model_statement.node, 15, 0, 0), 0);
    model.flags |= kLevNoCentring;
    new_group_pool();
    ctx.data_access = &access;
    ctx.model = &model;
    access.data_set = ds;
  }
  void new_group_pool() {
    if (group_pool != nullptr) host_pool_free(group_pool);
    group_pool = host_pool_create(8192, 8192, 4);
    access.pool = group_pool;
  }
  void with_response(const char* y) {
    host_get_variable_info(ds, var(y), &response.info);
    ctx.responses = &response;
    ctx.response_count = 1;
  }
  void with_weight(const char* w) {
    host_get_variable_info(ds, var(w), &weight.info);
    ctx.weights = &weight;
    ctx.weight_count = 1;
  }
  void with_frequency(const char* f) {
    host_get_variable_info(ds, var(f), &frequency.info);
    ctx.frequency = &frequency;
  }

  std::vector<std::string> levels(int32_t v) {
    std::vector<std::string> out;
    const lev_class_var& cv = model.class_vars[v];
    for (int32_t i = 0; i < cv.level_count; ++i)
      out.emplace_back(cv.level_texts[i], static_cast<size_t>(trimmed_length(cv.level_texts[i], cv.formatted_width)));
    return out;
  }

  // The design rows of the usable observations.
  std::vector<std::vector<double>> design_rows() {
    std::vector<std::vector<double>> rows;
    ctx.pass_start(&ctx);
    while (ctx.read_next(&ctx) != 0) {
      if (lev_classify_observation(&ctx, nullptr, nullptr, nullptr) != 0) continue;
      std::vector<double> row(static_cast<size_t>(model.column_count));
      lev_build_design_row(&ctx, nullptr, nullptr, row.data());
      rows.push_back(row);
    }
    return rows;
  }
};

}  // namespace design_testing
