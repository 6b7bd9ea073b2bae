#!/usr/bin/python3
"""Fits the rational approximations of module/numerics whose forms are fixed
(degrees, variable, switch points, fixed constant terms) but whose coefficient
values are ours, and derives the Taylor coefficients of Temme's uniform
expansion of the incomplete gamma function.

Method: weighted linear least squares on the linearized residual N - g*D,
re-weighted by the previous denominator (Loeb's iteration) and then by Lawson's
rule towards the minimax relative error, in 60-digit arithmetic with mpmath.
Prints C++ initializers and the maximum relative error of the double-rounded
coefficients.  Run: /usr/bin/python3 numerics_dist_coefficients.py
"""
from fractions import Fraction
import mpmath as mp

mp.mp.dps = 60


def dbl(v):
    return mp.mpf(float(v))


def weight(u, gu, floor):
    if floor is None:
        return 1 / abs(gu)
    return abs(u) / max(abs(u * gu), floor)


def horner_err(a, b, g, lo, hi, floor=None, n=3000):
    """Worst relative error of N/D evaluated in IEEE doubles by Horner's rule."""
    na = [float(a.get(i, 0)) for i in range(max(a) + 1)]
    nb = [float(b.get(j, 0)) for j in range(max(b) + 1)]
    worst = 0
    for k in range(n + 1):
        u = float(lo + (hi - lo) * k / n)
        p = 0.0
        for c in reversed(na):
            p = p * u + c
        q = 0.0
        for c in reversed(nb):
            q = q * u + c
        gu = g(mp.mpf(u))
        worst = max(worst, abs(mp.mpf(p / q) - gu) * weight(u, gu, floor))
    return worst


def fit(g, lo, hi, num_free, num_fixed, den_free, den_fixed, npts=160, lawson=25,
        ridges=(0, 1e-40, 1e-36, 1e-32, 1e-28, 1e-24), floor=None):
    best = None
    for ridge in ridges:
        a, b = fit1(g, lo, hi, num_free, num_fixed, den_free, den_fixed, npts, lawson, ridge,
                    floor)
        e = horner_err(a, b, g, lo, hi, floor)
        if best is None or e < best[2]:
            best = (a, b, e)
    return best


def fit1(g, lo, hi, num_free, num_fixed, den_free, den_fixed, npts, lawson, ridge, floor):
    """N(u) = sum a_i u^i, D(u) = sum b_j u^j. *_free: exponents fitted,
    *_fixed: {exponent: value}. Returns (a dict, b dict, max rel error)."""
    nodes = [lo + (hi - lo) * (1 - mp.cos(mp.pi * (k + mp.mpf(0.5)) / npts)) / 2
             for k in range(npts)]
    gv = [g(u) for u in nodes]
    w = [mp.mpf(1)] * npts
    dprev = [mp.mpf(1)] * npts
    a = b = None
    for it in range(8 + lawson):
        rows, rhs = [], []
        for k, u in enumerate(nodes):
            s = w[k] * weight(u, gv[k], floor) / abs(dprev[k])
            row = [u ** i * s for i in num_free] + [-gv[k] * u ** j * s for j in den_free]
            fixed = sum(v * u ** i for i, v in num_fixed.items()) - \
                gv[k] * sum(v * u ** j for j, v in den_fixed.items())
            rows.append(row)
            rhs.append(-fixed * s)
        A = mp.matrix(rows)
        y = mp.matrix(rhs)
        M = A.T * A
        for i in range(M.rows):
            M[i, i] += ridge * npts
        sol = mp.lu_solve(M, A.T * y)
        a = dict(num_fixed)
        b = dict(den_fixed)
        for n, i in enumerate(num_free):
            a[i] = sol[n]
        for n, j in enumerate(den_free):
            b[j] = sol[len(num_free) + n]
        errs = []
        for k, u in enumerate(nodes):
            dprev[k] = sum(v * u ** j for j, v in b.items())
            errs.append(abs(sum(v * u ** i for i, v in a.items()) / dprev[k] - gv[k]) *
                        weight(u, gv[k], floor))
        if it >= 8:  # Lawson: weight by the current error
            tot = sum(w[k] * errs[k] for k in range(npts))
            w = [w[k] * errs[k] / tot * npts for k in range(npts)]
    return {i: dbl(v) for i, v in a.items()}, {j: dbl(v) for j, v in b.items()}


def show(name, a, b, worst):
    print(f"// {name}: max relative error in doubles {mp.nstr(worst, 3)}")
    for tag, c in (("P", a), ("Q", b)):
        vals = ", ".join(repr(float(c[i])) for i in sorted(c))
        print(f"  {tag} (ascending powers {sorted(c)}): {{{vals}}}")


def normal_quantile():
    c = dbl(1.1774100225154747)

    def zq(q):
        return mp.sqrt(2) * mp.erfinv(2 * q - 1)

    def central(t):
        q = mp.exp(-(t + c) ** 2 / 2)
        return -zq(q) / t if t != 0 else mp.sqrt(2 * mp.pi) * c / 2

    # q in [0.01, 0.5]
    t_hi = mp.sqrt(-2 * mp.log(mp.mpf("0.0099"))) - c
    show("normal quantile, q > 0.01, |z|/t in t (error of z: relative above 0.1, else absolute/0.1)",
         *fit(central, mp.mpf("1e-6"), t_hi, range(8), {}, range(1, 8), {0: 1}, floor=0.1))

    def tail(v):
        t = 1 / v
        q = mp.exp(-(t + c) ** 2 / 2)
        return -zq(q) / t

    v_lo = 1 / (mp.sqrt(-2 * mp.log(mp.mpf("0.95e-16"))) - c)
    v_hi = 1 / (mp.sqrt(-2 * mp.log(mp.mpf("0.0101"))) - c)
    show("normal quantile, q <= 0.01, |z|/t in v = 1/t",
         *fit(tail, v_lo, v_hi, range(9), {}, range(7), {7: 1}))


def log_gamma():
    g1 = 1 - mp.euler
    show("log_gamma, y >= 1.5, ln G(2+d)/d in d = y - 2",
         *fit(lambda d: mp.loggamma(2 + d) / d, mp.mpf(-0.5), mp.mpf("-1e-8"),
              range(1, 7), {0: dbl(g1)}, range(1, 7), {0: 1}))
    show("log_gamma, y < 1.5, ln G(1+d)/d in d = y - 1",
         *fit(lambda d: mp.loggamma(1 + d) / d, mp.mpf("1e-8"), mp.mpf(0.5),
              range(1, 7), {0: dbl(-mp.euler)}, range(1, 7), {0: 1}))


def gamma():
    # 1 + d P/Q = G: fit (G - 1)/d
    show("gamma_function, a >= 1.5, (G(2+d) - 1)/d",
         *fit(lambda d: (mp.gamma(2 + d) - 1) / d, mp.mpf(-0.5), mp.mpf("-1e-8"),
              range(1, 6), {0: dbl(1 - mp.euler)}, range(1, 8), {0: 1}))
    show("gamma_function, a < 1.5, (G(1+d) - 1)/d",
         *fit(lambda d: (mp.gamma(1 + d) - 1) / d, mp.mpf("1e-8"), mp.mpf(0.5),
              range(1, 6), {0: dbl(-mp.euler)}, range(1, 8), {0: 1}))


def digamma():
    x0 = dbl(1.4616321449683622)
    show("digamma_function, psi(x0 + e)/e (absolute error of psi)",
         *fit(lambda e: mp.digamma(x0 + e) / e, 1 - x0, 2 - x0, range(7), {},
              range(1, 7), {0: 1}, floor=1))


def trigamma():
    show("trigamma_function, psi'(6.5 + t) on [5, 6]",
         *fit(lambda t: mp.psi(1, mp.mpf(6.5) + t), mp.mpf(-1.5), mp.mpf(-0.5),
              range(6), {}, range(1, 6), {0: 1}))


# Temme's expansion (N. M. Temme, "The asymptotic expansion of the incomplete
# gamma functions", SIAM J. Math. Anal. 10 (1979)): Q = erfc(eta sqrt(a/2))/2 + R,
# R = exp(-a eta^2/2)/sqrt(2 pi a) sum_k c_k(eta) a^-k, with mu = lambda - 1,
# eta^2/2 = mu - ln(1 + mu), c_0 = 1/mu - 1/eta, c_k = c_{k-1}'/eta + (-1)^k g_k/mu.
N = 26


def s_mul(x, y):
    r = {}
    for i, u in x.items():
        for j, v in y.items():
            if i + j <= N:
                r[i + j] = r.get(i + j, 0) + u * v
    return r


def temme():
    # reversion: mu^2 (1/2 - mu/3 + mu^2/4 - ...) = eta^2/2, so
    # mu = eta (1 + u)^(-1/2) with u = sum_{k>=1} (-1)^k 2 mu^k/(k + 2)
    mu = {1: Fraction(1)}
    for _ in range(N + 3):
        u = {}
        p = {0: Fraction(1)}
        for k in range(1, N + 2):
            p = s_mul(p, mu)
            for e, v in p.items():
                u[e] = u.get(e, 0) + Fraction(2 * (-1) ** k, k + 2) * v
        f = {0: Fraction(1)}
        up = {0: Fraction(1)}
        binom = Fraction(1)
        for k in range(1, N + 2):
            binom = binom * (Fraction(-1, 2) - k + 1) / k
            up = s_mul(up, u)
            for e, v in up.items():
                f[e] = f.get(e, 0) + binom * v
        mu = {e + 1: v for e, v in f.items() if e + 1 <= N + 1}
    # 1/mu = (1/eta) * 1/(1 + m2 eta + ...): series h with 1/mu = h/eta
    s = {i - 1: v for i, v in mu.items()}  # mu/eta
    h = {0: Fraction(1)}
    for n in range(1, N + 2):
        h[n] = -sum(s.get(k, 0) * h[n - k] for k in range(1, n + 1))
    inv_mu = {i - 1: v for i, v in h.items()}  # Laurent, exponent -1 ...
    # Stirling coefficients g_k of Gamma from exp(sum B_2k/(2k(2k-1)) z^(1-2k))
    bern = [Fraction(1), Fraction(-1, 2)]
    for m in range(2, 20):
        bern.append(-sum(Fraction(mp.binomial(m + 1, k).__int__()) * bern[k]
                         for k in range(m)) / (m + 1))
    lg = {2 * k - 1: bern[2 * k] / (2 * k * (2 * k - 1)) for k in range(1, 9)}
    gs = {0: Fraction(1)}
    term = {0: Fraction(1)}
    for n in range(1, 12):
        term = {e: v / n for e, v in s_mul(term, lg).items() if e <= 12}
        for e, v in term.items():
            gs[e] = gs.get(e, 0) + v
    cs = []
    c = {e: v for e, v in inv_mu.items() if e >= 0}  # 1/mu - 1/eta
    cs.append(c)
    for k in range(1, 6):
        d = {e - 2: v * e for e, v in c.items() if e != 0}  # c'/eta
        for e, v in inv_mu.items():
            d[e] = d.get(e, 0) + (-1) ** k * gs[k] * v
        assert all(v == 0 for e, v in d.items() if e < 0)
        c = {e: v for e, v in d.items() if 0 <= e <= N - 2 * k}
        cs.append(c)
    print("// Temme coefficients c_k(eta) = sum_n d[k][n] eta^n")
    for k, c in enumerate(cs):
        vals = ", ".join(repr(float(c.get(n, 0))) for n in range(N - 2 * k - 1))
        print(f"  c{k}: {{{vals}}}")


if __name__ == "__main__":
    import sys
    for name in sys.argv[1:] or ["normal_quantile", "log_gamma", "gamma", "digamma",
                                 "trigamma", "temme"]:
        globals()[name]()
