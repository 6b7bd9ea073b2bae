#include "design/release_context.h"

#include <cstring>

#include "design/constructed_effects.h"
#include "design/levels_threaded.h"
#include "design/observations.h"
#include "design/sscp.h"
#include "frame/host/callables.h"
#include "frame/host/core.h"

namespace {

template <class T>
void free_to(host_pool* pool, T*& block) {
  if (pool != nullptr && block != nullptr) pool->release(pool, block, 0, 4);
  block = nullptr;
}

void release_tables(lev_context* ctx, host_pool* pool) {
  lev_model* m = ctx->model;
  if (m != nullptr) {
    m->column_count = 0;
    for (int32_t k = 0; k < m->effect_count && m->effects != nullptr; ++k) {
      lev_effect& e = m->effects[k];
      // Without full rank the column levels are the combination table itself,
      // so that table is freed through them, once.
      e.combinations = nullptr;
      e.combination_count = 0;
      if (e.column_levels == e.full_rank_table)
        e.column_levels = nullptr;
      else
        free_to(pool, e.column_levels);
      free_to(pool, e.full_rank_table);
      // Without constructed members the list is the effect's own member list.
      if (e.all_class_members == e.class_members)
        e.all_class_members = nullptr;
      else
        free_to(pool, e.all_class_members);
      e.all_class_count = 0;
      free_to(pool, e.column_summary);
    }
    for (int32_t v = 0; v < m->class_count && m->class_vars != nullptr; ++v) m->class_vars[v].level_count = 0;
    for (int32_t i = 0; i < m->cont_count && m->cont_vars != nullptr; ++i) m->cont_vars[i].range_state = 0;
    // These tables are shared between the records of one statement and partly
    // live in the step's model pool, so they are forgotten, never handed back
    // one by one; their pools free them.
    lev_constructed_effect* records = lev_constructed_records(m);
    for (int32_t c = 0; c < m->constructed_count && records != nullptr; ++c) {
      records[c].level_names = nullptr;
      records[c].values = nullptr;
    }
  }
  ctx->max_levels = 0;
}

void release_buffers(lev_context* ctx, host_pool* pool) {
  if (ctx->formatted_values != nullptr && ctx->model != nullptr)
    for (int32_t v = 0; v < ctx->model->class_count; ++v) free_to(pool, ctx->formatted_values[v]);
  free_to(pool, ctx->formatted_values);
  free_to(pool, ctx->level_index);
  free_to(pool, ctx->cont_values);
  free_to(pool, ctx->coding_buffer);
}

void release_callables(lev_context* ctx) {
  for (host_callable& c : ctx->sscp.methods) {
    if (c != nullptr) host_release_callable(c);
    c = nullptr;
  }
  // Our readers are plain routines: nothing to release but the slots.
  ctx->pass_start = nullptr;
  ctx->read_next = nullptr;
  ctx->read_roles = nullptr;
  ctx->level_filter = nullptr;
}

}  // namespace

int32_t lev_release_context(lev_context* ctx, uint32_t parts) {
  if (ctx == nullptr) return 0;
  lev_data_access* acc = ctx->data_access;
  host_pool* pool = acc != nullptr ? acc->pool : nullptr;
  if ((parts & LEV_RELEASE_TABLES) != 0) release_tables(ctx, pool);
  if ((parts & LEV_RELEASE_BUFFERS) != 0) release_buffers(ctx, pool);
  if ((parts & LEV_RELEASE_CALLABLES) != 0) release_callables(ctx);
  if ((parts & LEV_RELEASE_SSCP) != 0) {
    // The cached matrices go back to the pool before the list is lost.
    sscp_clear_cache(ctx);
    std::memset(&ctx->sscp, 0, sizeof ctx->sscp);
  }
  if ((parts & LEV_RELEASE_VIEWS) != 0) lev_release_views(acc);
  if ((parts & LEV_RELEASE_POOL) != 0 && acc != nullptr && acc->pool != nullptr) {
    // The views' buffers die with the pool; the views are dropped with it.
    if (acc->views_pool == acc->pool) lev_release_views(acc);
    host_pool_free(acc->pool);
    acc->pool = nullptr;
  }
  if ((parts & LEV_RELEASE_WORKERS) != 0 && ctx->thread_state != nullptr) {
    lev_pool_release(static_cast<lev_worker_pool*>(ctx->thread_state));
    ctx->thread_state = nullptr;
  }
  return 0;
}
