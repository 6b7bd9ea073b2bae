# Reference of the Weibayes titles test (tests/e2e/analysis/limit_titles_test.cpp):
# the Weibayes Weibull scale of the fans data with the shape held at 1.5 is
# the lower confidence bound (2 W / chi2(c; 2r + 2))^(1/b), W the sum of every
# unit's hours to the power b, r the failures; beside it the maximum-likelihood
# scale with that shape, (W / r)^(1/b), which the table does not show.
# Run from the source root: /usr/bin/python3 tests/reference/weibayes_bound_reference.py
import csv

from scipy.stats import chi2

rows = list(csv.DictReader(open("examples/data/fans.csv")))
t = [float(r["hours"]) for r in rows]
r = sum(int(x["status"]) for x in rows)
b = 1.5
w = sum(x**b for x in t)
for c in (0.95, 0.5):
    print(f"// confidence {c}: {(2 * w / chi2.ppf(c, 2 * r + 2)) ** (1 / b)!r}")
print(f"// maximum likelihood with the shape held: {(w / r) ** (1 / b)!r}")
