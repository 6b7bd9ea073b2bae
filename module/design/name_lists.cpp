// Several of these have no caller yet: kept as the name-list utilities of the design.
#include "design/name_lists.h"

#include <cstring>

#include "design/design.h"
#include "frame/host/core.h"
#include "frame/host/parser.h"
#include "util/text.h"

namespace {

// The offset is computed in 64 bits, since count times width can pass the 32-bit range: entry
// 100000000 of width 32 starts at byte 3200000000.
const char* entry(const void* list, int32_t i, int32_t width) {
  return static_cast<const char*>(list) + static_cast<int64_t>(i) * width;
}

// Leaves the log control at 0, so a caller that wants -1 for its own lines must set it after
// drawing the rule.
void log_rule() {
  host_log_control(nullptr, -1);
  host_log_put_repeat(nullptr, "-", 1, 51, 0);
  host_log_end_line(nullptr);
  host_log_control(nullptr, 0);
}

// The fields are blank-filled, never NUL-ended: every text goes out with a
// precision, so the log reads no further than the field.
void log_text_field(const char* label, const char* text, int32_t length) {
  // The label must hold one %.*s, which takes the length and then the text. A negative length
  // becomes 0, because printf treats a negative precision as none and would read on to a NUL.
  host_log_printf(nullptr, label, length > 0 ? length : 0, text);
}

// Writes the full 32 bytes, so the name must be a field of at least that size; null writes
// nothing.
void put_name(const char* name) {
  if (name != nullptr) host_log_put_text(nullptr, name, 32);
}

void put_literal(const char* text) { host_log_put_text(nullptr, text, static_cast<int32_t>(std::strlen(text))); }

void put_counts(const column_name_record& r, int32_t count) {
  put_literal(" (");
  host_log_put_int(nullptr, r.function_number, -5);
  put_literal(",");
  host_log_put_int(nullptr, r.effect_number, -5);
  put_literal(",");
  host_log_put_int(nullptr, count, -5);
  put_literal(") ->");
}

}  // namespace

// A missing key gives count, not -1, so callers test for a result below count. Bytes are compared
// over the whole width, padding included, and the first of several equal entries wins.
int32_t fixed_names_find(const void* list, int32_t count, const void* key, int32_t width) {
  for (int32_t i = 0; i < count; ++i) {
    if (std::memcmp(entry(list, i, width), key, width) == 0) return i;
  }
  return count;
}

// 0 means the same names, -1 that the table has more besides, 1 that the names cover the whole
// table and have more, 999 that each side has something of its own. {A,B} against {A,B,C} gives
// -1, {A,B,C} against {A,B} gives 1, and {A,D} against {A,B} gives 999. Only hits are counted, so
// the result holds for lists without repeats: {A,A} against {A,B} gives 0.
int32_t fixed_names_compare_sets(const void* names, int32_t count, const void* table, int32_t table_count,
                                 int32_t width) {
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (fixed_names_find(table, table_count, entry(names, i, width), width) < table_count) ++found;
  }
  if (found == count) return found == table_count ? 0 : -1;
  return found < table_count ? 999 : 1;
}

// Lengths must be equal, so a blank-padded key does not match a shorter name. A nonzero return
// from find_counted_name ends the search as not found.
int32_t counted_names_find(const void* name_block, int32_t count, const char* key, int32_t key_length) {
  for (int32_t i = 0; i < count; ++i) {
    const char* text = nullptr;
    int32_t length = 0;
    if (find_counted_name(name_block, i, &text, &length) != 0) break;
    if (length == key_length && std::memcmp(text, key, key_length) == 0) return i;
  }
  return count;
}

// Repeated entries pair with each of their equals: {X,X} against {X,Y,X} gives four pairs, (0,0),
// (0,2), (1,0) and (1,2). The position arrays may therefore need count_a times count_b entries.
// Either may be null, and with both null the call only counts.
int32_t fixed_names_match_pairs(const void* list_a, int32_t count_a, int32_t* positions_a, const void* list_b,
                                int32_t count_b, int32_t* positions_b, int32_t width) {
  int32_t pairs = 0;
  for (int32_t j = 0; j < count_a; ++j) {
    for (int32_t k = 0; k < count_b; ++k) {
      if (std::memcmp(entry(list_a, j, width), entry(list_b, k, width), width) != 0) continue;
      if (positions_a != nullptr) positions_a[pairs] = j;
      if (positions_b != nullptr) positions_b[pairs] = k;
      ++pairs;
    }
  }
  return pairs;
}

// Blanks inside the texts go too: "A B" and "C" become "ABC". What does not fit is dropped
// silently, and the result is the number of characters written. The field is blanked before the
// texts are read, so neither may lie inside it.
int32_t join_nonblank_texts(char* field, const char* a, const char* b, int32_t field_length, int32_t length_a,
                            int32_t length_b) {
  if (field == nullptr || field_length <= 0) return 0;
  std::memset(field, ' ', field_length);
  int32_t out = 0;
  for (int32_t i = 0; a != nullptr && i < length_a && out < field_length; ++i) {
    if (a[i] != ' ') field[out++] = a[i];
  }
  for (int32_t i = 0; b != nullptr && i < length_b && out < field_length; ++i) {
    if (b[i] != ' ') field[out++] = b[i];
  }
  return out;
}

// Both arguments are 32-byte fields. The text ends at a NUL or at byte 32, whichever is first, and
// the rest is blank-filled, so the result holds no NUL.
void left_align_name32(const char* name, char* field) {
  char copy[32];
  std::memcpy(copy, name, sizeof copy);  // name and field may be one buffer
  int32_t start = 0;
  while (start < 32 && copy[start] == ' ') ++start;
  int32_t n = 0;
  while (start + n < 32 && copy[start + n] != 0) {
    field[n] = copy[start + n];
    ++n;
  }
  std::memset(field + n, ' ', 32 - n);
}

// A limit outside 1 to 32 is replaced by the one of the naming rule, 8 or 32. When replacing, the
// suffix overwrites the end of the name: "COL12" with "_X" becomes "COL_X". When appending, the
// name gives way if both exceed the limit: with limit 8, "ABCDEFG" and "_X" start the suffix at 6
// and give "ABCDEF_X".
void names_apply_suffix(column_name_record* records, int32_t count, int32_t limit, const char* suffix,
                        int32_t suffix_length, int32_t replace) {
  if (limit < 1 || limit > 32) limit = lev_read_name_rule().length == 8 ? 8 : 32;
  const int32_t a = suffix != nullptr && suffix_length > 0 ? suffix_length : 0;
  for (int32_t r = 0; r < count; ++r) {
    char* name = records[r].name;
    int32_t b = trimmed_length(name, 32);
    if (b > limit) {
      std::memset(name + limit, ' ', 32 - limit);
      b = limit;
    }
    // Without a suffix the call only cuts names to the limit.
    if (a == 0) continue;
    // The caller keeps the suffix within the name (replacing) or the limit
    // (appending); the clamps only keep a careless call inside the field.
    int32_t at = replace != 0 ? b - a : (a + b < limit ? b : limit - a);
    if (at < 0) at = 0;
    const int32_t n = at + a > 32 ? 32 - at : a;
    std::memcpy(name + at, suffix, n);
  }
}

int32_t make_valid_number_name(void* /*host_argument*/, char* name, int32_t length, int32_t /*use_host*/) {
  // This host offers no name service of its own: its rules are the ones below.
  if (name == nullptr || length <= 0) return 0;
  align_in_field(name, length, 'l', nullptr, nullptr);
  // A NUL and all that follows become blanks, so that trimmed_length below counts only the name's
  // text.
  const int32_t end = find_byte(name, length, 0);
  if (end >= 0) std::memset(name + end, ' ', length - end);
  // When the rule allows any name, the aligned and blank-filled text stays as it is.
  if (lev_read_name_rule().any) return 0;
  lev_number_text_as_name(name, trimmed_length(name, length));
  return 0;
}

// A null records pointer prints nothing, whatever the count.
int32_t dump_variable_name_records(const variable_name_record* records, int32_t count) {
  for (int32_t i = 0; records != nullptr && i < count; ++i) {
    const variable_name_record& r = records[i];
    log_rule();
    log_text_field("name     = %.*s.", r.name, 32);
    // A reference level starting with a NUL is printed as empty text instead of its 32 bytes.
    log_text_field("reflev   = %.*s.", r.reflev, r.reflev[0] == 0 ? 0 : 32);
    log_text_field("label    = %.*s.", r.label, trimmed_length(r.label, 256));
    host_log_printf(nullptr, "nfl      = %d.", r.nfl);
    host_log_printf(nullptr, "nflen    = %d.", r.nflen);
    host_log_printf(nullptr, "cprefix  = %d.", r.cprefix);
    host_log_printf(nullptr, "lprefix  = %d.", r.lprefix);
    log_text_field("sepnv    = %.*s.", r.sepnv != nullptr ? r.sepnv : "", r.sepnv != nullptr ? r.sepnv_length : 0);
    host_log_printf(nullptr, "order    = %c.", r.order);
    host_log_printf(nullptr, "varnum   = %d.", r.varnum);
    host_log_printf(nullptr, "nclasses = %d.", r.nclasses);
    host_log_printf(nullptr, "classnum = %d.", r.classnum);
    host_log_printf(nullptr, "index    = %d.", r.index);
    host_log_printf(nullptr, "numeric  = %d.", r.numeric);
    host_log_printf(nullptr, "reflevfound= %d.", r.reflevfound);
    host_log_printf(nullptr, "firstinfun= %d.", r.firstinfun);
    host_log_printf(nullptr, "orthcoding= %d.", r.orthcoding);
    // The levels follow as a linked list, each under a rule of its own, until a null next.
    for (const name_level_node* node = r.levels; node != nullptr; node = node->next) {
      log_rule();
      log_text_field("  class    = %.*s.", node->class_text, 32);
      log_text_field("  label    = %.*s.", node->label, trimmed_length(node->label, 256));
      host_log_printf(nullptr, "  freq     = %g.", node->freq);
      host_log_printf(nullptr, "   addflag = %d.", node->addflag);
      host_log_printf(nullptr, "  next     = %p.", static_cast<const void*>(node->next));
    }
    log_rule();
  }
  return 0;
}

int32_t dump_column_name_records(const column_name_record* records, int32_t count) {
  // A null array is treated as empty: heading and records are skipped, while the two log control
  // calls still run.
  if (records == nullptr) count = 0;
  if (count > 1) {
    log_rule();
    host_log_printf(nullptr, "Name (func num,effect num,nways) -> vars -> levels");
    log_rule();
  }
  // Set after the heading, because log_rule puts the control back to 0.
  host_log_control(nullptr, -1);
  for (int32_t i = 0; i < count; ++i) {
    const column_name_record& r = records[i];
    // A record with both class and quantitative members gets two lines, each with its own member
    // count.
    if (r.class_count > 0 && r.class_members != nullptr) {
      put_literal("CLASS: ");
      put_name(r.name);
      put_counts(r, r.class_count);
      for (int32_t j = 0; j < r.class_count; ++j) {
        put_literal(" ");
        // A member without a variable still leaves its separating blank, since put_name writes
        // nothing for null.
        put_name(r.class_members[j].variable != nullptr ? r.class_members[j].variable->name : nullptr);
      }
      put_literal(" ->");
      // A second walk over the same members, so the line lists the variables first and then their
      // levels in the same order.
      for (int32_t j = 0; j < r.class_count; ++j) {
        put_literal(" ");
        put_name(r.class_members[j].level != nullptr ? r.class_members[j].level->class_text : nullptr);
      }
      host_log_end_line(nullptr);
    }
    if (r.quant_count > 0 && r.quant_names != nullptr) {
      put_literal("QUANT: ");
      put_name(r.name);
      put_counts(r, r.quant_count);
      for (int32_t j = 0; j < r.quant_count; ++j) {
        put_literal(" ");
        put_name(r.quant_names[j]);
      }
      host_log_end_line(nullptr);
    }
    log_text_field("sepint   = %.*s.", r.separator != nullptr ? r.separator : "",
                   r.separator != nullptr ? r.separator_length : 0);
  }
  // Restores the control that was changed before the loop.
  host_log_control(nullptr, 0);
  if (count > 1) log_rule();
  return 0;
}
