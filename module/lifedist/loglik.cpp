#include "lifedist/loglik.h"

#include <cfloat>
#include <cmath>

#include "frame/host/core.h"
#include "frame/host/output.h"
#include "frame/host/ufile.h"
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
    int64_t index = 0;
    for (int64_t start = 0; start < total && !ev.failed; start += block) {
      const int64_t in_block = total - start < block ? total - start : block;
      if (g->row_store != nullptr &&
          host_ufile_read(g->row_store, g->rows, in_block * col.width * 8) != 0) {
        host_log_message(510, 22);
        status = 1020;
        break;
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
