// A distribution analysis in a live host step with an output manager, and
// access to the recorded tables.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "abi/parser.h"
#include "frame/groups.h"
#include "frame/step/step.h"
#include "host/output/document.h"
#include "lifedist/np/fixture.h"

namespace dist_test {

// Sets a group context up as a two-parameter Weibull fit by maximum likelihood without running
// one, so that table writers find names, labels and flags in place, while find_table reads back
// what they recorded. The document is reset before the step begins, and the output manager opens
// inside that step.
struct step_case : np_test::group_case {
  parse_record record{};
  step_case() {
    host::output::reset_document();
    hostabi::hang_parse_record(g_module.host->state, &record);
    host.session().begin_step({1, "", 1, "p.durvo"});
    EXPECT_EQ(open_output_manager(&ctx), 0);
    ctx.fit.count = 2;
    ctx.fit.free_count = 2;
    ctx.fit.status[0] = ctx.fit.status[1] = '1';
    std::memcpy(ctx.distribution_name, "Weibull         ", 16);
    std::memcpy(ctx.distribution.parameter_label[0], "EV Location     ", 16);
    std::memcpy(ctx.distribution.parameter_label[1], "EV Scale        ", 16);
    // The length of EV Location without its padding, the longer of the two labels.
    ctx.distribution.widest_label = 11;
    ctx.fit_method_code = FIT_MLE;
    ctx.flags.percentile_output = 1;
  }
};

// Gives the first match in document order, or null; the document keeps ownership.
inline const host::output::table_item* find_table(const std::string& name) {
  for (const auto& st : host::output::current_document().steps)
    for (const auto& it : st->items)
      if (auto* t = std::get_if<host::output::table_item>(&it->content); t != nullptr && t->name == name) return t;
  return nullptr;
}

}  // namespace dist_test
