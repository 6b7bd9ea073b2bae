// No statement builds constructed effects yet: kept with their set-up.
#include "design/constructed_members.h"

#include <cstring>

#include "design/levels.h"
#include "design/name_lists.h"
#include "util/text.h"

namespace {

// The effect stores indices, not records: entry k of e->constructed picks a record from the
// model-wide array, so that array must keep its order once effects refer to it.
const lev_constructed_effect& member(const lev_effect* e, int32_t k) {
  return lev_constructed_records(e->model)[e->constructed[k]];
}

// A collection's CLASS columns follow its continuous ones; each CLASS member
// has a block of its levels (one fewer under full-rank coding).
int32_t collection_class_columns(const lev_constructed_effect& r) { return r.column_count - r.cont_count; }

int32_t collection_column(const lev_model* m, const lev_constructed_effect& r, int32_t member_index, int32_t level) {
  int32_t column = r.cont_count;
  for (int32_t i = 0; i < member_index; ++i) column += m->class_vars[r.class_members[i]].level_count;
  return column + level;
}

int32_t trimmed_start(const char* text, int32_t length) {
  int32_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  return start;
}

// The result points into the caller's text and has no terminator of its own, so it means something
// only together with out_length. Two blanks, AB and one blank give a pointer to A and a length of
// 2; an all-blank text gives length 0.
const char* trim(const char* text, int32_t length, int32_t* out_length) {
  const int32_t start = trimmed_start(text, length);
  *out_length = start == length ? 0 : trimmed_length(text + start, length - start);
  return text + start;
}

int32_t text_length(const char* text) { return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)); }

bool is_continuous_member(const lev_constructed_effect& r) {
  return r.kind == LEV_SPLINE || r.kind == LEV_POLYNOMIAL || (r.kind == LEV_COLLECTION && r.cont_count > 0);
}

}  // namespace

// Inverts the level numbering: member_maps leads from a member's level to a union level, while the
// tables made here lead from a column back to the member's level. The maps, level counts and
// column counts must already be filled in, because they size the tables.
int32_t lev_build_member_level_maps(lev_model* m, host_pool* pool) {
  auto* records = lev_constructed_records(m);
  for (int32_t i = 0; i < m->constructed_count; ++i) {
    lev_constructed_effect& r = records[i];
    if (r.kind == LEV_MULTIMEMBER) {
      const uint64_t n = static_cast<uint64_t>(r.class_count) * (r.level_count > 0 ? r.level_count : 1);
      r.union_member_levels = static_cast<int32_t*>(lev_allocate(pool, n * 4));
      if (r.union_member_levels == nullptr) return kLevRcError;
      for (uint64_t k = 0; k < n; ++k) r.union_member_levels[k] = -1;
      for (int32_t c = 0; c < r.class_count; ++c) {
        const int32_t levels = m->class_vars[r.class_members[c]].level_count;
        for (int32_t l = 0; l < levels; ++l) {
          const int32_t u = r.member_maps[c][l];
          // Rows are per member and level_count cells wide: with 4 union levels, a level of member
          // 1 that maps to union level 2 lands in cell 1 x 4 + 2 = 6. Union numbers outside the
          // row are passed over, as they would fall in another member's cells.
          if (u >= 0 && u < r.level_count) r.union_member_levels[static_cast<size_t>(c) * r.level_count + u] = l;
        }
      }
    } else if (r.kind == LEV_COLLECTION) {
      const int32_t columns = collection_class_columns(r);
      const uint64_t n = static_cast<uint64_t>(r.class_count) * (columns > 0 ? columns : 1);
      r.collection_member_levels = static_cast<int32_t*>(lev_allocate(pool, n * 4));
      if (r.collection_member_levels == nullptr) return kLevRcError;
      for (uint64_t k = 0; k < n; ++k) r.collection_member_levels[k] = -1;
      const bool full_rank = (m->flags & kLevFullRank) != 0;
      // Start of the current member's block. With members of 3 and 2 levels the rows are 0 1 2 -1
      // -1 and -1 -1 -1 0 1; under full-rank coding the last level of each gets no column and the
      // rows shrink to 0 1 -1 and -1 -1 0.
      int32_t first = 0;
      for (int32_t c = 0; c < r.class_count; ++c) {
        const int32_t levels = m->class_vars[r.class_members[c]].level_count - (full_rank ? 1 : 0);
        for (int32_t l = 0; l < levels && first + l < columns; ++l)
          r.collection_member_levels[static_cast<size_t>(c) * columns + first + l] = l;
        // A member without levels gives -1 under full-rank coding, and adding that would move the
        // next block back over the one before it.
        first += levels > 0 ? levels : 0;
      }
    }
  }
  return 0;
}

// The tuple holds one entry per constructed member, then the effect's own CLASS levels. out needs
// room for the CLASS variables of the multimember and collection members plus the effect's own;
// spline and polynomial members write nothing.
int32_t lev_column_member_levels(const lev_effect* e, int32_t column, int32_t* out) {
  const int32_t* tuple = e->column_levels + static_cast<size_t>(column) * e->column_level_length;
  int32_t n = 0;
  for (int32_t k = 0; k < e->constructed_count; ++k) {
    const lev_constructed_effect& r = member(e, k);
    const int32_t level = tuple[k];
    if (r.kind == LEV_MULTIMEMBER) {
      for (int32_t c = 0; c < r.class_count; ++c)
        out[n++] = r.union_member_levels[static_cast<size_t>(c) * r.level_count + level];
    } else if (r.kind == LEV_COLLECTION) {
      const int32_t columns = collection_class_columns(r);
      // Collection levels number the continuous columns first. With 2 continuous columns, level 1
      // gives j = -1 and the CLASS members report -1, while level 4 gives j = 2.
      const int32_t j = level - r.cont_count;  // the collection's CLASS column, if it is one
      for (int32_t c = 0; c < r.class_count; ++c)
        out[n++] = j >= 0 && j < columns ? r.collection_member_levels[static_cast<size_t>(c) * columns + j] : -1;
    }
  }
  for (int32_t c = 0; c < e->class_count; ++c) out[n++] = tuple[e->constructed_count + c];
  return e->class_count;
}

int32_t lev_collect_effect_class_vars(lev_context* ctx) {
  lev_model* m = ctx->model;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    lev_effect& e = m->effects[k];
    if (e.constructed_count == 0) {
      e.all_class_count = e.class_count;
      // Shared with the effect's own array rather than copied, so a change to one shows in the
      // other.
      e.all_class_members = e.class_members;
      continue;
    }
    int32_t size = e.class_count;
    for (int32_t c = 0; c < e.constructed_count; ++c) size += member(&e, c).class_count;
    auto* list = static_cast<int32_t*>(lev_allocate(ctx->data_access->pool, static_cast<uint64_t>(size > 0 ? size : 1) * 4));
    if (list == nullptr) return kLevRcError;
    int32_t n = 0;
    for (int32_t c = 0; c < e.constructed_count; ++c) {
      const lev_constructed_effect& r = member(&e, c);
      for (int32_t j = 0; j < r.class_count; ++j) {
        const int32_t v = r.class_members[j];
        // Indices are looked up as 4-byte entries, a result below the count meaning found. The
        // effect's own variables are left out here because they are appended afterwards: own {3}
        // and a collection of {1, 3, 1} give 1, 3.
        if (fixed_names_find(e.class_members, e.class_count, &v, 4) < e.class_count) continue;
        if (fixed_names_find(list, n, &v, 4) < n) continue;
        list[n++] = v;
      }
    }
    for (int32_t j = 0; j < e.class_count; ++j) list[n++] = e.class_members[j];
    e.all_class_count = n;
    e.all_class_members = list;
  }
  return 0;
}

// Effects without a spline, a polynomial or a collection with continuous variables get only their
// total and keep whatever column_summary they had. The other summaries are allocated anew from the
// pool on each call.
int32_t lev_effect_coefficient_summaries(lev_context* ctx, const double* x, double* out, const double* divisors,
                                         double factor) {
  if (x == nullptr || out == nullptr) return 0;
  lev_model* m = ctx->model;
  for (int32_t k = 0; k < m->effect_count; ++k) {
    lev_effect& e = m->effects[k];
    const double* ex = x + e.first_column;
    const int32_t columns = e.column_count;
    double sum = 0;
    for (int32_t j = 0; j < columns; ++j) sum += ex[j];
    out[k] = factor * sum;
    // Coefficients 1, 2 and 3 with factor 0.5 give 3, and a divisor of 2 turns that into 1.5. A
    // missing or zero divisor leaves the total undivided.
    if (divisors != nullptr && !lev_is_missing(divisors[k]) && divisors[k] != 0) out[k] /= divisors[k];

    int32_t polynomials = 0, terms = 0, splines = 0;
    const lev_constructed_effect* collection = nullptr;
    for (int32_t c = 0; c < e.constructed_count; ++c) {
      const lev_constructed_effect& r = member(&e, c);
      if (!is_continuous_member(r)) continue;
      if (r.kind == LEV_POLYNOMIAL) {
        ++polynomials;
        if (r.is_part != 0) ++terms;
      } else if (r.kind == LEV_SPLINE) {
        ++splines;
      } else if (collection == nullptr) {
        collection = &r;
      }
    }
    if (polynomials == 0 && splines == 0 && collection == nullptr) continue;
    auto* summary = static_cast<double*>(lev_allocate(ctx->data_access->pool, static_cast<uint64_t>(columns > 0 ? columns : 1) * 8));
    if (summary == nullptr) return kLevRcError;
    e.column_summary = summary;
    const int32_t block = e.class_columns > 0 ? e.class_columns : 1;

    // Polynomials take precedence over splines, and splines over collections, so a mixed effect
    // follows the rule of the first kind present in that order.
    if (polynomials > 0) {
      if (e.class_count == 0) {
        for (int32_t j = 0; j < columns; ++j) summary[j] = factor * ex[j];
      } else if (terms == polynomials) {
        for (int32_t j = 0; j < columns; ++j) summary[j] = out[k];
      } else {
        // Each block of columns shares its scaled sum, divided by the number of the effect's own
        // CLASS variables: a block with coefficients 1, 2, 3 and factor 0.5 holds 3 in its three
        // columns with one variable and 1.5 with two.
        const double members = e.class_count >= 2 ? e.class_count : 1;
        for (int32_t b = 0; b < columns; b += block) {
          double s = 0;
          for (int32_t j = b; j < b + block && j < columns; ++j) s += ex[j];
          for (int32_t j = b; j < b + block && j < columns; ++j) summary[j] = factor * s / members;
        }
      }
    } else if (splines == 0) {
      const double n = collection->cont_count + collection->class_count;
      if (e.class_count == 0) {
        for (int32_t j = 0; j < columns; ++j) summary[j] = j < collection->cont_count ? factor * n * ex[j] : n;
      } else {
        for (int32_t b = 0; b < columns; b += block) {
          double s = 0;
          for (int32_t j = b; j < b + block && j < columns; ++j) s += ex[j];
          for (int32_t j = b; j < b + block && j < columns; ++j) summary[j] = s * n * factor;
        }
      }
    } else if (e.constructed_count == 1 && e.class_count == 0) {
      for (int32_t j = 0; j < columns; ++j) summary[j] = factor * ex[j];
    } else {
      // Columns that differ only away from the spline members share one
      // value: the mean of their coefficients. The spline members' places in
      // the column-level tuples are their places among the constructed members.
      const int32_t width = e.column_level_length;
      auto agree = [&](int32_t a, int32_t b) {
        const int32_t* ta = e.column_levels + static_cast<size_t>(a) * width;
        const int32_t* tb = e.column_levels + static_cast<size_t>(b) * width;
        for (int32_t c = 0; c < e.constructed_count; ++c)
          if (member(&e, c).kind == LEV_SPLINE && ta[c] != tb[c]) return false;
        return true;
      };
      // Compares every pair of columns, so the cost grows with the square of the column count. n
      // is at least 1 because a column agrees with itself. A spline with 2 levels crossed with a
      // 3-level CLASS variable gives 6 columns in two groups, and each column gets the mean of its
      // group's three coefficients.
      for (int32_t j = 0; j < columns; ++j) {
        double s = 0;
        int32_t n = 0;
        for (int32_t i = 0; i < columns; ++i)
          if (agree(i, j)) {
            s += ex[i];
            ++n;
          }
        summary[j] = factor * s / n;
      }
    }
  }
  return 0;
}

// Only the returned count says how much of out is valid: for a multimember the rest is zero, which
// is also a real column number. out must hold level_count entries there because it is cleared in
// full.
int32_t lev_constructed_observation_columns(lev_context* ctx, const lev_constructed_effect* r, int32_t* out,
                                            uint8_t* marks) {
  const lev_model* m = ctx->model;
  if (r->kind == LEV_MULTIMEMBER) {
    std::memset(marks, 0, static_cast<size_t>(r->level_count));
    std::memset(out, 0, static_cast<size_t>(r->level_count) * 4);
    int32_t n = 0;
    for (int32_t c = 0; c < r->class_count; ++c) {
      const int32_t level = ctx->level_index[r->class_members[c]];
      if (level < 0) continue;
      const int32_t u = r->member_maps[c][level];
      // Members may share a union level, which counts once: members mapping to 2, 0 and 2 give
      // columns 2 and 0 and a count of 2.
      if (marks[u] != 0) continue;
      marks[u] = 1;
      out[n++] = u;
    }
    return n;
  }
  if (r->kind == LEV_COLLECTION) {
    int32_t n = 0;
    for (int32_t c = 0; c < r->class_count; ++c) {
      const int32_t level = ctx->level_index[r->class_members[c]];
      if (level >= 0) out[n++] = collection_column(m, *r, c, level);
    }
    return n;
  }
  return -1;
}

int32_t compare_trimmed_texts(const char* a, int32_t length_a, const char* b, int32_t length_b) {
  int32_t la = 0, lb = 0;
  const char* ta = trim(a, length_a, &la);
  const char* tb = trim(b, length_b, &lb);
  return compare_padded(ta, la, tb, lb);
}

int32_t lev_find_member_level_by_text(const lev_effect* e, int32_t position, const char* const* texts,
                                      int32_t count) {
  const lev_model* m = e->model;
  if (position == e->constructed_count) {
    if (count < e->class_count) return -1;
    for (int32_t row = 0; row < e->combination_count; ++row) {
      const int32_t* levels = e->combinations + static_cast<size_t>(row) * e->class_count;
      bool equal = true;
      for (int32_t c = 0; c < e->class_count && equal; ++c) {
        const lev_class_var& cv = m->class_vars[e->class_members[c]];
        equal = compare_trimmed_texts(texts[c], text_length(texts[c]), cv.level_texts[levels[c]], cv.formatted_width) == 0;
      }
      if (equal) return row;
    }
    return -1;
  }
  if (position < 0 || position > e->constructed_count || count < 1) return -1;
  const lev_constructed_effect& r = member(e, position);
  if (r.kind == LEV_MULTIMEMBER) {
    for (int32_t u = 0; u < r.level_count; ++u)
      if (compare_trimmed_texts(texts[0], text_length(texts[0]), r.level_names[u], r.level_name_lengths[u]) == 0) return u;
    return -1;
  }
  // A spline or polynomial has no level texts. A collection takes one text per CLASS member with
  // just one of them filled in: blank, B, blank selects the second member, whose level B then
  // fixes the column.
  if (r.kind != LEV_COLLECTION || count < r.class_count) return -1;
  int32_t given = -1;
  for (int32_t c = 0; c < r.class_count; ++c) {
    int32_t length = 0;
    trim(texts[c], text_length(texts[c]), &length);
    if (length == 0) continue;
    if (given >= 0) return -1;  // a collection column stands for one member's level
    given = c;
  }
  if (given < 0) return -1;
  const lev_class_var& cv = m->class_vars[r.class_members[given]];
  for (int32_t l = 0; l < cv.level_count; ++l)
    if (compare_trimmed_texts(texts[given], text_length(texts[given]), cv.level_texts[l], cv.formatted_width) == 0)
      return collection_column(m, r, given, l);
  return -1;
}

// Must stay in step with lev_find_member_level_by_text, which expects this many texts for the
// position; 0 marks a position that no text can name.
int32_t lev_member_text_count(const lev_effect* e, int32_t position) {
  if (position == e->constructed_count) return e->class_count;
  if (position < 0 || position > e->constructed_count) return 0;
  const lev_constructed_effect& r = member(e, position);
  if (r.kind == LEV_MULTIMEMBER) return 1;
  if (r.kind == LEV_COLLECTION) return r.class_count;
  return 0;
}

int32_t lev_effect_text_count(const lev_effect* e) {
  int32_t n = 0;
  // The inclusive bound takes in the position after the constructed members, the effect's own
  // CLASS variables: a multimember, a collection of 3 CLASS variables and 2 own ones give 1 + 3 +
  // 2 = 6.
  for (int32_t p = 0; p <= e->constructed_count; ++p) n += lev_member_text_count(e, p);
  return n;
}
