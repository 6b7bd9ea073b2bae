// The difference of two groups' MCFs, merged in time order into the root record.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "mcf/mcf.h"
#include "numerics/normal.h"
#include "util/text.h"

namespace {

// A group's records as the merge consumes them.
struct merge_side {
  mcf_cursor cursor;
  mcf_estimate* head;
  // Values of the last record consumed. They hold while only the other group has events, because
  // an MCF is flat between its own events, and they start at 0, the MCF before a first event.
  double last_mcf, last_se;
};

// At the end of the records the head becomes null and the status stays 0; a nonzero status means a
// failed read.
int32_t advance(merge_side* s) {
  int32_t st = 0;
  s->head = mcf_cursor_next(&s->cursor, &st);
  return st;
}

// An exhausted side sorts after the other, so the merge loops need no separate tail handling.
double time_of(const merge_side& s) { return s.head != nullptr ? s.head->time : DBL_MAX; }

struct difference_writer {
  mcf_statement* m;
  mcf_group* root;
  double z;
  // Stays 0 when no limits are wanted, so the limit range then equals the range of the
  // differences.
  double last_se;
  bool to_store;
};

// A row of the difference; per-unit data name the unit of its event, or the
// units of two events at one time.
int32_t put_difference(difference_writer* w, double time, double difference, double se, const mcf_unit* unit = nullptr,
                       const mcf_unit* other = nullptr) {
  mcf_group* root = w->root;
  mcf_estimate r{};
  r.time = time;
  r.mcf = difference;
  r.se = se;
  r.unit = unit;
  r.other_unit = other;
  if (w->m->limits) w->last_se = se;
  if (difference > root->mcf_max) root->mcf_max = difference;
  if (difference < root->mcf_min) root->mcf_min = difference;
  if (time > root->event_time_max) root->event_time_max = time;
  if (time < root->event_time_min) root->event_time_min = time;
  if (difference - w->z * w->last_se < root->limit_min) root->limit_min = difference - w->z * w->last_se;
  if (difference + w->z * w->last_se > root->limit_max) root->limit_max = difference + w->z * w->last_se;
  if (w->to_store) {
    if (host_ufile_write(root->base.row_store, &r, sizeof r) != 0) {
      host_log_message(510, 15);
      return 1;
    }
  } else {
    // Each row consumes at least one record of the two groups, so the sum of their counts bounds
    // the index.
    root->records[root->row_count] = r;
  }
  ++root->row_count;
  return 0;
}

// The groups are taken as independent, so their variances add: standard errors 3 and 4 give 5.
double combined_se(const mcf_statement* m, double a, double b) { return m->limits ? std::sqrt(a * a + b * b) : 0; }

// Merges by interval end. Intervals that differ between the groups are still merged, but the first
// difference logs a warning.
int32_t merge_grouped(mcf_statement* m, mcf_group* g1, mcf_group* g2, merge_side* a, merge_side* b,
                      difference_writer* w) {
  bool warn = true;
  auto mismatch = [&] {
    if (warn) host_log_message(510, 909);
    warn = false;
  };
  int32_t st = 0;
  while (st == 0 && (a->head != nullptr || b->head != nullptr)) {
    const double t1 = time_of(*a), t2 = time_of(*b);
    if (t1 == t2) {
      // Equal ends are not enough for a match: the field value holds the interval's start here.
      if (a->head->value != b->head->value) mismatch();
      a->last_mcf = a->head->mcf, a->last_se = a->head->se;
      b->last_mcf = b->head->mcf, b->last_se = b->head->se;
      st = put_difference(w, t1, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se));
      if (st == 0) st = advance(a);
      if (st == 0) st = advance(b);
    } else if (t2 < t1) {
      mismatch();
      // Past the other group's last interval end its MCF is unknown, so the merge stops for good,
      // as later times are larger still. With ends 10, 20 against 10, 30, rows come out at 10 and
      // 20, and 30 ends the loop.
      if (t2 > g1->end_time_max) break;
      b->last_mcf = b->head->mcf, b->last_se = b->head->se;
      st = put_difference(w, t2, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se));
      if (st == 0) st = advance(b);
    } else {
      mismatch();
      if (t1 > g2->end_time_max) break;
      a->last_mcf = a->head->mcf, a->last_se = a->head->se;
      st = put_difference(w, t1, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se));
      if (st == 0) st = advance(a);
    }
  }
  return st;
}

// Needs both groups estimated already: it reads the mcf and se written back into their records and
// the end_time_max found in that pass.
int32_t merge_units(mcf_statement* m, mcf_group* g1, mcf_group* g2, merge_side* a, merge_side* b,
                    difference_writer* w) {
  int32_t st = 0;
  while (st == 0 && (a->head != nullptr || b->head != nullptr)) {
    // End-of-observation records are passed over, both heads in one round.
    bool passed = false;
    if (a->head != nullptr && is_missing_value(a->head->value)) {
      passed = true;
      st = advance(a);
    }
    if (st == 0 && b->head != nullptr && is_missing_value(b->head->value)) {
      passed = true;
      st = advance(b);
    }
    if (st != 0) break;
    // The next record may be another end of observation or the end of the data, so both heads are
    // tested again before their times are compared.
    if (passed) continue;
    const double t1 = time_of(*a), t2 = time_of(*b);
    // Ties pair one record from each side. With events at 5, 5 in the first group and 5 in the
    // second, the first row names both units and the second row, also at 5, only the first
    // group's.
    if (t1 == t2) {
      a->last_mcf = a->head->mcf, a->last_se = a->head->se;
      b->last_mcf = b->head->mcf, b->last_se = b->head->se;
      st = put_difference(w, t1, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se), a->head->unit,
                          b->head->unit);
      if (st == 0) st = advance(a);
      if (st == 0) st = advance(b);
    } else if (t2 < t1) {
      if (t2 > g1->end_time_max) break;
      b->last_mcf = b->head->mcf, b->last_se = b->head->se;
      st = put_difference(w, t2, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se), b->head->unit);
      if (st == 0) st = advance(b);
    } else {
      if (t1 > g2->end_time_max) break;
      a->last_mcf = a->head->mcf, a->last_se = a->head->se;
      st = put_difference(w, t1, a->last_mcf - b->last_mcf, combined_se(m, a->last_se, b->last_se), a->head->unit);
      if (st == 0) st = advance(a);
    }
  }
  return st;
}

}  // namespace

void mcf_difference_title(mcf_statement* m, const char* text1, int32_t l1, const char* text2, int32_t l2) {
  std::memset(m->diff_title, ' ', sizeof m->diff_title);
  int32_t n = host_format_message(m->diff_title, sizeof m->diff_title, 510, 566, l1, text1, l2, text2);
  // A title over 40 long is formatted again from another message, over the same buffer.
  if (n > 40) n = host_format_message(m->diff_title, sizeof m->diff_title, 510, 567, l1, text1, l2, text2);
  // Labels shown whole may not fit: the title ends at a character.
  m->diff_title_length = n > 0 ? utf8_cut_length(m->diff_title, n, static_cast<int32_t>(sizeof m->diff_title)) : 0;
  m->diff_title_given = 1;
}

int32_t mcf_compute_difference(proc_context* ctx, mcf_statement* m) {
  // Only the first two groups in list order enter the difference, as first minus second.
  mcf_group* g1 = as_mcf(ctx->group_list);
  mcf_group* g2 = g1 != nullptr ? next_mcf(g1) : nullptr;
  if (g2 == nullptr) {
    host_log_message(510, 146, g1 != nullptr ? 1 : 0);
    return 1;
  }
  const bool per_unit = m->response_form == 1;
  mcf_group* root = &m->root;
  // The root is reused as the record of the difference, so anything it held is dropped.
  std::memset(root, 0, sizeof *root);
  // Inverted ranges let the first row set both ends.
  root->mcf_max = root->limit_max = root->event_time_max = root->end_time_max = -DBL_MAX;
  root->mcf_min = root->limit_min = root->event_time_min = root->end_time_min = DBL_MAX;

  // Two-sided limits: alpha 0.05 takes the 0.975 quantile, about 1.96.
  difference_writer w{m, root, normal_quantile(1 - m->alpha / 2), 0, false};
  // Summed as double, so two large row counts cannot overflow int32_t.
  const double capacity = per_unit ? g1->event_count + g2->event_count : double(g1->row_count) + g2->row_count;
  const uint64_t bytes = static_cast<uint64_t>(capacity > 0 ? capacity : 1) * sizeof(mcf_estimate);
  // If memory for all rows is refused, the rows go to a temporary store instead and the buffer
  // shrinks to one record.
  root->records = static_cast<mcf_estimate*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (root->records == nullptr) {
    if (create_temporary_store(&root->base.row_store) != 0) return 1;
    root->records = static_cast<mcf_estimate*>(pool_allocate(ctx->statement_pool, sizeof(mcf_estimate), 0x2004));
    if (root->records == nullptr) {
      host_report_no_memory(sizeof(mcf_estimate));
      return 1;
    }
    root->block_capacity = 1;
    w.to_store = true;
  }

  merge_side a{}, b{};
  int32_t st = mcf_cursor_open(&a.cursor, g1);
  if (st == 0) st = mcf_cursor_open(&b.cursor, g2);
  if (st == 0) st = advance(&a);
  if (st == 0) st = advance(&b);
  if (st == 0) st = per_unit ? merge_units(m, g1, g2, &a, &b, &w) : merge_grouped(m, g1, g2, &a, &b, &w);
  if (st != 0) return st;

  root->rows_in_memory = w.to_store ? 0 : root->row_count;
  // From here on the root is the one curve of the statement; code that must walk the separate
  // groups by layout has to run before this.
  ctx->layout = LAYOUT_ALL_DATA;
  root->diff_units1 = g1->unit_total;
  root->diff_units2 = g2->unit_total;
  root->diff_events1 = per_unit ? g1->event_weight : g1->event_count;
  root->diff_events2 = per_unit ? g2->event_weight : g2->event_count;
  mcf_difference_title(m, g1->base.formatted_value, g1->base.label_length, g2->base.formatted_value,
                       g2->base.label_length);
  return 0;
}
