// The MODEL statement of one BY group: options, design rows, fit, results.
#include "frame/groups.h"
#include "frame/host/core.h"
#include "regression/model.h"

int32_t run_model_statement(proc_context* ctx) {
  if (ctx->statement_pool != nullptr) host_pool_free(ctx->statement_pool);
  ctx->statement_pool = host_pool_create(8192, 8192, 4);
  if (ctx->statement_pool == nullptr) {
    host_log_message(510, 6);
    return 1016;
  }
  int32_t st = read_model_options(ctx);
  if (st != 0) return st;
  if ((st = model_data_pass(ctx)) != 0) return st;
  if ((st = fit_model(ctx)) != 0) return st;
  // A store that could not be read back ends the statement before any
  // result built on part of its rows is written.
  const int32_t& unread = model_of(ctx)->read_status;
  write_model_last_gradhess(ctx);
  if (unread != 0) return unread;
  write_model_convergence_status(ctx);
  st = model_confidence_limits(ctx);
  if (unread != 0) return unread;
  if (st != 0) return st;
  write_model_fit_tables(ctx);
  if (model_of(ctx)->obstats) write_model_obstats(ctx);
  ctx->model_set_up_in_group = 1;
  return 0;
}
