#!/usr/bin/env python3
"""Percent failing of a fitted line at a standardized value u, for the
probability-plot crossing labels: 100 (1 - S(u)) with S the survival of the
standard normal, smallest extreme value and logistic families (scipy)."""
from scipy import stats

families = {0: stats.norm, 2: stats.gumbel_l, 6: stats.logistic}
for code, dist in families.items():
    for u in (-2.5, -0.3, 0.7, 1.9):
        print(f"{{{code}, {u}, {100 * dist.cdf(u)!r}}},")
