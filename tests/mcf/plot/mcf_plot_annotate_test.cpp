// ANNOTATE= of an MCF plot in a step that has a probability plot with its own
// annotate data set: each graph's display list holds its own data set's
// labels and no other's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/gfx.h"
#include "host/graphics/service.h"
#include "support/step_in_process.h"

namespace {

using host::graphics::op_kind;

std::vector<std::vector<std::string>> g_texts;  // per ended graph
hostabi::fn_gfx_end_entry g_end_entry = nullptr;

int32_t watch_end_entry(void* u, void** pair, int32_t zero) {
  std::vector<std::string> texts;
  for (const auto& o : host::graphics::current_entry()->list.content().ops)
    if (o.kind == op_kind::text) texts.push_back(o.text.text);
  g_texts.push_back(texts);
  return g_end_entry(u, pair, zero);
}

void patch_end_entry(host_interface* iface) {
  void*& slot = iface->vectors[hostabi::HV_GFX][hostabi::GFX_END_ENTRY];
  g_end_entry = reinterpret_cast<hostabi::fn_gfx_end_entry>(slot);
  slot = reinterpret_cast<void*>(watch_end_entry);
}

bool has(const std::vector<std::string>& texts, const std::string& t) {
  for (const std::string& s : texts)
    if (s == t) return true;
  return false;
}

// The two plots of one step: the probability plot of the valve seats' times
// and their MCF plot, each with a label in data coordinates: 300 days at 1
// percent, and 300 days at an MCF of 0.5 (both places lie on either graph).
std::vector<std::vector<std::string>> graph_texts(const std::string& mcf_options) {
  const std::map<std::string, std::string> data = {
      {"valve_seats", testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/data/valve_seats.csv"))},
      {"probnotes", "FUNCTION,X,Y,XSYS,YSYS,TEXT\nLABEL,300,1,2,2,probability note\n"},
      {"mcfnotes", "FUNCTION,X,Y,XSYS,YSYS,TEXT\nLABEL,300,0.5,2,2,repairs note\n"}};
  g_texts.clear();
  testing_support::step_setup watching;
  watching.patch = patch_end_entry;
  const testing_support::step_result r = testing_support::run_step_in_process(
      data,
      "durvomatics data=valve_seats;\n  unitid id;\n  probplot time*status(0) / annotate=probnotes;\n"
      "  mcfplot time*status(0) / nocenprint$" + mcf_options + ";\nrun;\n",
      watching);
  EXPECT_EQ(r.status, 0);
  for (const std::string& l : r.log) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
  return g_texts;
}

TEST(McfPlotAnnotate, EachPlotDrawsItsOwnDataSet) {
  const auto both = graph_texts(" annotate=mcfnotes");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(has(both[0], "probability note"));
  EXPECT_FALSE(has(both[0], "repairs note"));
  EXPECT_TRUE(has(both[1], "repairs note"));
  EXPECT_FALSE(has(both[1], "probability note"));

  // Without ANNOTATE= of its own the MCF plot has no annotation.
  const auto one = graph_texts("");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_TRUE(has(one[0], "probability note"));
  EXPECT_FALSE(has(one[1], "probability note"));
}

}  // namespace
