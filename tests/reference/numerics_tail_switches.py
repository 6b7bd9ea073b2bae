#!/usr/bin/python3
"""References for points where the numerical library had given wrong values with status 0,
and for grids around the switches between the forms of each routine; writes
tests/numerics/periphery/tail_switches_reference.inc.

Everything is mpmath at 50 digits:
- beta tails by the positive series x^a (1-x)^b/(a B(a,b)) 2F1(a+b, 1; a+1; x) of a
  tail, summed term by term, the other tail as 1 minus it where that keeps the digits;
- the extreme-value interval -ln(S(z-h) - S(z+h)), S(x) = exp(-e^x), written as
  e^(z-h) - ln(1 - exp(-(e^(z+h) - e^(z-h)))) so that 50 digits suffice;
- the normal interval V = -ln(Phi(w+h) - Phi(w-h)), w = -|z|, and its derivatives in z
  and h from the densities at both ends (the interval scheme, exact at 50 digits);
- the F tails beyond 2^31 degrees of freedom as the integral over W = chi2(df2)/df2 of
  the chi-square tails at x df1 W (by tanh-sinh quadrature about the integrand's peak);
- the gamma, noncentral chi-square and beta quantiles by root finding on the log tails,
  the noncentral chi-square tails as Poisson mixtures of gamma tails whose terms are all
  added (a lower tail from the highest index down, an upper one from the lowest up)."""
import os
import mpmath as mp

mp.mp.dps = 50
out = []


def table(name, cols, rows):
    out.append(f"// {cols}")
    out.append(f"inline const double {name}[][{len(rows[0])}] = {{")
    out.extend("    {" + ", ".join(repr(float(v)) for v in r) + "}," for r in rows)
    out.append("};")


# ---------------------------------------------------------------------------
# Beta tails
def log_beta(a, b):
    return mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)


def log_lower(x, a, b):
    """ln I_x(a, b) by the positive series sum_n (a+b)_n/(a+1)_n x^n, summed directly."""
    pre = a * mp.log(x) + b * mp.log1p(-x) - mp.log(a) - log_beta(a, b)
    s = term = mp.mpf(1)
    n = 0
    while True:
        ratio = (a + b + n) * x / (a + 1 + n)
        term *= ratio
        s += term
        n += 1
        if ratio < 1 and term < s * mp.mpf(10) ** -55:
            return pre + mp.log(s)


def beta_tails(x, a, b):
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    # about how many terms each tail's series takes: it grows while (a+b+n) x > a+1+n
    # and then falls at the rate x (1 - x for the upper tail)
    lower_terms = b * x / (1 - x) - 120 / mp.log(x)
    upper_terms = a * (1 - x) / x - 120 / mp.log1p(-x)
    if lower_terms <= upper_terms:
        lp = log_lower(x, a, b)
        p = mp.exp(lp)
        lq = mp.log1p(-p) if p < 1 - mp.mpf(10) ** -30 else log_lower(1 - x, b, a)
    else:
        lq = log_lower(1 - x, b, a)
        q = mp.exp(lq)
        lp = mp.log1p(-q) if q < 1 - mp.mpf(10) ** -30 else log_lower(x, a, b)
    return lp, lq


brows = []
def beta_row(x, a, b):
    x = float(x)  # the reference at the double the test passes
    brows.append((x, a, b) + beta_tails(x, a, b))
# the points where the kernel had lost its digits
for x, a, b in ((1e-13, 1e4, 1e5), (1e-17, 1e4, 1e5), (1e-300, 15.0, 99985.00001), (0.99999999999999989, 1e8, 1e8)):
    beta_row(x, a, b)
# around min(a, b) = 15 and a + b = 1e5, where the deviation form takes over, and around
# relative deviations of 1/2, where it takes ln(1 + d) from the logarithms of x and 1 - x
for a, b in ((14.999, 1e5), (15.0, 1e5), (15.001, 1e5), (1e5, 15.0), (2e4, 79999.0), (2e4, 8e4), (2e4, 80001.0),
             (5e4, 50001.0)):
    m = a / (a + b)
    for r in (1e-300 / m, 1e-30 / m, 1e-6, 0.3, 0.499, 0.501, 0.7, 0.9, 1.1, 1.3, 1.499, 1.501, 1.9):
        if 0 < m * r < 1:
            beta_row(m * r, a, b)
    for x in (1 - 2.0**-53, 1 - 1e-12, 1 - 1e-6):
        beta_row(x, a, b)
table("kBetaDeviationForm", "x, a, b, ln P, ln Q", brows)


# ---------------------------------------------------------------------------
# Extreme-value interval
def sev_interval(z, h):
    z, h = mp.mpf(z), mp.mpf(h)
    gap = mp.exp(z + h) - mp.exp(z - h)
    return mp.exp(z - h) - mp.log(-mp.expm1(-gap))


erows = [(-732.0, 1e-6, sev_interval(-732, 1e-6))]
for z in (-800.0, -760.0, -745.5, -744.0, -740.0, -725.0, -712.0, -709.0, -708.5, -708.3, -706.0, -700.0, -690.0,
          -650.0):
    for h in (1e-12, 1e-6, 1e-3, 0.5, 1.0, 5.0, 30.0):
        erows.append((z, h, sev_interval(z, h)))
table("kExtremeValueIntervalFar", "z, h, V", erows)


# ---------------------------------------------------------------------------
# Alternative normal interval and its derivatives
def normal_interval(z, h):
    sign = -1 if z > 0 else 1
    w, h = -abs(mp.mpf(z)), mp.mpf(h)
    f = mp.npdf
    fp = lambda t: -t * mp.npdf(t)
    P = mp.ncdf(w + h) - mp.ncdf(w - h)
    A, B = f(w + h) - f(w - h), f(w + h) + f(w - h)
    C, D = fp(w + h) - fp(w - h), fp(w + h) + fp(w - h)
    return (-mp.log(P), sign * (-A / P), (A * A - P * C) / P**2, -B / P, sign * (A * B - P * D) / P**2,
            (B * B - P * C) / P**2)


nrows = [(750.0, 1e-5) + normal_interval(750, 1e-5)]
for z in (-1000.0, -750.0, -100.0, -40.5, -20.0, -5.0, -1.0, 0.0, 0.5, 3.0, 39.5, 40.5, 750.0):
    scale = max(abs(z), 1.0)
    # around h = 1e-5 and the reach of the series, h max(|z|, 1) = 1
    for h in (1e-7, 1e-5, 1.3e-5, 2e-5, 1e-4, 0.3 / scale, 0.9 / scale, 1.1 / scale, 2.0 / scale, 5.0 / scale):
        nrows.append((z, h) + normal_interval(z, h))
table("kNormalAltInterval", "z, h, V, dV/dz, d2V/dz2, dV/dh, d2V/dz dh, d2V/dh2", nrows)


# ---------------------------------------------------------------------------
# F tails beyond 2^31 degrees of freedom
def gamma_p(a, t):
    """The regularized lower incomplete gamma: its series below the mean, 1 - Q above."""
    if t < a:
        return mp.exp(a * mp.log(t) - t - mp.loggamma(a + 1)) * mp.hyp1f1(1, a + 1, t, maxterms=10**7)
    return 1 - mp.gammainc(a, t, mp.inf, regularized=True)


def gamma_q(a, t):
    if t > a:
        return mp.gammainc(a, t, mp.inf, regularized=True)
    return 1 - gamma_p(a, t)


def ncx2_log_tails(y, k, lam):
    """ln P and ln Q of chi2(k, lam) at y."""
    y, k, f = mp.mpf(y), mp.mpf(k), mp.mpf(lam) / 2
    a, t = k / 2, y / 2
    if f == 0:
        return mp.log(gamma_p(a, t)), mp.log(gamma_q(a, t))
    jlo, jhi = max(0, int(f - 40 * mp.sqrt(f) - 100)), int(f + 40 * mp.sqrt(f) + 100)
    # ln of the Poisson weights, and of t^(a+j) e^-t / Gamma(a+j+1) = P(a+j) - P(a+j+1)
    logw, step = {}, {}
    logw[jlo] = jlo * mp.log(f) - f - mp.loggamma(jlo + 1)
    step[jlo] = (a + jlo) * mp.log(t) - t - mp.loggamma(a + jlo + 1)
    for j in range(jlo + 1, jhi + 1):
        logw[j] = logw[j - 1] + mp.log(f) - mp.log(j)
        step[j] = step[j - 1] + mp.log(t) - mp.log(a + j)
    pj = gamma_p(a + jhi, t)
    sp = mp.exp(logw[jhi]) * pj
    for j in range(jhi - 1, jlo - 1, -1):
        pj += mp.exp(step[j])
        sp += mp.exp(logw[j]) * pj
    qj = gamma_q(a + jlo, t)
    sq = mp.exp(logw[jlo]) * qj
    for j in range(jlo + 1, jhi + 1):
        qj += mp.exp(step[j - 1])
        sq += mp.exp(logw[j]) * qj
    return mp.log(sp), mp.log(sq)


def f_tails_huge_df2(x, d1, d2, lam):
    """ln P and ln Q of F(d1, d2, lam) at x: E over W = chi2(d2)/d2 of the tails of chi2(d1, lam) at x d1 W."""
    x, d1, d2 = mp.mpf(x), mp.mpf(d1), mp.mpf(d2)
    k = d2 / 2

    def log_w_density(w):  # W = 2G/d2, G ~ Gamma(d2/2)
        g = k * w
        return mp.log(k) + (k - 1) * mp.log(g) - g - mp.loggamma(k)

    sd = mp.sqrt(2 / d2)
    res = []
    for tail in (0, 1):
        # the integrand's peak: ln density falls as (w - 1)^2/(2 sd^2), the log tail has slope s
        lt = lambda w: ncx2_log_tails(x * d1 * w, d1, lam)[tail]
        s = mp.diff(lt, 1)
        centre = 1 + s * sd**2
        peak = log_w_density(centre) + lt(centre)
        g = lambda w: mp.exp(log_w_density(w) + lt(w) - peak)
        pts = [centre + j * sd for j in range(-12, 13, 2)]
        res.append(peak + mp.log(mp.quad(g, pts)))
    return res


frows = []
# far out the limit errs by 25 in ln Q here
frows.append((2.0002, 1e6, 1e10, 100.0) + tuple(f_tails_huge_df2(2.0002, 1e6, 1e10, 100.0)))
for d2 in (3e9, 1e11):
    for d1, xs in ((2.0, (0.001, 0.5, 2.0, 6.0, 15.0)), (40.0, (0.3, 1.0, 2.5, 4.0)), (1000.0, (0.8, 1.0, 1.15, 1.5))):
        for x in xs:
            frows.append((x, d1, d2, 0.0) + tuple(f_tails_huge_df2(x, d1, d2, 0.0)))
for x, d1 in ((1.5, 40.0), (4.0, 40.0), (1.3, 1000.0)):
    frows.append((x, d1, 3e9, 100.0) + tuple(f_tails_huge_df2(x, d1, 3e9, 100.0)))
# df1 beyond: F(d1, d2) at x is 1/F(d2, d1) at 1/x, tails exchanged
for d2, xs in ((2.0, (0.1, 1.0, 20.0)), (40.0, (0.5, 1.0, 2.5)), (1000.0, (0.9, 1.1, 1.4))):
    for x in xs:
        lp, lq = f_tails_huge_df2(1 / mp.mpf(x), d2, 3e9, 0.0)
        frows.append((x, 3e9, d2, 0.0, lq, lp))
table("kNcfHugeDf", "x, df1, df2, lambda, ln P, ln Q", frows)


# ---------------------------------------------------------------------------
# Quantiles
def log_lower_gamma(a, x):
    # gamma(a, x) = x^a e^-x / a 1F1(1; a + 1; x), positive terms
    return a * mp.log(x) - x - mp.loggamma(a + 1) + mp.log(mp.hyp1f1(1, a + 1, x, maxterms=10**7))


def log_upper_gamma(a, x):
    return mp.log(mp.gammainc(a, x, mp.inf, regularized=True))


def solve_log(f, lo, hi):
    """The root of f (increasing) on ln x within [lo, hi], by the Illinois rule."""
    a, b = mp.log(lo), mp.log(hi)
    fa, fb = f(mp.exp(a)), f(mp.exp(b))
    assert fa < 0 < fb, (lo, hi, fa, fb)
    side = 0
    while abs(b - a) > mp.mpf(10) ** -35 * abs(b):
        c = b - fb * (b - a) / (fb - fa)
        fc = f(mp.exp(c))
        if fc == 0:
            return mp.exp(c)
        if (fc < 0) == (fb < 0):
            b, fb = c, fc
            if side == 1:
                fa /= 2
            side = 1
        else:
            a, fa = b, fb
            b, fb = c, fc
            side = 0
    return mp.exp(b)


def normal_quantile(p):
    p = mp.mpf(p)
    if p == 0.5:
        return mp.mpf(0)
    if p > 0.5:
        return -normal_quantile(1 - p)
    return mp.findroot(lambda z: mp.log(mp.ncdf(z)) - mp.log(p), -mp.sqrt(-2 * mp.log(p)))


def gamma_quantile(a, p):
    a, p = mp.mpf(a), mp.mpf(p)
    c = a + mp.sqrt(a) * normal_quantile(p)
    lo, hi = c * (1 - 20 / mp.sqrt(a)), c * (1 + 20 / mp.sqrt(a))
    if p < 0.5:
        return solve_log(lambda x: log_lower_gamma(a, x) - mp.log(p), lo, hi)
    return solve_log(lambda x: mp.log(1 - p) - log_upper_gamma(a, x), lo, hi)


grows = [(1e8, 1e-300, gamma_quantile(1e8, 1e-300))]
for a in (1e4, 1e8, 1.5e9, 1e10):
    for p in (1e-300, 1e-30, 1e-5, 0.5, 0.999):
        if (a, p) != (1e8, 1e-300):
            grows.append((a, p, gamma_quantile(a, p)))
table("kGammaQuantileLargeShape", "a, p, quantile", grows)


def ncx2_quantile(p, k, lam):
    p = mp.mpf(p)
    m, s = k + lam, mp.sqrt(2 * (k + 2 * lam))
    z = normal_quantile(p)
    lo, hi = max(m + (z - 3) * s, m / 10), m + (z + 3) * s
    if p <= 0.5:
        return solve_log(lambda x: ncx2_log_tails(x, k, lam)[0] - mp.log(p), lo, hi)
    return solve_log(lambda x: mp.log(1 - p) - ncx2_log_tails(x, k, lam)[1], lo, hi)


qrows = [(0.5, 1e4, 1e5, ncx2_quantile(0.5, 1e4, 1e5))]
# around lambda = 500, where the tails go from the Poisson series to the integration
for k in (10.0, 1e4):
    for lam in (400.0, 500.0, 500.001, 600.0):
        for p in (1e-10, 0.5, 0.999):
            qrows.append((p, k, lam, ncx2_quantile(p, k, lam)))
for p in (1e-10, 0.999):
    qrows.append((p, 1e4, 1e5, ncx2_quantile(p, 1e4, 1e5)))
table("kNcChisqQuantile", "p, df, lambda, quantile", qrows)


def beta_quantile(p, a, b):
    p, a, b = mp.mpf(p), mp.mpf(a), mp.mpf(b)
    guess = mp.exp((mp.log(p) + mp.log(a) + log_beta(a, b)) / a)
    return solve_log(lambda x: log_lower(x, a, b) - mp.log(p), guess / 10, guess * 10)


# p = I(1.5071255997897e-313), whose quantile had come back as 0; that of p = 2.1167e-6
# lies lower, at 1.401e-313. Around it, quantiles from the normal range down to the
# smallest subnormal double.
a, b = mp.mpf(0.01825), mp.mpf(49.08)
p_known = float(mp.exp(log_lower(mp.mpf(1.5071255997897e-313), a, b)))
betaq = [(p_known, 0.01825, 49.08, beta_quantile(p_known, a, b))]
for p in (2.1167e-6, 2.2e-6, 2.6e-6, 2.7e-6, 3e-6):
    betaq.append((p, 0.01825, 49.08, beta_quantile(p, a, b)))
for p, a2, b2 in ((1e-300, 1.0, 3.0), (1e-310, 1.0, 3.0), (1e-30, 0.1, 2.0), (1e-32, 0.1, 2.0)):
    betaq.append((p, a2, b2, beta_quantile(p, a2, b2)))
table("kBetaQuantileSubnormal", "p, a, b, quantile", betaq)

here = os.path.dirname(os.path.abspath(__file__))
path = os.path.join(here, "..", "numerics_periphery", "tail_switches_reference.inc")
with open(path, "w") as fh:
    fh.write("// Generated by tests/reference/numerics_tail_switches.py; do not edit.\n#pragma once\n\n")
    fh.write("\n".join(out) + "\n")
