// Stand-ins until the maximum-likelihood fit is linked in: no tables, no fit.
#include "lifedist/pending_fit.h"

__attribute__((weak)) void define_analysis_tables(proc_context*) {}
__attribute__((weak)) int32_t fit_and_summarize_distribution(proc_context*, group_record*) { return 0; }
__attribute__((weak)) int32_t fit_distribution_ml(proc_context*, group_record*) { return 0; }
__attribute__((weak)) void write_dist_convergence_status(proc_context*) {}
