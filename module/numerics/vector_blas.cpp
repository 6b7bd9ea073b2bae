/*
 * Computes dot products, scaled additions, largest magnitudes and norms on double vectors.
 * In-place additions of three or more elements, and the dot products not worked inline, go through
 * guarded_ddot or guarded_daxpy, which bracket the library call with a blas_guard; the other
 * additions are plain loops in the caller's own floating-point environment. scaled_norm2 builds on
 * max_abs or max_abs_strided for its scale. An empty vector gives 0 or leaves the output
 * untouched.
 */
#include "numerics/vector_blas.h"

#include <cblas.h>

#include <cfenv>
#include <cmath>

#include "frame/host/matrix.h"

namespace {

// Masks every exception and clears the flags for the library call; restores the
// caller's floating-point environment after it.
struct blas_guard {
  std::fenv_t saved;
  // There is no destructor to undo this, so every use must end with finish, or the caller goes on
  // with exceptions masked.
  blas_guard() { std::feholdexcept(&saved); }
  void finish(const char* routine) {
    // The flags are read before fesetenv, which puts the caller's own flags back and would wipe
    // out what the library call raised.
    const int flags = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    std::fesetenv(&saved);
    if (flags == 0) return;
    int32_t kind = hostabi::MATH_ERROR_INVALID;
    if (flags & FE_OVERFLOW)
      kind = hostabi::MATH_ERROR_OVERFLOW;
    else if (flags & FE_DIVBYZERO)
      kind = hostabi::MATH_ERROR_DIVIDE_BY_ZERO;
    host_math_error(kind, routine);
  }
};

// A NaN factor counts as zero here, so the additions keep y rather than filling it with NaN.
inline bool no_factor(double a) { return a == 0.0 || std::isnan(a); }

double guarded_ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy) {
  blas_guard g;
  const double r = cblas_ddot(n, x, incx, y, incy);
  g.finish("dot_product");
  return r;
}

void guarded_daxpy(int32_t n, double a, const double* x, int32_t incx, double* y, int32_t incy) {
  blas_guard g;
  cblas_daxpy(n, a, x, incx, y, incy);
  g.finish("axpy");
}

}  // namespace

double dot_product(const double* x, const double* y, int32_t n) {
  if (n <= 0) return 0.0;
  if (n == 1) return x[0] * y[0];
  if (n == 2) return x[0] * y[0] + x[1] * y[1];
  return guarded_ddot(n, x, 1, y, 1);
}

double dot_product_strided(const double* x, int32_t x_stride, const double* y, int32_t n) {
  if (n <= 0) return 0.0;
  return guarded_ddot(n, x, x_stride, y, 1);
}

void axpy_into(double* out, const double* y, const double* x, int32_t n, double a) {
  if (n <= 0) return;
  if (no_factor(a)) {
    if (out != y)
      for (int32_t i = 0; i < n; ++i) out[i] = y[i];
    return;
  }
  if (out == y) {
    if (n >= 3) {
      guarded_daxpy(n, a, x, 1, out, 1);
      return;
    }
    for (int32_t i = 0; i < n; ++i) out[i] += a * x[i];
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = y[i] + a * x[i];
}

void axpy_strided_x(double* y, const double* x, int32_t x_stride, int32_t n, double a) {
  if (n <= 0 || no_factor(a)) return;
  if (n >= 3) {
    guarded_daxpy(n, a, x, x_stride, y, 1);
    return;
  }
  // The index is widened before the multiplication, since i * x_stride could overflow 32 bits on a
  // long vector.
  for (int32_t i = 0; i < n; ++i) y[i] += a * x[static_cast<int64_t>(i) * x_stride];
}

void axpy_strided_y(double* y, int32_t y_stride, const double* x, int32_t n, double a) {
  if (n <= 0 || no_factor(a)) return;
  if (n >= 3) {
    guarded_daxpy(n, a, x, 1, y, y_stride);
    return;
  }
  for (int32_t i = 0; i < n; ++i) y[static_cast<int64_t>(i) * y_stride] += a * x[i];
}

void axpy_copy(double* out, const double* y, const double* x, int32_t n, double a) {
  if (n <= 0) return;
  if (no_factor(a)) {
    for (int32_t i = 0; i < n; ++i) out[i] = y[i];
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = y[i] + a * x[i];
}

double max_abs(const double* x, int32_t n) {
  if (n <= 0) return 0.0;
  // The C interface returns a zero-based index, so it addresses x directly.
  const size_t i = cblas_idamax(n, x, 1);
  return std::fabs(x[i]);
}

double max_abs_strided(const double* x, int32_t stride, int32_t n) {
  // An empty vector has no element to read.
  if (n <= 0) return 0.0;
  double m = std::fabs(x[0]);
  for (int32_t i = 1; i < n; ++i) {
    const double v = std::fabs(x[static_cast<int64_t>(i) * stride]);
    if (v > m) m = v;
  }
  return m;
}

double scaled_norm2(int32_t n, int32_t stride, const double* x) {
  if (n <= 0) return 0.0;
  const double b = stride == 1 ? max_abs(x, n) : max_abs_strided(x, stride, n);
  // An all-zero vector would make d / b a division by zero, and an infinite or NaN maximum already
  // is the answer.
  if (b == 0.0 || std::isnan(b) || std::isinf(b)) return b;
  const double c = b > 1.0 ? std::sqrt(b) : b;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = x[static_cast<int64_t>(i) * stride];
    // Elements too small to change c, and ratios too small to change 1, are skipped so that r * r
    // does not underflow. For {3, 4}, b = 4 and c = 2; the ratios 0.75 and 1 give the sum 1.5625,
    // whose root 1.25 times 4 is 5.
    const double r = c + std::fabs(d) != c ? d / b : 0.0;
    if (1.0 + r != 1.0) sum += r * r;
  }
  return b * std::sqrt(sum);
}

void scale_vector(double* out, const double* x, int32_t n, double a) {
  for (int32_t i = 0; i < n; ++i) out[i] = a * x[i];
}

double sum_vector(const double* x, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += x[i];
  return s;
}
