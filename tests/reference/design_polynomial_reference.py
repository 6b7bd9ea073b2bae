# Standardised polynomial terms for the polynomial effect tests, from numpy:
# centres are frequency-weighted means, scales standard deviations (ddof 1)
# of the data with each record repeated by its frequency; the monomials of
# each degree follow combinations with replacement of the members.
from itertools import combinations_with_replacement

import numpy as np

data = np.array([[1.0, 10.0, -2.0], [2.5, 7.0, 0.5], [4.0, 12.0, 1.5], [3.0, 9.5, -1.0]])
freq = np.array([1, 3, 2, 1])
expanded = np.repeat(data, freq, axis=0)
centre = expanded.mean(axis=0)
scale = expanded.std(axis=0, ddof=1)
print("centres", [repr(v) for v in centre])
print("scales", [repr(v) for v in scale])
x = np.array([2.0, 11.0, 0.25])
z = (x - centre) / scale
terms = []
for d in (1, 2, 3):
    for combo in combinations_with_replacement(range(3), d):
        terms.append(np.prod(z[list(combo)]))
print("terms", len(terms), ", ".join(repr(float(t)) for t in terms))
