# B-spline basis rows for the spline knot tests, from scipy's BSpline.
# The basis columns cover [last lower knot, first upper knot]; scipy needs one
# more knot at each end to hold the outermost functions, whose values there do
# not depend on it. Run with /usr/bin/python3 (python3-scipy).
import numpy as np
from scipy.interpolate import BSpline

EPS = 1.110223024625157e-14


def beyond(v, direction):
    e = EPS
    while v + direction * e == v:
        e *= 10
    return v + direction * e


def knots(degree, interior, lo, hi, spaced, s, lower_end=None, upper_end=None):
    d, m = degree, max(degree, 1)
    D, F = beyond(lo, -1), beyond(hi, 1)
    if lower_end is not None and lower_end < D:
        low = [lower_end] if d == 1 else [lower_end + k * (D - lower_end) / (d - 1) for k in range(d)]
    elif spaced:
        low = [lo - (d - 1 - k) * s for k in range(d - 1)] + ([D] if d else [])
    else:
        low = [D] * d
    if upper_end is not None and upper_end > F:
        up = [upper_end] if d < 2 else [F + k * (upper_end - F) / (d - 1) for k in range(d)]
    elif spaced:
        up = [F] + [hi + k * s for k in range(1, m)]
    else:
        up = [F] * m
    return low + list(interior) + up


cases = [
    ("cubic, equal knots", 3, knots(3, [1, 2, 3], 0, 4, True, 1.0), [0, 0.3, 1, 1.7, 2.5, 3.999, 4]),
    ("quadratic, repeated ends", 2, knots(2, [1 + 4 / 3, 1 + 8 / 3], 1, 5, False, 0), [1, 2, 2.3333, 4.9, 5]),
    ("linear, listed, range ends", 1, knots(1, [2.5, 3], 0, 10, False, 0, -2, 12), [-2, 0, 2.7, 3, 10, 12]),
    ("cubic, range ends", 3, knots(3, [1, 2, 3], 0, 4, True, 1.0, -5, 9), [0, 0.5, 2.2, 3.5, 4]),
]
for name, k, t, xs in cases:
    ext = np.array([t[0] - 1] + t + [t[-1] + 1])
    rows = BSpline.design_matrix(np.array(xs, float), ext, k).toarray()
    print("// " + name)
    print("{%d, {%s}, {%s}, {" % (k, ", ".join(repr(v) for v in t), ", ".join(repr(float(x)) for x in xs)))
    for r in rows:
        assert abs(r.sum() - 1) < 1e-14
        print("  {%s}," % ", ".join(repr(float(v)) for v in r))
    print("}},")
