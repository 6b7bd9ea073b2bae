#!/usr/bin/python3
"""References for the integration, Bessel, log-scale beta/gamma, noncentral and
normal-mixture routines; writes tests/numerics/periphery/periphery_reference.inc.

scipy gives the plain-scale values; mpmath (60 digits) the Poisson-mixture sums and
every tail that scipy would round to 0 or 1."""
import math, os
import mpmath as mp
import numpy as np
from scipy import integrate, special, stats, optimize

mp.mp.dps = 60
out = []
def row(*vals):
    return "{" + ", ".join(v if isinstance(v, str) else repr(float(v)) for v in vals) + "},"
def table(name, cols, rows):
    out.append(f"// {cols}")
    out.append(f"inline const double {name}[][{len(rows[0])}] = {{")
    out.extend("    " + row(*r) for r in rows)
    out.append("};")

# integration
quad = [
    (2, 0.0, math.inf, 1.0, integrate.quad(lambda x: math.exp(-x), 0, math.inf, epsabs=1e-14)[0]),
    (1, -math.inf, math.inf, 0.0, integrate.quad(lambda x: math.exp(-x * x / 2), -math.inf, math.inf, epsabs=1e-14)[0]),
    (3, 0.0, 1.0, 0.5, integrate.quad(lambda x: x**2.5 * (1 - x)**1.5, 0, 1, epsabs=1e-15)[0]),
    (2, 1.0, math.inf, 2.0, integrate.quad(lambda x: 1 / (1 + x * x), 1, math.inf, epsabs=1e-15)[0]),
    (3, 2.0, 5.0, 3.0, integrate.quad(lambda x: math.cos(x) ** 2, 2, 5, epsabs=1e-15)[0]),
]
table("kQuadrature", "transform, A, B, centre, integral (e^-x, normal kernel, beta kernel, 1/(1+x^2), cos^2)",
      [(t, a if math.isfinite(a) else 0.0, b if math.isfinite(b) else 0.0, c, v) for t, a, b, c, v in quad])
out.append(f"inline constexpr double kLogGamma1000 = {float(mp.loggamma(1000))!r};")

# Bessel: log I_nu(x) = log(ive) + x
bessel = [(0, 0.5), (0.5, 1000), (0, 1), (2.5, 3), (1, 20), (40, 10), (50, 100), (3.3, 8), (10.7, 15),
          (20, 14), (0.2, 1e5), (100, 1e4), (7.5, 1.5), (35.5, 40), (0, 2), (1.5, 2.2), (60, 16), (500, 30)]
def log_iv(n, x):
    v = special.ive(n, x)  # mpmath where scipy's scaled value underflows
    return math.log(v) + x if v > 1e-280 else float(mp.log(mp.besseli(n, x)))
table("kBesselLog", "nu, x, log I_nu(x)", [(n, x, log_iv(n, x)) for n, x in bessel])
neg = [(-0.3, 2.0), (-0.7, 25.0), (-1.0, 3.0), (-0.9, 0.5)]
table("kBesselNegative", "nu, x, log I_nu(x)", [(n, x, float(mp.log(mp.besseli(n, x)))) for n, x in neg])

# gamma log tails: (a, x, ln P, ln Q) by mpmath
def gtails(a, x):
    if a >= 1e5:  # near the mean of a huge shape both tails are moderate: scipy
        return math.log(special.gammainc(a, x)), math.log(special.gammaincc(a, x))
    p = mp.gammainc(a, 0, x, regularized=True)
    q = mp.gammainc(a, x, mp.inf, regularized=True)
    return float(mp.log(p)), float(mp.log(q))
gam = [(2, 1000), (1, 2000), (0.5, 1e-3), (3, 0.5), (10, 30), (150, 120), (1e5, 9.9e4), (0.1, 5e-30), (5, 1e-100),
       (2.5, 60), (1e6, 1.01e6), (40, 300), (0.3, 400), (7, 7), (1e10, 1e10 + 2e5), (1e10, 1e10 - 3e5)]
table("kGammaLogTails", "a, x, ln P, ln Q", [(a, x) + gtails(a, x) for a, x in gam])
gq = [(2, 0.5), (0.5, 0.01), (10, 0.999), (3, 1e-20), (150, 0.3), (0.05, 0.7), (1e4, 0.9999999)]
table("kGammaQuantile", "a, p, x", [(a, p, stats.gamma.ppf(p, a)) for a, p in gq])
gd = [(3, 2), (200, 190), (0.5, 1e-5), (1, 0.0)]
table("kGammaLogDensity", "a, x, log density", [(a, x, stats.gamma.logpdf(x, a)) for a, x in gd])

# beta log tails
def btails(a, b, x):
    p = mp.betainc(a, b, 0, x, regularized=True)
    q = mp.betainc(a, b, x, 1, regularized=True)
    return float(mp.log(p)), float(mp.log(q))
bet = [(2, 3, 0.4), (0.5, 0.5, 0.999), (3, 1, 1e-200), (1, 4, 0.9999999), (50, 60, 0.2), (200, 300, 0.4),
       (0.2, 7, 0.5), (5, 5, 0.5), (30, 2, 0.999999), (1e3, 1e3, 0.45)]
table("kBetaLogTails", "a, b, x, ln P, ln Q", [(a, b, x) + btails(a, b, x) for a, b, x in bet])
bq = [(2, 3, 0.25), (0.5, 0.5, 0.01), (50, 60, 0.999), (3, 1, 1e-150), (0.2, 7, 0.9), (5, 0.5, 1e-6)]
def bppf(a, b, p):
    return p ** (1.0 / a) if b == 1 else stats.beta.ppf(p, a, b)  # I_x(a, 1) = x^a
table("kBetaQuantile", "a, b, p, x", [(a, b, p, bppf(a, b, p)) for a, b, p in bq])

# noncentral chi-square: Poisson mixture in mpmath
def ncx2_tails(x, k, lam):
    f = mp.mpf(lam) / 2
    n = int(f)
    sp = sq = mp.mpf(0)
    lo, hi = max(0, n - 2000), n + 2000
    for j in range(lo, hi):
        w = mp.exp(j * mp.log(f) - f - mp.loggamma(j + 1)) if f > 0 else (1 if j == 0 else 0)
        if w == 0:
            continue
        sp += w * mp.gammainc(mp.mpf(k) / 2 + j, 0, mp.mpf(x) / 2, regularized=True)
        sq += w * mp.gammainc(mp.mpf(k) / 2 + j, mp.mpf(x) / 2, mp.inf, regularized=True)
    return float(mp.log(sp)), float(mp.log(sq))
ncx = [(5, 3, 2), (0.5, 1, 10), (200, 4, 30), (650, 5, 600), (520, 5, 600), (700, 10, 600), (30, 3, 0),
       (1e-3, 2, 1.5), (150, 20, 100), (3, 0.5, 0.7), (800, 3, 400)]
ncx_rows = []
for x, k, lam in ncx:
    if lam == 0:
        lp, lq = gtails(k / 2, x / 2)
    else:
        lp, lq = ncx2_tails(x, k, lam) if lam < 100 or True else None
    ncx_rows.append((x, k, lam, lp, lq))
out.append(f"inline constexpr double kNcx2Cdf_5_3_2 = {stats.ncx2.cdf(5, 3, 2)!r};")
table("kNcx2LogTails", "x, df, lambda, ln P, ln Q", ncx_rows)
ncxd = [(5, 3, 2), (0.5, 1, 10), (40, 10, 25), (650, 5, 600), (2, 2, 3)]
table("kNcx2LogDensity", "x, df, lambda, log density", [(x, k, l, stats.ncx2.logpdf(x, k, l)) for x, k, l in ncxd])
ncxq = [(0.5, 3, 2), (0.01, 5, 20), (0.999, 10, 50), (0.3, 1, 0.5), (0.95, 1, 0)]
table("kNcx2Quantile", "p, df, lambda, x", [(p, k, l, stats.ncx2.ppf(p, k, l) if l > 0 else stats.chi2.ppf(p, k)) for p, k, l in ncxq])

# noncentral F: Poisson mixture of beta tails in mpmath
def ncf_tails(x, d1, d2, lam):
    y = mp.mpf(d1) * x / (mp.mpf(d1) * x + d2)
    f = mp.mpf(lam) / 2
    n = int(f)
    sp = sq = mp.mpf(0)
    for j in range(max(0, n - 1500), n + 1500):
        w = mp.exp(j * mp.log(f) - f - mp.loggamma(j + 1)) if f > 0 else (1 if j == 0 else 0)
        if w == 0:
            continue
        sp += w * mp.betainc(mp.mpf(d1) / 2 + j, mp.mpf(d2) / 2, 0, y, regularized=True)
        sq += w * mp.betainc(mp.mpf(d1) / 2 + j, mp.mpf(d2) / 2, y, 1, regularized=True)
    return float(mp.log(sp)), float(mp.log(sq))
out.append(f"inline constexpr double kNcfCdf_2_3_10_4 = {stats.ncf.cdf(2, 3, 10, 4)!r};")
ncfr = [(2, 3, 10, 4), (0.1, 5, 8, 1), (30, 4, 12, 6), (1.5, 2, 20, 0), (400, 3, 7, 10), (3, 10, 5, 550)]
table("kNcfLogTails", "x, df1, df2, lambda, ln P, ln Q", [(x, a, b, l) + ncf_tails(x, a, b, l) for x, a, b, l in ncfr])
ncfd = [(2, 3, 10, 4), (0.5, 5, 8, 1), (10, 4, 12, 20), (1.5, 2, 20, 0)]
table("kNcfLogDensity", "x, df1, df2, lambda, log density", [(x, a, b, l, stats.ncf.logpdf(x, a, b, l) if l > 0 else stats.f.logpdf(x, a, b)) for x, a, b, l in ncfd])
ncfq = [(0.5, 3, 10, 4), (0.05, 5, 8, 1), (0.99, 4, 12, 6)]
table("kNcfQuantile", "p, df1, df2, lambda, x", [(p, a, b, l, stats.ncf.ppf(p, a, b, l)) for p, a, b, l in ncfq])

# inverse Gaussian with mean 1 and shape phi: scipy's invgauss(mu = 1/phi, scale = phi)
ig = [(1, 1), (0.5, 2), (3, 0.5), (1.2, 400), (0.9, 50), (1e-3, 1), (20, 0.1)]
table("kInvGaussCdf", "x, phi, F", [(x, ph, stats.invgauss.cdf(x, 1 / ph, scale=ph)) for x, ph in ig])

# a three-component mixture
W, M, S = [0.2, 0.5, 0.3], [-2.0, 0.0, 3.0], [0.5, 1.0, 2.0]
def mix_cdf(x):
    return sum(w * stats.norm.cdf(x, m, s) for w, m, s in zip(W, M, S))
def mix_sf(x):
    return sum(w * stats.norm.sf(x, m, s) for w, m, s in zip(W, M, S))
def mix_pdf(x):
    return sum(w * stats.norm.pdf(x, m, s) for w, m, s in zip(W, M, S))
mx = [-3.0, -1.0, 0.5, 4.0, 12.0]
table("kMixtureAt", "x, ln CDF, ln SF, log density", [(x, math.log(mix_cdf(x)), math.log(mix_sf(x)), math.log(mix_pdf(x))) for x in mx])
mq = [0.01, 0.2, 0.5, 0.9, 0.999]
table("kMixtureQuantile", "p, x", [(p, optimize.brentq(lambda x: mix_cdf(x) - p, -50, 50, xtol=1e-14)) for p in mq])

path = os.path.join(os.path.dirname(__file__), "..", "numerics_periphery", "periphery_reference.inc")
with open(path, "w") as f:
    f.write("// Generated by tests/reference/numerics_periphery.py; do not edit.\n#pragma once\n\n")
    f.write("\n".join(out) + "\n")
