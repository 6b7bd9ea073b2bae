# Likelihood-ratio limits used by the numerics_fit profile tests, found by
# one-dimensional root finding on profile likelihoods from R's survival package.
# Run: Rscript tests/reference/numerics_fit_profile.R
suppressMessages(library(survival))
options(digits = 17)
q <- qchisq(0.95, 1)
ctl <- survreg.control(rel.tolerance = 1e-14, toler.chol = 1e-15, iter.max = 200)

# Exponential mean: r failures in total time T; log L(theta) = -r log theta - T / theta.
r <- 7; T <- 1234.5
ll <- function(th) -r * log(th) - T / th
th_hat <- T / r
g <- function(th) 2 * (ll(th_hat) - ll(th)) - q
lo <- uniroot(g, c(th_hat / 20, th_hat), tol = 1e-15)$root
hi <- uniroot(g, c(th_hat, th_hat * 20), tol = 1e-15)$root
cat(sprintf("exponential theta_hat %.17g lower %.17g upper %.17g\n", th_hat, lo, hi))

# Two-parameter Weibull: mu and sigma of log lifetime (smallest extreme value).
t <- c(20.1, 35.6, 48.2, 61.0, 77.3, 89.9, 104.5, 120.0, 133.7, 150.0, 150.0, 150.0)
s <- c(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0)
fit <- survreg(Surv(t, s) ~ 1, dist = "weibull", control = ctl)
mu <- unname(coef(fit)); sig <- fit$scale; lmax <- fit$loglik[2]
cat(sprintf("weibull mu %.17g sigma %.17g loglik %.17g\n", mu, sig, lmax))
# Profile over mu: the log-likelihood written out (checked against survreg's at
# the estimates), maximized over log sigma for each mu.
y <- log(t)
llw <- function(m, v) {
  z <- (y - m) / v
  sum(s * (-log(v) + z - y) - exp(z))
}
stopifnot(abs(llw(mu, sig) - lmax) < 1e-10)
prof_mu <- function(m) optimize(function(ls) -llw(m, exp(ls)), c(log(sig) - 3, log(sig) + 3),
                                tol = 1e-15)$objective * -1
gm <- function(m) 2 * (lmax - prof_mu(m)) - q
mlo <- uniroot(gm, c(mu - 2, mu), tol = 1e-13)$root
mhi <- uniroot(gm, c(mu, mu + 2), tol = 1e-13)$root
# Profile over sigma: the scale fixed, the intercept free.
prof_sig <- function(v) survreg(Surv(t, s) ~ 1, dist = "weibull", scale = v, control = ctl)$loglik[2]
gs <- function(v) 2 * (lmax - prof_sig(v)) - q
slo <- uniroot(gs, c(sig / 5, sig), tol = 1e-13)$root
shi <- uniroot(gs, c(sig, sig * 5), tol = 1e-13)$root
cat(sprintf("weibull mu lower %.17g upper %.17g\n", mlo, mhi))
cat(sprintf("weibull sigma lower %.17g upper %.17g\n", slo, shi))
