// The plotting-position rules a plot or ANALYZE statement chooses with PPOS=,
// each of the plotting_position_fn form. The running state starts at 1, or at
// 0 under the Nelson-Aalen rule.
#pragma once

double ppos_expected_rank(double n, double j, double total, double* state, double d);
double ppos_median_rank_approx(double n, double j, double total, double* state, double d);
double ppos_median_rank_exact(double n, double j, double total, double* state, double d);
double ppos_kaplan_meier(double n, double j, double total, double* state, double d);
double ppos_modified_kaplan_meier(double n, double j, double total, double* state, double d);
double ppos_nelson_aalen(double n, double j, double total, double* state, double d);
