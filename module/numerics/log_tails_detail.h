// Shared by the log-scale distribution routines of this folder.
#pragma once

// ln P and ln Q at the point that the coordinate u stands for; 0 or a status.
typedef int (*log_tails_at_fn)(double u, void* context, double* log_p, double* log_q);

struct log_odds_search {
  log_tails_at_fn tails;
  void* context;
  double down_move;  // added to u while ln P > ln p (negative)
  double up_move;    // added to u while ln P < ln p
  int max_moves;     // bracket moves
  int max_steps;     // secant steps
  double tolerance;  // on the change of u: absolute, or relative to |u| when relative_u
  bool relative_u;
  double odds_tolerance;  // relative to |ln(p/(1 − p))|; 0 for none
};

// Solves ln P(u) − ln Q(u) = ln(p/(1 − p)): a bracket by fixed moves from u0, then
// secant steps kept inside the bracket (the Illinois rule). 0 with *u_out, or 1.
int solve_log_odds(const log_odds_search& s, double p, double u0, double* u_out);

// A quantile on ln x: the bracket by the factors (defaults 1.5 up and 0.7 down,
// stored back), at most 50 moves and 70 secant steps. 0 with *x, or 1.
int quantile_on_log_scale(log_tails_at_fn tails, void* context, double p, double start, double* up_factor,
                          double* down_factor, double tolerance, double odds_tolerance, double* x);

// The tail computed directly (clamped to ln 1) and the other one from it.
void tails_from_one(double tail, bool is_lower, double* log_p, double* log_q);

// The request entries' order: the quantile alone for mask bit 4, else the tails for
// bit 1 (a failure is returned), then the log density for bit 2; mask 0 or above 7 is 1.
template <class Quantile, class Tails, class Density>
int serve_by_mask(int mask, Quantile quantile, Tails tails, Density density) {
  if (mask <= 0 || mask > 7) return 1;
  if (mask & 4) return quantile();
  if (mask & 1) {
    int s = tails();
    if (s != 0) return s;
  }
  if (mask & 2) return density();
  return 0;
}
