/*
 * Finds the two ends of a likelihood interval for c'theta by Newton steps on a constrained
 * problem. Each limit restarts from the saved estimates, evaluates the callbacks at req->trial,
 * factors the Hessian and solves for a step that moves c'theta while steering the objective to its
 * target. An unusable point shortens the last step instead. Loop and callbacks share the request's
 * arrays, and the objective runs before the derivatives at the same point.
 */
#include "numerics/profile_limits.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "numerics/packed_matrix.h"
#include "numerics/probability.h"
#include "numerics/vector_blas.h"

int profile_likelihood_limits(proc_context* ctx, profile_limits_request* req, profile_objective_fn objective,
                              profile_derivatives_fn derivatives, profile_report_fn report, profile_hook_fn hook) {
  const uint64_t n = req->n;
  // Rounding up to a multiple of 16 keeps the doubles behind the pivots aligned: n = 5 needs 20
  // bytes and takes 32.
  const uint64_t pivot_bytes = (n * sizeof(int32_t) + 15) / 16 * 16;
  host_pool* pool = g_module.host->pool;
  void* block = pool_allocate(pool, pivot_bytes + 3 * n * sizeof(double), 0x2006);
  if (block == nullptr) return 1;
  int32_t* pivots = static_cast<int32_t*>(block);
  double* solve = reinterpret_cast<double*>(static_cast<char*>(block) + pivot_bytes);
  double* step = solve + n;
  double* estimates = step + n;
  const int32_t nn = static_cast<int32_t>(n);

  std::memcpy(estimates, req->trial, sizeof(double) * n);
  std::memcpy(req->base, estimates, sizeof(double) * n);
  double q = 0.0;
  // With alpha 0.05 the quantile is about 3.841, so d is about 1.921.
  chisq_quantile(1.0 - req->alpha, 1.0, &q);
  const double d = q / 2.0;
  const double target = req->objective_minimum + d;
  const double* c = req->coefficients;
  int result = 0;

  for (int limit = 0; limit < 2; ++limit) {
    const double s = limit == 0 ? 1.0 : -1.0;
    double* out = limit == 0 ? req->first_result : req->second_result;
    std::memcpy(req->trial, estimates, sizeof(double) * n);
    std::memcpy(req->base, estimates, sizeof(double) * n);
    for (uint64_t i = 0; i < n; ++i) step[i] = 0.0;
    double w = 1.0;
    double m = d;
    bool converged = false;
    *req->evaluation_counter = 0;
    while (*req->evaluation_counter < req->iteration_limit) {
      if (hook != nullptr) hook(ctx);
      int fail = 0;
      const double f = objective(ctx, &fail);
      if (req->report) report(ctx);
      *req->evaluation_counter += 1;

      bool halve = f == DBL_MAX || std::isnan(f) || fail >= 1;
      double e = 0.0;
      double D = 0.0;
      if (!halve) {
        D = target - f;
        // m keeps even a refused deviation, but d caps the allowance, at about 2.88 for alpha
        // 0.05.
        if (std::fabs(D) > 1.5 * std::fmin(std::fabs(m), d)) halve = true;
        m = D;
      }
      if (!halve && derivatives(ctx) != 0) halve = true;
      // Factoring overwrites the Hessian, so the solves below share this factor and the
      // derivatives must refill it for the next point.
      if (!halve && bunch_kaufman_factor(nn, req->singularity_tolerance, nullptr, req->hessian, pivots) != 0)
        halve = true;
      if (!halve) {
        std::memcpy(solve, req->gradient, sizeof(double) * n);
        bunch_kaufman_solve(nn, 1, 1, req->hessian, solve, pivots);
        const double a = dot_product(req->gradient, solve, nn);
        std::memcpy(solve, c, sizeof(double) * n);
        bunch_kaufman_solve(nn, 1, 1, req->hessian, solve, pivots);
        const double b = dot_product(c, solve, nn);
        if (!(std::fabs(b) > 1.491668147e-154)) {
          halve = true;
        } else {
          // In the quadratic model the step changes the objective by (lambda2 * b - a) / 2, which
          // is set equal to D. With a = 0, D = 1.92 and b = 4, lambda2 is 0.96.
          const double lambda2 = (a / 2.0 + D) * 2.0 / b;
          if (!(lambda2 >= 0.0)) {
            halve = true;
          } else {
            // The step is subtracted from the base, so a positive lambda lowers c'theta and leads
            // to the lower limit.
            const double lambda = s * std::sqrt(lambda2);
            axpy_copy(step, req->gradient, c, nn, lambda);
            std::memcpy(solve, step, sizeof(double) * n);
            bunch_kaufman_solve(nn, 1, 1, req->hessian, step, pivots);
            e = std::fabs(dot_product(solve, step, nn));
            if (std::fmax(std::fabs(D), e) <= req->convergence_tolerance) {
              converged = true;
              break;
            }
            std::memcpy(req->base, req->trial, sizeof(double) * n);
            axpy_copy(req->trial, req->base, step, nn, -1.0);
            w = 1.0;
            continue;
          }
        }
      }
      // An unusable point: back towards the base along the last step.
      w /= 2.0;
      // Repeated failures try 1/2, then 1/4 of the same step; an accepted point resets w to 1.
      axpy_copy(req->trial, req->base, step, nn, -w);
    }
    if (converged && *req->evaluation_counter < req->iteration_limit) {
      out[0] = dot_product(c, req->trial, nn);
    } else {
      out[0] = host_missing_value();
      result = 2;
    }
    std::memcpy(out + 1, req->trial, sizeof(double) * n);
  }
  pool->release(pool, block, 0, 4);
  return result;
}
