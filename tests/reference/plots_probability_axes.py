#!/usr/bin/python3
"""Tick positions of the probability axes in the display-list tests of
tests/plots/probability_axes_test.cpp: the percent list 0.1 ... 99.9 on a
panel 60 high whose bottom (y = 20) is 0.1% and top (y = 80) is 99.9%, placed
through scipy's standardized quantiles (gumbel_l is the smallest extreme
value, the Weibull probability scale)."""
from scipy import stats

percents = [0.1, 0.5, 1, 2, 5, 10, 20, 30, 50, 70, 90, 99, 99.9]
for name, dist in [("weibull", stats.gumbel_l), ("normal", stats.norm), ("logistic", stats.logistic)]:
    lo, hi = dist.ppf(0.001), dist.ppf(0.999)
    ys = [20 + (dist.ppf(p / 100) - lo) * 60 / (hi - lo) for p in percents]
    print(f"// {name}")
    print("{" + ", ".join(f"{y:.12f}" for y in ys) + "},")
