// The PROBPLOT statement: the distribution analysis, then its probability plot.
#include "frame/context.h"
#include "frame/step/step.h"
#include "lifedist/analysis_driver.h"
#include "plots/prob_plot_driver.h"

// The main loop has read the statement's options: reading them again would
// log their messages twice.
int32_t run_probability_plot_statement(proc_context* ctx) {
  if (run_distribution_analysis(ctx) != 0) return 1;
  return draw_probability_plot(ctx);
}
