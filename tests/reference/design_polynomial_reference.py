# Standardised polynomial terms for the polynomial effect tests, from numpy:
# centres are frequency-weighted means, scales standard deviations (ddof 1)
# of the data with each record repeated by its frequency; each term is read
# from numpy.polynomial's pseudo-Vandermonde matrix of the standardised
# point, the monomials of each degree in the order of combinations with
# replacement of the members. Run with /usr/bin/python3 (python3-numpy).
from itertools import combinations_with_replacement

import numpy as np
from numpy.polynomial import polynomial as P

data = np.array([[1.0, 10.0, -2.0], [2.5, 7.0, 0.5], [4.0, 12.0, 1.5], [3.0, 9.5, -1.0]])
freq = np.array([1, 3, 2, 1])
expanded = np.repeat(data, freq, axis=0)
centre = expanded.mean(axis=0)
scale = expanded.std(axis=0, ddof=1)
print("centres", [repr(v) for v in centre])
print("scales", [repr(v) for v in scale])
x = np.array([2.0, 11.0, 0.25])
z = (x - centre) / scale
degree = 3
vander = P.polyvander3d(z[0:1], z[1:2], z[2:3], [degree] * 3)[0]
terms = []
for d in range(1, degree + 1):
    for combo in combinations_with_replacement(range(3), d):
        powers = [combo.count(j) for j in range(3)]
        terms.append(vander[(powers[0] * (degree + 1) + powers[1]) * (degree + 1) + powers[2]])
print("terms", len(terms), ", ".join(repr(float(t)) for t in terms))
