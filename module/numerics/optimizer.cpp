/*
 * Minimises an objective by Newton steps under either simple bounds or linear rows a·x ≥ b, with
 * equality rows first, keeping a set of active constraints. An iteration projects the Hessian onto
 * the free directions, factors it with a growing ridge if needed, solves for a step, finds the
 * constraint that would block it and searches along it. The callbacks then refresh the derivatives
 * and decide whether to stop, go on or release a constraint. The workspace carries the parameters,
 * gradient, Hessian, active list and reflections between these stages, so their order matters.
 */
#include "numerics/optimizer.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "numerics/packed_matrix.h"
#include "numerics/vector_blas.h"

namespace {

constexpr double kEps = 1.110223024625157e-16;
// A thousand times kEps: the shortest relative step still regarded as movement, and the initial
// lower limit for halving.
constexpr double kStepFloor = 1.110223024625157e-13;

struct optim_state {
  proc_context* ctx;
  optim_workspace* ws;
  optim_settings* s;
  // Points to the caller's ridge, which adding or releasing a constraint resets to 0 because the
  // projected matrix changes.
  double* ridge;
  optim_objective_fn objective;
  int32_t n;
  int32_t m;
  bool bounds;
  double* reduced;  // the reduced gradient, then the reduced step
  // Smallest pivot the factorization accepts; optim_add_ridge sets it.
  double threshold;
};

// Size of a packed lower triangle, and also the offset of row n in it: row 3 starts at 6 and its
// diagonal is at 6 + 3 = 9. The cast comes first so that the product is formed in 64 bits.
inline int64_t tri(int32_t n) { return static_cast<int64_t>(n) * (n + 1) / 2; }
inline double* row_of(optim_state& st, int32_t i) { return st.ws->constraint_rows + static_cast<int64_t>(i) * st.n; }

// Row, right-hand side and original row number move together, so active_list still tells which
// constraint sits at each position. Active rows occupy the first s.active positions.
void optim_swap_constraint_rows(optim_state& st, int32_t p, int32_t q) {
  if (p == q) return;
  double* a = row_of(st, p);
  double* b = row_of(st, q);
  for (int32_t j = 0; j < st.n; ++j) {
    const double t = a[j];
    a[j] = b[j];
    b[j] = t;
  }
  const double t = st.ws->rhs[p];
  st.ws->rhs[p] = st.ws->rhs[q];
  st.ws->rhs[q] = t;
  const int32_t l = st.ws->active_list[p];
  st.ws->active_list[p] = st.ws->active_list[q];
  st.ws->active_list[q] = l;
}

double* reflection_base(optim_state& st) { return st.ws->householder; }

// Builds the reflection of active position pos from its row.
void build_reflection(optim_state& st, int32_t pos) {
  // With linear constraints the free flags are not needed as flags and serve as scratch space.
  double* w = st.ws->free_flags;
  std::memcpy(w, row_of(st, pos), sizeof(double) * st.n);
  // A reflection is defined in the coordinates left by the earlier ones, so positions must be
  // built in ascending order.
  for (int32_t k = 0; k < pos; ++k) householder_apply(w, reflection_base(st), k, st.ws->betas[k], 1, st.n);
  householder_make(w, reflection_base(st), &st.ws->betas[pos], pos, 1, st.n);
}

// Bounds: which is the parameter index; linear constraints: the row position.
void optim_add_constraint(optim_state& st, int32_t which) {
  optim_settings& s = *st.s;
  if (st.bounds) {
    st.ws->free_flags[which] = 0.0;
    st.ws->active_list[s.active] = which;
    s.active += 1;
  } else {
    // The new row goes right behind the active ones, which keeps them contiguous and leaves the
    // existing reflections valid.
    optim_swap_constraint_rows(st, which, s.active);
    build_reflection(st, s.active);
    s.active += 1;
  }
  *st.ridge = 0.0;
}

void optim_release_constraint(optim_state& st, int32_t k) {
  optim_settings& s = *st.s;
  if (st.bounds) {
    // An index out of range or a parameter that is already free is ignored.
    if (k < 0 || k >= st.n || st.ws->free_flags[k] != 0.0) return;
    int32_t slot = 0;
    while (slot < s.active && st.ws->active_list[slot] != k) ++slot;
    if (slot == s.active) return;
    for (int32_t i = slot; i + 1 < s.active; ++i) st.ws->active_list[i] = st.ws->active_list[i + 1];
    st.ws->active_list[s.active - 1] = -1;
    s.active -= 1;
    st.ws->free_flags[k] = 1.0;
  } else {
    // Here k is a position among the active rows, not the original row number.
    if (k < 0 || k >= s.active) return;
    optim_swap_constraint_rows(st, k, s.active - 1);
    s.active -= 1;
    // Reflections before k are unaffected. With four active rows and k = 1, the row moves to
    // position 3, positions 1 and 2 are rebuilt and position 0 stays.
    for (int32_t pos = k; pos < s.active; ++pos) build_reflection(st, pos);
  }
  *st.ridge = 0.0;
}

int optim_init_bounds(optim_state& st) {
  optim_workspace& ws = *st.ws;
  st.s->active = 0;
  // Everything starts free, even a parameter lying on its bound; it becomes active later if a step
  // is blocked there.
  for (int32_t i = 0; i < st.n; ++i) {
    ws.free_flags[i] = 1.0;
    ws.active_list[i] = -1;
  }
  for (int32_t i = 0; i < st.n; ++i) {
    const double x = ws.parameters[i];
    if (std::isnan(x) || x < ws.lower_bounds[i] || x > ws.upper_bounds[i]) return OPTIM_INFEASIBLE_START;
  }
  return 0;
}

int optim_init_constraints(optim_state& st) {
  optim_workspace& ws = *st.ws;
  const int32_t eq = st.s->equality_rows;
  st.s->active = 0;
  for (int32_t i = 0; i < st.m; ++i) ws.active_list[i] = i;
  for (int32_t i = 0; i < st.m; ++i) {
    const double ax = dot_product(row_of(st, i), ws.parameters, st.n);
    // The slack is relative above 1: a row value of 1000 may miss its right-hand side by 1e-9.
    const double slack = std::fmax(std::fabs(ax), 1.0) * 1e-12;
    if (i < eq) {
      if (!(std::fabs(ax - ws.rhs[i]) <= slack)) return OPTIM_INFEASIBLE_START;
      // At this point s.active equals i, so the equality rows stay at the front in their given
      // order.
      optim_add_constraint(st, i);
    } else if (!(ax >= ws.rhs[i] - slack)) {
      return OPTIM_INFEASIBLE_START;
    }
  }
  return 0;
}

// The Hessian reduced to the free directions, packed in projected_hessian;
// returns its order.
int32_t optim_project_hessian(optim_state& st) {
  optim_workspace& ws = *st.ws;
  const int32_t n = st.n;
  const int32_t a = st.s->active;
  double* p = ws.projected_hessian;
  // Picks the rows and columns of the free parameters. With three parameters and index 1 fixed,
  // H00, H20 and H22 remain and the order is 2.
  if (st.bounds) {
    int64_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (ws.free_flags[i] == 0.0) continue;
      const double* hi = ws.hessian + tri(i);
      for (int32_t j = 0; j <= i; ++j)
        if (ws.free_flags[j] != 0.0) p[at++] = hi[j];
    }
    return n - a;
  }
  if (a == 0) {
    std::memcpy(p, ws.hessian, sizeof(double) * tri(n));
    return n;
  }
  // Z'HZ: the reflections from the left on every column, from the right on the
  // rows that are kept.
  packed_to_full(ws.hessian, p, n);
  for (int32_t k = 0; k < a; ++k)
    for (int32_t j = 0; j < n; ++j) householder_apply(p + j, ws.householder, k, ws.betas[k], n, n);
  // Rows before a belong to the directions fixed by the constraints and are dropped, so they need
  // no right-hand reflection.
  for (int32_t k = 0; k < a; ++k)
    for (int32_t i = a; i < n; ++i) householder_apply(p + static_cast<int64_t>(i) * n, ws.householder, k, ws.betas[k], 1, n);
  pack_trailing_triangle(p, p, a + 1, n, n);
  return n - a;
}

void optim_add_ridge(optim_state& st, int32_t order) {
  double* p = st.ws->projected_hessian;
  const int64_t e = tri(order);
  if (*st.ridge > 0.0 && e > 0) {
    double ss = 0.0;
    for (int64_t i = 0; i < e; ++i) ss += p[i] * p[i];
    // The ridge is scaled by the size of the matrix. Packed entries 3, 0, 4 with ridge 0.3125 add
    // 0.3125·5/3 = 0.52 to the diagonal.
    double c = *st.ridge * std::sqrt(ss) / static_cast<double>(e);
    // For a nearly zero matrix the scaled amount would have no effect, so 1 is added instead.
    if (c < st.s->tolerance) c = 1.0;
    for (int32_t i = 0; i < order; ++i) p[tri(i) + i] += c;
  }
  double dmax = 0.0;
  for (int32_t i = 0; i < order; ++i) dmax = std::fmax(dmax, p[tri(i) + i]);
  // Taken after the ridge, so pivots are judged against the matrix actually factored; without a
  // positive diagonal the threshold is 0 and the pivot test fails.
  st.threshold = dmax * st.s->tolerance;
}

bool factor_projected(optim_state& st, int32_t order) {
  for (int32_t r = 0; r < order; ++r) {
    const double d = cholesky_append_row(r, st.ws->projected_hessian, st.threshold);
    // Written negated so that a NaN pivot also counts as failure and leads to a larger ridge.
    if (!(d > st.threshold)) return false;
  }
  return true;
}

// step = -(projected Hessian)^-1 (projected gradient), in reduced_step.
void optim_newton_step(optim_state& st, int32_t order) {
  optim_workspace& ws = *st.ws;
  const int32_t n = st.n;
  double* r = st.reduced;
  double* step = ws.reduced_step;
  if (st.bounds) {
    int32_t c = 0;
    for (int32_t i = 0; i < n; ++i)
      if (ws.free_flags[i] != 0.0) r[c++] = ws.gradient[i];
    forward_solve_packed(order, ws.projected_hessian, r);
    backward_solve_packed(order, ws.projected_hessian, r);
    c = 0;
    for (int32_t i = 0; i < n; ++i) step[i] = ws.free_flags[i] != 0.0 ? -r[c++] : 0.0;
    return;
  }
  const int32_t a = st.s->active;
  std::memcpy(r, ws.gradient, sizeof(double) * n);
  // The reflections turn the gradient so that its first a components lie along the active
  // constraint normals and the rest along the free directions.
  for (int32_t k = 0; k < a; ++k) householder_apply(r, ws.householder, k, ws.betas[k], 1, n);
  forward_solve_packed(order, ws.projected_hessian, r + a);
  backward_solve_packed(order, ws.projected_hessian, r + a);
  // Clearing the constrained part keeps the step on the active constraints; the reflections are
  // then undone in reverse order.
  for (int32_t i = 0; i < a; ++i) r[i] = 0.0;
  for (int32_t k = a - 1; k >= 0; --k) householder_apply(r, ws.householder, k, ws.betas[k], 1, n);
  for (int32_t i = 0; i < n; ++i) step[i] = -r[i];
}

// Range of step lengths for the line search, together with the constraint met at the far end.
struct step_limits {
  double min_length;
  double max_length;
  int32_t blocking;  // bounds: parameter index; linear: row position; -1 none
  bool zero;
};

step_limits optim_step_to_boundary(optim_state& st) {
  optim_workspace& ws = *st.ws;
  const int32_t n = st.n;
  const double* p = ws.reduced_step;
  const double* x = ws.parameters;
  step_limits lim{kStepFloor, 10.0, -1, false};
  // A step negligible against the parameters, or one containing NaN, is reported as zero; equal
  // objectives then show the convergence test no change.
  if (!(scaled_norm2(n, 1, p) > kStepFloor * scaled_norm2(n, 1, x))) {
    ws.previous_objective = ws.objective;
    lim.zero = true;
    return lim;
  }
  if (st.bounds) {
    for (int32_t i = 0; i < n; ++i) {
      if (ws.free_flags[i] == 0.0 || !(std::fabs(p[i]) >= kEps)) continue;
      double h;
      if (p[i] < 0.0 && ws.lower_bounds[i] > -DBL_MAX)
        h = (x[i] - ws.lower_bounds[i]) / -p[i];
      else if (p[i] > 0.0 && ws.upper_bounds[i] < DBL_MAX)
        h = (ws.upper_bounds[i] - x[i]) / p[i];
      else
        continue;
      // Constraints farther than the default limit of 10 never block, and at equal distance the
      // later index wins. With x = 0.3, lower bound 0 and p = −0.5, the distance is 0.6.
      if (h <= lim.max_length) {
        lim.blocking = i;
        lim.max_length = std::fmax(h, 0.0);
        // Keeps the lower limit from exceeding a very short distance to the boundary.
        lim.min_length = std::fmin(lim.min_length, lim.max_length);
      }
    }
    return lim;
  }
  for (int32_t i = st.s->active; i < st.m; ++i) {
    const double* ai = row_of(st, i);
    const double ap = dot_product(ai, p, n);
    // Active rows were skipped, and a row whose value does not fall along the step cannot be
    // violated by it.
    if (!(ap < 0.0)) continue;
    const double h = (dot_product(ai, x, n) - ws.rhs[i]) / -ap;
    if (h <= lim.max_length) {
      lim.blocking = i;
      lim.max_length = h;
      lim.min_length = std::fmin(lim.min_length, lim.max_length);
    }
  }
  return lim;
}

double trial(optim_state& st, double alpha) {
  optim_workspace& ws = *st.ws;
  // Trials start from the saved parameters, not from the previous trial, and leave the parameters
  // at the point just tried.
  axpy_copy(ws.parameters, ws.saved_parameters, ws.reduced_step, st.n, alpha);
  return st.objective(st.ctx);
}

// Places the parameters at the blocking constraint; a bound is met exactly.
void to_boundary(optim_state& st, const step_limits& lim) {
  optim_workspace& ws = *st.ws;
  axpy_copy(ws.parameters, ws.saved_parameters, ws.reduced_step, st.n, lim.max_length);
  if (st.bounds) {
    const int32_t i = lim.blocking;
    // Assigning the bound itself removes the rounding of x + αp, which could land just outside.
    ws.parameters[i] = ws.reduced_step[i] < 0.0 ? ws.lower_bounds[i] : ws.upper_bounds[i];
  }
}

// A decrease within rounding of the objective cannot judge a step, so the
// search would stop wherever that happens, short of what the caller's
// convergence test asks. Close to the optimum an unridged, unblocked Newton
// step is sound: it is taken unless the objective rises beyond rounding.
double optim_rounding_step(optim_state& st, const step_limits& lim, double slope, double rounding) {
  optim_workspace& ws = *st.ws;
  if (!(slope > 0.0) || *st.ridge != 0.0 || lim.blocking >= 0 || !(lim.max_length >= 1.0)) return 0.0;
  const double f0 = ws.objective;
  const double f1 = trial(st, 1.0);
  if (!(f1 <= f0 + rounding)) {
    std::memcpy(ws.parameters, ws.saved_parameters, sizeof(double) * st.n);
    // The value is discarded; the call brings whatever the objective keeps in the context back to
    // the restored parameters.
    st.objective(st.ctx);
    return 0.0;
  }
  ws.previous_objective = f0;
  ws.objective = f1;
  return 1.0;
}

// Returns the accepted step length, 0 for none; made_active tells whether a
// constraint became active.
double optim_line_search(optim_state& st, const step_limits& lim, bool& made_active) {
  optim_workspace& ws = *st.ws;
  made_active = false;
  const double f0 = ws.objective;
  // One twentieth of the decrease the gradient predicts for a unit step; positive when the step
  // points downhill.
  const double slope = -0.05 * dot_product(ws.gradient, ws.reduced_step, st.n);
  const double rounding = std::fabs(f0) * kEps * 1000.0;
  if (!(slope >= rounding)) return optim_rounding_step(st, lim, slope, rounding);
  const double max_len = lim.max_length;
  const double min_len = lim.min_length;
  // The full Newton step when there is room for twice that, otherwise half the distance to the
  // limit: 10 gives 1 and 0.6 gives 0.3.
  double alpha = std::fmin(2.0, max_len) / 2.0;
  double f_alpha = 0.0;
  bool known = false;

  if (lim.blocking >= 0) {
    // The constraint is practically reached: it is activated and 0 returned, and the main loop
    // projects again without a convergence test.
    if (max_len <= 1e-5) {
      to_boundary(st, lim);
      optim_add_constraint(st, lim.blocking);
      made_active = true;
      return 0.0;
    }
    const double f_bound = trial(st, max_len);
    f_alpha = trial(st, alpha);
    // The value at alpha was computed last, so the first halving pass reuses it.
    known = true;
    const bool boundary_better = f_bound < f_alpha;
    const double best = boundary_better ? max_len : alpha;
    const double f_best = boundary_better ? f_bound : f_alpha;
    if (f0 - f_best > best * slope) {
      double f_new = f_best;
      if (boundary_better) {
        to_boundary(st, lim);
        // Evaluated again because snapping to the bound may have moved the point slightly since
        // the trial.
        f_new = st.objective(st.ctx);
        optim_add_constraint(st, lim.blocking);
        made_active = true;
      } else {
        axpy_copy(ws.parameters, ws.saved_parameters, ws.reduced_step, st.n, best);
      }
      ws.previous_objective = ws.objective;
      ws.objective = f_new;
      return best;
    }
  }

  // Halving.
  for (;;) {
    if (!(alpha > min_len)) {
      std::memcpy(ws.parameters, ws.saved_parameters, sizeof(double) * st.n);
      return 0.0;
    }
    if (!known) f_alpha = trial(st, alpha);
    known = false;
    // Accepts a decrease of at least α·slope; a NaN or infinite trial value fails the test and
    // halves the step.
    if (f0 - f_alpha >= alpha * slope) break;
    alpha /= 2.0;
  }
  // Growth.
  if (st.s->halving_only == 0) {
    // Lengthens by a fifth while the additional gain still exceeds alpha·slope, staying short of
    // the limit.
    while (alpha * 1.2 < max_len) {
      const double t = alpha * 1.2;
      const double ft = trial(st, t);
      if (!(f_alpha - ft > alpha * slope)) break;
      alpha = t;
      f_alpha = ft;
    }
  }
  // A rejected growth trial leaves the parameters too far out; this puts them back at the accepted
  // length.
  axpy_copy(ws.parameters, ws.saved_parameters, ws.reduced_step, st.n, alpha);
  ws.previous_objective = ws.objective;
  ws.objective = f_alpha;
  return alpha;
}

}  // namespace

// Must agree with the layout carved out in constrained_newton_minimize. Four bounded parameters
// without a caller's list need 10 + 12 + 2 = 24 doubles, two 32-bit list entries sharing one.
int64_t optim_work_doubles(int32_t n, int32_t constraint_rows, int32_t bounds_only, int32_t caller_active_list) {
  const int64_t nn = n;
  if (bounds_only) return tri(n) + 3 * nn + (caller_active_list ? 0 : (nn + 1) / 2);
  // The projected Hessian is expanded to a full square during projection, so it needs n² doubles,
  // or the packed size plus n where that is larger, as for n = 2: 5 against 4.
  const int64_t m = constraint_rows;
  const int64_t full = nn * nn > tri(n) + nn ? nn * nn : tri(n) + nn;
  return full + nn + nn * m + m + nn + (caller_active_list ? 0 : (m + 1) / 2);
}

int constrained_newton_minimize(proc_context* ctx, optim_workspace* ws, optim_settings* settings, double* ridge,
                                optim_objective_fn objective, optim_derivatives_fn derivatives,
                                optim_convergence_fn convergence) {
  optim_settings& s = *settings;
  // Overwrites the caller's own settings.
  if (s.install_defaults) {
    s.iteration_limit = 50;
    s.tolerance = 1e-6;
    s.recompute_at_end = 0;
    s.ridge_limit = 1024.0;
    s.halving_only = 1;
    s.ridge_start = 0.3125;
    s.ridge_factor = 4.0;
  }
  *ridge = 0.0;
  ws->objective = objective(ctx);
  ws->previous_objective = ws->objective;
  derivatives(ctx);

  optim_state st{ctx, ws, settings, ridge, objective, s.n, s.equality_rows + s.inequality_rows, s.bounds_only != 0,
                 nullptr, 0.0};
  const int32_t n = st.n;
  double* w = ws->work;
  // Divides the caller's single work array; the order and sizes of the pieces must match
  // optim_work_doubles.
  ws->projected_hessian = w;
  if (st.bounds) {
    w += tri(n);
    ws->free_flags = w;
    w += n;
    st.reduced = w;
    w += 2 * static_cast<int64_t>(n);
    if (ws->active_list == nullptr) ws->active_list = reinterpret_cast<int32_t*>(w);
    ws->householder = nullptr;
    ws->betas = nullptr;
  } else {
    const int64_t full = static_cast<int64_t>(n) * n > tri(n) + n ? static_cast<int64_t>(n) * n : tri(n) + n;
    w += full;
    ws->free_flags = w;
    w += n;
    ws->householder = w;
    w += static_cast<int64_t>(n) * st.m;
    ws->betas = w;
    w += st.m;
    st.reduced = w;
    w += n;
    if (ws->active_list == nullptr) ws->active_list = reinterpret_cast<int32_t*>(w);
  }
  const int start = st.bounds ? optim_init_bounds(st) : optim_init_constraints(st);
  if (start != 0) return start;

  int32_t zero_steps = 0;
  for (int32_t iter = 0; iter < s.iteration_limit; ++iter) {
    *ridge = 0.0;
    std::memcpy(ws->saved_parameters, ws->parameters, sizeof(double) * n);
    int32_t order = 0;
    for (;;) {
      // Factoring overwrites the projected matrix, so another attempt with a larger ridge has to
      // project afresh.
      order = optim_project_hessian(st);
      optim_add_ridge(st, order);
      if (factor_projected(st, order)) break;
      *ridge = *ridge == 0.0 ? s.ridge_start : *ridge * s.ridge_factor;
      // With the defaults the ridge runs through 0, 0.3125, 1.25, 5, 20, 80 and 320; the next
      // value, 1280, exceeds 1024 and ends the search.
      if (!(*ridge <= s.ridge_limit)) {
        std::memcpy(ws->parameters, ws->saved_parameters, sizeof(double) * n);
        return OPTIM_RIDGE_LIMIT;
      }
    }
    optim_newton_step(st, order);
    const step_limits lim = optim_step_to_boundary(st);
    bool made_active = false;
    const double alpha = lim.zero ? 0.0 : optim_line_search(st, lim, made_active);
    if (alpha == 0.0) {
      // Up to n + 1 zero steps in a row are tolerated, which leaves room for constraints to enter
      // or leave without movement; the next one stops the run.
      if (zero_steps > n) return OPTIM_ITERATION_LIMIT;
      ++zero_steps;
      if (made_active) continue;
    } else {
      zero_steps = 0;
    }
    derivatives(ctx);
    const int c = convergence(ctx);
    if (c > 0) continue;
    // A negative answer names the constraint to release as its complement, so index 0 can be
    // expressed: −1 releases 0 and −3 releases 2. It is a parameter index for bounds and an active
    // position for rows.
    if (c < 0) {
      optim_release_constraint(st, ~c);
      continue;
    }
    // A ridged last step says nothing about the Hessian itself, so the full matrix is then
    // factored without ridge, against the threshold left by the last projection.
    if (*ridge == 0.0) return OPTIM_CONVERGED;
    if (s.recompute_at_end) derivatives(ctx);
    std::memcpy(ws->projected_hessian, ws->hessian, sizeof(double) * tri(n));
    return factor_projected(st, n) ? OPTIM_CONVERGED : OPTIM_NOT_POSITIVE_DEFINITE;
  }
  return OPTIM_ITERATION_LIMIT;
}
