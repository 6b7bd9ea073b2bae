#include "lifedist/loglik.h"

#include <cfloat>
#include <cmath>
#include <cstring>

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

  // One term at standardized point z (the centre for an interval) with half-width h.
  void term(int32_t type, double z, double h, double w) {
    const double zz[2] = {zp + z, h};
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
  double std_of(double t) const { return (t - mu) / sigma; }
  void between(double lo, double hi, double w) {
    const double zl = std_of(lo), zu = std_of(hi);
    term(CENSOR_INTERVAL, (zl + zu) / 2, (zu - zl) / 2, w);
  }
};

// exp on |x| < 354 without a call, the same in every lane: Cody-Waite
// reduction by ln 2 and the Taylor polynomial of degree 13 on |r| <= ln2/2
// (truncation below 1e-17, a few units in the last place in all). Written
// over a two-lane vector type so that two rows go through it at once.
typedef double lane2 __attribute__((vector_size(16)));
typedef long long lane2_bits __attribute__((vector_size(16)));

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

inline lane2 exp_lanes(lane2 x) {
  const lane2 t = x * 1.4426950408889634 + kRoundShift;
  const lane2 n = t - kRoundShift;
  const lane2 r = (x - n * kLn2High) - n * kLn2Low;
  // Vector casts reinterpret the bits.
  const lane2_bits k = (lane2_bits)t - (lane2_bits)(lane2{} + kRoundShift);
  return exp_polynomial(r) * (lane2)((k + 1023) << 52);
}

// The extreme-value family's exact and right-censored terms in closed form,
// for blocks of censored rows: no call per row and two rows at a time, which
// is most of a Weibull pass over a large group. Each lane keeps its own sums,
// added in a fixed order at the end, so a block gives the same result however
// it is reached. False (nothing added) when some row is outside the range
// where the family cannot fail; the evaluator then takes the block and
// reports as it does.
bool extreme_value_block(evaluator& ev, const double* rows, int64_t n, const loglik_columns& col, int32_t mode) {
  constexpr double kSafeResidual = 354.0;
  const double mu = ev.mu, sigma = ev.sigma, zp = ev.zp;
  const int32_t width = col.width, censor = col.censor, freq = col.freq, other = col.mode;
  const bool weighted = ev.weighted, derivatives = ev.derivatives;
  // 1 for an exact failure, 0 for a right-censored row: V = u - e x, V' = u - e.
  auto exact = [&](const double* row) {
    return (censor >= 0 && row[censor] != 0) || (other >= 0 && static_cast<int32_t>(row[other]) != mode) ? 0.0 : 1.0;
  };
  // An odd block ends with a row of weight 0 in the second lane.
  const double* last = rows + (n - 1) * width;
  lane2 V{}, G1{}, G2{}, H11{}, H21{}, H22{};
  lane2_bits ok = lane2_bits{} - 1;
  for (int64_t i = 0; i < n; i += 2) {
    const double* r0 = rows + i * width;
    const bool pair = i + 1 < n;
    const double* r1 = pair ? r0 + width : last;
    const lane2 t = {r0[0], r1[0]};
    const lane2 e = {exact(r0), exact(r1)};
    lane2 w = weighted ? lane2{r0[freq], r1[freq]} : lane2{1.0, 1.0};
    if (!pair) w[1] = 0;
    const lane2 z = (t - mu) / sigma;
    const lane2 x = zp + z;
    ok &= (x < kSafeResidual) & (x > -kSafeResidual);
    const lane2 u = exp_lanes(x);
    if (!derivatives) {
      V += w * (u - e * x);
      continue;
    }
    const lane2 d0 = w * (u - e), d1 = w * u;
    G1 -= d0;
    G2 -= d0 * z;
    H11 += d1;
    H21 += d1 * z;
    H22 += d1 * z * z;
  }
  if (ok[0] == 0 || ok[1] == 0) return false;
  ev.value_sum += V[0] + V[1];
  ev.s.g1 += G1[0] + G1[1];
  ev.s.g2 += G2[0] + G2[1];
  ev.s.h11 += H11[0] + H11[1];
  ev.s.h21 += H21[0] + H21[1];
  ev.s.h22 += H22[0] + H22[1];
  return true;
}

}  // namespace

// A failure of the derivatives leaves no usable Newton step: the step ends in
// the same order as the procedure's own end.
int32_t end_step_in_order(proc_context* ctx) {
  host_log_message(510, 913);
  // Device graphics are not opened by the distribution fits yet.
  ctx->device_graphics_open = 0;
  if (ctx->output_manager != nullptr) {
    const int32_t st = out_release(ctx->output_manager);
    ctx->output_manager = nullptr;
    if (st < 0) {
      host_log_status(nullptr, st);
      host_end_step(st, 0);
    }
  }
  host_end_step(1008, 0);
  return 1008;
}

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
    if (g->row_store != nullptr) host_ufile_rewind(g->row_store, 0);
    double prev_t = 0, prev_left = 0;  // readout: previous inspection and units left after it
    const bool closed_form = ctx->response_form == RESPONSE_CENSORED && f.family_value == extreme_value_family_value &&
                             f.family_derivs == extreme_value_family_derivs && (col.freq >= 0 || !ev.weighted);
    int64_t index = 0;
    for (int64_t start = 0; start < total && !ev.failed; start += block) {
      const int64_t in_block = total - start < block ? total - start : block;
      if (g->row_store != nullptr &&
          host_ufile_read(g->row_store, g->rows, in_block * col.width * 8) != 0) {
        host_log_message(510, 22);
        status = 1020;
        break;
      }
      if (closed_form && extreme_value_block(ev, g->rows, in_block, col, f.current_mode)) {
        index += in_block;
        continue;
      }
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

    if (status == 0 && ev.failed) {
      if (derivatives) {
        if (reordered) reorder_by_mask_packed(f.parameters, f.status, npar, nullptr);
        return end_step_in_order(ctx);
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
