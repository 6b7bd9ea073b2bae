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

namespace host {

int32_t sweep_pivot(double* packed, int32_t pivot, int32_t order, char* status, double* work, double tolerance);
// Pivots first .. first + count - 1 in order, each with its own tolerance, to
// the same results as one sweep_pivot call each: the number swept.
int32_t sweep_pivots(double* packed, int32_t first, int32_t count, int32_t order, char* status,
                     const double* tolerances);

}  // namespace host
