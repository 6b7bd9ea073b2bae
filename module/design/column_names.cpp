/*
 * Gives every design column a name and a label made from its CLASS levels and continuous
 * variables. The level table comes first: it gives each effect one row of level numbers per
 * column, which the naming pass turns into text level by level, joining the members' parts. The
 * last pass then numbers names that occur twice, and does nothing if no names have been built. The
 * tables and texts come from the context's pool, and a failed allocation ends a pass with
 * kLevRcError.
 */
#include <cmath>
#include <cstring>
#include <string_view>

#include "design/design.h"
#include "design/levels.h"
#include "frame/host/core.h"
#include "util/text.h"

namespace {

// Capacities in bytes, without the ending NUL for which the arrays below add one.
constexpr int32_t kName = 32;
constexpr int32_t kLabel = 256;

using name_rule = lev_name_rule;

name_rule read_rule() { return lev_read_name_rule(); }

void treat_level_text(char* text, int32_t n, const name_rule& rule) {
  if (!rule.any) lev_number_text_as_name(text, n);
}

// A composed name made a valid variable name in place: letters, digits and
// underscores, not starting with a digit (any character under ANY).
int32_t make_valid_name(char* name, int32_t n, const name_rule& rule) {
  // Cutting comes first, so that the checks and the shift below work within the allowed length.
  if (n > rule.length) n = rule.length;
  if (rule.any) return n;
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) name[i] = '_';
  }
  // A leading digit is pushed right behind an underscore. A name already at full length gives up
  // its last character for it: with a length of 8, 12345678 becomes _1234567.
  if (n > 0 && name[0] >= '0' && name[0] <= '9') {
    if (n == rule.length) --n;
    std::memmove(name + 1, name, static_cast<size_t>(n));
    name[0] = '_';
    ++n;
  }
  return n;
}

// Appends up to the field's capacity; returns the new length.
int32_t append(char* field, int32_t length, int32_t capacity, const char* text, int32_t n) {
  // When the field is full, n becomes zero or less, and the length is returned unchanged. Text
  // that does not fit is cut without notice.
  if (n > capacity - length) n = capacity - length;
  if (n > 0) std::memcpy(field + length, text, static_cast<size_t>(n));
  return length + (n > 0 ? n : 0);
}

// One level's texts, each carried with its length. Crossed members use column and label, nested
// ones final_name and text. column is the bare level part, while final_name already has the
// variable's prefix and has been made valid.
struct level_parts {
  char column[kName + 1];
  int32_t column_length;
  char label[kLabel + 1];  // variable label, separator, level label part
  int32_t label_length;
  char text[kLabel + 1];  // variable label, separator, level text
  int32_t text_length;
  char final_name[kName + 1];
  int32_t final_length;
};

// For these param codes the column is named by a prefix and a number instead of the level's own
// text; null means the text is used, except for code 6, which prepare_level treats apart.
const char* coded_prefix(int32_t param) {
  switch (param) {
    case 1:
      return "OEFF";
    case 3:
      return "OREF";
    case 4:
      return "POLY";
    case 5:
      return "OPOLY";
    case 8:
      return "OORD";
    case 10:
      return "OBATH";
    default:
      return nullptr;
  }
}

// How many characters of the variable's name lead the column name. A negative cprefix means the
// count is derived, leaving room for format_name_length characters but at least 2: a limit of 32
// and a format_name_length of 5 give 27, while a limit of 8 and a format_name_length of 12 give 0,
// so no prefix. The result is then held to the name's trimmed length.
int32_t name_prefix(const lev_class_var& cv, const name_rule& rule) {
  const int32_t nl = trimmed_length(cv.info.name, kName);
  int32_t d = cv.cprefix;
  if (d < 0) {
    const int32_t nfl = cv.info.format_name_length;
    const int32_t floor2 = nfl > 2 ? nfl : 2;
    d = rule.length - (rule.length < floor2 ? rule.length : floor2);
  }
  if (d != 0 && d > nl) d = nl;
  return d;
}

// The parts of one level of a CLASS variable.
void prepare_level(const lev_class_var& cv, int32_t level, const name_rule& rule, level_parts& out) {
  std::memset(&out, 0, sizeof out);
  const int32_t w = cv.formatted_width;
  char short_text[kLabel + 1];
  int32_t short_length = 0;
  const char* prefix = coded_prefix(cv.param);
  char label_part[kLabel + 1];
  int32_t label_part_length = 0;
  // Levels count from 0 but the numbers shown from 1: level 0 under param 1 gives OEFF1 as name
  // part and OEFF 1 as label part. Param 6 takes neither branch, so its level adds nothing to the
  // name or the label.
  if (prefix != nullptr) {
    short_length = host_snprintf(short_text, kName + 1, "%s%d", prefix, level + 1);
    label_part_length = host_snprintf(label_part, kLabel + 1, "%s %d", prefix, level + 1);
  } else if (cv.param != 6) {
    short_length = trimmed_length(cv.level_texts[level], w);
    if (short_length > kLabel) short_length = kLabel;
    std::memcpy(short_text, cv.level_texts[level], static_cast<size_t>(short_length));
    std::memcpy(label_part, short_text, static_cast<size_t>(short_length));
    label_part_length = short_length;
  }
  // A negative length from formatting is treated as empty; as a size_t in the copies below it
  // would become huge.
  if (short_length < 0) short_length = 0;
  if (label_part_length < 0) label_part_length = 0;
  // The level's real text is kept apart from the coded one, so out.text shows it even where
  // out.label shows a prefix and number.
  const std::string_view text_view(cv.level_texts[level], static_cast<size_t>(trimmed_length(cv.level_texts[level], w)));

  // The variable's label (or name) leads the level's label parts.
  const char* vlabel = cv.info.label;
  int32_t l = cv.info.label_length > 0 ? trimmed_length(cv.info.label, cv.info.label_length < kLabel ? cv.info.label_length : kLabel) : 0;
  if (l == 0) {
    vlabel = cv.info.name;
    l = trimmed_length(cv.info.name, kName);
  }
  // A negative lprefix sets no limit. With 0 the variable's part vanishes and so does the blank
  // after it, since sep follows from l.
  if (cv.lprefix >= 0 && cv.lprefix < l) l = cv.lprefix;
  const int32_t sep = l > 0 ? 1 : 0;
  out.text_length = append(out.text, 0, kLabel, vlabel, l);
  out.text_length = append(out.text, out.text_length, kLabel, " ", sep);
  out.text_length = append(out.text, out.text_length, kLabel, text_view.data(), static_cast<int32_t>(text_view.size()));
  out.label_length = append(out.label, 0, kLabel, vlabel, l);
  out.label_length = append(out.label, out.label_length, kLabel, " ", sep);
  out.label_length = append(out.label, out.label_length, kLabel, label_part, label_part_length);

  if (short_length > kName) short_length = kName;
  std::memcpy(out.column, short_text, static_cast<size_t>(short_length));
  out.column_length = short_length;
  treat_level_text(out.column, out.column_length, rule);

  // The column part has already been through treat_level_text: with a prefix of A, level text -1.5
  // became N1D5 and gives AN1D5. Making the name valid first would have turned sign and point into
  // underscores.
  const int32_t d = name_prefix(cv, rule);
  out.final_length = append(out.final_name, 0, kName, cv.info.name, d);
  out.final_length = append(out.final_name, out.final_length, kName, out.column, out.column_length);
  out.final_length = make_valid_name(out.final_name, out.final_length, rule);
}

// Copies n bytes and adds a NUL. The pool owns the copy; callers must test for null.
char* pool_text(host_pool* pool, const char* text, int32_t n) {
  auto* t = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(n) + 1));
  if (t == nullptr) return nullptr;
  std::memcpy(t, text, static_cast<size_t>(n));
  t[n] = 0;
  return t;
}

}  // namespace

lev_name_rule lev_read_name_rule() {
  lev_name_rule r;
  char value[8];
  // Blanks fill the buffer, so that falling back to the full 8 bytes for an unusable length
  // compares blanks and not stray bytes.
  std::memset(value, ' ', sizeof value);
  int32_t n = 0;
  // If the option cannot be read, the rule keeps its defaults.
  if (host_get_system_option_text("VALIDVARNAME", 12, value, 8, &n) != 0) return r;
  if (n < 0 || n > 8) n = 8;
  if (compare_padded_collated(value, n, "V6", 2, nullptr) == 0) r.length = 8;
  if (compare_padded_collated(value, n, "ANY", 3, nullptr) == 0) r.any = true;
  return r;
}

void lev_number_text_as_name(char* text, int32_t n) {
  if (n <= 0) return;
  static const char numberish[] = "1234567890.-+E";
  // A first pass over the whole text, before anything is changed: one character outside the set
  // leaves a text such as A-1 as it was. The test for 0 is needed because strchr also finds the
  // terminating NUL.
  for (int32_t i = 0; i < n; ++i)
    if (std::strchr(numberish, text[i]) == nullptr || text[i] == 0) return;
  // A text starting with E is taken as a word, not a number, and stays unchanged.
  if (text[0] == 'E') return;
  // Signs and points become letters, so that different numbers stay different in a name: 1E-5
  // becomes 1EN5 and +2 becomes P2.
  for (int32_t i = 0; i < n; ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    text[i] = c == '+' ? 'P' : (c == '-' ? 'N' : (c == '.' ? 'D' : '_'));
  }
}

int32_t name_append_with_separator(char* field, const char* text, int32_t field_length, int32_t text_length,
                                   const char* separator, int32_t separator_length) {
  // The end of the field is found by trimming, so the caller must hand in a padded field. An empty
  // field gets no leading separator and an empty text adds none. The position is then carried on
  // in p, which keeps a separator's trailing blanks: A and B with " * " give A * B.
  int32_t p = trimmed_length(field, field_length);
  if (p > 0 && text_length > 0) p = append(field, p, field_length, separator, separator_length);
  return append(field, p, field_length, text, text_length);
}

// Writes for each column the level of every member, crossed ones first, by reading the column
// number as digits whose bases are the level counts, less one for crossed variables. A count of
// zero or less takes all effects, and a null list stands for effects 0 to n-1.
int32_t lev_build_full_rank_table(lev_model* m, host_pool* pool, int32_t count, const int32_t* effects) {
  const int32_t n = count > 0 ? count : m->effect_count;
  for (int32_t x = 0; x < n; ++x) {
    const int32_t k = effects != nullptr ? effects[x] : x;
    lev_effect& e = m->effects[k];
    e.column_level_length = e.class_count;
    if (e.class_count == 0 || e.class_columns == 0) {
      e.column_levels = nullptr;
      continue;
    }
    // Without an intercept, the first crossed variable of effect 0 keeps all its levels, where
    // others give one up.
    const bool indicator = k == 0 && (m->flags & kLevNoIntercept) != 0;
    int32_t crossed_columns = 1;
    for (int32_t j = 0; j < e.crossed_count; ++j) {
      const int32_t levels = m->class_vars[e.crossed[j]].level_count;
      crossed_columns *= (j == 0 && indicator) ? levels : levels - 1;
    }
    if (crossed_columns <= 0) crossed_columns = 1;
    e.column_levels = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(e.class_columns) * e.class_count * 4));
    if (e.column_levels == nullptr) return kLevRcError;
    for (int32_t c = 0; c < e.class_columns; ++c) {
      int32_t* row = e.column_levels + static_cast<size_t>(c) * e.class_count;
      // Columns run through all crossed combinations before the nested one changes. With crossed
      // variables of 3 and 4 levels there are 2*3 = 6 per nested combination, so column 8 has
      // nested 1 and crossed 2. Crossed 2 splits into 0 and 2, since the last member varies
      // fastest, hence the loops running backwards.
      int32_t nested = c / crossed_columns;
      int32_t crossed = c % crossed_columns;
      for (int32_t j = e.nested_count - 1; j >= 0; --j) {
        const int32_t levels = m->class_vars[e.nested[j]].level_count;
        row[e.crossed_count + j] = nested % levels;
        nested /= levels;
      }
      for (int32_t j = e.crossed_count - 1; j >= 0; --j) {
        const lev_class_var& cv = m->class_vars[e.crossed[j]];
        const int32_t radix = (j == 0 && indicator) ? cv.level_count : cv.level_count - 1;
        // For params 0, 2 and 7 the reference level is stepped over: with 3 levels and ref_index
        // 1, columns 0 and 1 stand for levels 0 and 2. Other params keep the plain column number.
        int32_t column = crossed % radix;
        crossed /= radix;
        // A coded column at or past the reference stands for the level after it.
        if (!(j == 0 && indicator) && (cv.param == 0 || cv.param == 2 || cv.param == 7) && column >= cv.ref_index) ++column;
        row[j] = column;
      }
    }
  }
  return 0;
}

int32_t lev_build_column_level_table(lev_context* ctx, int32_t count, const int32_t* effects) {
  lev_model* m = ctx->model;
  // Only a full-rank model needs decoded rows. Otherwise each column is one combination, and the
  // effect's existing combinations array is shared, not copied, so it must be built beforehand and
  // outlive the table.
  if ((m->flags & kLevFullRank) != 0) return lev_build_full_rank_table(m, ctx->data_access->pool, count, effects);
  const int32_t n = count > 0 ? count : m->effect_count;
  for (int32_t x = 0; x < n; ++x) {
    lev_effect& e = m->effects[effects != nullptr ? effects[x] : x];
    e.column_levels = e.combinations;
    e.column_level_length = e.class_count;
  }
  return 0;
}

// Takes no notice of its count and effect list: names are built for all effects.
int32_t lev_build_column_names(lev_context* ctx, int32_t, const int32_t*) {
  lev_model* m = ctx->model;
  host_pool* pool = ctx->data_access->pool;
  const name_rule rule = read_rule();
  const uint64_t columns = static_cast<uint64_t>(m->column_count > 0 ? m->column_count : 1);
  m->column_names = static_cast<char**>(lev_allocate(pool, columns * sizeof(char*)));
  m->column_labels = static_cast<char**>(lev_allocate(pool, columns * sizeof(char*)));
  if (m->column_names == nullptr || m->column_labels == nullptr) return kLevRcError;
  const char* cross = m->cross_separator != nullptr ? m->cross_separator : " * ";
  // The model's stored separator length is one more than the number of characters appended.
  const int32_t cross_length = m->cross_separator != nullptr ? m->cross_separator_length - 1 : 3;
  const bool intercept = (m->flags & kLevNoIntercept) == 0;
  level_parts parts;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    for (int32_t j = 0; j < e.column_count; ++j) {
      const int32_t c = e.first_column + j;
      if (c == 0 && intercept) {
        m->column_names[c] = pool_text(pool, "Intercept", 9);
        m->column_labels[c] = pool_text(pool, "Intercept", 9);
        if (m->column_names[c] == nullptr || m->column_labels[c] == nullptr) return kLevRcError;
        continue;
      }
      char name[kName + 2];
      char label[kLabel + 1];
      // Refilled with blanks for each column, because name_append_with_separator finds the label's
      // end by trimming.
      std::memset(label, ' ', sizeof label);
      int32_t nl = 0;
      const int32_t* tuple = e.column_levels != nullptr ? e.column_levels + static_cast<size_t>(j) * e.column_level_length : nullptr;
      for (int32_t t = 0; t < e.class_count && tuple != nullptr; ++t) {
        const lev_class_var& cv = m->class_vars[e.class_members[t]];
        // A level outside the variable's range adds nothing to the name and must not be used as an
        // index into its texts.
        if (tuple[t] < 0 || tuple[t] >= cv.level_count) continue;
        prepare_level(cv, tuple[t], rule, parts);
        // The first crossed_count entries of a row are crossed members; the rest are nested and
        // are shown by their real level text.
        if (t < e.crossed_count) {
          nl = append(name, nl, kName, cv.info.name, name_prefix(cv, rule));
          nl = append(name, nl, kName, parts.column, parts.column_length);
          name_append_with_separator(label, parts.label, kLabel, parts.label_length, cross, cross_length);
        } else {
          nl = append(name, nl, kName, parts.final_name, parts.final_length);
          name_append_with_separator(label, parts.text, kLabel, parts.text_length, cross, cross_length);
        }
      }
      for (int32_t i = 0; i < e.cont_count; ++i) {
        const host_variable_info& info = m->cont_vars[e.cont_members[i]].info;
        const int32_t vl = trimmed_length(info.name, kName);
        int32_t room = 33 + (i + 1) - e.cont_count - nl;
        if (room < 0) room = 0;
        nl = append(name, nl, kName, info.name, vl < room ? vl : room);
        int32_t ll = info.label_length > 0 ? trimmed_length(info.label, info.label_length < kLabel ? info.label_length : kLabel) : 0;
        const char* lt = info.label;
        // An unlabelled variable lends its name only when the column has other members. A column
        // made of one continuous variable alone keeps a blank label.
        if (ll == 0 && (e.cont_count > 1 || e.class_count > 0)) {
          lt = info.name;
          ll = vl;
        }
        name_append_with_separator(label, lt, kLabel, ll, cross, cross_length);
      }
      // The name was joined from pieces, so validity and the length limit are applied once more to
      // the whole.
      nl = make_valid_name(name, nl, rule);
      m->column_names[c] = pool_text(pool, name, nl);
      m->column_labels[c] = pool_text(pool, label, trimmed_length(label, kLabel));
      if (m->column_names[c] == nullptr || m->column_labels[c] == nullptr) return kLevRcError;
    }
  }
  return 0;
}

int32_t lev_make_column_names_unique(lev_context* ctx) {
  lev_model* m = ctx->model;
  host_pool* pool = ctx->data_access->pool;
  const int32_t n = m->column_count;
  if (n <= 1 || m->column_names == nullptr) return 0;
  int32_t longest = 0;
  for (int32_t c = 0; c < n; ++c) {
    const int32_t l = static_cast<int32_t>(std::strlen(m->column_names[c]));
    if (l > longest) longest = l;
  }
  // The longest name plus room for the digits of the column count: 12 columns and a longest name
  // of 5 give 5+1+1 = 7. Numbered names are held to this width, itself held to kName.
  int32_t W = longest + static_cast<int32_t>(std::floor(std::log10(n + 1.0))) + 1;
  if (W > kName) W = kName;
  auto* counters = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(n) * 4));
  if (counters == nullptr) return kLevRcError;
  // Looks only at columns before c, whose names are already settled; the first match is the one
  // whose counter is raised.
  auto find = [&](int32_t upto, const char* text, int32_t length) {
    for (int32_t c = 0; c < upto; ++c)
      if (compare_padded(m->column_names[c], static_cast<int32_t>(std::strlen(m->column_names[c])), text, length) == 0)
        return c;
    return -1;
  };
  // Each round goes back to the column's original name, so suffixes replace one another and do not
  // pile up. X, X, X2 become X, X2, X22: the second takes 2 from X's counter, and the third then
  // clashes with the new X2 and takes 2 from that one's counter.
  for (int32_t c = 0; c < n; ++c) {
    counters[c] = 1;
    if (c == 0) continue;
    char field[kName + 1];
    int32_t length = static_cast<int32_t>(std::strlen(m->column_names[c]));
    std::memcpy(field, m->column_names[c], static_cast<size_t>(length));
    bool changed = false;
    for (int32_t found = find(c, field, length); found >= 0; found = find(c, field, length)) {
      const int32_t number = ++counters[found];
      char digits[16];
      const int32_t dn = host_snprintf(digits, sizeof digits, "%d", number);
      int32_t base = static_cast<int32_t>(std::strlen(m->column_names[c]));
      // When the number does not fit, the end of the name gives way: at width 32, a 32-character
      // name keeps 31 characters before a one-digit number.
      if (base + dn > W) base = W - dn;
      if (base < 0) base = 0;
      std::memcpy(field, m->column_names[c], static_cast<size_t>(base));
      std::memcpy(field + base, digits, static_cast<size_t>(dn));
      length = base + dn;
      changed = true;
    }
    if (changed) {
      char* t = pool_text(pool, field, length);
      if (t == nullptr) return kLevRcError;
      // The former text stays in the pool. The flag records that at least one name was changed.
      m->column_names[c] = t;
      m->flags2 |= kLevNamesRenumbered;
    }
  }
  return 0;
}
