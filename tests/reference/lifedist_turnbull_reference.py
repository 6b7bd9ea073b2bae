#!/usr/bin/python3
"""Reference values for the Turnbull estimate and the pure nonparametric
helpers, printed as C++ initialisers for tests/lifedist/np/.

Independent of the procedure's code: innermost intervals come from the sorted
list of tagged ends (a left end followed at once by a right end), the EM runs
until the masses move by less than 1e-15, and the standard errors come from
numpy's inverse of the observed information of the first m - 1 masses.
Run with Debian's python3-numpy and python3-scipy.
"""
import math
import numpy as np
from scipy import stats, optimize

INF = math.inf

TB_POSITIVE = dict(
    rows=[(None, 3.1), (1.2, 4.5), (2.3, 6.7), (5.1, None), (3.8, 8.2), (7.4, None),
          (0.6, 2.9), (4.1, 5.6), (6.3, 9.9), (None, 1.7), (5.0, 5.0)],
    freq=[1] * 11)
TB_NEGATIVE = dict(
    rows=[(-1.3, -0.2), (-0.5, 0.7), (0.1, 1.4), (-2.1, -0.9), (0.4, 2.2), (-0.8, 0.3),
          (None, -1.1), (1.6, None), (-0.05, 0.95)],
    freq=[2, 1, 3, 1, 2, 1, 1, 2, 1])


def innermost(rows):
    ends = []
    for l, r in rows:
        ends.append((-INF if l is None else l, 0))  # 0: left end
        ends.append((INF if r is None else r, 1))
    # At a tie an exact row's left end comes before its right end.
    ends.sort(key=lambda e: (e[0], e[1]))
    out = []
    for a, b in zip(ends, ends[1:]):
        if a[1] == 0 and b[1] == 1:
            out.append((a[0], b[0]))
    return out


def incidence(rows, iv):
    A = np.zeros((len(rows), len(iv)))
    for i, (l, r) in enumerate(rows):
        L = -INF if l is None else l
        R = INF if r is None else r
        for j, (a, b) in enumerate(iv):
            A[i, j] = 1.0 if (L <= a and b <= R) else 0.0
    return A


def em(A, f):
    m = A.shape[1]
    p = np.full(m, 1.0 / m)
    N = f.sum()
    for _ in range(2_000_000):
        T = A @ p
        new = p * (A.T @ (f / T)) / N
        if np.max(np.abs(new - p)) < 1e-15:
            p = new
            break
        p = new
    return p


def standard_errors(A, f, p):
    m = A.shape[1]
    T = A @ p
    G = (A[:, :m - 1] - A[:, [m - 1]]) / T[:, None]
    info = (G * f[:, None]).T @ G
    cov = np.linalg.inv(info)
    se = [math.sqrt(cov[:j + 1, :j + 1].sum()) for j in range(m - 1)]
    return se + [0.0]


def solve(case):
    """Innermost intervals, incidence, frequencies and the EM's masses."""
    rows = case["rows"]
    f = np.array(case["freq"], dtype=float)
    iv = innermost(rows)
    A = incidence(rows, iv)
    p = em(A, f)
    # Drop masses that the EM leaves at round-off level: they are empty intervals.
    p[p < 1e-12] = 0.0
    p /= p.sum()
    return iv, A, f, p


def show(name, case):
    iv, A, f, p = solve(case)
    T = A @ p
    grad = A.T @ (f / T)
    se = standard_errors(A, f, np.where(p > 0, p, 0.0))
    print(f"// {name}: {len(iv)} innermost intervals")
    for (a, b), pj, Fj, g, s in zip(iv, p, np.cumsum(p), grad, se):
        print(f"  {{{a!r}, {b!r}, {pj:.17g}, {Fj:.17g}, {g:.17g}, {s:.17g}}},")


def band_critical(a, b, alpha):
    D = math.log((1 - a) * b / ((1 - b) * a)) / (2 * math.sqrt(2 * math.pi))
    g = lambda x: x * D * math.exp(-x * x / 2) - alpha / 2
    return optimize.brentq(g, 1.0, 40.0, xtol=1e-15)


if __name__ == "__main__":
    show("positive ends", TB_POSITIVE)
    show("negative ends", TB_NEGATIVE)
    print("// band critical values (a, b, alpha, c)")
    for a, b, al in [(0.1, 0.9, 0.05), (0.05, 0.95, 0.05), (0.2, 0.6, 0.1), (0.01, 0.99, 0.01)]:
        print(f"  {{{a}, {b}, {al}, {band_critical(a, b, al):.17g}}},")
    print("// median ranks: Beta(j, N - j + 1) medians (j, N, median)")
    for j, N in [(1, 10), (3.5, 10), (10, 10), (2, 7)]:
        print(f"  {{{j}, {N}, {stats.beta.ppf(0.5, j, N - j + 1):.17g}}},")
    print("// exact binomial limits (x, n, tail, lower, upper)")
    for x, n, t in [(3, 10, 0.025), (0, 20, 0.05), (17, 40, 0.025), (40, 40, 0.05)]:
        lo = stats.beta.ppf(t, x, n - x + 1) if x > 0 else 0.0
        up = stats.beta.ppf(1 - t, x + 1, n - x) if x < n else 1.0
        print(f"  {{{x}, {n}, {t}, {lo:.17g}, {up:.17g}}},")


def d1_positions():
    """Plotting positions of the D1 failures by every rule, with Johnson's
    adjusted ranks: after a run of censored units the rank increment is
    (N + 1 - previous rank)/(1 + units beyond the run)."""
    t = [10, 22, 35, 41, 53, 60, 75, 88, 92, 110]
    cens = [0, 0, 1, 0, 0, 1, 0, 0, 1, 0]
    N = len(t)
    rank, inc = 0.0, 1.0
    km = ea = 1.0
    H = 0.0
    print("// D1 failures: t, rank, MEDRANK, MEDRANK1, EXPRANK, KM, MKM, NELSON")
    for i, (x, c) in enumerate(zip(t, cens)):
        at_risk = N - i
        if c:
            inc = (N + 1 - rank) / (1 + (N - i - 1))
            continue
        rank += inc
        old = km
        km *= (at_risk - 1) / at_risk
        ea *= at_risk / (at_risk + 1)
        H += 1 / at_risk
        med1 = stats.beta.ppf(0.5, rank, N - rank + 1)
        vals = [rank, (rank - 0.3) / (N + 0.4), med1, 1 - ea, 1 - km, 1 - (old + km) / 2, 1 - math.exp(-H)]
        print("  {" + f"{x}, " + ", ".join(f"{v:.17g}" for v in vals) + "},")


def readout():
    """Readout rows (time, failing, inspected): S = prod(1 - d/m); the standard
    error is binomial while every inspection holds all survivors of the one
    before, and sqrt(S(S - P)) with P = prod(1 - d/(m - 1)) from the first
    withdrawal on."""
    rows = [(100, 2, 50), (200, 3, 48), (300, 1, 40), (400, 2, 39)]
    m0 = rows[0][2]
    S = P = 1.0
    withdrawn = False
    prev = None
    print("// readout: t, F, se")
    for t, d, m in rows:
        if prev is not None and m < prev - 1e-13:
            withdrawn = True
        prev = m - d
        S *= 1 - d / m
        P *= 1 - d / (m - 1)
        F = 1 - S
        se = math.sqrt(S * (S - P)) if withdrawn else math.sqrt(F * (1 - F) / m0)
        print(f"  {{{t}, {F:.17g}, {se:.17g}}},")


d1_positions()
readout()


def censored_first_band():
    """Band critical value of the censored-first case: 2+, 5 (weight 2), 5+,
    7, 9+, 10 (N = 7). The band terms K = G/(1/N + G) of the first failure
    (G = 2/(6 * 4)) and of the last (G = 1/12 + 1/(3 * 2), unchanged by the
    last unit)."""
    N = 7
    G1 = 2 / (6 * 4)
    G2 = G1 + 1 / (3 * 2)
    a, b = G1 / (1 / N + G1), G2 / (1 / N + G2)
    print(f"// censored first: a, b, c\n  {a:.17g}, {b:.17g}, {band_critical(a, b, 0.05):.17g}")


def singular_pivots(name, case, singular):
    """Standard errors when pivots fail the tolerance: pivot k is taken when
    what is left of its diagonal, given the pivots taken before it, exceeds
    SINGULAR times its own diagonal; the variance of F(j) sums the inverse of
    the taken block over the taken pivots up to j."""
    iv, A, f, p = solve(case)
    m = A.shape[1]
    T = A @ p
    G = (A[:, :m - 1] - A[:, [m - 1]]) / T[:, None]
    info = (G * f[:, None]).T @ G
    taken = []
    for k in range(m - 1):
        left = info[k, k]
        if taken:
            left -= info[k, taken] @ np.linalg.solve(info[np.ix_(taken, taken)], info[taken, k])
        if abs(left) > singular * info[k, k]:
            taken.append(k)
    inv = np.linalg.inv(info[np.ix_(taken, taken)])
    se = []
    for j in range(m - 1):
        idx = [i for i, k in enumerate(taken) if k <= j]
        v = inv[np.ix_(idx, idx)].sum() if idx else 0.0
        se.append(math.sqrt(v) if v > 0 else 0.0)
    print(f"// {name}, SINGULAR={singular}: pivots taken {taken}; se")
    print("  " + ", ".join(f"{s:.17g}" for s in se + [0.0]))


censored_first_band()
singular_pivots("negative ends", TB_NEGATIVE, 0.5)
