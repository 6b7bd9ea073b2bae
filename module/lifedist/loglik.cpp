#include "lifedist/loglik.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/output_writer.h"
#include "frame/host/core.h"
#include "frame/host/output.h"
#include "frame/host/ufile.h"
#include "numerics/error_families.h"
#include "numerics/packed_matrix.h"
#include "util/text.h"

namespace {

// Below this the standardized residuals overflow.
constexpr double kMinScale = 1.491668147e-154;

struct term_sums {
  double g1 = 0, g2 = 0, h11 = 0, h21 = 0, h22 = 0;
};

// Columns of the stored rows, as the observation reader lays them out.
struct loglik_columns {
  int32_t censor = -1, freq = -1, mode = -1, nenter = -1;
  int32_t width = 1;
};

loglik_columns columns_for(const proc_context* ctx) {
  loglik_columns c;
  int32_t k = ctx->response_form == RESPONSE_INTERVAL ? 2 : 1;
  if (ctx->response_form == RESPONSE_CENSORED) c.censor = k++;
  if (ctx->freq_count > 0) c.freq = k++;
  if (ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE) c.mode = k++;
  if (ctx->nenter_count > 0) c.nenter = k++;
  c.width = ctx->doubles_per_row > 0 ? ctx->doubles_per_row : k;
  return c;
}


struct evaluator {
  proc_context* ctx;
  bool derivatives;
  bool weighted;
  double mu, sigma, zp;
  double value_sum = 0;  // sum of w V
  term_sums s;
  bool failed = false;   // a family reported failure
  // Value and derivatives in one pass (a family that gives both at the cost
  // of one): the call that wants the other at the same point takes the sums.
  bool both = false;
  bool other_failed = false;  // the part the caller did not ask for failed

  void add_derivatives(const family_deriv_record& d, int32_t type, double z, double h, double w) {
    double d0 = d.dz, d1 = d.dzz, d2 = 0, d3 = 0, d4 = 0;
    if (type == CENSOR_INTERVAL) {
      d2 = d.dh;
      d3 = d.dzh;
      d4 = d.dhh;
    } else {
      h = 0;
    }
    if (weighted) {
      d0 *= w;
      d1 *= w;
      d2 *= w;
      d3 *= w;
      d4 *= w;
    }
    s.g1 -= d0;
    s.g2 -= d0 * z + d2 * h;
    s.h11 += d1;
    s.h21 += d1 * z + d3 * h;
    s.h22 += d1 * z * z + 2 * d3 * z * h + d4 * h * h;
  }

  // One term at standardized point z (the centre for an interval) with half-width h.
  void term(int32_t type, double z, double h, double w) {
    const double zz[2] = {zp + z, h};
    if (both) {
      double v = 0;
      family_deriv_record d{};
      int st = 0;
      if (type == CENSOR_EXACT)
        normal_exact_term(zz[0], &v, &d);
      else
        st = normal_family_value_derivs(type, zz, &v, &d);
      const bool value_bad = (st & 1) != 0, derivs_bad = (st & 2) != 0;
      if (derivatives ? derivs_bad : value_bad) {
        failed = true;
        return;
      }
      if (derivatives ? value_bad : derivs_bad) other_failed = true;
      value_sum += weighted ? w * v : v;
      add_derivatives(d, type, z, h, w);
      return;
    }
    if (!derivatives) {
      double v = 0;
      if (ctx->fit.family_value(type, zz, nullptr, &v) != 0) {
        failed = true;
        return;
      }
      value_sum += weighted ? w * v : v;
      return;
    }
    family_deriv_record d{};
    if (ctx->fit.family_derivs(type, zz, nullptr, &d) != 0) {
      failed = true;
      return;
    }
    add_derivatives(d, type, z, h, w);
  }
  double std_of(double t) const { return (t - mu) / sigma; }
  void between(double lo, double hi, double w) {
    const double zl = std_of(lo), zu = std_of(hi);
    term(CENSOR_INTERVAL, (zl + zu) / 2, (zu - zl) / 2, w);
  }
};

// exp on |x| < 354 without a call, the same in every lane: Cody-Waite
// reduction by ln 2 and the Taylor polynomial of degree 13 on |r| <= ln2/2
// (truncation below 1e-17, a few units in the last place in all). Written
// over a four-lane vector type so that four rows go through it at once (two
// vector registers each on the baseline instruction set, which keeps two
// independent chains in flight).
#if defined(__GNUC__)
// These vectors stay inside this file: no call across an ABI boundary passes
// one (gcc and clang both warn of it, and both read this pragma).
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef double lane4 __attribute__((vector_size(32)));
typedef long long lane4_bits __attribute__((vector_size(32)));

// Estrin's scheme: the terms fall fast on |r| <= ln2/2, and the short chain
// of dependent operations lets the rows overlap where Horner's would queue.
template <class D>
inline D exp_polynomial(D r) {
  const D r2 = r * r, r4 = r2 * r2;
  const D a = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
  const D b = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
  const D c = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
  const D d = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  return a + r4 * (b + r4 * (c + r4 * d));
}

constexpr double kRoundShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double kLn2High = 0.693147180369123816490;  // trailing zeros: n * kLn2High is exact
constexpr double kLn2Low = 1.90821492927058770002e-10;

inline lane4 exp_lanes(lane4 x) {
  const lane4 t = x * 1.4426950408889634 + kRoundShift;
  const lane4 n = t - kRoundShift;
  const lane4 r = (x - n * kLn2High) - n * kLn2Low;
  // Vector casts reinterpret the bits.
  const lane4_bits k = (lane4_bits)t - (lane4_bits)(lane4{} + kRoundShift);
  return exp_polynomial(r) * (lane4)((k + 1023) << 52);
}

// Per-lane sums of a closed-form pass: sum w V, then the derivative sums.
struct lane_sums {
  lane4 v{}, g1{}, g2{}, h11{}, h21{}, h22{};
  lane4_bits in_range = lane4_bits{} - 1;
};

// 1 for an exact failure of the mode being fitted, 0 for a right-censored
// row or one of another mode; no branch.
template <bool Modes>
inline double exact_of(const double* row, int32_t censor, int32_t other, int32_t mode) {
  int32_t e = row[censor] == 0;
  if constexpr (Modes) e &= static_cast<int32_t>(row[other]) == mode;
  return static_cast<double>(e);
}

// Four rows (the lanes of live give 0 to padding) of the extreme-value
// family's exact and right-censored terms: V = u - e x, V' = u - e, V'' = u.
// Value and derivatives together: the exponential is most of the cost.
template <bool Weighted, bool Modes, bool Padded>
inline void four_rows(lane_sums& s, const double* const r[4], lane4 live, double mu, double inv_sigma, double zp,
                      int32_t censor, int32_t freq, int32_t other, int32_t mode) {
  constexpr double kSafeResidual = 354.0;
  const lane4 t = {r[0][0], r[1][0], r[2][0], r[3][0]};
  const lane4 e = {exact_of<Modes>(r[0], censor, other, mode), exact_of<Modes>(r[1], censor, other, mode),
                   exact_of<Modes>(r[2], censor, other, mode), exact_of<Modes>(r[3], censor, other, mode)};
  const lane4 z = (t - mu) * inv_sigma;
  const lane4 x = zp + z;
  s.in_range &= (x < kSafeResidual) & (x > -kSafeResidual);
  const lane4 u = exp_lanes(x);
  lane4 d0 = u - e, d1 = u, v = u - e * x;
  if constexpr (Weighted || Padded) {
    lane4 w = live;
    if constexpr (Weighted) w *= lane4{r[0][freq], r[1][freq], r[2][freq], r[3][freq]};
    d0 *= w;
    d1 *= w;
    v *= w;
  }
  s.v += v;
  s.g1 -= d0;
  s.g2 -= d0 * z;
  s.h11 += d1;
  s.h21 += d1 * z;
  s.h22 += d1 * z * z;
}

// The extreme-value family's exact and right-censored terms in closed form
// over a block of censored rows: no call per row and four rows at a time,
// which is most of a Weibull pass over a large group. Each lane keeps its own
// sums, added in a fixed order at the end, so a block gives the same result
// however it is reached, in value or derivative mode. False (nothing added)
// when some row is outside the range where the family cannot fail; the
// evaluator then takes the block and reports as it does.
template <bool Weighted, bool Modes>
bool extreme_value_block(evaluator& ev, const double* rows, int64_t n, const loglik_columns& col, int32_t mode) {
  const double mu = ev.mu, inv_sigma = 1 / ev.sigma, zp = ev.zp;
  const int32_t width = col.width, censor = col.censor, freq = col.freq, other = col.mode;
  lane_sums s;
  const lane4 all = {1, 1, 1, 1};
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double* p = rows + i * width;
    const double* const r[4] = {p, p + width, p + 2 * width, p + 3 * width};
    four_rows<Weighted, Modes, false>(s, r, all, mu, inv_sigma, zp, censor, freq, other, mode);
  }
  if (i < n) {
    // The last rows, padded with the last row at weight 0.
    const double* last = rows + (n - 1) * width;
    const double* r[4];
    lane4 live{};
    for (int k = 0; k < 4; ++k) {
      const bool real = i + k < n;
      r[k] = real ? rows + (i + k) * width : last;
      live[k] = real ? 1 : 0;
    }
    four_rows<Weighted, Modes, true>(s, r, live, mu, inv_sigma, zp, censor, freq, other, mode);
  }
  for (int k = 0; k < 4; ++k)
    if (s.in_range[k] == 0) return false;
  auto total = [](lane4 a) { return (a[0] + a[1]) + (a[2] + a[3]); };
  ev.value_sum += total(s.v);
  ev.s.g1 += total(s.g1);
  ev.s.g2 += total(s.g2);
  ev.s.h11 += total(s.h11);
  ev.s.h21 += total(s.h21);
  ev.s.h22 += total(s.h22);
  return true;
}

bool closed_form_block(evaluator& ev, const double* rows, int64_t n, const loglik_columns& col, int32_t mode) {
  const bool weighted = col.freq >= 0, modes = col.mode >= 0;
  if (weighted)
    return modes ? extreme_value_block<true, true>(ev, rows, n, col, mode)
                 : extreme_value_block<true, false>(ev, rows, n, col, mode);
  return modes ? extreme_value_block<false, true>(ev, rows, n, col, mode)
               : extreme_value_block<false, false>(ev, rows, n, col, mode);
}

}  // namespace

void closed_form_exp(const double* x, double* out) {
  const lane4 u = exp_lanes(lane4{x[0], x[1], x[2], x[3]});
  for (int k = 0; k < 4; ++k) out[k] = u[k];
}

// A failure of the derivatives leaves no usable Newton step: the step ends in
// the same order as the procedure's own end, with one message that says why.
int32_t end_fit_for_derivatives(proc_context* ctx, derivative_fault fault, const char* held, double value,
                                int32_t iterations) {
  char cause[400];
  const int32_t size = -static_cast<int32_t>(sizeof cause);
  const int32_t held_length = held != nullptr ? static_cast<int32_t>(std::strlen(held)) : 0;
  int32_t n = 0;
  switch (fault) {
    case FAULT_AT_START:
      n = host_format_message(cause, size, 510, 9610, held_length, held);
      break;
    case FAULT_SCALE_NOINT:
      n = host_format_message(cause, size, 510, 9611, value);
      break;
    case FAULT_HELD:
      n = host_format_message(cause, size, 510, 9612, held_length, held);
      break;
    case FAULT_IN_ITERATIONS:
      n = host_format_message(cause, size, 510, 9613, iterations > 1 ? iterations - 1 : 1);
      break;
    case FAULT_IN_LIMITS:
      n = host_format_message(cause, size, 510, 9614);
      break;
  }
  ctx->fit.stopped = 1;
  host_log_message(510, 913, n > 0 ? n : 0, cause);
  close_procedure_output(ctx);
  host_end_step(1008, 0);
  return 1008;
}

namespace {

// The options that hold the fit's two parameters, for the message: the
// Weibull's are its scale and shape, the exponential's scale is its location
// (its unit scale is no option's).
const char* held_options(const proc_context* ctx) {
  const dist_fit_state& f = ctx->fit;
  const bool weibull = ctx->dist_code == 2, exponential = ctx->dist_code == 4;
  const bool first = f.status[0] == 'C', second = f.status[1] == 'C' && !exponential;
  if (first && second) return weibull ? "SCALE= and SHAPE=" : "LOCATION= and SCALE=";
  if (first) return weibull || exponential ? "SCALE=" : "LOCATION=";
  if (second) return weibull ? "SHAPE=" : "SCALE=";
  return "";
}

int32_t end_distribution_fit(proc_context* ctx) {
  const dist_fit_state& f = ctx->fit;
  const char* held = held_options(ctx);
  if (f.in_limits) return end_fit_for_derivatives(ctx, FAULT_IN_LIMITS, nullptr, 0, 0);
  if (*held != '\0') return end_fit_for_derivatives(ctx, FAULT_HELD, held, 0, 0);
  if (f.derivative_calls <= 1)
    return end_fit_for_derivatives(ctx, FAULT_AT_START, "LOCATION=, SCALE=, SHAPE=", 0, 0);
  return end_fit_for_derivatives(ctx, FAULT_IN_ITERATIONS, nullptr, 0, f.derivative_calls);
}

}  // namespace

void swap_packed_symmetric(double* packed, int32_t i, int32_t j, int32_t n) {
  if (i == j) return;
  if (i > j) {
    const int32_t t = i;
    i = j;
    j = t;
  }
  auto swap = [&](int32_t a, int32_t b) {
    const double t = packed[a];
    packed[a] = packed[b];
    packed[b] = t;
  };
  swap(packed_index(i, i), packed_index(j, j));
  for (int32_t k = 0; k < n; ++k)
    if (k != i && k != j) swap(packed_index(i, k), packed_index(j, k));
}

void reorder_by_mask_packed(double* vector, const char* status, int32_t n, double* packed) {
  int32_t i = 0, last = n - 1;
  while (i < last) {
    if (status[i] == '1') {
      ++i;
    } else if (status[last] == '1') {
      const double t = vector[i];
      vector[i] = vector[last];
      vector[last] = t;
      if (packed != nullptr) swap_packed_symmetric(packed, i, last, n);
      ++i;
      --last;
    } else {
      --last;
    }
  }
}

int32_t location_scale_log_likelihood(proc_context* ctx, int32_t derivatives) {
  dist_fit_state& f = ctx->fit;
  // The step has ended: no term is evaluated, and no message repeats the failure.
  if (f.stopped) {
    if (!derivatives) f.log_likelihood = -DBL_MAX;
    return 1008;
  }
  const int32_t npar = f.count;
  group_record* g = ctx->current_group != nullptr ? ctx->current_group : &ctx->all_data;
  if (derivatives) {
    for (int32_t i = 0; i < npar * (npar + 1) / 2; ++i) f.hessian[i] = 0;
    for (int32_t i = 0; i < npar; ++i) f.gradient[i] = 0;
  }
  const bool reordered = f.free_count != npar;
  if (reordered) reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);

  int32_t status = 0;
  evaluator ev{ctx, derivatives != 0, ctx->freq_count > 0, f.parameters[0], f.parameters[1], g->percentile_offset, 0, {},
               false};
  const double r = g->exact_failures;
  if (!(ev.sigma >= kMinScale)) {
    f.log_likelihood = -DBL_MAX;
  } else {
    const loglik_columns col = columns_for(ctx);
    const bool readout = ctx->response_form == RESPONSE_READOUT;
    const bool combine = col.mode >= 0;
    if (readout) ev.weighted = true;
    const int64_t total = g->rows_stored;
    const int64_t block = g->row_store != nullptr ? ctx->rows_per_block : (total > 0 ? total : 1);
    double prev_t = 0, prev_left = 0;  // readout: previous inspection and units left after it
    const bool closed_form = ctx->response_form == RESPONSE_CENSORED && f.family_value == extreme_value_family_value &&
                             f.family_derivs == extreme_value_family_derivs && (col.freq >= 0 || !ev.weighted);
    ev.both = f.family_value == normal_family_value && f.family_derivs == normal_family_derivs;
    auto& kept = f.kept_pass;
    const bool same_point = (closed_form || ev.both) && kept.valid && kept.group == g && kept.rows == g->rows &&
                            kept.count == total && kept.mode == f.current_mode && kept.point[0] == ev.mu &&
                            kept.point[1] == ev.sigma && kept.point[2] == ev.zp && kept.family == f.family_value;
    kept.valid = 0;
    bool all_closed = closed_form;
    if (same_point) {
      ev.value_sum = kept.sums[0];
      ev.s = {kept.sums[1], kept.sums[2], kept.sums[3], kept.sums[4], kept.sums[5]};
    } else {
      ++f.row_passes;
      if (g->row_store != nullptr) host_ufile_rewind(g->row_store, 0);
    }
    int64_t index = 0;
    for (int64_t start = 0; !same_point && start < total && !ev.failed; start += block) {
      const int64_t in_block = total - start < block ? total - start : block;
      if (g->row_store != nullptr &&
          host_ufile_read(g->row_store, g->rows, in_block * col.width * 8) != 0) {
        host_log_message(510, 22);
        status = 1020;
        break;
      }
      if (closed_form && closed_form_block(ev, g->rows, in_block, col, f.current_mode)) {
        index += in_block;
        continue;
      }
      all_closed = false;
      for (int64_t b = 0; b < in_block && !ev.failed; ++b, ++index) {
        const double* row = g->rows + b * col.width;
        const double w = col.freq >= 0 ? row[col.freq] : 1.0;
        const bool other_mode =
            combine && static_cast<int32_t>(row[col.mode]) != f.current_mode;
        if (readout) {
          const double t = row[0], m = col.nenter >= 0 ? row[col.nenter] : 0;
          if (index == 0) {
            ev.term(CENSOR_LEFT, ev.std_of(t), 0, w);
          } else {
            ev.between(prev_t, t, w);
            const double withdrawn = prev_left - m;
            if (withdrawn > 0 && !ev.failed) ev.term(CENSOR_RIGHT, ev.std_of(prev_t), 0, withdrawn);
          }
          prev_t = t;
          prev_left = m - w;
        } else if (ctx->response_form == RESPONSE_INTERVAL) {
          const double l = row[0], u = row[1];
          if (is_missing_value(l))
            ev.term(CENSOR_LEFT, ev.std_of(u), 0, w);
          else if (is_missing_value(u))
            ev.term(CENSOR_RIGHT, ev.std_of(l), 0, w);
          else if (u <= l)
            ev.term(CENSOR_EXACT, ev.std_of(l), 0, w);
          else
            ev.between(l, u, w);
        } else {
          const bool censored = col.censor >= 0 && row[col.censor] != 0;
          ev.term(censored || other_mode ? CENSOR_RIGHT : CENSOR_EXACT, ev.std_of(row[0]), 0, w);
        }
      }
    }
    if (status == 0 && readout && total > 0 && prev_left > 0 && !ev.failed)
      ev.term(CENSOR_RIGHT, ev.std_of(prev_t), 0, prev_left);

    if (status == 0 && (all_closed || ev.both) && !same_point && !ev.failed && !ev.other_failed) {
      kept = {g, g->rows, total, f.current_mode, 1, {ev.mu, ev.sigma, ev.zp},
              {ev.value_sum, ev.s.g1, ev.s.g2, ev.s.h11, ev.s.h21, ev.s.h22}, f.family_value};
    } else if (same_point) {
      kept.valid = 1;
    }
    if (status == 0 && ev.failed) {
      if (derivatives) {
        if (reordered) reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);
        return end_distribution_fit(ctx);
      }
      f.log_likelihood = -DBL_MAX;
    } else if (status == 0 && !derivatives) {
      f.log_likelihood = -ev.value_sum - r * std::log(ev.sigma);
    } else if (status == 0) {
      term_sums& s = ev.s;
      s.g2 += r;
      s.h21 -= s.g1;
      s.h22 += r - 2 * s.g2;
      if (ev.sigma != 1) {
        const double s2 = ev.sigma * ev.sigma;
        s.g1 /= ev.sigma;
        s.g2 /= ev.sigma;
        s.h11 /= s2;
        s.h21 /= s2;
        s.h22 /= s2;
      }
      f.gradient[0] = s.g1;
      f.gradient[1] = s.g2;
      f.hessian[packed_index(0, 0)] = s.h11;
      f.hessian[packed_index(1, 0)] = s.h21;
      f.hessian[packed_index(1, 1)] = s.h22;
    }
  }
  if (reordered) {
    reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);
    if (derivatives) reorder_by_mask_packed(f.gradient, f.status, npar, f.hessian);
  }
  return status;
}
