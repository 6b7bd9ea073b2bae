// Ordering of per-unit recurrence records: unit indices by end of observation,
// records by time through the host sort.
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/sort.h"
#include "frame/host/trees.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "mcf/mcf.h"
#include "util/sort_driver.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

// What ordering a group needs lives as long as the group's turn: the pool
// of its turn when the driver made one, else the statement's.
void* group_allocate(proc_context* ctx, mcf_statement* m, uint64_t bytes) {
  void* p = pool_allocate(m->group_pool != nullptr ? m->group_pool : ctx->statement_pool, bytes, 0x2004);
  if (p == nullptr) host_report_no_memory(bytes);
  return p;
}

// Each record takes its unit's place in id order, the sort key of records
// alike in time and kind. An event accepted within the tolerance after its
// unit's end is taken at the end time, so that it sorts before the end record
// while the unit is at risk.
int32_t rank_block(void*, mcf_estimate* block, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    mcf_estimate& r = block[i];
    if (r.unit == nullptr) continue;
    r.unit_rank = r.unit->id_rank;
    if (!is_missing_value(r.value) && r.time > r.unit->end_time) r.time = r.unit->end_time;
  }
  return 0;
}

}  // namespace

int32_t mcf_compare_unit_records(const void* record, const void* node, int32_t, int32_t) {
  const auto* a = static_cast<const mcf_unit*>(record);
  const auto* b = static_cast<const mcf_unit*>(node);
  if (a->end_time < b->end_time) return -1;
  if (a->end_time > b->end_time) return 1;
  if (a->id_rank < b->id_rank) return 1;
  return a->id_rank > b->id_rank ? -1 : 0;
}

int32_t mcf_order_unit_events(proc_context* ctx, mcf_statement* m, mcf_group* g) {
  if (m->response_form != 1) return 0;
  const int32_t n = g->unit_count;
  g->unit_weights = nullptr;
  if (ctx->freq_count > 0 && m->lawless && n > 0) {
    g->unit_weights = static_cast<double*>(group_allocate(ctx, m, sizeof(double) * static_cast<uint64_t>(n)));
    if (g->unit_weights == nullptr) return 1;
  }

  // Index the units: the first to leave gets the highest index. The unit
  // tree is in id order: each unit's place in it is its rank.
  host_tree_node* by_end = nullptr;
  double rank = 0;
  for (host_tree_node* p = host_tree_flatten(g->unit_tree); p != nullptr; rank += 1) {
    auto* u = reinterpret_cast<mcf_unit*>(p);
    p = p->left;
    if (!u->end_seen) {
      host_log_message(510, 116, u->id_length, u->unit_id);
      return 1;
    }
    u->id_rank = rank;
    u->tree = host_tree_node{};
    if (ztrebld(&by_end, &u->tree, 0, 0, &mcf_compare_unit_records) != &u->tree) {
      host_log_message(510, 117);
      return 1;
    }
  }
  g->unit_tree = nullptr;
  g->last_unit = nullptr;
  int32_t k = 0;
  for (host_tree_node* p = ZTREORD(by_end); p != nullptr; p = ZTREORD(by_end), ++k) {
    auto* u = reinterpret_cast<mcf_unit*>(p);
    u->unit_index = n - 1 - k;
    if (g->unit_weights != nullptr && u->unit_index >= 0) g->unit_weights[u->unit_index] = u->weight;
  }
  // The records name their units: no tree is needed again.
  if (int32_t st = mcf_walk_blocks(g, true, &rank_block, nullptr); st != 0) return st;

  // Records by time, events of a time before its end records, those by unit id descending.
  auto* request = static_cast<host_sort_request*>(group_allocate(ctx, m, sizeof(host_sort_request)));
  if (request == nullptr) return 1;
  auto* keys = static_cast<sort_key_field*>(group_allocate(ctx, m, 3 * sizeof(sort_key_field)));
  if (keys == nullptr) return 1;
  void* buffer = group_allocate(ctx, m, sizeof(mcf_estimate));
  if (buffer == nullptr) return 1;
  std::memset(request, 0, sizeof *request);
  std::memset(keys, 0, 3 * sizeof *keys);
  keys[0] = {0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending, {0, 0}};
  keys[1] = {8, 8, hostabi::kSortKeyDouble, hostabi::kSortDescending, {0, 0}};
  keys[2] = {static_cast<int32_t>(offsetof(mcf_estimate, unit_rank)), 8, hostabi::kSortKeyDouble,
             hostabi::kSortDescending, {0, 0}};

  host_utility_file input = g->base.row_store;
  const bool in_memory = input == nullptr;
  const int64_t memory_bytes = static_cast<int64_t>(g->rows_in_memory) * int64_t{sizeof(mcf_estimate)};
  if (in_memory) {
    if (create_temporary_store(&input) != 0) return 1;
    if (host_ufile_write(input, g->records, memory_bytes) != 0) {
      host_log_message(510, 15);
      host_ufile_close(input, 1);
      return 1;
    }
  }
  host_ufile_rewind(input, 0);
  prepare_host_sort(request, input, keys, 3, sizeof(mcf_estimate), buffer,
                    m->group_pool != nullptr ? m->group_pool : ctx->statement_pool);
  int32_t st = run_host_sort(request);
  host_utility_file output = request->output_store;
  if (st != 0) {
    host_log_status(nullptr, st);
    if (in_memory) host_ufile_close(input, 1);
    if (output != nullptr) host_ufile_close(output, 1);
    return 1;
  }
  host_ufile_rewind(output, 0);
  if (!in_memory) {
    host_ufile_close(g->base.row_store, 1);
    g->base.row_store = output;
    return 0;
  }
  host_ufile_close(input, 1);
  st = mcf_store_status(host_ufile_read(output, g->records, memory_bytes));
  host_ufile_close(output, 1);
  return st;
}
