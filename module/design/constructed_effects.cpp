// No statement builds constructed effects yet: kept as the design's set-up of them.
#include "design/constructed_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/levels.h"
#include "design/model_setup.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/parser.h"
#include "util/text.h"

namespace {

// Turns the parsed EFFECT statements into pool-allocated records on the model, in two passes over
// one statement list. lev_build_constructed_effects first adds up an upper bound of the records,
// allocates one array for them, and then has build_statement fill it, branching by kind to
// build_spline or build_polynomial. Variables come in as data-set numbers and are kept in the
// records as indices into the model's class_vars or cont_vars; cont_vars may grow on the way.
// Failures reach the caller as a nonzero return, with the severity in model->rc. Name writers run
// twice, first with a null buffer to measure and then to fill.
constexpr int32_t kRcNoVariables = 3000;

// The single gate to an option: a null statement, an id outside 0 to highest_id, a missing slot
// array and an option not given all come back as null, so callers need one test.
const option_slot* slot_of(const statement_node* s, int32_t id) {
  if (s == nullptr || id < 0 || id > s->highest_id || s->slots == nullptr) return nullptr;
  const option_slot* slot = &s->slots[id];
  return slot->given != 0 ? slot : nullptr;
}

// Flags are numbered from the high bit of each byte: flag 0 is 0x80 of byte 0, flag 7 is 0x01 of
// it, and flag 9 is 0x40 of byte 1. Numbers outside the array read as not set.
bool flag(const statement_node* s, int32_t k) {
  return k >= 0 && k / 8 < static_cast<int32_t>(sizeof s->flags) && (s->flags[k / 8] & (0x80 >> (k % 8))) != 0;
}

// Whole-number options are stored as doubles and truncated; absurd values
// are clamped into int range so that later arithmetic cannot overflow.
int32_t int_option(const statement_node* s, int32_t id, int32_t fallback) {
  const option_slot* slot = slot_of(s, id);
  if (slot == nullptr) return fallback;
  const double v = slot->value.number;
  // Only NaN differs from itself; it falls back like an option not given, since converting it to
  // int is undefined.
  if (!(v == v)) return fallback;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(v);
}

// A missing option, a null list and a count below 1 all give 0, so a positive result means the
// list pointer can be read.
int32_t list_count(const statement_node* s, int32_t id) {
  const option_slot* slot = slot_of(s, id);
  return slot != nullptr && slot->list != nullptr && slot->value.count > 0 ? slot->value.count : 0;
}
const int32_t* variable_list(const statement_node* s, int32_t id) {
  const option_slot* slot = slot_of(s, id);
  return slot != nullptr ? static_cast<const int32_t*>(slot->list) : nullptr;
}

// A text option: its stored count includes the terminating byte.
bool text_option(const statement_node* s, int32_t id, const char** text, int32_t* length) {
  // On false neither output is written. lev_build_polynomial_terms relies on this: it stores its
  // defaults first and lets a given option replace them.
  const option_slot* slot = slot_of(s, id);
  if (slot == nullptr || slot->list == nullptr) return false;
  *text = static_cast<const char*>(slot->list);
  *length = slot->value.count > 1 ? slot->value.count - 1 : 0;
  return true;
}

bool is_effect_statement(const statement_node* s) {
  return compare_padded_collated(s->keyword, 6, "EFFECT", 6, nullptr) == 0;
}

// The return code only rises, so a later warning cannot hide an earlier error.
void raise_rc(lev_model* model, int32_t rc) {
  if (model->rc < rc) model->rc = rc;
}

// The result is 1 whatever rc is; callers test it for nonzero and the severity itself stays in
// model->rc.
int32_t fail(lev_model* model, int32_t rc) {
  raise_rc(model, rc);
  return 1;
}

// One byte more than the text is reserved but not written here, and null means the allocation
// failed.
char* pool_text(const char* text, int32_t n) {
  auto* t = static_cast<char*>(lev_allocate(lev_model_pool(), static_cast<uint64_t>(n) + 1));
  if (t != nullptr && n > 0) std::memcpy(t, text, static_cast<size_t>(n));
  return t;
}

// At least one element is requested, so an empty list still gets an array and null can be read as
// failure. Nothing is cleared here, yet callers read entries they have not written, such as
// cumulative[0] and the used marks, so this code depends on lev_allocate handing out zeroed
// memory.
template <class T>
T* pool_array(int64_t n) {
  return static_cast<T*>(lev_allocate(lev_model_pool(), static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

void log_variable_and_effect(host_data_set* ds, uint32_t number, int32_t variable, const char* name, int32_t length) {
  host_variable_info info{};
  host_get_variable_info(ds, variable, &info);
  host_log_message(kLevEffectGroup, number, lev_name_length(info), info.name, length, name);
}

// Keeps at most degree + 1 copies of a knot value; true when some were dropped.
bool drop_excess(lev_spline_options* o) {
  int32_t kept = 0;
  // The list must be sorted, as only neighbours are compared. With degree 1, the values 1, 1, 1, 2
  // become 1, 1, 2. Packing in place works because kept does not pass i, so the entry at i - 1
  // still has its original value when it is compared.
  for (int32_t i = 0, run = 0; i < o->list_count; ++i) {
    run = i > 0 && o->knot_list[i] == o->knot_list[i - 1] ? run + 1 : 1;
    if (run <= o->degree + 1) o->knot_list[kept++] = o->knot_list[i];
  }
  const bool dropped = kept != o->list_count;
  o->list_count = kept;
  return dropped;
}

// Scales count from first_scale to last_scale inclusive, so the defaults 0 and 7 give 8; other
// methods have one.
int32_t scale_count(const lev_spline_options* o) { return o->method == 2 ? o->last_scale - o->first_scale + 1 : 1; }

// Reads the spline's options; `quiet` for the sizing pass, which must not
// repeat the messages the building pass writes.
int32_t read_spline(lev_model* model, lev_spline_options* o, const statement_node* s, const char* name,
                    int32_t length, bool quiet) {
  std::memset(o, 0, sizeof *o);
  const double missing = host_missing_value();
  auto warn = [&](uint32_t number) {
    if (quiet) return;
    host_log_message(kLevEffectGroup, number, length, name);
    raise_rc(model, kLevRcWarning);
  };
  o->degree = int_option(s, 5, 3);
  o->method = static_cast<uint8_t>(std::clamp(int_option(s, 13, 1), 0, 255));
  o->basis = static_cast<uint8_t>(std::clamp(int_option(s, 10, 1), 0, 255));
  o->repeat_boundary = flag(s, 7) ? 1 : 0;
  // Flag 6 wins over flag 5. In the column count for basis 2, 0 adds nothing, 1 adds degree
  // columns and 2 adds degree + 1.
  o->polynomial_part = flag(s, 6) ? 0 : (flag(s, 5) ? 1 : 2);
  o->split_by_column = flag(s, 3) ? 1 : 0;
  // Splitting by column implies splitting by variable, so later code can test split_by_variable
  // alone to choose between one record and many.
  o->split_by_variable = flag(s, 2) || flag(s, 3) ? 1 : 0;
  o->lower_end = slot_of(s, 6) != nullptr ? slot_of(s, 6)->value.number : missing;
  o->upper_end = slot_of(s, 7) != nullptr ? slot_of(s, 7)->value.number : missing;
  const bool range_given = slot_of(s, 6) != nullptr || slot_of(s, 7) != nullptr;
  auto clear_range = [&] {
    o->lower_end = missing;
    o->upper_end = missing;
  };
  // Conflicting options are settled here, each with a warning, before the switch below picks the
  // knot source from the method. Basis 2 therefore leaves with neither method 2 nor method 6.
  if (o->basis == 2) {
    if (o->method == 2) {
      warn(26);
      // Method 1 takes the default branch below, so the knot count then comes from option 8.
      o->method = 1;
    }
    if (range_given) {
      warn(27);
      clear_range();
    }
    if (o->repeat_boundary != 0) {
      warn(28);
      o->repeat_boundary = 0;
    }
    if (o->method == 6) {
      warn(60);
      // Method 3 reads the same knot list as method 6 but is not held to the minimum number of
      // knots tested after the switch.
      o->method = 3;
    }
  } else {
    // A given range is dropped at most once: when the repeated boundary has already cleared it,
    // the method 6 warning is not written as well.
    if (o->repeat_boundary != 0 && range_given) {
      warn(29);
      clear_range();
    } else if (o->method == 6 && range_given) {
      warn(68);
      clear_range();
    }
  }
  switch (o->method) {
    case 2:
      o->first_scale = int_option(s, 11, 0);
      o->last_scale = int_option(s, 12, 7);
      // Each scale needs its own record, so this method is split by variable even when no flag
      // asked for it.
      o->split_by_variable = 1;
      o->knot_count = 0;
      break;
    case 3:
    case 4:
    case 6: {
      const int32_t n = list_count(s, 9);
      // The knots are copied to the pool because sorting and dropping change the list in place,
      // and the statement is read again by the building pass.
      o->knot_list = pool_array<double>(n);
      if (o->knot_list == nullptr) return fail(model, kLevRcError);
      if (n > 0) std::memcpy(o->knot_list, slot_of(s, 9)->list, static_cast<size_t>(n) * sizeof(double));
      o->list_count = n;
      // Sorting has to come before the drop, which finds repeated knots by comparing neighbours.
      lev_sort_doubles(o->knot_list, n);
      // Both branches shorten the list alike, so the two passes reach the same knot count; only
      // the building pass reports it.
      if (quiet) {
        drop_excess(o);
      } else if (lev_drop_excess_knots(o, name, length) != 0) {
        raise_rc(model, kLevRcWarning);
      }
      o->knot_count = o->list_count;
      break;
    }
    default:
      o->knot_count = int_option(s, 8, 3);
      break;
  }
  // Counted after excess copies are gone: degree 3 needs at least 6 remaining knots. This also
  // keeps the method 6 column count, knot_count - degree + 1, above zero.
  if (o->method == 6 && o->basis != 2 && o->list_count < 2 * o->degree) {
    if (!quiet) host_log_message(kLevEffectGroup, 61, o->degree, 2 * o->degree);
    return fail(model, kLevRcError);
  }
  o->scale = o->first_scale;
  return 0;
}

// The sizing pass's record count of one spline statement.
int32_t spline_record_count(const lev_spline_options* o, int32_t variables) {
  // Multiplies the records of one variable by the number of variables. It may exceed what
  // build_spline makes but must not fall below it, since the record array is sized from it. Zero
  // variables give 0 records, which holds because build_statement fails on an empty list before it
  // touches a record.
  if (o->split_by_variable == 0) return 1;
  int32_t per_variable = 0;
  if (o->split_by_column == 0) {
    per_variable = scale_count(o);
  } else if (o->method == 2) {
    // Each scale has its own column count. With degree 3 and scales 0 to 2 the sum is 5 + 6 + 8 =
    // 19 records per variable.
    for (int32_t s = o->first_scale; s <= o->last_scale; ++s) per_variable += lev_spline_columns_per_variable(o, s);
  } else if (o->method == 6 && o->basis != 2) {
    // This is an upper bound: with 6 knots and degree 3 it reserves 10 records, while build_spline
    // makes 6 - 3 + 1 = 4.
    per_variable = o->knot_count + o->degree + 1;
  } else {
    per_variable = lev_spline_columns_per_variable(o, o->scale);
  }
  return per_variable * variables;
}

// The outputs are set to an empty name first, so a statement without option 1 still gives a
// pointer and a length that can be logged.
int32_t effect_name(const statement_node* s, const char** name, int32_t* length) {
  *name = "";
  *length = 0;
  const option_slot* slot = slot_of(s, 1);
  if (slot == nullptr || slot->list == nullptr) return 0;
  find_counted_name(slot->list, 0, name, length);
  return 0;
}

// Appends text to a name being built; returns the new length.
int32_t put(char* out, int32_t at, const char* text, int32_t n) {
  // With a null buffer nothing is copied but the length still advances, so the measuring and the
  // writing call follow the same path and agree. A negative n counts as 0.
  if (out != nullptr && n > 0) std::memcpy(out + at, text, static_cast<size_t>(n));
  return at + (n > 0 ? n : 0);
}

int32_t put_int(char* out, int32_t at, int32_t value) {
  // Sixteen bytes hold any 32-bit int: at most 11 characters with the sign, plus the terminating
  // byte.
  char digits[16];
  const int32_t n = host_snprintf(digits, sizeof digits, "%d", value);
  return put(out, at, digits, n);
}

// The index is a position in cont_vars, not a data-set variable number.
const char* cont_name(const lev_model* model, int32_t index, int32_t* length) {
  const host_variable_info& info = model->cont_vars[index].info;
  *length = lev_name_length(info);
  return info.name;
}

// A split spline record's name; `out` null measures it.
int32_t spline_record_name(const lev_model* model, const char* name, int32_t length, int32_t variable,
                           bool many_variables, int32_t scale, bool many_scales, int32_t column, bool many_columns,
                           char* out) {
  // Each suffix appears only where its dimension has more than one value, so names within a
  // statement differ without needless parts. Name spl, variable x1, scale 2 and column 0 give
  // spl_x1_S2:1 when all three vary, and plain spl when none does.
  int32_t n = put(out, 0, name, length);
  if (many_variables) {
    int32_t vl = 0;
    const char* vn = cont_name(model, variable, &vl);
    n = put(out, n, "_", 1);
    n = put(out, n, vn, vl);
  }
  if (many_scales) {
    n = put(out, n, "_S", 2);
    n = put_int(out, n, scale);
  }
  if (many_columns) {
    n = put(out, n, ":", 1);
    n = put_int(out, n, column + 1);
  }
  return n;
}

int32_t build_spline(lev_model* model, const statement_node* s, lev_constructed_effect* records,
                     int32_t first, const int32_t* cont, int32_t variables, const char* name, int32_t length,
                     int32_t* made) {
  lev_constructed_effect& head = records[first];
  auto* options = pool_array<lev_spline_options>(1);
  if (options == nullptr) return fail(model, kLevRcError);
  // This read is the one that writes the warnings; the sizing pass went through the same options
  // quietly.
  const int32_t rc = lev_read_spline_options(model, options, s, name, length);
  if (rc != 0) return rc;
  head.variable_count = variables;
  head.spline = options;
  // Unsplit, the one record lists all variables and takes one slot for each; split, every record
  // has one variable and one slot.
  if (options->split_by_variable == 0) {
    options->slot_count = variables;
    head.kind = LEV_SPLINE;
    head.name = pool_text(name, length);
    head.name_length = length;
    head.cont_count = variables;
    head.cont_members = pool_array<int32_t>(variables);
    if (head.name == nullptr || head.cont_members == nullptr) return fail(model, kLevRcError);
    std::memcpy(head.cont_members, cont, static_cast<size_t>(variables) * 4);
    *made = 1;
    return 0;
  }
  options->slot_count = 1;
  const int32_t scales = scale_count(options);
  int32_t r = first;
  // Records run by variable, then scale, then column. Two variables with three scales and no
  // column split make six records, and the one at offset 4 is the second variable at the second
  // scale.
  for (int32_t v = 0; v < variables; ++v) {
    for (int32_t k = 0; k < scales; ++k) {
      const int32_t scale = options->first_scale + k;
      const int32_t columns = options->split_by_column != 0 ? lev_spline_columns_per_variable(options, scale) : 1;
      // The columns of one variable and scale form a group: each points to the group's first
      // record, and all but that one are marked as continuations.
      const int32_t group_first = r;
      for (int32_t c = 0; c < columns; ++c, ++r) {
        lev_constructed_effect& e = records[r];
        e.kind = LEV_SPLINE;
        e.is_part = 1;
        e.group_first = group_first;
        e.is_continuation = c > 0 ? 1 : 0;
        e.variable_count = 1;
        e.cont_count = 1;
        e.cont_members = pool_array<int32_t>(1);
        if (e.cont_members == nullptr) return fail(model, kLevRcError);
        e.cont_members[0] = cont[v];
        // The first record uses the options just read and the others get copies, because scale is
        // set per record below. The copy is shallow, so all of them share one knot_list, and
        // changing a knot through one record changes it for the rest.
        if (r == first) {
          e.spline = options;
        } else {
          e.spline = pool_array<lev_spline_options>(1);
          if (e.spline == nullptr) return fail(model, kLevRcError);
          *e.spline = *options;
        }
        e.spline->scale = scale;
        // Measured and then written with the same arguments; if the two calls differed, the text
        // could outgrow its buffer.
        const int32_t n = spline_record_name(model, name, length, cont[v], variables > 1, scale, scales > 1, c,
                                             columns > 1, nullptr);
        e.name = pool_array<char>(n + 1);
        if (e.name == nullptr) return fail(model, kLevRcError);
        e.name_length = spline_record_name(model, name, length, cont[v], variables > 1, scale, scales > 1, c,
                                           columns > 1, e.name);
      }
    }
  }
  *made = r - first;
  // The total is known only once the loops end, so it is stored in a second sweep.
  for (int32_t i = first; i < r; ++i) records[i].statement_records = *made;
  return 0;
}

int32_t build_polynomial(lev_model* model, const statement_node* s, lev_constructed_effect* records, int32_t first,
                         const int32_t* cont, int32_t variables, const char* name, int32_t length, int32_t* made) {
  lev_constructed_effect& head = records[first];
  auto* options = pool_array<lev_polynomial_options>(1);
  if (options == nullptr) return fail(model, kLevRcError);
  if (lev_build_polynomial_terms(model, options, cont, s, name, length) != 0) return fail(model, kLevRcError);
  const int32_t terms = options->term_count;
  // One array serves all terms: the single record holds it whole, while separate records each
  // point at their own element.
  double* values = pool_array<double>(terms);
  if (values == nullptr) return fail(model, kLevRcError);
  head.variable_count = variables;
  // With one record the terms become its levels and columns, each with a level name; otherwise
  // each term becomes a record of its own.
  if (options->one_record != 0) {
    head.kind = LEV_POLYNOMIAL;
    head.polynomial = options;
    head.values = values;
    head.level_count = head.column_count = terms;
    head.name = pool_text(name, length);
    head.name_length = length;
    head.cont_count = variables;
    head.cont_members = pool_array<int32_t>(variables);
    head.level_names = pool_array<char*>(terms);
    head.level_name_lengths = pool_array<int32_t>(terms);
    if (head.name == nullptr || head.cont_members == nullptr || head.level_names == nullptr ||
        head.level_name_lengths == nullptr)
      return fail(model, kLevRcError);
    std::memcpy(head.cont_members, cont, static_cast<size_t>(variables) * 4);
    const int32_t* f = options->factors;
    for (int32_t m = 1; m <= options->degree; ++m) {
      // Factors lie end to end, m entries for each term of degree m, so f advances by m. Two
      // variables and degree 2 give cumulative values 0, 2, 5: terms 0 and 1 take one factor each,
      // and terms 2 to 4 take two each, 8 entries in all.
      for (int32_t t = options->cumulative[m - 1]; t < options->cumulative[m]; ++t, f += m) {
        const int32_t n = lev_polynomial_term_length(model, options, m, f);
        head.level_names[t] = pool_array<char>(n + 1);
        if (head.level_names[t] == nullptr) return fail(model, kLevRcError);
        lev_write_polynomial_term(model, options, m, f, head.level_names[t]);
        head.level_name_lengths[t] = n;
        head.widest_level_name = std::max(head.widest_level_name, n);
      }
    }
    *made = 1;
    return 0;
  }
  const int32_t* f = options->factors;
  for (int32_t m = 1; m <= options->degree; ++m) {
    for (int32_t t = options->cumulative[m - 1]; t < options->cumulative[m]; ++t, f += m) {
      lev_constructed_effect& e = records[first + t];
      e.kind = LEV_POLYNOMIAL;
      e.is_part = 1;
      e.statement_records = terms;
      e.group_first = first;
      e.polynomial = options;
      e.variable_count = variables;
      // The members are the term's factors with repeats, so a square lists its variable twice.
      e.cont_count = m;
      e.cont_members = pool_array<int32_t>(m);
      if (e.cont_members == nullptr) return fail(model, kLevRcError);
      std::memcpy(e.cont_members, f, static_cast<size_t>(m) * 4);
      e.level_count = e.column_count = 1;
      e.values = values + t;
      e.is_continuation = t > 0 ? 1 : 0;
      // The name is built from polynomial, cont_count and cont_members, so those must be set by
      // now.
      if (lev_name_polynomial_record(model, &e, name, length) != 0) return fail(model, kLevRcError);
    }
  }
  *made = terms;
  return 0;
}

// Member or weight variables found in or added to the continuous table;
// message 25 for one that is not numeric.
int32_t continuous_members(host_data_set* ds, lev_model* model, int32_t count, const int32_t* numbers,
                           int32_t** out, const char* name, int32_t length) {
  *out = pool_array<int32_t>(count);
  if (*out == nullptr) return fail(model, kLevRcError);
  // An empty list succeeds with a non-null array, as for a multimember effect without weights.
  if (count == 0) return 0;
  if (lev_add_continuous_members(ds, model, count, numbers, *out) == 0) return 0;
  // Entries of -1 mark the variables that are not numeric, and only the first is reported. If the
  // failure was an allocation there may be no such entry, and then no message is written.
  for (int32_t i = 0; i < count; ++i) {
    if ((*out)[i] >= 0) continue;
    log_variable_and_effect(ds, 25, numbers[i], name, length);
    break;
  }
  return fail(model, kLevRcError);
}

int32_t build_statement(lev_model* model, host_data_set* ds, const statement_node* s, lev_constructed_effect* records,
                        int32_t first, int32_t* made) {
  const char* name = nullptr;
  int32_t length = 0;
  effect_name(s, &name, &length);
  const int32_t count = list_count(s, 3);
  // This test precedes any use of the records, because a split spline without variables was sized
  // at 0 of them.
  if (count == 0) {
    host_log_message(kLevEffectGroup, 67, length, name);
    return fail(model, kRcNoVariables);
  }
  // A private copy, since the class lookups below overwrite numbers in place.
  int32_t* numbers = pool_array<int32_t>(count);
  if (numbers == nullptr) return fail(model, kLevRcError);
  std::memcpy(numbers, variable_list(s, 3), static_cast<size_t>(count) * 4);
  lev_constructed_effect& head = records[first];
  head.kind = int_option(s, 2, 0);
  head.statement_first = 1;
  head.separator_wanted = flag(s, 4) ? 1 : 0;
  head.separator = ' ';
  *made = 1;
  switch (head.kind) {
    case LEV_MULTIMEMBER: {
      head.name = pool_text(name, length);
      head.name_length = length;
      head.normalize_row = flag(s, 9) ? 1 : 0;
      const int32_t weights = list_count(s, 4);
      // Weights are optional, but when given there must be one for each member.
      if (weights != 0 && weights != count) {
        host_log_message(kLevEffectGroup, 23, length, name);
        return fail(model, kLevRcError);
      }
      head.class_members = pool_array<int32_t>(count);
      head.member_maps = pool_array<int32_t*>(count);
      if (head.name == nullptr || head.class_members == nullptr || head.member_maps == nullptr)
        return fail(model, kLevRcError);
      if (lev_find_class_members(model, count, numbers, head.class_members) != 0) {
        // The lookup has negated the number of each variable it did not find, so negative entries
        // are the ones to report, with the sign turned back.
        for (int32_t i = 0; i < count; ++i)
          if (numbers[i] < 0) log_variable_and_effect(ds, 24, -numbers[i], name, length);
        return fail(model, kLevRcError);
      }
      head.class_count = count;
      for (int32_t i = 0; i < count; ++i) model->class_vars[head.class_members[i]].in_multimember = 1;
      // The helper has already raised the return code, so it is enough to pass the failure on.
      if (continuous_members(ds, model, weights, variable_list(s, 4), &head.cont_members, name, length) != 0) return 1;
      head.cont_count = weights;
      break;
    }
    case LEV_COLLECTION: {
      head.name = pool_text(name, length);
      head.name_length = length;
      if (head.name == nullptr) return fail(model, kLevRcError);
      // Class variables are now coded as zero or below. Numbers 5, 9, 7 with 5 at class index 0
      // and 7 at index 2 become 0, 9, -2, which split into class members 0, 2 and the single other
      // 9. Index 0 is why the test below is <= 0 and not < 0.
      const int32_t classes = lev_mark_class_members(model, count, numbers);
      head.class_members = pool_array<int32_t>(classes);
      int32_t* others = pool_array<int32_t>(count - classes);
      if (head.class_members == nullptr || others == nullptr) return fail(model, kLevRcError);
      int32_t other_count = 0;
      for (int32_t i = 0; i < count; ++i) {
        if (numbers[i] <= 0)
          head.class_members[head.class_count++] = -numbers[i];
        else
          others[other_count++] = numbers[i];
      }
      if (continuous_members(ds, model, other_count, others, &head.cont_members, name, length) != 0) return 1;
      head.cont_count = other_count;
      break;
    }
    case LEV_SPLINE:
    case LEV_POLYNOMIAL: {
      // Only the polynomial looks for class variables here; for a spline the check is left to
      // continuous_members, which refuses a new variable that is not numeric.
      if (head.kind == LEV_POLYNOMIAL && lev_any_class_member(model, count, numbers) != 0) {
        host_log_message(kLevEffectGroup, 69, length, name);
        return fail(model, kLevRcError);
      }
      int32_t* cont = nullptr;
      // From here on variables are cont_vars indices, which is what both builders store and look
      // names up by.
      if (continuous_members(ds, model, count, numbers, &cont, name, length) != 0) return 1;
      const int32_t rc = head.kind == LEV_SPLINE
                             ? build_spline(model, s, records, first, cont, count, name, length, made)
                             : build_polynomial(model, s, records, first, cont, count, name, length, made);
      if (rc != 0) return rc;
      break;
    }
    default:
      head.name = pool_text(name, length);
      head.name_length = length;
      if (head.name == nullptr) return fail(model, kLevRcError);
      break;
  }
  // The name may have been reset by the kind's builder; the flags stay.
  head.statement_first = 1;
  head.separator_wanted = flag(s, 4) ? 1 : 0;
  if (head.separator_wanted != 0) {
    const option_slot* sep = slot_of(s, 14);
    head.separator = ' ';
    // The stored count includes the terminating byte, so 2 is one character. Longer text uses its
    // first character with message 64; a count of 1 is empty text, which keeps the blank with
    // message 65.
    if (sep != nullptr && sep->value.count >= 2 && sep->list != nullptr) {
      head.separator = static_cast<const char*>(sep->list)[0];
      if (sep->value.count > 2) host_log_message(kLevEffectGroup, 64, length, name);
    } else if (sep != nullptr && sep->value.count == 1) {
      host_log_message(kLevEffectGroup, 65, length, name);
    }
  }
  head.record_count = *made;
  // A polynomial record can be named after its term even when it is the only one, so the statement
  // keeps its own copy of the effect's name. Any other single record already carries that name,
  // and the pointer is shared.
  if (*made >= 2 || head.kind == LEV_POLYNOMIAL) {
    head.statement_name = pool_text(name, length);
    if (head.statement_name == nullptr) return fail(model, kLevRcError);
  } else {
    head.statement_name = head.name;
  }
  head.statement_name_length = length;
  return 0;
}

// The continuous variables any constructed-effect record uses, in table order.
int32_t make_standardize_stats(lev_model* model, lev_standardize_stats** out) {
  auto* stats = pool_array<lev_standardize_stats>(1);
  if (stats == nullptr) return fail(model, kLevRcError);
  const int32_t n = model->cont_count;
  stats->sums = pool_array<double>(n);
  stats->sums_of_squares = pool_array<double>(n);
  uint8_t* used = pool_array<uint8_t>(n);
  stats->variables = pool_array<int32_t>(n);
  if (stats->sums == nullptr || stats->sums_of_squares == nullptr || used == nullptr || stats->variables == nullptr)
    return fail(model, kLevRcError);
  // Marking first and collecting in a second sweep gives ascending indices without duplicates,
  // however many records share a variable. constructed_count must already hold its final value, as
  // it bounds this loop.
  const lev_constructed_effect* records = lev_constructed_records(model);
  for (int32_t r = 0; r < model->constructed_count; ++r)
    for (int32_t i = 0; i < records[r].cont_count; ++i) used[records[r].cont_members[i]] = 1;
  for (int32_t v = 0; v < n; ++v)
    if (used[v] != 0) stats->variables[stats->variable_count++] = v;
  *out = stats;
  return 0;
}

}  // namespace

// The result stops at 2147483647, which callers read as too large. Only the smaller of k and n - k
// factors are multiplied: C(10, 8) is worked as C(10, 2), 10/2 = 5 and then 5 * 9/1 = 45. A k
// outside 0 to n has no choices and gives 0 at the range test.
int32_t binomial_coefficient(int32_t n, int32_t k) {
  if (k == 0 || k == n) return 1;
  if (k == 1 || k == n - 1) return n;
  if (k < 0 || k > n) return 0;
  const int32_t kk = std::min(k, n - k);
  double value = 1;
  for (int32_t i = 0; i < kk; ++i) {
    const double factor = static_cast<double>(n - i) / (kk - i);
    // Dividing the limit by the factor tests for overflow before the product is formed.
    if (value > 2147483647.0 / factor) return 2147483647;
    value *= factor;
  }
  // Partial products need not be whole, as in C(5, 2) = 5/2 * 4, so the final value is rounded to
  // the nearest integer.
  return static_cast<int32_t>(std::floor(value + 0.5));
}

void lev_sort_doubles(double* values, int32_t n) {
  if (values != nullptr && n > 1) std::sort(values, values + n);
}

// Writes message 62 itself but leaves the return code to the caller, which raises it to a warning
// on a result of 1.
int32_t lev_drop_excess_knots(lev_spline_options* o, const char* name, int32_t length) {
  if (!drop_excess(o)) return 0;
  host_log_message(kLevEffectGroup, 62, length, name, o->degree + 1);
  return 1;
}

int32_t lev_spline_columns_per_variable(const lev_spline_options* o, int32_t scale) {
  const int32_t d = o->degree;
  // Examples with degree 3: basis 2 with 3 knots and both polynomial parts gives 3 + 3 + 1 = 7,
  // method 2 at scale 2 gives 4 + 4 = 8, method 6 with 6 knots gives 4, and the remaining methods
  // with 3 knots give 7.
  if (o->basis == 2) return o->knot_count + (o->polynomial_part >= 1 ? d : 0) + (o->polynomial_part == 2 ? 1 : 0);
  if (o->method == 2) return (1 << scale) + d + 1;
  if (o->method == 6) return d > 0 ? o->knot_count - d + 1 : o->knot_count;
  return o->knot_count + d + 1;
}

int32_t lev_read_spline_options(lev_model* model, lev_spline_options* options, const statement_node* statement,
                                const char* effect_name, int32_t length) {
  return read_spline(model, options, statement, effect_name, length, false);
}

// Returns 1 when the options leave no column. It has to run before spline_record_count, which
// shifts by the scale and would go wrong on scales outside the range tested here.
int32_t lev_check_spline_columns(lev_model*, const lev_spline_options* o, const statement_node* s) {
  // Negative degrees or counts and dyadic scales past what an int holds
  // would size the knot arrays wrongly: they make no column.
  if (o->degree < 0 || o->knot_count < 0) return 1;
  if (o->method == 2 && (o->first_scale < 0 || o->last_scale > 24 || o->last_scale < o->first_scale)) return 1;
  const int32_t knots = o->method == 2 ? 0 : o->knot_count;
  // Flag 6 removes the degree columns and the constant, flag 5 the constant alone. Method 2 counts
  // no knots here, so with flag 6 it comes to 0 and is refused.
  const int32_t columns = knots + (flag(s, 6) ? 0 : o->degree) + (flag(s, 5) || flag(s, 6) ? 0 : 1);
  return columns <= 0 ? 1 : 0;
}

int32_t lev_count_polynomial_terms(const statement_node* s) {
  if (flag(s, 20)) return 1;
  const int32_t d = int_option(s, 15, 1);
  const int32_t n = list_count(s, 3);
  // Products of n variables up to degree d number C(n + d, d) with the empty product, which is
  // taken off: two variables and degree 2 give 6 - 1 = 5. A power limit is not considered, so this
  // is an upper bound. The overflow mark passes through unchanged for the caller to recognise.
  const int32_t c = binomial_coefficient(n + d, d);
  return c == 2147483647 ? c : c - 1;
}

int32_t lev_find_class_members(lev_model* model, int32_t count, int32_t* numbers, int32_t* class_indices) {
  int32_t missing = 0;
  for (int32_t i = 0; i < count; ++i) {
    class_indices[i] = -1;
    for (int32_t c = 0; c < model->class_count; ++c) {
      if (model->class_vars[c].info.number == numbers[i]) {
        class_indices[i] = c;
        break;
      }
    }
    if (class_indices[i] < 0) {
      // Negating marks the entry for the caller's message while keeping the number; class_indices
      // holds -1 in the same place. The search goes on, so every missing variable is marked.
      numbers[i] = -numbers[i];
      missing = 1;
    }
  }
  return missing;
}

int32_t lev_mark_class_members(lev_model* model, int32_t count, int32_t* numbers) {
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t c = 0; c < model->class_count; ++c) {
      if (model->class_vars[c].info.number == numbers[i]) {
        numbers[i] = -c;  // variable numbers start at 1, so 0 and below are CLASS indices
        // Repeated variables count each time, so the result is the number of rewritten entries,
        // and the caller can size both of its lists from it.
        ++found;
        break;
      }
    }
  }
  return found;
}

int32_t lev_any_class_member(lev_model* model, int32_t count, const int32_t* numbers) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < model->class_count; ++c)
      if (model->class_vars[c].info.number == numbers[i]) return 1;
  return 0;
}

// Works in two stages: indices are given out first, and the table is replaced only when every new
// variable has passed. On failure cont_vars and cont_count are as before. New entries go at the
// end, so indices held by earlier records stay valid.
int32_t lev_add_continuous_members(host_data_set* ds, lev_model* model, int32_t count, const int32_t* numbers,
                                   int32_t* cont_indices) {
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    cont_indices[i] = -1;
    for (int32_t c = 0; c < model->cont_count; ++c) {
      if (model->cont_vars[c].info.number == numbers[i]) {
        cont_indices[i] = c;
        break;
      }
    }
    if (cont_indices[i] >= 0) continue;
    // A variable listed twice must share one new entry. With 4 table entries and the new numbers
    // 7, 9, 7 the indices are 4, 5, 4 and added is 2.
    for (int32_t j = 0; j < i; ++j) {
      if (numbers[j] == numbers[i] && cont_indices[j] >= model->cont_count) {
        cont_indices[i] = cont_indices[j];
        break;
      }
    }
    if (cont_indices[i] < 0) cont_indices[i] = model->cont_count + added++;
  }
  if (added == 0) return 0;
  // Every new variable must be numeric before the table changes.
  host_variable_info info{};
  int32_t bad = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (cont_indices[i] < model->cont_count) continue;
    host_get_variable_info(ds, numbers[i], &info);
    if (info.type != hostabi::kVarNumeric) {
      // The -1 tells continuous_members which variable to name; the loop goes on so that all of
      // them are marked.
      cont_indices[i] = -1;
      bad = 1;
    }
  }
  if (bad != 0) return 1;
  auto* table = pool_array<lev_cont_var>(model->cont_count + added);
  if (table == nullptr) return 1;
  if (model->cont_count > 0) std::memcpy(table, model->cont_vars, sizeof(lev_cont_var) * model->cont_count);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = cont_indices[i];
    // Skips variables already in the table and repeats filled earlier in this loop. The repeat
    // test works because the number is stored explicitly after the entry is read.
    if (c < model->cont_count || table[c].info.number == numbers[i]) continue;
    host_get_variable_info(ds, numbers[i], &table[c].info);
    table[c].info.number = numbers[i];
  }
  // Table and count change together at the end, since the loops above use the old count to tell
  // new entries from existing ones.
  model->cont_vars = table;
  model->cont_count += added;
  return 0;
}

int32_t lev_build_polynomial_terms(lev_model*, lev_polynomial_options* o, const int32_t* cont,
                                   const statement_node* s, const char* name, int32_t length) {
  std::memset(o, 0, sizeof *o);
  const int32_t n = list_count(s, 3);
  const int32_t d = std::max(int_option(s, 15, 1), 0);
  o->variable_count = n;
  o->degree = d;
  // A limit below 1 would keep no term at all; the sizing pass counted them.
  o->power_limit = std::max(int_option(s, 21, d), 1);
  // Flag 20 puts all terms in one record, where the effect's name is the record name, so prefixing
  // it to each term applies to separate records only.
  o->one_record = flag(s, 20) ? 1 : 0;
  o->effect_prefix = flag(s, 25) && !flag(s, 20) ? 1 : 0;
  o->statistics = static_cast<uint8_t>(std::clamp(int_option(s, 20, 3), 0, 255));
  o->repeat_names = flag(s, 24) ? 1 : 0;
  // Flag 23 overrides flag 24, with message 72 when both are set.
  if (flag(s, 23)) {
    o->repeat_names = 0;
    if (flag(s, 24)) host_log_message(kLevEffectGroup, 72, length, name);
  }
  o->power_separator = "^";
  o->power_separator_length = 1;
  text_option(s, 18, &o->power_separator, &o->power_separator_length);
  o->product_separator = "*";
  o->product_separator_length = 1;
  // A zero length joins the names directly and ignores a separator given in option 19.
  if (flag(s, 26))
    o->product_separator_length = 0;
  else
    text_option(s, 19, &o->product_separator, &o->product_separator_length);
  o->prefix = "";
  if (flag(s, 21)) {
    // Without flag 21 the field keeps its cleared value 0. Otherwise bit 1 asks for centres and
    // bit 2 for scales, so the default 3 allocates both.
    o->standardize = static_cast<uint8_t>(std::clamp(int_option(s, 16, 3), 0, 3));
    if (!flag(s, 22)) {
      o->prefix = "s_";
      o->prefix_length = 2;
      text_option(s, 17, &o->prefix, &o->prefix_length);
    }
  }
  if (o->standardize == 1 || o->standardize == 3) o->centres = pool_array<double>(n);
  if (o->standardize == 2 || o->standardize == 3) o->scales = pool_array<double>(n);
  o->work = pool_array<double>(n);
  o->degree_terms = pool_array<int32_t>(d + 1);
  o->cumulative = pool_array<int32_t>(d + 1);
  o->lower_start = pool_array<int32_t>(static_cast<int64_t>(d) * n);
  if (o->work == nullptr || o->degree_terms == nullptr || o->cumulative == nullptr || o->lower_start == nullptr ||
      ((o->standardize & 1) != 0 && o->centres == nullptr) || ((o->standardize & 2) != 0 && o->scales == nullptr))
    return kLevRcError;
  // Factor entries before the limit: m C(n + m - 1, m) per degree.
  int64_t entries = 0;
  // The buffer is sized before any term is dropped by the power limit: two variables and degree 2
  // need 1 * 2 + 2 * 3 = 8 entries. The cap and the saturated coefficient both stop oversized
  // requests before the allocation.
  for (int32_t m = 1; m <= d; ++m) {
    const int32_t c = binomial_coefficient(n + m - 1, m);
    if (c == 2147483647) return kLevRcError;
    entries += static_cast<int64_t>(m) * c;
    if (entries > 100000000) return kLevRcError;
  }
  // Terms are built on statement positions and translated at the end.
  int32_t* positions = pool_array<int32_t>(entries);
  if (positions == nullptr) return kLevRcError;
  int64_t used = 0;
  int64_t prev_offset = 0;
  int32_t terms = 0;
  for (int32_t m = 1; m <= d; ++m) {
    const int64_t offset = used;
    int32_t kept = 0;
    if (m == 1) {
      for (int32_t j = 0; j < n; ++j) positions[used++] = j;
      kept = n;
    } else {
      // Terms of degree m are built by putting a variable j in front of terms of degree m - 1. A
      // term qualifies when its own first factor is at least j, which keeps factors in ascending
      // order and makes each product appear once.
      const int32_t below = o->degree_terms[m - 2];
      int32_t* starts = o->lower_start + static_cast<int64_t>(m - 2) * n;
      for (int32_t j = 0; j < n; ++j) {
        int32_t t = 0;
        while (t < below && positions[prev_offset + static_cast<int64_t>(t) * (m - 1)] < j) ++t;
        // Terms of the lower degree are ordered by first factor, so all from this one on qualify
        // for j. With three variables and m = 2, j = 1 starts at term 1 and gives the pairs 1, 1
        // and 1, 2.
        starts[j] = t;
        for (; t < below; ++t) {
          const int32_t* tail = positions + prev_offset + static_cast<int64_t>(t) * (m - 1);
          // j leads and the tail's factors do not decrease: its run of j is
          // the term's power of j; other powers were checked below already.
          int32_t power = 1;
          while (power - 1 < m - 1 && tail[power - 1] == j) ++power;
          // For j = 0 and the tail 0, 1 the power is 2, so a limit of 1 drops the term. Since
          // later degrees extend only kept terms, a dropped one is not built upon.
          if (power > o->power_limit) continue;
          positions[used++] = j;
          std::memcpy(positions + used, tail, static_cast<size_t>(m - 1) * 4);
          used += m - 1;
          ++kept;
        }
      }
    }
    // Counts are of kept terms and may fall short of the coefficients above. cumulative[m] is one
    // past the last term of degree m, and the builders use it as a loop bound.
    o->degree_terms[m - 1] = kept;
    o->cumulative[m] = o->cumulative[m - 1] + kept;
    terms += kept;
    prev_offset = offset;
  }
  // Translation waits until now because the comparisons above need positions, which ascend in
  // statement order as cont_vars indices may not.
  for (int64_t i = 0; i < used; ++i) positions[i] = cont[positions[i]];
  o->factors = positions;
  o->term_count = terms;
  return 0;
}

// Equal factors are adjacent, so each run is written once with its power. Factors x, x, y give
// x^2*y with the default separators, x*x*y when names repeat, and s_x^2*s_y with the standard
// prefix. The prefix goes before each name written. A null buffer measures; the result is the
// length without a terminating byte.
int32_t lev_write_polynomial_term(lev_model* model, const lev_polynomial_options* o, int32_t degree,
                                  const int32_t* factors, char* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < degree;) {
    int32_t p = 1;
    while (i + p < degree && factors[i + p] == factors[i]) ++p;
    if (i > 0) n = put(out, n, o->product_separator, o->product_separator_length);
    int32_t vl = 0;
    const char* vn = cont_name(model, factors[i], &vl);
    if (o->repeat_names != 0) {
      for (int32_t k = 0; k < p; ++k) {
        if (k > 0) n = put(out, n, o->product_separator, o->product_separator_length);
        n = put(out, n, o->prefix, o->prefix_length);
        n = put(out, n, vn, vl);
      }
    } else {
      n = put(out, n, o->prefix, o->prefix_length);
      n = put(out, n, vn, vl);
      if (p >= 2) {
        n = put(out, n, o->power_separator, o->power_separator_length);
        n = put_int(out, n, p);
      }
    }
    i += p;
  }
  return n;
}

int32_t lev_polynomial_term_length(lev_model* model, const lev_polynomial_options* o, int32_t degree,
                                   const int32_t* factors) {
  return lev_write_polynomial_term(model, o, degree, factors, nullptr);
}

int32_t lev_name_polynomial_record(lev_model* model, lev_constructed_effect* e, const char* name, int32_t length) {
  const lev_polynomial_options* o = e->polynomial;
  const int32_t term = lev_polynomial_term_length(model, o, e->cont_count, e->cont_members);
  // With the prefix, an effect called poly and the term x^2 give poly_x^2: a lead of 5, a term of
  // 3, and one byte for the end.
  const int32_t lead = o->effect_prefix != 0 ? length + 1 : 0;
  e->name = pool_array<char>(lead + term + 1);
  if (e->name == nullptr) return 1;
  int32_t n = 0;
  if (lead > 0) {
    n = put(e->name, n, name, length);
    n = put(e->name, n, "_", 1);
  }
  e->name_length = n + lev_write_polynomial_term(model, o, e->cont_count, e->cont_members, e->name + n);
  return 0;
}

int32_t lev_build_constructed_effects(lev_model* model, host_data_set* ds, int32_t** index) {
  // Cleared first, so that an early return leaves an empty set of effects and not results of a
  // previous call.
  model->constructed_count = 0;
  model->constructed = nullptr;
  model->constructed_index = nullptr;
  if (index != nullptr) *index = nullptr;
  const parse_record* record = module_parse_record();
  const statement_node* list = record != nullptr ? record->head : nullptr;

  // Sizing pass.
  int32_t statements = 0;
  // Wider than int because single statements can approach the int limit; the cap is tested after
  // each one, before the next is added.
  int64_t total = 0;
  for (const statement_node* s = list; s != nullptr; s = s->next) {
    if (!is_effect_statement(s)) continue;
    ++statements;
    const int32_t kind = int_option(s, 2, 0);
    if (kind == LEV_SPLINE) {
      lev_spline_options o;
      const char* name = nullptr;
      int32_t length = 0;
      effect_name(s, &name, &length);
      lev_model scratch = *model;  // the sizing read must leave the rc alone
      if (read_spline(&scratch, &o, s, name, length, true) != 0) {
        // The building pass still needs one record for the statement's head before its own read
        // fails.
        total += 1;  // the building pass reports it
        continue;
      }
      if (lev_check_spline_columns(model, &o, s) != 0) {
        // Message 34 is otherwise written after this pass, so this early return writes it before
        // its error.
        host_log_message(kLevEffectGroup, 34);
        host_log_message(kLevEffectGroup, 73, length, name);
        return fail(model, kLevRcError);
      }
      total += spline_record_count(&o, list_count(s, 3));
    } else if (kind == LEV_POLYNOMIAL) {
      const int32_t terms = lev_count_polynomial_terms(s);
      // No terms arises from degree 0 or from an empty variable list; the other value is the
      // overflow mark of binomial_coefficient.
      if (terms <= 0 || terms == 2147483647) {
        const char* name = nullptr;
        int32_t length = 0;
        effect_name(s, &name, &length);
        host_log_message(kLevEffectGroup, 74, length, name);
        return fail(model, kLevRcError);
      }
      total += std::max(terms, 1);
    } else {
      total += 1;
    }
    if (total > 100000000) return fail(model, kLevRcError);
  }
  if (statements == 0) return 0;
  host_log_message(kLevEffectGroup, 34);
  // Two entries per statement, first record and record count: statements that make 6 and 1 records
  // give 0, 6, 6, 1.
  int32_t* idx = pool_array<int32_t>(2 * statements);
  auto* records = pool_array<lev_constructed_effect>(total);
  if (idx == nullptr || records == nullptr) return fail(model, kLevRcError);
  model->constructed = records;
  model->constructed_index = idx;
  if (index != nullptr) *index = idx;

  int32_t next = 0;
  int32_t k = 0;
  bool freq_stats = false;
  bool weighted_stats = false;
  for (const statement_node* s = list; s != nullptr; s = s->next) {
    if (!is_effect_statement(s)) continue;
    int32_t made = 0;
    const int32_t rc = build_statement(model, ds, s, records, next, &made);
    if (rc != 0) {
      // Only records of completed statements are counted, so those of the failed one stay outside
      // the valid range.
      model->constructed_count = next;
      return 1;
    }
    idx[2 * k] = next;
    idx[2 * k + 1] = made;
    const lev_constructed_effect& head = records[next];
    // All records of a polynomial statement share one options object, so looking at its first
    // record is enough.
    if (head.kind == LEV_POLYNOMIAL && head.polynomial->standardize != 0) {
      // Statistics 1 asks for the frequency sums and 2 for the weighted ones; the default of 3
      // asks for neither.
      freq_stats |= head.polynomial->statistics == 1;
      weighted_stats |= head.polynomial->statistics == 2;
    }
    // Advancing by what was made, not by what was sized, keeps the records contiguous and leaves
    // surplus room at the end.
    next += made;
    ++k;
  }
  model->constructed_count = next;
  // Each kind of statistics is built at most once for the model, after the count above is final,
  // and covers the continuous variables of all the records.
  if (freq_stats && make_standardize_stats(model, &model->standardize_freq) != 0) return 1;
  if (weighted_stats && make_standardize_stats(model, &model->standardize_weighted) != 0) return 1;
  return 0;
}
