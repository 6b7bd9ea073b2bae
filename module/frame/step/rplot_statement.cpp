// The RPLOT statement: its options, then the relation plot of the MODEL
// statement's regression fit or of fits made per stress level.
#include "frame/context.h"
#include "frame/step/option_readers.h"
#include "frame/step/step.h"
#include "lifedist/analysis_driver.h"
#include "plots/prob_plot_driver.h"
#include "plots/relation_driver.h"

int32_t run_relation_plot_statement(proc_context* ctx) {
  if (int32_t st = read_plot_statement_options(ctx); st != 0) return st;
  if (ctx->fit_method_code == FIT_REGRESSION) return relation_regression_curves(ctx);
  // Fits per stress level: the probability-plot driver draws the relation
  // panel after the probability panel; the options are read once.
  // A failed analysis ends the statement with its own status before any template graph is made
  // from it.
  if (const int32_t st = run_distribution_analysis(ctx); st != 0) return ctx->template_graphics ? st : 1;
  if (ctx->template_graphics && ctx->relation.model_curves) return relation_model_template_graph(ctx);
  return draw_probability_plot(ctx);
}
