#include "host/core/sweep.h"

#include <cmath>
#include <cstddef>

#include "abi/matrix.h"
#include "host/core/vectors.h"

namespace host {

namespace {

inline std::size_t at(int32_t i, int32_t j) {
  // j <= i
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j);
}

}  // namespace

int32_t sweep_pivot(double* packed, int32_t pivot, int32_t order, char* status, double* work, double tolerance) {
  if (packed == nullptr || status == nullptr || work == nullptr || order <= 0 || pivot < 0 || pivot >= order ||
      status[pivot] != '0' || std::isnan(tolerance))
    return hostabi::kStatusInvalidArgument;
  const int32_t k = pivot;
  const double d = packed[at(k, k)];
  if (!(std::fabs(d) > tolerance)) return 1;

  // Column k, gathered once: the update below overwrites nothing it still needs
  // from it, but packed storage scatters it over the rows.
  for (int32_t i = 0; i < order; ++i) work[i] = i < k ? packed[at(k, i)] : packed[at(i, k)];

  for (int32_t i = 0; i < order; ++i) {
    if (i == k) continue;
    const double ci = work[i] / d;
    if (ci == 0.0) continue;
    const bool swept_i = status[i] == '1';
    double* row = packed + at(i, 0);
    for (int32_t j = 0; j <= i; ++j) {
      if (j == k) continue;
      // Between two swept rows the stored value is the negative of the plain
      // (Beaton) sweep, which keeps the inverse block positive.
      if (swept_i && status[j] == '1')
        row[j] += ci * work[j];
      else
        row[j] -= ci * work[j];
    }
  }
  for (int32_t i = 0; i < order; ++i) {
    if (i == k) continue;
    const double v = status[i] == '1' ? -work[i] / d : work[i] / d;
    if (i < k)
      packed[at(k, i)] = v;
    else
      packed[at(i, k)] = v;
  }
  packed[at(k, k)] = 1.0 / d;
  status[k] = '1';
  return 0;
}

namespace {
using namespace hostabi;
HOST_ROUTINE(HV_SWEEP, SWEEP_PIVOT, fn_sweep_pivot, sweep_pivot);
}  // namespace

}  // namespace host
