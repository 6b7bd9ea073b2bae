// A step without the parser: a data set from a CSV text, statement nodes made
// by hand, and a context bound to them, so the readers can be driven the way
// the statement handlers drive them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/step/step.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "host/data/data_set.h"
#include "host/output/document.h"
#include "support/module_host.h"
#include "support/run_durvo.h"

namespace step_testing {

// A statement node with its slots; lists live as long as the fixture.
struct fake_statement {
  statement_node node{};
  std::vector<option_slot> slots;
  // A deque leaves its elements in place on push_back, so the list pointers that variables()
  // stores in the slots stay good as more lists are added.
  std::deque<std::vector<int32_t>> lists;

  // Slots are indexed by option id from 0 to highest inclusive, so a highest of 20 needs 21 of
  // them. The node keeps a raw pointer into the vector: do not resize slots, and do not copy the
  // struct, since the copy's node would still point at the first one's slots.
  fake_statement(const char* keyword, int32_t highest) : slots(static_cast<size_t>(highest) + 1) {
    std::strncpy(node.keyword, keyword, sizeof node.keyword - 1);
    node.highest_id = highest;
    node.slots = slots.data();
  }
  // The order of calls matters to bind(): it takes the frequency variable from the first list
  // added to proc and the group variables from the last list added to analysis, whatever ids they
  // were given under.
  void variables(int32_t id, std::vector<int32_t> numbers) {
    lists.push_back(std::move(numbers));
    slots[static_cast<size_t>(id)].given = 1;
    slots[static_cast<size_t>(id)].value.count = static_cast<int32_t>(lists.back().size());
    slots[static_cast<size_t>(id)].list = lists.back().data();
  }
  void number(int32_t id, double v) {
    slots[static_cast<size_t>(id)].given = 1;
    slots[static_cast<size_t>(id)].value.number = v;
  }
};

class step_fixture : public ::testing::Test {
 protected:
  testing_support::module_host host;
  testing_support::scratch_dir dir;
  host_data_set* ds = nullptr;
  proc_context ctx{};
  parse_record record{};
  fake_statement proc{"DURVOMATICS", 20};
  fake_statement analysis{"PROBPLOT", 130};

  void SetUp() override {
    host::output::reset_document();
    host.session().settings().libraries = {{"WORK", dir.path().string()}};
    // The host state holds only a pointer to this member, so TearDown hangs a null in its place
    // before the record is destroyed.
    hostabi::hang_parse_record(g_module.host->state, &record);
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : host.log_lines()) std::printf("log: %s\n", line.c_str());
    release_group_stores(&ctx);
    hostabi::hang_parse_record(g_module.host->state, nullptr);
  }

  int var(const char* name) { return host::data::data_set::of(ds).find_variable(name); }

  // Opens the CSV text as WORK.T, with BY variables when given.
  void open(const std::string& csv, const std::vector<host::data::by_key>& by = {}) {
    dir.write("t.csv", csv);
    ds = host::data::open_data_set("t");
    // A fatal assertion in a helper leaves only the helper. The test body goes on after a failed
    // open() or bind() unless it checks for the failure itself.
    ASSERT_NE(ds, nullptr);
    if (!by.empty()) {
      ASSERT_EQ(host::data::data_set::of(ds).set_by(by, false), "");
    }
    ASSERT_EQ(host_ds_prepare(ds), 0);
  }

  // Binds the statements as set-up does, then moves to the first BY group.
  void bind() {
    record.head = &proc.node;
    proc.node.next = &analysis.node;
    ctx.input_data_set = ds;
    host_ds_attr_value name{};
    ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrName, &name), 0);
    std::memcpy(ctx.data_set_name, name.text, static_cast<size_t>(name.text_length));
    ctx.data_set_name_length = static_cast<int16_t>(name.text_length);
    ctx.proc_statement = &proc.node;
    ctx.current_statement = &analysis.node;
    ctx.analysis_statement_count = 1;
    // Slots 6 and 7 of the procedure statement carry the variable counts; a slot not given counts
    // as 0, which also skips the frequency lookup below.
    ctx.freq_count = proc.slots[6].given ? proc.slots[6].value.count : 0;
    ctx.nenter_count = proc.slots[7].given ? proc.slots[7].value.count : 0;
    if (ctx.freq_count > 0) host_get_variable_info(ds, proc.lists.front()[0], &ctx.freq_info);
    // Static, because ctx keeps pointers to these arrays after bind() returns. All tests of the
    // process share them, so each bind() clears both. One entry apiece matches the single analysis
    // statement.
    static host_view* views[2][1];
    views[0][0] = views[1][0] = nullptr;
    ctx.analysis_views = views[0];
    ctx.group_views = views[1];
    ASSERT_EQ(open_output_manager(&ctx), 0);
    ASSERT_EQ(bind_statement_variables(&ctx), 0);
    ctx.statement_pool = host_pool_create(8192, 8192, 4);
    ctx.by_group_pool = host_pool_create(8192, 8192, 4);
    // The number of group variables also serves as the layout: with no slot 5 it is 0 and the loop
    // below does nothing, with two variables it is 2.
    int32_t groups = analysis.slots[5].given ? analysis.slots[5].value.count : 0;
    ctx.layout = groups;
    for (int i = 0; i < groups; ++i) {
      host_variable_info info{};
      host_get_variable_info(ds, analysis.lists.back()[static_cast<size_t>(i)], &info);
      ctx.group_numeric[i] = info.type == hostabi::kVarNumeric;
    }
    ASSERT_EQ(host_ds_next_by_group(ds), 1);
  }

  // The rows a record holds, read back from its row store when it spilled.
  std::vector<std::vector<double>> rows_of(group_record* g) {
    // Rows lie one after another, doubles_per_row values each: with a width of 3, row 1 is values
    // 3 to 5 of the flat buffer. A record with a row store is read wholly from it, from the start;
    // otherwise the rows come from memory.
    std::vector<std::vector<double>> out;
    const int32_t w = ctx.doubles_per_row;
    std::vector<double> all(static_cast<size_t>(g->rows_stored) * static_cast<size_t>(w));
    if (g->row_store != nullptr) {
      host_ufile_rewind(g->row_store, 0);
      EXPECT_EQ(host_ufile_read(g->row_store, all.data(), static_cast<int64_t>(all.size() * 8)), 0);
    } else {
      std::memcpy(all.data(), g->rows, all.size() * 8);
    }
    for (int32_t r = 0; r < g->rows_stored; ++r)
      out.emplace_back(all.begin() + r * w, all.begin() + (r + 1) * w);
    return out;
  }

  std::vector<std::string> group_names() {
    std::vector<std::string> names;
    // The text is taken with its stored length, so no terminating zero is relied on. Names come in
    // the order of the list, not sorted.
    for (group_record* g = ctx.group_list; g != nullptr; g = next_group(g))
      names.emplace_back(g->formatted_value, static_cast<size_t>(g->formatted_length));
    return names;
  }
};

// Every item of the recorded document, groups opened, in order.
inline void collect_items(const std::vector<std::unique_ptr<host::output::item>>& items,
                          std::vector<const host::output::item*>& out) {
  // A group is added before its own items, so the result is in reading order. The pointers refer
  // into the document and end with it.
  for (const auto& it : items) {
    out.push_back(it.get());
    if (auto* g = std::get_if<host::output::group_item>(&it->content)) collect_items(g->items, out);
  }
}

// Gives the first table of that exact name across all steps, or null. The pointer belongs to the
// current document, which SetUp resets, so it must not be kept from one test to the next.
inline const host::output::table_item* find_table(const std::string& name) {
  std::vector<const host::output::item*> all;
  for (const auto& st : host::output::current_document().steps) collect_items(st->items, all);
  for (const host::output::item* it : all)
    if (auto* t = std::get_if<host::output::table_item>(&it->content); t != nullptr && t->name == name) return t;
  return nullptr;
}

inline const host::output::keyvalue_item* find_keyvalue(const std::string& name) {
  std::vector<const host::output::item*> all;
  for (const auto& st : host::output::current_document().steps) collect_items(st->items, all);
  for (const host::output::item* it : all)
    if (auto* t = std::get_if<host::output::keyvalue_item>(&it->content); t != nullptr && t->name == name) return t;
  return nullptr;
}

}  // namespace step_testing
