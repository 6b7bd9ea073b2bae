// The ANALYZE statement: its options, then the count analysis of a Poisson or
// binomial distribution or the distribution analysis of the lifetimes.
#include "frame/context.h"
#include "frame/step/option_readers.h"
#include "frame/step/step.h"
#include "lifedist/analysis_driver.h"
#include "lifedist/count_data.h"

int32_t run_analyze_statement(proc_context* ctx) {
  int32_t st = read_analyze_statement_options(ctx);
  if (st != 0) return st;
  ctx->plot_kind = PLOT_KIND_ANALYZE;
  if (ctx->dist_code == kDistPoisson || ctx->dist_code == kDistBinomial) return run_count_analysis(ctx);
  ctx->driver.last_group = 0;
  ctx->driver.log_likelihood_sum = 0;
  return run_distribution_analysis(ctx) != 0 ? 1 : 0;
}
