// The host's sweep of one pivot of a packed symmetric matrix.
//
// Storage: the lower triangle row by row, element (i, j), j <= i, at
// i(i+1)/2 + j. The status string holds one character per row: '1' marks a
// swept row, anything else an unswept one.
//
// Sign convention, chosen so that the callers read their results directly:
// after the pivots of a set K are swept (A11 the K block, A12 the rest),
//   K x K block          +A11^-1
//   K x rest block       A11^-1 A12 (so the last row of an augmented [X'X X'y]
//                        holds the least-squares coefficients)
//   rest x rest block    A22 - A21 A11^-1 A12 (residual sum of squares in the
//                        corner; -g'H^-1 g for a Hessian bordered by its gradient)
// The result does not depend on the order in which K is swept.
//
// Tolerance rule: pivot k is swept when the magnitude of its current diagonal
// element (what is left of it once the pivots already swept are taken out) is
// above the tolerance. A diagonal that is not a number, or whose magnitude is
// at most the tolerance, leaves the matrix and the status untouched (result 1).
#pragma once
#include <cstdint>
#include <string_view>

namespace host {

int32_t sweep_pivot(double* packed, int32_t pivot, int32_t order, char* status, double* work, double tolerance);
// Pivots first .. first + count - 1 in order, each with its own tolerance, to
// the same results as one sweep_pivot call each: the number swept.
int32_t sweep_pivots(double* packed, int32_t first, int32_t count, int32_t order, char* status,
                     const double* tolerances);

// A run's row kernel: row[j] -= f[q] * w[q][j] for j < n and each pivot q in
// order. Each one the build has gives the same bits; the tests compare them.
using subtract_run_fn = void (*)(double* row, int32_t n, const double* const* w, const double* f, int32_t pivots);
// "scalar" (every build), "sse2" and "avx2" (x86-64 with the vector paths on;
// "avx2" only where the processor has it), else null.
subtract_run_fn sweep_kernel(std::string_view name);

}  // namespace host
