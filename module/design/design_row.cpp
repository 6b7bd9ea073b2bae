/*
 * Codes the current observation's class levels into design columns and adds the observation to a
 * packed crossproducts matrix. Without kLevFullRank an effect has at most one nonzero, read from
 * its effect_work entry, and the accumulation visits those cells alone. With it the crossed
 * variables are coded and multiplied out, and the whole row goes into a rank-one update. The
 * context carries the state, so effect_work and level_index must describe the same observation
 * before coding starts.
 */
#include <cmath>
#include <cstring>

#include "design/design.h"
#include "design/levels.h"
#include "numerics/packed_matrix.h"

// Grows n values to n * m in place, the factor varying fastest: (a, b) by (x, y) gives ax, ay, bx,
// by. Running from the last value down keeps the unread ones intact.
void lev_expand_product(double* values, int32_t n, const double* factor, int32_t m) {
  if (n <= 0 || m <= 0) return;
  for (int32_t j = n - 1; j >= 0; --j) {
    const double v = values[j];
    for (int32_t l = m - 1; l >= 0; --l) values[static_cast<size_t>(j) * m + l] = v * factor[l];
  }
}

// Here the old values vary fastest: (a, b) by (x, y) gives xa, xb, ya, yb. Block 0 overlies the
// source, so it is written last.
void lev_expand_by_factor(double* values, int32_t n, const double* factor, int32_t m) {
  if (n <= 0 || m <= 0) return;
  for (int32_t i = m - 1; i >= 0; --i)
    for (int32_t j = 0; j < n; ++j) values[static_cast<size_t>(i) * n + j] = factor[i] * values[j];
}

// A negative level codes as zeros. Under params 0 and 2 the levels past the reference move down
// one column: with reference 1 and k = 2, level 2 sets out[1].
void lev_code_class_level(const lev_class_var* cv, double* out, int32_t level, int32_t k, double v) {
  if (k <= 0) return;
  for (int32_t i = 0; i < k; ++i) out[i] = 0.0;
  if (level < 0) return;
  const int32_t r = cv->ref_index;
  switch (cv->param) {
    case 0:
    case 2:
      if (level < r) {
        if (level < k) out[level] = v;
      } else if (level == r) {
        // At the reference level param 2 keeps the zeros written above.
        if (cv->param == 0)
          for (int32_t i = 0; i < k; ++i) out[i] = -v;
      } else if (level - 1 < k) {
        out[level - 1] = v;
      }
      break;
    case 4: {
      const double x = cv->info.type == hostabi::kVarNumeric ? cv->level_values[level].number : level + 1.0;
      for (int32_t i = 0; i < k; ++i) out[i] = x == 0.0 ? 0.0 : std::pow(x, i + 1) * v;
      break;
    }
    case 7:
      for (int32_t i = 0; i < level && i < k; ++i) out[i] = v;
      break;
    case 9: {
      const double n = k + 1.0;
      // With k = 2, n is 3 and the root is sqrt(4.5 / 8) = 0.75, so level 1 gives 0.75 and -0.75
      // times v.
      const double c = std::sqrt(1.5 * n / (n * n - 1.0)) * v;
      for (int32_t i = 0; i < k; ++i) out[i] = i < level ? c : -c;
      break;
    }
    default:
      if (cv->coding != nullptr && level < cv->level_count) {
        const double* row = cv->coding + static_cast<size_t>(level) * static_cast<size_t>(cv->level_count - 1);
        for (int32_t i = 0; i < k && i < cv->level_count - 1; ++i) out[i] = row[i] * v;
      }
  }
}

// Returns the number of values written at out, 0 for none. The effect's other columns are not
// touched, so the caller clears the row first.
int32_t lev_code_effect_class_part(lev_context* ctx, int32_t effect, double* out) {
  lev_model* m = ctx->model;
  const lev_effect& e = m->effects[effect];
  const lev_effect_work& work = m->effect_work[effect];
  if ((m->flags & kLevFullRank) == 0) {
    // A combination never observed has no column: writing at its row would
    // run into the next effect's columns.
    if (work.row < 0 || work.row >= e.class_columns) return 0;
    out[work.row] = work.product;
    return 1;
  }
  // The nested levels form one block number, the last variable fastest: levels 2 and 1 of
  // variables with 3 and 4 levels give 2 * 4 + 1 = 9.
  int64_t a = 0;
  for (int32_t j = 0; j < e.nested_count; ++j) {
    const lev_class_var& cv = m->class_vars[e.nested[j]];
    const int32_t level = ctx->level_index[e.nested[j]];
    if (level < 0) return 0;
    a = a * cv.level_count + level;
  }
  if (e.crossed_count == 0) {
    out[a] = work.product;
    return 1;
  }
  // Without an intercept the first effect keeps every level of its first crossed variable: 3 by 4
  // levels take 3 * 3 = 9 columns instead of 2 * 3 = 6.
  const bool indicator = effect == 0 && (m->flags & kLevNoIntercept) != 0;
  int64_t count = 1;
  for (int32_t j = 0; j < e.crossed_count; ++j) {
    const int32_t levels = m->class_vars[e.crossed[j]].level_count;
    count *= (j == 0 && indicator) ? levels : levels - 1;
  }
  if (count <= 0) return 0;
  out += a * count;
  const lev_class_var& first = m->class_vars[e.crossed[0]];
  const int32_t first_level = ctx->level_index[e.crossed[0]];
  int32_t n = indicator ? first.level_count : first.level_count - 1;
  if (indicator) {
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    if (first_level >= 0 && first_level < n) out[first_level] = work.product;
  } else {
    lev_code_class_level(&first, out, first_level, n, work.product);
  }
  for (int32_t j = 1; j < e.crossed_count; ++j) {
    const lev_class_var& cv = m->class_vars[e.crossed[j]];
    const int32_t k = cv.level_count - 1;
    for (int32_t i = 0; i < ctx->max_levels; ++i) ctx->coding_buffer[i] = 0.0;
    // Coded with 1.0, since the first variable's values already carry the effect's product.
    lev_code_class_level(&cv, ctx->coding_buffer, ctx->level_index[e.crossed[j]], k, 1.0);
    lev_expand_product(out, n, ctx->coding_buffer, k);
    n *= k;
  }
  return n;
}

// A null pointer keeps the context's current values. The products and rows in effect_work are used
// as they stand, not derived here from the arrays passed in.
void lev_build_design_row(lev_context* ctx, const double* cont_values, const int32_t* level_index, double* row) {
  lev_model* m = ctx->model;
  if (cont_values != nullptr && cont_values != ctx->cont_values)
    std::memcpy(ctx->cont_values, cont_values, static_cast<size_t>(m->cont_count) * 8);
  if (level_index != nullptr && level_index != ctx->level_index)
    std::memcpy(ctx->level_index, level_index, static_cast<size_t>(m->class_count) * 4);
  for (int32_t c = 0; c < m->column_count; ++c) row[c] = 0.0;
  for (int32_t k = 0; k < m->effect_count; ++k) lev_code_effect_class_part(ctx, k, row + m->effects[k].first_column);
}

int32_t lev_accumulate_observation(lev_context* ctx, double* packed, double w, int32_t q, const double* extra) {
  lev_model* m = ctx->model;
  const int32_t p = m->column_count;
  if ((m->flags & kLevFullRank) != 0) {
    // The whole row at once, the extra values behind the design columns.
    const int32_t n = p + q;
    host_pool* pool = ctx->data_access->pool;
    auto* x = static_cast<double*>(lev_allocate(pool, static_cast<uint64_t>(n > 0 ? n : 1) * 8));
    if (x == nullptr) return 0;
    lev_build_design_row(ctx, nullptr, nullptr, x);
    for (int32_t j = 0; j < q; ++j) x[p + j] = extra[j];
    packed_rank1_update(x, n, w, packed);
    pool->release(pool, x, 0, 4);
    return 1;
  }
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& ek = m->effects[k];
    const lev_effect_work& wk = m->effect_work[k];
    if (wk.row < 0 || wk.row >= ek.class_columns) continue;
    const int32_t ck = ek.first_column + wk.row;
    // Stopping at k adds each pair of effects once, the diagonal included: products 2 and 3 with w
    // = 0.5 add 3 to their cell.
    for (int32_t l = 0; l <= k; ++l) {
      const lev_effect& el = m->effects[l];
      const lev_effect_work& wl = m->effect_work[l];
      if (wl.row < 0 || wl.row >= el.class_columns) continue;
      const int32_t cl = el.first_column + wl.row;
      packed[packed_index(ck, cl)] += wk.product * wl.product * w;
    }
    for (int32_t j = 0; j < q; ++j) packed[packed_index(p + j, ck)] += wk.product * w * extra[j];
  }
  for (int32_t j = 0; j < q; ++j)
    for (int32_t l = 0; l <= j; ++l) packed[packed_index(p + j, p + l)] += extra[j] * extra[l] * w;
  return 1;
}
