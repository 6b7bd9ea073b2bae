#!/usr/bin/python3
"""References for the far tails of the normal interval family, the log-scale beta tails
and the noncentral F at large noncentrality; writes
tests/numerics/periphery/extreme_tails_reference.inc.

Everything is mpmath at 40 digits: the normal interval as a difference of ncdf values,
the beta tails by the positive series x^a (1-x)^b/(a B(a,b)) 2F1(a+b, 1; a+1; x) of the
smaller tail, and the noncentral F as the Poisson(lambda/2) mixture of beta densities and
beta tails, each tail accumulated in the direction in which its terms add (the lower tail
I_y(a+j, b) falls with j, the upper one rises)."""
import os
import mpmath as mp

mp.mp.dps = 40
out = []
def row(*vals):
    return "{" + ", ".join(repr(float(v)) for v in vals) + "},"
def table(name, cols, rows):
    out.append(f"// {cols}")
    out.append(f"inline const double {name}[][{len(rows[0])}] = {{")
    out.extend("    " + row(*r) for r in rows)
    out.append("};")

# normal family, interval type: V = -ln(Phi(w + h) - Phi(w - h)), w = -|z|
def normal_interval_v(z, h):
    w = -abs(mp.mpf(z)); h = mp.mpf(h)
    return -mp.log(mp.ncdf(w + h) - mp.ncdf(w - h))
nrows = [(z, h, normal_interval_v(z, h)) for z in (-40, -38, -37.5, -36, -30, 30, 36, 38, 40)
         for h in (1e-12, 1e-9, 1e-6, 1e-4, 1e-2, 0.5)]
table("kNormalIntervalFarOut", "z, h, V", nrows)

# beta tails
def log_lower(x, a, b):
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    pre = a * mp.log(x) + b * mp.log1p(-x) - mp.log(a) - (mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b))
    return pre + mp.log(mp.hyp2f1(a + b, 1, a + 1, x, maxterms=10**7))
def beta_tails(x, a, b):
    x = mp.mpf(x)
    if x * (a + b) <= a:
        lp = log_lower(x, a, b)
        return lp, mp.log(-mp.expm1(lp))
    lq = log_lower(1 - x, b, a)
    return mp.log(-mp.expm1(lq)), lq
brows = []
for s in (1e5, 1e6, 1e7, 1e8):
    for ratio in (1.0, 2.0):
        a, b = s, ratio * s
        m = a / (a + b)
        sd = float(mp.sqrt(a * b / ((a + b) ** 2 * (a + b + 1))))
        for k in (-3.0, -0.7, 0.0, 0.7, 3.0):
            x = m + k * sd
            brows.append((x, a, b) + beta_tails(x, a, b))
for a, b, x in ((1e-8, 1e8, 3.000099984999999e-12), (1e-8, 1e8, 1e-10), (1e-6, 1e7, 1e-9), (1e-4, 1e6, 1e-7),
                (2.5, 1e8, 2e-8)):
    brows.append((x, a, b) + beta_tails(x, a, b))
table("kBetaLogTailsExtreme", "x, a, b, ln P, ln Q", brows)

# noncentral F
def ncf_parts(x, d1, d2, lam):
    x, d1, d2, lam = mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(lam)
    y = d1 * x / (d1 * x + d2); e = d2 / (d1 * x + d2)
    a, b, f = d1 / 2, d2 / 2, lam / 2
    jmax = int(f + 60 * mp.sqrt(f) + 200)
    logw = [j * mp.log(f) - f - mp.loggamma(j + 1) for j in range(jmax + 1)]
    lbeta = [mp.loggamma(a + j) + mp.loggamma(b) - mp.loggamma(a + j + b) for j in range(jmax + 1)]
    # y^(a+j) e^b / ((a+j) B(a+j, b)) = I_y(a+j, b) - I_y(a+j+1, b)
    step = [(a + j) * mp.log(y) + b * mp.log(e) - mp.log(a + j) - lbeta[j] for j in range(jmax + 1)]
    dens = mp.fsum(mp.exp(logw[j] + (a + j - 1) * mp.log(y) + (b - 1) * mp.log(e) - lbeta[j]) for j in range(jmax + 1))
    ld = mp.log(dens) + mp.log(d1 / d2) + 2 * mp.log(e)  # dy/dx = (d1/d2) e^2
    ip = mp.betainc(a + jmax, b, 0, y, regularized=True)
    sp = mp.exp(logw[jmax]) * ip
    for j in range(jmax - 1, -1, -1):
        ip += mp.exp(step[j])
        sp += mp.exp(logw[j]) * ip
    iq = mp.betainc(b, a, 0, e, regularized=True)  # the upper tail, without 1 - I
    sq = mp.exp(logw[0]) * iq
    for j in range(1, jmax + 1):
        iq += mp.exp(step[j - 1])
        sq += mp.exp(logw[j]) * iq
    # the larger tail from the smaller, whose sum keeps its digits
    if sp < sq:
        return ld, mp.log(sp), mp.log1p(-sp)
    return ld, mp.log1p(-sq), mp.log(sq)
frows = []
for lam in (600.0, 5000.0):
    for x in (0.01, 0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0):
        for d1 in (0.5, 1.0, 5.0, 100.0, 1000.0):
            for d2 in (0.5, 1.0, 10.0, 100.0):
                frows.append((x, d1, d2, lam) + ncf_parts(x, d1, d2, lam))
table("kNcfLargeNoncentrality", "x, df1, df2, lambda, log density, ln P, ln Q", frows)

# beyond the degrees of freedom the F routines take, the large-df limits:
# df2 -> inf leaves chi2(df1, lambda)/df1; df1 -> inf leaves (1 + lambda/df1) df2/chi2(df2)
def ncx2_tails(x, k, lam):
    x, k, f = mp.mpf(x), mp.mpf(k), mp.mpf(lam) / 2
    if f == 0:
        return (mp.log(mp.gammainc(k / 2, 0, x / 2, regularized=True)),
                mp.log(mp.gammainc(k / 2, x / 2, mp.inf, regularized=True)))
    sp = sq = mp.mpf(0)
    for j in range(int(f + 60 * mp.sqrt(f) + 200)):
        w = mp.exp(j * mp.log(f) - f - mp.loggamma(j + 1))
        sp += w * mp.gammainc(k / 2 + j, 0, x / 2, regularized=True)
        sq += w * mp.gammainc(k / 2 + j, x / 2, mp.inf, regularized=True)
    return mp.log(sp), mp.log(sq)
lrows = []
for x, d1, d2, lam in ((2.0, 3.0, 3e9, 10.0), (0.5, 1.0, 5e9, 40.0)):
    lrows.append((x, d1, d2, lam) + ncx2_tails(x * d1, d1, lam))
for x, d1, d2, lam in ((2.0, 3e9, 10.0, 1e9), (0.7, 4e9, 25.0, 0.0)):
    lp, lq = ncx2_tails(mp.mpf(d2) * (1 + mp.mpf(lam) / d1) / x, d2, 0)
    lrows.append((x, d1, d2, lam, lq, lp))
table("kNcfLargeDfLimits", "x, df1, df2, lambda, ln P, ln Q", lrows)

here = os.path.dirname(os.path.abspath(__file__))
path = os.path.join(here, "..", "numerics_periphery", "extreme_tails_reference.inc")
with open(path, "w") as fh:
    fh.write("// Generated by tests/reference/numerics_extreme_tails.py; do not edit.\n#pragma once\n\n")
    fh.write("\n".join(out) + "\n")
