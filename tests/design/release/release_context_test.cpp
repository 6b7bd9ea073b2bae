/*
 * Prepares a design, releases parts of its context by bit mask through lev_release_context, and
 * checks which pointers and counts are cleared. The fixture's ctx, model and access are shared
 * state: prepare fills them, the release empties them, and the expect helpers read them
 * afterwards. One test releases the seven parts singly, in an order that keeps the pool until the
 * blocks taken from it are back, and another releases them together, twice. A test that releases
 * the pool must call forget_pool before the fixture is torn down.
 */
#include "design/release_context.h"

#include "../design_fixture.h"
#include "design/levels_threaded.h"
#include "design/worker_pool.h"

namespace {

using design_testing::model_fixture;

class ReleaseContext : public model_fixture {
 protected:
  // y on a crossed with x: every part of the context gets built.
  void prepare() {
    // Three levels of a and two of b occur in four of their six combinations. In the effect calls
    // the first list holds positions among the continuous variables and the second positions among
    // the class variables.
    open("a,b,x,y\nu,p,1,2\nv,q,2,3\nu,q,3,5\nw,p,4,4\n");
    effect("a", {}, {0});
    effect("a*b", {}, {0, 1});
    effect("x", {0}, {});
    setup({"a", "b"}, {"x"});
    with_response("y");
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    // These checks make the later ones meaningful: a null pointer after a release proves nothing
    // unless it was set before.
    ASSERT_GT(model.column_count, 0);
    ASSERT_NE(ctx.sscp.methods[0], nullptr);
    ASSERT_NE(access.raw_view, nullptr);
  }
  // The tables part resets counts as well as pointers, down to each class variable's level count
  // and each continuous variable's range state.
  void expect_tables_cleared() {
    EXPECT_EQ(model.column_count, 0);
    EXPECT_EQ(ctx.max_levels, 0);
    for (int32_t k = 0; k < model.effect_count; ++k) {
      const lev_effect& e = model.effects[k];
      EXPECT_EQ(e.combinations, nullptr);
      EXPECT_EQ(e.column_levels, nullptr);
      EXPECT_EQ(e.full_rank_table, nullptr);
      EXPECT_EQ(e.all_class_members, nullptr);
      EXPECT_EQ(e.column_summary, nullptr);
    }
    for (int32_t v = 0; v < model.class_count; ++v) EXPECT_EQ(model.class_vars[v].level_count, 0);
    for (int32_t i = 0; i < model.cont_count; ++i) EXPECT_EQ(model.cont_vars[i].range_state, 0);
  }
  void expect_buffers_cleared() {
    EXPECT_EQ(ctx.level_index, nullptr);
    EXPECT_EQ(ctx.cont_values, nullptr);
    EXPECT_EQ(ctx.formatted_values, nullptr);
    EXPECT_EQ(ctx.coding_buffer, nullptr);
  }
  void expect_callables_cleared() {
    for (host_callable c : ctx.sscp.methods) EXPECT_EQ(c, nullptr);
    EXPECT_EQ(ctx.pass_start, nullptr);
    EXPECT_EQ(ctx.read_next, nullptr);
    EXPECT_EQ(ctx.read_roles, nullptr);
    EXPECT_EQ(ctx.level_filter, nullptr);
  }
  // Covers four parts at once (SSCP, views, pool and workers), so it holds only after all four
  // have been released.
  void expect_rest_cleared() {
    EXPECT_EQ(ctx.sscp.cache, nullptr);
    EXPECT_EQ(ctx.sscp.read_extra, nullptr);
    EXPECT_EQ(ctx.sscp.q, 0);
    EXPECT_EQ(access.formatted_view, nullptr);
    EXPECT_EQ(access.raw_view, nullptr);
    EXPECT_EQ(access.formatted_buffer, nullptr);
    EXPECT_EQ(access.raw_buffer, nullptr);
    EXPECT_EQ(access.pool, nullptr);
    EXPECT_EQ(ctx.thread_state, nullptr);
  }
  // The fixture frees the group's pool unless the release did.
  void forget_pool() { group_pool = access.pool; }
};

TEST_F(ReleaseContext, NullContextAndNoPartsDoNothing) {
  // A null context returns 0 even with every part requested.
  EXPECT_EQ(lev_release_context(nullptr, 0x7f), 0);
  prepare();
  const int32_t columns = model.column_count;
  // A mask of 0 on a fully prepared context must leave it whole; one table count and one buffer
  // stand for the rest.
  EXPECT_EQ(lev_release_context(&ctx, 0), 0);
  EXPECT_EQ(model.column_count, columns);
  EXPECT_NE(ctx.level_index, nullptr);
}

// After each release but the last, the test checks that the named part is gone and that something
// belonging to the next part is still set.
TEST_F(ReleaseContext, PartByPartClearsOnlyThePartNamed) {
  prepare();
  // A worker pool left on the context, as a kept threaded run leaves it.
  ctx.thread_state = lev_pool_create(2, 0, ds);
  ASSERT_NE(ctx.thread_state, nullptr);
  // Gives the SSCP part a cached block to free. The block comes from access.pool, so this part has
  // to be released while that pool still exists.
  ASSERT_EQ(sscp_store(&ctx, SSCP_CROSSPRODUCTS, static_cast<double*>(lev_allocate(access.pool, 64))), 0);

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_TABLES), 0);
  expect_tables_cleared();
  EXPECT_NE(ctx.level_index, nullptr);  // the next part is untouched

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_BUFFERS), 0);
  expect_buffers_cleared();
  EXPECT_NE(ctx.sscp.methods[0], nullptr);

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_CALLABLES), 0);
  expect_callables_cleared();
  EXPECT_NE(ctx.sscp.cache, nullptr);

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_SSCP), 0);
  EXPECT_EQ(ctx.sscp.cache, nullptr);
  EXPECT_NE(access.raw_view, nullptr);

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_VIEWS), 0);
  EXPECT_EQ(access.raw_view, nullptr);
  EXPECT_NE(access.pool, nullptr);

  // By now the parts that hold pool blocks have given them back. The worker pool is a part of its
  // own and outlives this step.
  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_POOL), 0);
  EXPECT_EQ(access.pool, nullptr);
  EXPECT_NE(ctx.thread_state, nullptr);

  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_WORKERS), 0);
  expect_rest_cleared();
  // access.pool is null here, so this clears group_pool and the fixture does not free the pool
  // again.
  forget_pool();

  // Everything again: nothing is freed twice.
  EXPECT_EQ(lev_release_context(&ctx, 0x7f), 0);
  expect_rest_cleared();
}

TEST_F(ReleaseContext, AllAtOnceAndAgain) {
  prepare();
  ctx.thread_state = lev_pool_create(2, 0, ds);
  // The second pass meets only null pointers and zero counts, and must still return 0 and leave
  // them so.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(lev_release_context(&ctx, 0x7f), 0);
    expect_tables_cleared();
    expect_buffers_cleared();
    expect_callables_cleared();
    expect_rest_cleared();
  }
  forget_pool();
}

TEST_F(ReleaseContext, FullRankTablesAreFreedOnce) {
  open("a,b,y\nu,p,2\nv,q,3\nu,q,5\nw,p,4\n");
  effect("a*b", {}, {0, 1});
  setup({"a", "b"}, {});
  with_response("y");
  // The flag has to be set before the design is prepared, because the tables are built in that
  // call.
  model.flags |= kLevFullRank;
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  // The column levels built as the full-rank table, and also held there.
  lev_effect& e = model.effects[1];
  ASSERT_NE(e.column_levels, nullptr);
  // Two fields now own the same block, so the release must notice that they are equal and free it
  // once.
  e.full_rank_table = e.column_levels;
  // The size is taken while the effect still describes its table, with 4 bytes an entry: 4 columns
  // over 2 class variables would make 32 bytes. Asking for the same size later lets the pool hand
  // out the freed block.
  const uint64_t bytes = static_cast<uint64_t>(e.class_columns) * e.class_count * 4;
  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_TABLES), 0);
  expect_tables_cleared();
  // A block handed back twice would come out of the pool twice.
  void* first = lev_allocate(access.pool, bytes);
  void* second = lev_allocate(access.pool, bytes);
  EXPECT_NE(first, second);
  EXPECT_EQ(lev_release_context(&ctx, LEV_RELEASE_BUFFERS), 0);
  expect_buffers_cleared();
  // The pool is not released in this test, so group_pool stays as it is and the fixture frees it.
  lev_release_context(&ctx, LEV_RELEASE_CALLABLES);
}

}  // namespace
