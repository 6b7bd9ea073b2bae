// Constrained Newton-Raphson minimization with a ridge, an active set of simple
// bounds or linear constraints (A x >= b, equalities A x = b first), a step
// cut at the nearest constraint and a step-halving line search.
#pragma once
#include <cstdint>

struct proc_context;

struct optim_settings {
  int32_t n;
  int32_t active;           // kept by the optimizer
  int32_t equality_rows;    // the first rows of the constraint matrix
  int32_t inequality_rows;  // the rows after them
  int32_t bounds_only;      // nonzero: bounds per parameter; zero: linear constraints
  int32_t reserved;
  int32_t install_defaults;
  int32_t iteration_limit;   // default 50
  int32_t recompute_at_end;  // default 0
  int32_t halving_only;      // default 1
  double tolerance;          // default 1e-6
  double ridge_limit;        // default 1024
  double ridge_start;        // default 0.3125
  double ridge_factor;       // default 4
};

struct optim_workspace {
  double* work;              // caller: optim_work_doubles() doubles
  double* hessian;           // caller: packed, written by the derivatives callback
  double* gradient;          // caller: written by the derivatives callback
  double* reduced_step;      // caller: n doubles, the step of the iteration
  double* saved_parameters;  // caller: n doubles
  double* parameters;        // caller: start values in, the solution out
  double* constraint_rows;   // caller: m rows of n doubles, reordered active first
  double* rhs;               // caller: m doubles, reordered with the rows
  double* projected_hessian;  // optimizer
  double* free_flags;         // optimizer: bounds 1.0 free, 0 held; linear: the row being added
  double* lower_bounds;       // caller: -DBL_MAX for none
  double* upper_bounds;       // caller: DBL_MAX for none
  double* householder;        // optimizer
  double* betas;              // optimizer
  double objective;           // optimizer
  double previous_objective;  // optimizer
  int32_t* active_list;  // optimizer (bounds: the caller may give it): bounds, the parameter
                         // held in each slot or -1; linear, the caller's row at each position
};

typedef double (*optim_objective_fn)(proc_context* ctx);
typedef void (*optim_derivatives_fn)(proc_context* ctx);
// 0 converged; positive go on; negative ~k releases active constraint k (bounds:
// the parameter index; linear constraints: the position in the active set).
typedef int (*optim_convergence_fn)(proc_context* ctx);

enum optim_result : int {
  OPTIM_CONVERGED = 0,
  OPTIM_ITERATION_LIMIT = 1,  // also: the search stalled
  OPTIM_RIDGE_LIMIT = 3,
  OPTIM_NOT_POSITIVE_DEFINITE = 4,
  OPTIM_INFEASIBLE_START = 5,
};

// Doubles the work area must hold (the active list included, unless
// caller_active_list is set for bounds).
int64_t optim_work_doubles(int32_t n, int32_t constraint_rows, int32_t bounds_only, int32_t caller_active_list);

// *ridge is the ridge in use, kept current while the callbacks run.
int constrained_newton_minimize(proc_context* ctx, optim_workspace* ws, optim_settings* settings, double* ridge,
                                optim_objective_fn objective, optim_derivatives_fn derivatives,
                                optim_convergence_fn convergence);
