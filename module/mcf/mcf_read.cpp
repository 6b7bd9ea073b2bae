// Reading the BY group's recurrence data into groups, units and estimate records.
#include <cfloat>
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/trees.h"
#include "frame/host/ufile.h"
#include "frame/observation_notes.h"
#include "frame/read_loop.h"
#include "mcf/mcf.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

// Absolute slack on the time scale: an event may lie this much past its unit's end and still count
// as being at the end.
constexpr double kEndTolerance = 1.110223024625157e-13;

// Reports a shortage itself, so the caller has only to test for null and return 1.
void* statement_allocate(proc_context* ctx, uint64_t bytes) {
  void* p = pool_allocate(ctx->statement_pool, bytes, 0x2004);
  if (p == nullptr) host_report_no_memory(bytes);
  return p;
}

// Appends one record to the target. A group's buffer starts small and doubles
// up to a block, so that thousands of groups of a few records each take memory
// for their records, not a block each; a full block moves to the store.
int32_t store_record(proc_context* ctx, mcf_statement* m, mcf_group* g, const mcf_estimate& r) {
  // Growth stops at kMcfRowsPerBlock; past that size a full buffer is written out below instead.
  // The capacity is clamped, so doubling cannot overshoot the block.
  if (g->rows_in_memory >= g->block_capacity && g->block_capacity < kMcfRowsPerBlock) {
    const int32_t capacity = g->block_capacity * 2 < kMcfRowsPerBlock ? g->block_capacity * 2 : kMcfRowsPerBlock;
    const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(mcf_estimate);
    auto* grown = static_cast<mcf_estimate*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
    if (grown == nullptr) {
      host_report_no_memory(bytes);
      return 1;
    }
    // The rows must be copied before the pointer is replaced. The old buffer is not given back
    // here; it stays with the statement pool.
    std::memcpy(grown, g->records, static_cast<size_t>(g->rows_in_memory) * sizeof(mcf_estimate));
    g->records = grown;
    g->block_capacity = capacity;
  }
  // A full block is written only when one more record arrives. A group with exactly
  // kMcfRowsPerBlock records therefore stays in memory, has no store and does not set
  // records_spilled.
  if (g->rows_in_memory >= kMcfRowsPerBlock) {
    if (g->base.row_store == nullptr) {
      if (create_temporary_store(&g->base.row_store) != 0) return 1;
      m->records_spilled = 1;
    }
    if (host_ufile_write(g->base.row_store, g->records,
                         static_cast<int64_t>(g->rows_in_memory) * int64_t{sizeof(mcf_estimate)}) != 0) {
      host_log_message(510, 15);
      return 1;
    }
    // The buffer is reused from its start after the write, so the store keeps the records in
    // arrival order.
    g->rows_in_memory = 0;
  }
  g->records[g->rows_in_memory++] = r;
  return 0;
}

// Appends the rows still in memory, so that a group with a store has its complete data there.
// Without a store the records stay in the buffer and nothing is written; this also covers groups
// that never got a buffer. rows_in_memory is left unchanged.
int32_t flush_group(mcf_group* g) {
  if (g->base.row_store == nullptr || g->rows_in_memory == 0) return 0;
  if (host_ufile_write(g->base.row_store, g->records,
                       static_cast<int64_t>(g->rows_in_memory) * int64_t{sizeof(mcf_estimate)}) != 0) {
    host_log_message(510, 15);
    return 1;
  }
  return 0;
}

// A new group or cell: zeroed, keyed by the whole formatted value of variable i.
mcf_group* fill_spare(proc_context* ctx, mcf_group** spare, int32_t i) {
  // The spare is built once and refilled for each observation until the tree adopts it, so an
  // observation of a known group allocates no new record.
  if (*spare == nullptr) {
    *spare = as_mcf(make_group_record(ctx->statement_pool, sizeof(mcf_group), ctx->group_value_width[i],
                                      ctx->group_numeric[i] ? 0 : ctx->group_raw_width[i]));
    if (*spare == nullptr) return nullptr;
  } else {
    // The two value buffers belong to the record and are saved around the clearing; otherwise
    // their addresses would be lost and fill_group_value would have nowhere to write.
    char* value = (*spare)->base.formatted_value;
    char* raw = (*spare)->base.raw_char_value;
    std::memset(*spare, 0, sizeof **spare);
    (*spare)->base.formatted_value = value;
    (*spare)->base.raw_char_value = raw;
  }
  fill_group_value(ctx, &(*spare)->base, i);
  return *spare;
}

// For ORDER_FREQ the key is the negated running frequency, so larger groups get smaller keys:
// arrivals of 2 and then 3 give -2 and then -5. For ORDER_DATA it is the number of observations
// used when the group first appeared, and later arrivals leave it alone.
void order_key_on_arrival(proc_context* ctx, mcf_group* g, int32_t i, bool fresh, double f) {
  if (ctx->order_kind[i] == ORDER_FREQ)
    g->base.order_key = fresh ? -f : g->base.order_key - f;
  else if (ctx->order_kind[i] == ORDER_DATA && fresh)
    g->base.order_key = ctx->observations_used;
}

// A character value is missing when its whole raw width is blank. The raw value is tested, not the
// formatted one.
bool group_value_missing(proc_context* ctx, int32_t i) {
  return ctx->group_numeric[i] ? is_missing_value(ctx->group_raw_numeric[i]) != 0
                               : all_bytes_equal(' ', ctx->group_raw_char[i], ctx->group_raw_width[i]) != 0;
}

// The group of variable i (0) or the cell of variable i (1) under parent:
// found, or made from the spare with its estimate buffer when it is new.
int32_t find_or_add_level(proc_context* ctx, group_record* parent, mcf_group** spare, int32_t i, bool buffer,
                          double f, mcf_group** found) {
  mcf_group* g = fill_spare(ctx, spare, i);
  if (g == nullptr) return 1;
  host_tree_node* held = insert_group_value(ctx, &parent->child_root, &g->base, i);
  if (held == nullptr) {
    host_log_message(510, i == 0 ? 19 : 20);
    return 1;
  }
  // The tree returns the node it holds for this value. If that is the spare's own node, the value
  // was new; otherwise an equal group already existed and the spare stays free for the next
  // observation.
  const bool fresh = held == &g->base.tree;
  *found = as_mcf(as_group(held));
  // The tree now holds the record, so the spare pointer is dropped; refilling it would overwrite a
  // live group.
  if (fresh) {
    *spare = nullptr;
    ++parent->child_count;
    // Only the level that receives records gets a buffer. A group divided into cells keeps zero
    // rows and no store, so flushing it does nothing.
    if (buffer) {
      int32_t st = mcf_alloc_estimate_buffer(ctx, *found);
      if (st != 0) return st;
    }
  }
  order_key_on_arrival(ctx, *found, i, fresh, f);
  return 0;
}

}  // namespace

// Gives a group its first, small record buffer and an empty unit tree, so equal unit ids in
// different groups are separate units. Failure returns 1016 rather than 1, because the callers
// treat this shortage differently.
int32_t mcf_alloc_estimate_buffer(proc_context* ctx, mcf_group* g) {
  const uint64_t bytes = uint64_t{kMcfFirstRecords} * sizeof(mcf_estimate);
  g->records = static_cast<mcf_estimate*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (g->records == nullptr) {
    host_report_no_memory(bytes);
    return 1016;
  }
  g->block_capacity = kMcfFirstRecords;
  g->unit_tree = nullptr;
  g->rows_in_memory = 0;
  g->spare_unit = nullptr;
  g->last_unit = nullptr;
  g->base.current_child = nullptr;
  return 0;
}

namespace {

// The group, or the group's cell, that an observation goes to.
int32_t find_target(proc_context* ctx, mcf_group** spare_group, double f, mcf_group** target) {
  // Descends one level per grouping variable. With one variable the group itself takes the
  // records; with two, the group is only the parent and its cell takes them.
  const int32_t layout = ctx->layout;
  int32_t st = find_or_add_level(ctx, &ctx->all_data, spare_group, 0, layout == LAYOUT_ONE_VARIABLE, f, target);
  if (st == 0 && layout == LAYOUT_TWO_VARIABLES) {
    // The group is remembered before target is overwritten with the cell. The spare cell is kept
    // in its parent, while the spare group is shared across the whole pass.
    mcf_group* parent = *target;
    st = find_or_add_level(ctx, &parent->base, reinterpret_cast<mcf_group**>(&parent->base.spare_child), 1, true, f,
                           target);
    if (st == 1016) st = 1;  // a cell's buffer ends the statement, not the step
  } else if (st == 1016) {
    host_end_step(st, 0);
  }
  return st;
}

// The unit of a per-unit record, found or added, with its end and its last
// event brought up to date. A unit's records mostly come one after another:
// the unit last found is tried ahead of the tree.
int32_t record_unit(proc_context* ctx, mcf_statement* m, mcf_group* target, bool end_record, double t, double f,
                    mcf_unit** found) {
  const int32_t width = m->unit_key_width;
  if (target->spare_unit == nullptr) {
    // The id is kept whole, after the unit.
    auto* u = static_cast<mcf_unit*>(statement_allocate(ctx, sizeof(mcf_unit) + static_cast<uint64_t>(width)));
    if (u == nullptr) return 1;
    u->unit_id = reinterpret_cast<char*>(u + 1);
    target->spare_unit = u;
  }
  mcf_unit* spare = target->spare_unit;
  char* id = spare->unit_id;
  // Clearing leaves end_seen at 0 and the tree node empty; the id pointer is put back because the
  // id's bytes lie behind the struct.
  std::memset(spare, 0, sizeof *spare);
  spare->unit_id = id;
  // Without a formatted id the key is all blanks, so such records of one target share a single
  // unit.
  if (ctx->unitid_formatted != nullptr)
    std::memcpy(id, ctx->unitid_formatted, static_cast<size_t>(width));
  else
    std::memset(id, ' ', static_cast<size_t>(width));
  // The id is aligned before it is compared or inserted, since both the shortcut and the tree
  // compare the full key width.
  align_in_field(id, width, 'L', &spare->id_length, nullptr);
  if (spare->id_length > m->unit_id_width) m->unit_id_width = spare->id_length;
  mcf_unit* const last = target->last_unit;
  auto* unit = last != nullptr && std::memcmp(last->unit_id, id, static_cast<size_t>(width)) == 0
                    ? last
                    : reinterpret_cast<mcf_unit*>(
                          ztrebld(&target->unit_tree, &spare->tree, width, kMcfUnitKeyOffset, &ztre_pointed_compare));
  if (unit == nullptr) {
    host_log_message(510, 117);
    return 1;
  }
  // As with groups, getting the spare back means the unit is new and the tree has taken it. A
  // match with the last unit or with one in the tree leaves the spare for reuse.
  if (unit == spare) {
    target->spare_unit = nullptr;
    if (end_record) {
      unit->weight = f;
      unit->end_time = t;
      unit->end_seen = 1;
      // No event is known yet; the lowest double makes any later event time count as the latest.
      unit->last_event_time = -DBL_MAX;
    } else {
      unit->last_event_time = t;
    }
  } else {
    if (end_record) {
      unit->weight = f;
      // A unit can end only once, so a second end record stops the read with 1.
      if (unit->end_seen) {
        host_log_message(510, 115, unit->id_length, unit->unit_id);
        return 1;
      }
      unit->end_seen = 1;
      unit->end_time = t;
    } else if (t > unit->last_event_time) {
      unit->last_event_time = t;
    }
    // The records of a unit may come in any order, so this is tested after each update, once the
    // end is known. With an end at 10, an event at 10 passes and one at 10.5 stops the step with
    // 1008. A new unit needs no test, having only one of the two times.
    if (unit->end_seen && unit->end_time < unit->last_event_time - kEndTolerance) {
      host_log_message(510, 602, unit->id_length, unit->unit_id);
      host_end_step(1008, 0);
      return 1008;
    }
  }
  target->last_unit = unit;
  *found = unit;
  return 0;
}

// The last records of every group and cell, to their stores.
int32_t flush_all_groups(proc_context* ctx, mcf_group* root) {
  // The root holds records only when there is no grouping; otherwise it has no store and this call
  // does nothing.
  if (flush_group(root) != 0) return 1;
  // The trees are still trees here; a walk visits every group and cell.
  for (host_tree_node* n = ZTREORD(ctx->all_data.child_root); n != nullptr; n = ZTREORD(ctx->all_data.child_root)) {
    mcf_group* g = as_mcf(as_group(n));
    if (flush_group(g) != 0) return ztreord_end(ctx->all_data.child_root), 1;
    for (host_tree_node* c = ZTREORD(g->base.child_root); c != nullptr; c = ZTREORD(g->base.child_root))
      if (flush_group(as_mcf(as_group(c))) != 0) return ztreord_end(g->base.child_root), 1;
  }
  return 0;
}

}  // namespace

// Makes one pass over the BY group: each observation is screened, placed in its group or cell,
// tied to its unit if the data are per unit, added to the totals and stored. Groups hang from
// ctx->all_data, while ungrouped records go to m->root. The return is 0 on success; some failures
// have already ended the step when their code is returned.
int32_t mcf_read_data(proc_context* ctx, mcf_statement* m) {
  const bool per_unit = m->response_form == 1;
  const bool freq = ctx->freq_count > 0;
  const int32_t layout = ctx->layout;
  const double missing = host_missing_value();
  m->records_spilled = 0;
  m->unit_id_width = 0;
  m->unit_key_width = ctx->unitid_count > 0 ? ctx->unitid_width : kGroupValueWidth;
  set_group_value_widths(ctx);
  ctx->groups_ordered = 0;
  ctx->group_list = nullptr;
  ctx->observations_read = ctx->observations_used = ctx->observations_skipped = 0;
  ctx->frequency_read = ctx->frequency_used = 0;

  host_ds_request request;
  begin_group_pass(ctx->input_data_set, &request);
  std::memset(&ctx->all_data, 0, sizeof ctx->all_data);
  std::memset(&m->root, 0, sizeof m->root);
  mcf_group* root = &m->root;
  if (layout == LAYOUT_ALL_DATA) {
    int32_t st = mcf_alloc_estimate_buffer(ctx, root);
    if (st != 0) {
      host_end_step(st, 0);
      return st;
    }
  }
  // Kept across observations, so that a spare left over from a known group serves the next one.
  mcf_group* spare_group = nullptr;
  const int32_t index = ctx->analysis_index;
  int32_t io = 0;
  unused_tally unused{};
  uint8_t censor_small[16];
  uint8_t* censor_seen = cleared_flags(ctx, m->censor_value_count, censor_small, 16);
  if (censor_seen == nullptr) return 1;

  while (next_group_observation(&request, &io) != nullptr) {
    if (ctx->analysis_views != nullptr) fetch_view(ctx->analysis_views[index]);
    if (layout != LAYOUT_ALL_DATA && ctx->group_views != nullptr) fetch_view(ctx->group_views[index]);
    fetch_view(ctx->proc_view);
    ctx->observations_read += 1;

    const double t = ctx->response_value[0];
    double v = ctx->response_value[1];
    // This comes before the censoring values are replaced, so a value missing in the input is
    // skipped and is not taken for an end of observation.
    if (is_missing_value(t) || is_missing_value(v)) {
      ctx->observations_skipped += 1;
      ++unused.count[is_missing_value(t) ? UNUSED_MISSING_RESPONSE : UNUSED_MISSING_SECOND];
      continue;
    }
    // A censoring value is turned into the missing value, which from here on marks an end record
    // in per-unit data. With 0 as a censoring value, the record (50, 0) ends its unit at time 50.
    for (int32_t i = 0; i < m->censor_value_count; ++i)
      if (v == m->censor_values[i]) {
        v = missing;
        censor_seen[i] = 1;
        break;
      }
    const bool end_record = per_unit && is_missing_value(v);
    double f = 1;
    if (freq) f = ctx->freq_value;
    if (end_record) {
      // A unit's weight is the frequency of its end record; an event's is not checked.
      if (freq && (is_missing_value(f) || !(f > 0))) {
        ctx->observations_skipped += 1;
        ++unused.count[is_missing_value(f) ? UNUSED_MISSING_FREQ : UNUSED_END_FREQ_NOT_POSITIVE];
        continue;
      }
      ctx->frequency_read += f;
    }
    if (ctx->unitid_count > 0) {
      bool absent = ctx->unitid_numeric ? is_missing_value(ctx->unitid_raw_numeric) != 0
                                        : all_bytes_equal(' ', ctx->unitid_raw_char, ctx->unitid_raw_width) != 0;
      if (absent) {
        ctx->observations_skipped += 1;
        ++unused.count[UNUSED_MISSING_UNITID];
        continue;
      }
    }
    int32_t missing_group = -1;
    // The layout serves as the number of grouping variables here. The first missing value that is
    // not kept decides which reason is tallied.
    for (int32_t i = 0; i < layout && missing_group < 0; ++i)
      if (group_value_missing(ctx, i) && !ctx->group_missing_kept[i]) missing_group = i;
    if (missing_group >= 0) {
      ctx->observations_skipped += 1;
      ++unused.count[missing_group == 0 ? UNUSED_MISSING_GROUP1 : UNUSED_MISSING_GROUP2];
      continue;
    }
    // Raised before the group is looked up, because ORDER_DATA takes its key from this count: the
    // first used observation gives 1.
    ctx->observations_used += 1;
    if (end_record) ctx->frequency_used += f;

    mcf_group* target = root;
    if (layout != LAYOUT_ALL_DATA) {
      const int32_t st = find_target(ctx, &spare_group, f, &target);
      if (st != 0) return st;
    }

    mcf_estimate r{};
    if (per_unit) {
      mcf_unit* unit = nullptr;
      if (const int32_t st = record_unit(ctx, m, target, end_record, t, f, &unit); st != 0) return st;
      r.time = t;
      r.value = v;
      // The record points at its unit, so an end or weight read later is visible through records
      // stored earlier.
      r.unit = unit;
    } else {
      // (start, end, recurrences, removed): the end is the record's time.
      r.time = ctx->response_value[1];
      r.value = ctx->response_value[0];
      mcf_set_counts(&r, ctx->response_value[2], ctx->response_value[3]);
    }

    ++target->row_count;
    // End records count units and the others count events, each both weighted and plain: two
    // events with frequencies 2 and 3 add 5 to event_weight and 2 to event_count.
    if (per_unit) {
      if (end_record) {
        target->unit_total += f;
        ++target->unit_count;
      } else {
        target->event_weight += f;
        target->event_count += 1;
      }
    } else {
      // Grouped data carry no single units, so the unit total is the sum of the removed counts.
      // Both event totals take the same recurrence count, and unit_count is not raised.
      target->unit_total += ctx->response_value[3];
      target->event_weight += ctx->response_value[2];
      target->event_count += ctx->response_value[2];
    }
    if (store_record(ctx, m, target, r) != 0) return 1;
  }
  // The loop also ends on a read error; a nonzero io tells that apart from the end of the data.
  if (io != 0) return io;

  // In per-unit data the censoring values mark the ends of observation.
  note_statement_pass(ctx, unused, {m->censor_values, per_unit ? censor_seen : nullptr, m->censor_value_count, false},
                      nullptr);
  if (ctx->observations_used == 0) {
    host_log_message(510, 17);
    return 1;
  }
  write_nobs_table(ctx);
  // A difference needs exactly two groups. Only groups that received a used observation are
  // counted, so a group whose observations were all skipped does not help to reach two.
  if (m->difference && ctx->all_data.child_count != 2) {
    host_log_message(510, 146, ctx->all_data.child_count);
    return 1;
  }
  return flush_all_groups(ctx, root);
}
