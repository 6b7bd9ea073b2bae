// A running sum that keeps the rounding error its additions lost (Knuth's
// two-sum), so that a long sum, or the difference of two long sums, keeps the
// relative precision of its terms.
#pragma once

struct compensated_sum {
  double hi = 0, lo = 0;
  void add(double x) {
    const double t = hi + x, b = t - hi;
    lo += (hi - (t - b)) + (x - b);
    hi = t;
  }
  void add(const compensated_sum& x) {
    add(x.hi);
    lo += x.lo;
  }
  void subtract(const compensated_sum& x) {
    add(-x.hi);
    lo -= x.lo;
  }
  double value() const { return hi + lo; }
};
