// Ordering the groups read for a statement and building their level tables.
#include <cstring>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/trees.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

constexpr int32_t kKeyRawChar = static_cast<int32_t>(offsetof(group_record, raw_char_value));
constexpr int32_t kKeyRawNumeric = static_cast<int32_t>(offsetof(group_record, raw_numeric_value));

// Stable merge sort of a list by order key: equal keys keep the list's
// (formatted) order, so frequency order compares (frequency, formatted rank).
group_record* sort_by_order_key(group_record* head, int32_t n) {
  // The base case also cuts the node's link, which still points into the rest of the list; the
  // merged lists end where these cuts end them. n must be the list's length, as nodes past it
  // would be dropped.
  if (n <= 1) {
    if (head != nullptr) head->tree.left = nullptr;
    return head;
  }
  int32_t half = n / 2;
  // The second half is located before either half is sorted, because sorting relinks the nodes.
  // With n = 5, half is 2 and second is the third node.
  group_record* second = head;
  for (int32_t i = 0; i < half; ++i) second = next_group(second);
  group_record* a = sort_by_order_key(head, half);
  group_record* b = sort_by_order_key(second, n - half);
  group_record out{};
  group_record* tail = &out;
  while (a != nullptr && b != nullptr) {
    // The strict comparison takes from a on a tie, which is what keeps the sort stable: keys 3
    // (A), 1 (B), 3 (C) come out as B, A, C.
    group_record** take = b->order_key < a->order_key ? &b : &a;
    tail->tree.left = &(*take)->tree;
    tail = *take;
    *take = next_group(*take);
  }
  // At most one list still has nodes, and it is already sorted and terminated, so it is linked on
  // whole.
  tail->tree.left = a != nullptr ? &a->tree : (b != nullptr ? &b->tree : nullptr);
  return next_group(&out);
}

// Orders the tree of group variable i into a list; null after a message (result in *rc).
group_record* order_tree(const proc_context* ctx, int32_t i, host_tree_node* root, int32_t count,
                         uint32_t reinsert_message, int32_t* rc) {
  const uint8_t kind = ctx->order_kind[i];
  const bool numeric = ctx->group_numeric[i], missing_kept = ctx->group_missing_kept[i];
  if (root == nullptr) {
    host_log_message(510, 18);
    *rc = 108;
    return nullptr;
  }
  group_record* list = as_group(host_tree_flatten(root));
  switch (kind) {
    case ORDER_FORMATTED:
      break;
    case ORDER_FREQ:
    case ORDER_DATA:
      list = sort_by_order_key(list, count);
      break;
    default: {
      // Internal order: by the unformatted value, a text whole.
      host_tree_node* fresh = nullptr;
      for (group_record* g = list; g != nullptr;) {
        // The successor is read first, because the record's embedded node is cleared and reused
        // for the new tree.
        group_record* next = next_group(g);
        g->tree = host_tree_node{};
        host_tree_node* held =
            numeric ? host_tree_insert(&fresh, &g->tree, missing_kept ? -2 : -7, kKeyRawNumeric)
                    : ztrebld(&fresh, &g->tree, ctx->group_raw_width[i], kKeyRawChar, &ztre_pointed_compare);
        // Each record must be held by its own node. If another record already holds the same
        // unformatted value, this one would be missing from the flattened list, so the step stops
        // with 1012.
        if (held != &g->tree) {
          host_log_message(510, reinsert_message);
          *rc = 1012;
          return nullptr;
        }
        g = next;
      }
      list = as_group(host_tree_flatten(fresh));
    }
  }
  // Alignment waits until the ordering is done because it works on the formatted value, the key of
  // the tree just flattened. The lengths set here are the ones build_group_levels later passes to
  // label_lengths.
  for (group_record* g = list; g != nullptr; g = next_group(g)) {
    int32_t start = 0;
    align_in_field(g->formatted_value, ctx->group_value_width[i], 'L', &g->formatted_length, &start);
  }
  return list;
}

// Writes the result code only on failure, so callers can make several requests in a row and test
// the code once at the end: a later success does not hide an earlier failure.
void* by_group_allocate(proc_context* ctx, uint64_t bytes, uint32_t flags, int32_t* rc) {
  void* p = pool_allocate(ctx->by_group_pool, bytes, flags);
  if (p == nullptr) {
    host_report_no_memory(bytes);
    *rc = 1016;
  }
  return p;
}

// The node must stay the first member, since label_lengths casts the node it gets back from the
// tree to an entry.
struct label_entry {
  host_tree_node tree;
  char key[kGroupLabelWidth];
  uint8_t alike;
};

}  // namespace

// A number cut would read as another number: the values of a numeric
// variable are shown whole.
int32_t label_lengths(host_pool* pool, int32_t count, const char* const* texts, const int32_t* lengths, bool numeric,
                      int32_t* shown) {
  bool any_cut = false;
  for (int32_t k = 0; k < count; ++k) {
    shown[k] = numeric ? lengths[k] : utf8_cut_length(texts[k], lengths[k], kGroupLabelWidth);
    any_cut = any_cut || shown[k] < lengths[k];
  }
  // The texts are distinct, so when none is cut no two can read alike and the tree is not needed.
  if (!any_cut || count < 2) return 0;
  const uint64_t bytes = (sizeof(label_entry) + sizeof(label_entry*)) * uint64_t(count);
  auto* entries = static_cast<label_entry*>(pool_allocate(pool, bytes, 0x2006));
  if (entries == nullptr) {
    host_report_no_memory(bytes);
    return 1016;
  }
  // The pointer array shares the allocation and starts right after the last entry.
  auto** held = reinterpret_cast<label_entry**>(entries + count);
  host_tree_node* root = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    label_entry& e = entries[k];
    std::memset(&e, 0, sizeof e);
    copy_blank_padded(texts[k], shown[k], e.key, kGroupLabelWidth);
    held[k] = reinterpret_cast<label_entry*>(
        ztrebld(&root, &e.tree, kGroupLabelWidth, static_cast<int32_t>(offsetof(label_entry, key)), nullptr));
    // A shown text already in the tree returns the earlier entry, and the mark goes on that one.
    // If texts 0 and 2 are cut alike, held[0] and held[2] both point to entry 0.
    if (held[k] != &e && held[k] != nullptr) held[k]->alike = 1;
  }
  // This needs a second pass, since the first holder of a shown text is marked only when a later
  // text meets it. Every text sharing the marked entry then gets its whole length.
  for (int32_t k = 0; k < count; ++k)
    if (held[k] != nullptr && held[k]->alike) shown[k] = lengths[k];
  return 0;
}

// Must run before build_group_levels, which walks the lists made here. It turns the first-level
// tree into a list and then does the same for each group's cells; groups_ordered is set only when
// all of them succeeded.
int32_t order_groups(proc_context* ctx) {
  if (ctx->layout == LAYOUT_ALL_DATA) return 0;
  int32_t rc = 0;
  group_record* list = order_tree(ctx, 0, ctx->all_data.child_root, ctx->all_data.child_count, 19, &rc);
  if (list == nullptr) return rc;
  // From here on child_root is the head of a list linked through the left pointers, no longer the
  // root of a search tree.
  ctx->all_data.child_root = &list->tree;
  ctx->group_list = list;
  if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    for (group_record* g = list; g != nullptr; g = next_group(g)) {
      group_record* cells = order_tree(ctx, 1, g->child_root, g->child_count, 20, &rc);
      if (cells == nullptr) return rc;
      g->child_root = &cells->tree;
    }
  }
  ctx->all_data.formatted_length = ctx->all_data.label_length = 0;
  ctx->groups_ordered = 1;
  return 0;
}

// Numbers the columns, fills the name, length and value tables of both variables, then places each
// second-level group in a row-by-column matrix. Results are cleared first, so an early return does
// not leave the previous matrix pointer behind.
int32_t build_group_levels(proc_context* ctx) {
  int32_t rc = 0;
  ctx->matrix_rows = ctx->matrix_columns = 0;
  ctx->group_matrix = nullptr;
  ctx->widest_group_label = 0;
  if (ctx->layout == LAYOUT_ALL_DATA) {
    ctx->plotted_group_count = 1;
    return 0;
  }
  const int32_t rows = ctx->all_data.child_count;

  // Columns: the distinct second-variable levels in order of first appearance,
  // keyed by their whole values.
  struct level_entry {
    // First member again, so that a node from the flattened tree can be cast to its entry.
    host_tree_node tree;
    const char* formatted;
    int32_t length;
    double raw;
    int32_t number;
  };
  level_entry* columns_in_order = nullptr;
  if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    host_tree_node* root = nullptr;
    level_entry* spare = nullptr;
    int32_t columns = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g))
      for (group_record* c = as_group(g->child_root); c != nullptr; c = next_group(c)) {
        // A new entry is allocated only after the last one went into the tree; a level seen before
        // leaves its entry to be refilled for the next cell.
        if (spare == nullptr &&
            (spare = static_cast<level_entry*>(by_group_allocate(ctx, sizeof(level_entry), 0x2004, &rc))) == nullptr)
          return rc;
        std::memset(spare, 0, sizeof *spare);
        spare->formatted = c->formatted_value;
        spare->length = c->formatted_length;
        spare->raw = c->raw_numeric_value;
        // The number counts only if the insert keeps this entry. Rows with cells B, C and then A,
        // B give B = 0, C = 1, A = 2; the second B finds the first and adds no column.
        spare->number = columns;
        host_tree_node* held = ztrebld(&root, &spare->tree, ctx->group_value_width[1],
                                       static_cast<int32_t>(offsetof(level_entry, formatted)), &ztre_pointed_compare);
        if (held == nullptr) {
          host_log_message(510, 36);
          return 1012;
        }
        if (held == &spare->tree) {
          ++columns;
          spare = nullptr;
        }
      }
    // Room for at least one entry is requested, so a step without columns does not ask for zero
    // bytes.
    columns_in_order = static_cast<level_entry*>(
        by_group_allocate(ctx, sizeof(level_entry) * static_cast<uint64_t>(columns > 0 ? columns : 1), 0x2004, &rc));
    if (columns_in_order == nullptr) return rc;
    // Each entry knows how many levels came before it: its place.
    for (host_tree_node* n = host_tree_flatten(root); n != nullptr;) {
      level_entry* e = reinterpret_cast<level_entry*>(n);
      n = n->left;
      columns_in_order[e->number] = *e;
    }
    ctx->matrix_columns = columns;
    const uint64_t n = static_cast<uint64_t>(columns) + 1;
    ctx->column_level_names = static_cast<const char**>(by_group_allocate(ctx, sizeof(char*) * n, 0x2004, &rc));
    ctx->column_level_lengths = static_cast<int32_t*>(by_group_allocate(ctx, sizeof(int32_t) * n, 0x2004, &rc));
    ctx->column_level_values = static_cast<double*>(by_group_allocate(ctx, sizeof(double) * n, 0x2004, &rc));
    int32_t* whole = static_cast<int32_t*>(by_group_allocate(ctx, sizeof(int32_t) * n, 0x2004, &rc));
    if (rc != 0) return rc;
    for (int32_t j = 0; j < columns; ++j) {
      // The names point at the records' own text and are not copies, so they are valid only while
      // those records are.
      ctx->column_level_names[j] = columns_in_order[j].formatted;
      whole[j] = columns_in_order[j].length;
      ctx->column_level_values[j] = columns_in_order[j].raw;
    }
    rc = label_lengths(ctx->by_group_pool, columns, ctx->column_level_names, whole, ctx->group_numeric[1],
                       ctx->column_level_lengths);
    if (rc != 0) return rc;
  }

  // Rows: the first-level groups in list order.
  ctx->matrix_rows = rows;
  const uint64_t n = static_cast<uint64_t>(rows) + 1;
  ctx->row_level_names = static_cast<const char**>(by_group_allocate(ctx, sizeof(char*) * n, 0x2004, &rc));
  ctx->row_level_lengths = static_cast<int32_t*>(by_group_allocate(ctx, sizeof(int32_t) * n, 0x2004, &rc));
  ctx->row_level_values = static_cast<double*>(by_group_allocate(ctx, sizeof(double) * n, 0x2004, &rc));
  int32_t* whole = static_cast<int32_t*>(by_group_allocate(ctx, sizeof(int32_t) * n, 0x2004, &rc));
  if (rc != 0) return rc;
  int32_t i = 0;
  // The bound on i keeps the writes inside the tables, which are sized from child_count and not
  // from the list itself.
  for (group_record* g = ctx->group_list; g != nullptr && i < rows; g = next_group(g), ++i) {
    ctx->row_level_names[i] = g->formatted_value;
    whole[i] = g->formatted_length;
    ctx->row_level_values[i] = g->raw_numeric_value;
  }
  rc = label_lengths(ctx->by_group_pool, rows, ctx->row_level_names, whole, ctx->group_numeric[0],
                     ctx->row_level_lengths);
  if (rc != 0) return rc;
  i = 0;
  for (group_record* g = ctx->group_list; g != nullptr && i < rows; g = next_group(g), ++i) {
    g->label_length = ctx->row_level_lengths[i];
    // With two variables the widest label is a row and column pair, measured while the matrix is
    // filled.
    if (ctx->layout == LAYOUT_ONE_VARIABLE && g->label_length > ctx->widest_group_label)
      ctx->widest_group_label = g->label_length;
  }

  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    ctx->plotted_group_count = rows;
    return 0;
  }
  const int32_t columns = ctx->matrix_columns;
  uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
  ctx->group_matrix =
      static_cast<group_record**>(by_group_allocate(ctx, sizeof(group_record*) * (cells > 0 ? cells : 1), 0x2006, &rc));
  if (ctx->group_matrix == nullptr) return rc;
  ctx->plotted_group_count = 0;
  const auto width = static_cast<size_t>(ctx->group_value_width[1]);
  i = 0;
  for (group_record* g = ctx->group_list; g != nullptr && i < rows; g = next_group(g), ++i)
    for (int32_t j = 0; j < columns; ++j)
      for (group_record* c = as_group(g->child_root); c != nullptr; c = next_group(c))
        if (std::memcmp(c->formatted_value, ctx->column_level_names[j], width) == 0) {
          // Cells are stored row by row: with 3 columns, row 1 and column 2 land at 1 * 3 + 2 = 5.
          // Only combinations that occur are counted as plotted.
          ctx->group_matrix[i * columns + j] = c;
          c->label_length = ctx->column_level_lengths[j];
          ++ctx->plotted_group_count;
          // Both shown lengths are added without a separator, so 8 and 5 give 13.
          int32_t label = g->label_length + c->label_length;
          if (label > ctx->widest_group_label) ctx->widest_group_label = label;
          break;
        }
  return 0;
}
