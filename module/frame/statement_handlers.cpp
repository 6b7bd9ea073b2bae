// Handlers of the statements whose analyses are not part of this build: each
// says so and ends its statement, and the step, with status 2000.
#include <cstring>

#include "frame/context.h"
#include "frame/handlers.h"
#include "frame/host/core.h"
#include "frame/option_readers.h"

namespace {

int32_t not_available(proc_context* ctx) {
  const statement_node* node = ctx->current_statement;
  const char* keyword = node != nullptr ? node->keyword : "";
  int32_t length = static_cast<int32_t>(strnlen(keyword, sizeof node->keyword));
  host_log_message(510, 1990, length, keyword);
  host_end_step(2000, 0);
  return 2000;
}

}  // namespace

// The relation plot reads its options first, so that a refused
// option is reported as such.
int32_t run_relation_plot_statement(proc_context* ctx) {
  int32_t st = read_plot_statement_options(ctx);
  return st != 0 ? st : not_available(ctx);
}
