// Level-1 vector routines. Vectors of one or two elements are handled inline;
// longer ones go to the BLAS, each ddot and daxpy call guarded: it runs with
// every floating-point exception masked and its flags cleared, and the first of
// overflow, division by zero and invalid operation that it flagged is handed to
// the host's math-error service, which records it for the step.
#pragma once
#include <cstdint>

double dot_product(const double* x, const double* y, int32_t n);
// x with stride x_stride, y with unit stride.
double dot_product_strided(const double* x, int32_t x_stride, const double* y, int32_t n);
// out = y + a x; out may be y. When a is 0 or not a number y is left as it is
// (copied into out when out is another array).
void axpy_into(double* out, const double* y, const double* x, int32_t n, double a);
// y = y + a x with x strided.
void axpy_strided_x(double* y, const double* x, int32_t x_stride, int32_t n, double a);
// y = y + a x with y strided.
void axpy_strided_y(double* y, int32_t y_stride, const double* x, int32_t n, double a);
// out = y + a x by a plain loop (out a separate array).
void axpy_copy(double* out, const double* y, const double* x, int32_t n, double a);
double max_abs(const double* x, int32_t n);
double max_abs_strided(const double* x, int32_t stride, int32_t n);
// Euclidean norm, scaled by the largest element so that it neither overflows
// nor underflows.
double scaled_norm2(int32_t n, int32_t stride, const double* x);
// out = a x; out may be x.
void scale_vector(double* out, const double* x, int32_t n, double a);
double sum_vector(const double* x, int32_t n);
