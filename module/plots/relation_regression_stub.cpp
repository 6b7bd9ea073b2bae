// Relation plots of the MODEL statement's regression fit are not part of
// this build: the statement says so and ends the step as failed.
#include "frame/context.h"
#include "frame/host/core.h"
#include "plots/relation_driver.h"

int32_t relation_regression_curves(proc_context* ctx) {
  (void)ctx;
  host_log_message(510, 2420);
  host_end_step(2000, 0);
  return 2000;
}
