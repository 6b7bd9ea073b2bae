/*
 * Runs one procedure step from parse to exit status. Set-up parses the statements, finds the data
 * set and opens the output manager; the loop then takes the BY groups one by one, fitting MODEL
 * first and running the plot and ANALYZE statements after it in the order written. Everything
 * passes through one proc_context on the stack, zeroed at the start so that a null pointer or a
 * zero count means nothing is there yet. Groups live in a pool renewed for each statement, so
 * their stores are closed before the next renewal frees the records holding the handles. A
 * non-zero failure code stops both loops.
 */
#include <cstring>

#include "frame/context.h"
#include "frame/step/entry.h"
#include "frame/fit_warnings.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/gfx.h"
#include "frame/host/output.h"
#include "frame/host/parser.h"
#include "frame/host/ufile.h"
#include "frame/output_writer.h"
#include "frame/statement.h"
#include "frame/step/option_readers.h"
#include "frame/step/step.h"
#include "mcf/mcf.h"
#include "regression/model.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

enum statement_kind { KIND_OTHER, KIND_PROBPLOT, KIND_RPLOT, KIND_MCFPLOT, KIND_ANALYZE };

// MODEL comes out as KIND_OTHER, like INSET or MAKE, because the main loop has run it before it
// asks for kinds. The beginnings tested here must cover the spellings in the grammar table: PP and
// PROB stand for PPLOT and PROBPLOT.
statement_kind kind_of(const statement_node* node) {
  if (keyword_begins(node, "PP") || keyword_begins(node, "PROB")) return KIND_PROBPLOT;
  if (keyword_begins(node, "RPLOT") || keyword_begins(node, "RELATION")) return KIND_RPLOT;
  if (keyword_begins(node, "MCF") || keyword_begins(node, "MPLO")) return KIND_MCFPLOT;
  if (keyword_begins(node, "ANALYZE")) return KIND_ANALYZE;
  return KIND_OTHER;
}

// A fresh statement pool: the old one goes first, and with it the plot
// layout and the legends the last statement allocated there.
bool renew_statement_pool(proc_context* ctx) {
  // The pool is null before the first statement and after a failed creation, so it is not freed
  // twice here.
  if (ctx->statement_pool != nullptr) host_pool_free(ctx->statement_pool);
  ctx->plot.group_legend = ctx->plot.percentile_legend = ctx->plot.mode_legend = nullptr;
  ctx->plot_layout_record = nullptr;
  ctx->statement_pool = host_pool_create(8192, 8192, 4);
  if (ctx->statement_pool == nullptr) {
    host_log_message(510, 6);
    return false;
  }
  return true;
}

// Clearing the handle makes a second close do nothing. The main function relies on this when it
// closes the design row store before each MODEL run and again at the end.
void close_store(host_utility_file* store) {
  if (*store != nullptr) {
    host_ufile_close(*store, 1);
    *store = nullptr;
  }
}

void release_record_stores(group_record* r) {
  close_store(&r->row_store);
  close_store(&r->estimate_store);
}

}  // namespace

void init_parse_record(void*, void*, void*, void*) {
  host_interface* hi = g_module.host;
  auto* record = static_cast<parse_record*>(pool_allocate(hi->pool, sizeof(parse_record), 0x3006));
  if (record == nullptr) {
    host_report_no_memory(sizeof(parse_record));
    return;
  }
  hostabi::hang_parse_record(hi->state, record);
  void* name_table = hi->state != nullptr ? hi->state->name_table : nullptr;
  host_init_parse_state(name_table);
  host_get_parse_value(name_table, record->host_value);
  record->stream_1 = host_get_stream_handle_1();
  record->stream_2 = host_get_stream_handle_2();
  record->stream_3 = host_get_stream_handle_3();
  host_log_control(nullptr, -2);

  const char* text = nullptr;
  int32_t length = 0;
  if (host_get_option_text("DEBUG", 5, &text, &length) != 0 || text == nullptr || length <= 0 ||
      all_bytes_equal(' ', text, length))
    return;
  // The upcasing below works in place, so the host's text is copied first: up to 200 bytes on the
  // stack, 201 or more in the pool.
  char small[200];
  char* copy = small;
  if (length > static_cast<int32_t>(sizeof small)) {
    copy = static_cast<char*>(pool_allocate(hi->pool, static_cast<uint64_t>(length), 0x3006));
    if (copy == nullptr) {
      host_report_no_memory(static_cast<uint64_t>(length));
      return;
    }
  }
  std::memcpy(copy, text, static_cast<size_t>(length));
  if (hi->locale != nullptr && hi->locale->collation != nullptr) {
    host_upcase_text(copy, length);
  } else {
    // The cast to an unsigned byte keeps characters above 127 from giving a negative index where
    // char is signed.
    for (int32_t i = 0; i < length; ++i) copy[i] = static_cast<char>(hi->upcase_table[static_cast<uint8_t>(copy[i])]);
  }
  // The two words are looked for separately, so a text holding both turns on both traces.
  if (find_substring(copy, length, "SYN", 3) >= 0) record->syntax_trace = 1;
  if (find_substring(copy, length, "SEM", 3) >= 0) record->semantic_trace = 1;
}

namespace {

// Closes the stores of one level of groups and, with cells set, of the level below it. The
// recursive call passes cells as false, so the walk goes no deeper than two levels. Ordered groups
// are followed through their links, others through the tree that holds them.
void release_list_stores(group_record* head, bool ordered, bool cells) {
  if (ordered) {
    for (group_record* g = head; g != nullptr; g = next_group(g)) {
      if (cells) release_list_stores(as_group(g->child_root), ordered, false);
      release_record_stores(g);
    }
    return;
  }
  if (head == nullptr) return;
  // The same call starts and continues the walk. The inner call walks the child's own tree, so the
  // outer walk keeps its place.
  for (host_tree_node* n = ZTREORD(&head->tree); n != nullptr; n = ZTREORD(&head->tree)) {
    group_record* g = as_group(n);
    if (cells) release_list_stores(as_group(g->child_root), ordered, false);
    release_record_stores(g);
  }
}

}  // namespace

// Must run while the statement's pool is alive, since the group records with the store handles are
// in it and renew_statement_pool frees it before the next statement.
void release_group_stores(proc_context* ctx) {
  // Whatever a stale fit method says, the stores this statement opened are
  // closed, also when it stopped before its groups were ordered.
  release_record_stores(&ctx->all_data);
  if (ctx->layout != LAYOUT_ALL_DATA)
    release_list_stores(as_group(ctx->all_data.child_root), ctx->groups_ordered != 0,
                        ctx->layout == LAYOUT_TWO_VARIABLES);
  // The groups live in the statement's pool: a later statement that reads no
  // observations (a plot of the MODEL fit) must not find them.
  ctx->all_data.child_root = nullptr;
  ctx->group_list = nullptr;
  ctx->groups_ordered = 0;
}

// The step never calls it (the host frees the parse); kept for a caller that must.
void release_parse_state() {
  void* handle = host_get_parse_handle();
  if (handle != nullptr) host_release_parse(handle, 24, 0);
}

void procedure_main(void* a1, void* a2, void* a3, void* a4) {
  init_parse_record(a1, a2, a3, a4);

  proc_context ctx;
  lev_context model_design;
  lev_model model;
  lev_data_access model_access;
  // The zeroing has to come before install_upper_calls and before the model pointers are set, as
  // it would wipe them out.
  std::memset(&ctx, 0, sizeof ctx);
  install_upper_calls(&ctx);
  std::memset(&model_design, 0, sizeof model_design);
  std::memset(&model, 0, sizeof model);
  std::memset(&model_access, 0, sizeof model_access);
  model_design.data_access = &model_access;
  model_design.model = &model;
  ctx.model_design = &model_design;

  // A failure before or at the MODEL statement ends the step with a failing
  // status whatever the release of the output manager reports.
  int32_t failure = procedure_setup(&ctx);
  if (failure == 0) failure = check_numeric_roles(&ctx);
  if (failure == 0) failure = bind_statement_variables(&ctx);
  if (failure == 0) {
    ctx.analysis_pool = nullptr;
    ctx.statement_pool = nullptr;
    close_store(&ctx.design_row_store);

    statement_node* last_analyze = nullptr;
    // Set-up lets a step without input data go on for distribution codes 9 and 10 alone. This
    // branch runs a single ANALYZE, the one find_statement hands back: with three of them, message
    // 90 is logged once and one runs.
    if (ctx.input_data_set == nullptr) {
      int32_t n = find_statement("ANALYZE", &last_analyze);
      if (n > 0) {
        if (n > 1) host_log_message(510, 90);
        if (!renew_statement_pool(&ctx)) {
          failure = 1016;
        } else {
          ctx.current_statement = last_analyze;
          ctx.analysis_index = 0;
          run_analyze_statement(&ctx);
          release_group_stores(&ctx);
        }
      }
    }

    while (failure == 0 && host_ds_next_by_group(ctx.input_data_set) != 0) {
      ctx.by_group_pool = host_pool_create(8192, 8192, 4);
      if (ctx.by_group_pool == nullptr) {
        host_log_message(510, 6);
        failure = 1016;
        break;
      }
      // Restarting at 0 gives a statement the same index in each BY group. The array sizes in
      // procedure_setup count the same kinds of statement.
      ctx.analysis_index = 0;
      ++ctx.by_group_index;
      ctx.model_set_up_in_group = 0;

      statement_node* model_node = nullptr;
      int32_t models = find_statement("MODEL", &model_node);
      if (models > 0) {
        if (models > 1) host_log_message(510, 77);
        ctx.current_statement = model_node;
        close_store(&ctx.design_row_store);
        // MODEL runs ahead of the others wherever it was written, so that its fit is there for
        // plots with FIT=MODEL. A non-zero result stops the whole step, not just this BY group.
        int32_t rc = run_model_statement(&ctx);
        if (rc != 0) {
          failure = rc;
          break;
        }
      }

      parse_record* record = module_parse_record();
      for (statement_node* node = record != nullptr ? record->head : nullptr; node != nullptr; node = node->next) {
        if (node == ctx.proc_statement) continue;
        statement_kind kind = kind_of(node);
        if (kind == KIND_OTHER) continue;
        if (!renew_statement_pool(&ctx)) {
          failure = 1016;
          break;
        }
        ctx.current_statement = node;
        // When the plot options cannot be read the analysis has not started, so there are no group
        // stores to release.
        bool ran = true;
        switch (kind) {
          case KIND_PROBPLOT:
            if (read_plot_statement_options(&ctx) != 0)
              ran = false;
            else
              run_probability_plot_statement(&ctx);
            break;
          case KIND_RPLOT:
            run_relation_plot_statement(&ctx);
            break;
          case KIND_MCFPLOT:
            run_mcf_plot_statement(&ctx);
            break;
          case KIND_ANALYZE:
            run_analyze_statement(&ctx);
            break;
          case KIND_OTHER:
            break;
        }
        ++ctx.analysis_index;
        if (ran) release_group_stores(&ctx);
        // A likelihood that failed numerically has ended the step in order,
        // its output manager closed: nothing after it runs.
        if (ctx.output_manager == nullptr) {
          // This break leaves the statement loop alone: the BY group's pool is still freed below,
          // and the failure code then ends the outer loop.
          failure = 1008;
          break;
        }
      }
      host_pool_free(ctx.by_group_pool);
      ctx.by_group_pool = nullptr;
      // The plot statements' parameter label texts lived in that pool.
      ctx.distribution.parameter_texts = nullptr;
    }
  }

  close_store(&ctx.design_row_store);
  report_counted_fit_warnings(&ctx);
  const int32_t status = close_procedure_output(&ctx);
  if (failure != 0) host_end_step(failure, 0);
  host_end_step(status, 0);
}
