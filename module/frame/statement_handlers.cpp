// Handlers of the statements whose analyses are not part of this build: each
// says so and ends its statement, and the step, with status 2000.
#include <cstring>

#include "frame/context.h"
#include "frame/handlers.h"
#include "frame/host/core.h"
#include "frame/option_readers.h"
#include "lifedist/count_data.h"

namespace {

int32_t not_available(proc_context* ctx) {
  const statement_node* node = ctx->current_statement;
  const char* keyword = node != nullptr ? node->keyword : "";
  int32_t length = static_cast<int32_t>(strnlen(keyword, sizeof node->keyword));
  host_log_message(510, 1990, length, keyword);
  host_end_step(2000, 0);
  return 2000;
}

// Poisson and binomial counts: every group in a fresh analysis pool, then the
// tables once.
int32_t run_count_analysis(proc_context* ctx) {
  int32_t st = 0;
  if ((st = read_group_observations(ctx)) != 0 || (st = order_groups(ctx)) != 0 ||
      (st = build_group_levels(ctx)) != 0)
    return st;
  ctx->count_total = 0;
  ctx->pooled_estimate = ctx->pooled_prediction = nullptr;
  if (ctx->counts_from_options) {
    if ((st = analyze_poisson_binomial_group(ctx, nullptr)) != 0) return st;
    write_poisson_binomial_tables(ctx);
    return 0;
  }
  if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    host_log_message(510, 525);
    return 2000;
  }
  auto fresh_pool = [ctx] {
    if (ctx->analysis_pool != nullptr) host_pool_free(ctx->analysis_pool);
    ctx->analysis_pool = host_pool_create(8192, 8192, 4);
    if (ctx->analysis_pool != nullptr) return true;
    host_log_message(510, 6);
    host_end_step(1016, 0);
    return false;
  };
  if (ctx->layout == LAYOUT_ALL_DATA) {
    if (!fresh_pool()) return 1016;
    if ((st = analyze_poisson_binomial_group(ctx, &ctx->all_data)) != 0) return st;
  } else {
    ctx->group_counter = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g)) {
      if (!fresh_pool()) return 1016;
      if ((st = analyze_poisson_binomial_group(ctx, g)) != 0) return st;
    }
  }
  // The records live in the statement pool; nothing later needs the last group's pool.
  host_pool_free(ctx->analysis_pool);
  ctx->analysis_pool = nullptr;
  write_poisson_binomial_tables(ctx);
  return 0;
}

}  // namespace

int32_t run_probability_plot_statement(proc_context* ctx) { return not_available(ctx); }
// The relation plot and ANALYZE read their options first, so that a refused
// option is reported as such.
int32_t run_relation_plot_statement(proc_context* ctx) {
  int32_t st = read_plot_statement_options(ctx);
  return st != 0 ? st : not_available(ctx);
}
int32_t run_analyze_statement(proc_context* ctx) {
  int32_t st = read_analyze_statement_options(ctx);
  if (st != 0) return st;
  if (ctx->dist_code == kDistPoisson || ctx->dist_code == kDistBinomial) return run_count_analysis(ctx);
  return not_available(ctx);
}
