# References for the maximum-likelihood fits of every distribution code:
# R survival survreg on right-, interval- and mixed-censored data with
# frequencies, a fixed scale and a fixed location. Printed as the rows of the
# table in tests/lifedist/dist/fit_test.cpp: mu, sigma, LL, var(mu),
# cov(mu, sigma), var(sigma), se of the 10% and 50% quantiles (analysis scale).
# LL is on the analysis scale without R's Jacobian: R loglik + sum of w ln t
# over exact failures on the log scales (LL10 adds r ln(ln 10) more).
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-13, maxiter = 500)
row <- function(label, fit, t, w, exact, logged, base10 = FALSE, fixed_scale = FALSE) {
  s <- fit$scale
  mu <- coef(fit)[1]
  if (length(coef(fit)) == 0) mu <- fit$linear.predictors[1]
  ll <- fit$loglik[length(fit$loglik)]
  r <- sum(w[exact])
  if (logged) ll <- ll + sum((w * log(t))[exact])
  v <- vcov(fit)
  if (fixed_scale) {
    vm <- v[1, 1]; cv <- 0; vs <- 0
  } else if (nrow(v) == 1) {
    vm <- 0; cv <- 0; vs <- s^2 * v[1, 1]
  } else {
    vm <- v[1, 1]; cv <- s * v[1, 2]; vs <- s^2 * v[2, 2]
  }
  if (base10) {
    L <- log(10); mu <- mu / L; s <- s / L; ll <- ll + r * log(L)
    vm <- vm / L^2; cv <- cv / L^2; vs <- vs / L^2
  }
  zq <- function(p) switch(fit$dist, weibull = , exponential = , extreme = log(-log(1 - p)),
                           lognormal = , gaussian = qnorm(p), loglogistic = , logistic = qlogis(p))
  se <- sapply(c(0.1, 0.5), function(p) { x <- c(1, zq(p)); sqrt(vm + 2 * x[2] * cv + x[2]^2 * vs) })
  cat(sprintf('    {"%s", %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g},\n', label, mu, s, ll, vm, cv,
              vs, se[1], se[2]))
}
# D1: right-censored, with and without frequencies.
t <- c(10, 22, 35, 41, 53, 60, 75, 88, 92, 110)
e <- c(1, 1, 0, 1, 1, 0, 1, 1, 0, 1)
w <- c(2, 1, 1, 3, 1, 2, 1, 1, 1, 2)
one <- rep(1, 10)
dists <- list(c("normal", "gaussian", "0"), c("lognormal", "lognormal", "1"), c("Weibull", "weibull", "1"),
              c("extreme value", "extreme", "0"), c("logistic", "logistic", "0"),
              c("loglogistic", "loglogistic", "1"))
for (d in dists) {
  logged <- d[3] == "1"
  row(paste("D1", d[1]), survreg(Surv(t, e) ~ 1, dist = d[2], control = ctl), t, one, e == 1, logged)
  row(paste("D1 FREQ", d[1]), survreg(Surv(t, e) ~ 1, weights = w, dist = d[2], control = ctl), t, w, e == 1,
      logged)
}
row("D1 lognormal10", survreg(Surv(t, e) ~ 1, dist = "lognormal", control = ctl), t, one, e == 1, TRUE, TRUE)
row("D1 exponential", survreg(Surv(t, e) ~ 1, dist = "exponential", control = ctl), t, one, e == 1, TRUE,
    fixed_scale = TRUE)
row("D1 Weibull scale 0.5", survreg(Surv(t, e) ~ 1, dist = "weibull", scale = 0.5, control = ctl), t, one, e == 1,
    TRUE, fixed_scale = TRUE)
# A fixed location of 4: the scale maximizes the log-scale likelihood, from
# R's smallest-extreme-value density and survival on log t.
sev_ll <- function(mu, s) {
  z <- (log(t) - mu) / s
  sum(ifelse(e == 1, z - exp(z) - log(s), -exp(z)))
}
sev_score <- function(mu, s) {
  z <- (log(t) - mu) / s
  sum(ifelse(e == 1, -z - 1 + z * exp(z), z * exp(z))) / s
}
fs <- uniroot(function(s) sev_score(4, s), c(0.3, 2), tol = 1e-15)$root
cat(sprintf('    {"D1 Weibull location 4", 4, %.12g, %.12g, 0, 0, 0, 0, 0},\n', fs, sev_ll(4, fs)))
# D2: interval data, one right-censored.
l <- c(1, 2, 4, 3, 0.5); u <- c(3, 5, 6, NA, 2)
for (d in dists[c(2, 3, 6)])
  row(paste("D2", d[1]), survreg(Surv(l, u, type = "interval2") ~ 1, dist = d[2], control = ctl), l, rep(1, 5),
      rep(FALSE, 5), TRUE)
# M: every censoring kind with frequencies (left, exact, interval, right).
ml <- c(NA, 8, 6, 15, 9, 3, 20, 11); mu_ <- c(5, 8, 12, NA, 9, 7, 20, NA); mw <- c(2, 1, 3, 2, 2, 1, 1, 1)
mexact <- !is.na(ml) & !is.na(mu_) & ml == mu_
for (d in dists)
  row(paste("M", d[1]), survreg(Surv(ml, mu_, type = "interval2") ~ 1, weights = mw, dist = d[2], control = ctl),
      ml, mw, mexact, d[3] == "1")
row("M lognormal10", survreg(Surv(ml, mu_, type = "interval2") ~ 1, weights = mw, dist = "lognormal", control = ctl),
    ml, mw, mexact, TRUE, TRUE)
row("M exponential", survreg(Surv(ml, mu_, type = "interval2") ~ 1, weights = mw, dist = "exponential",
                             control = ctl), ml, mw, mexact, TRUE, fixed_scale = TRUE)
# D1 under the Weibull with a threshold of 5 (tests/lifedist/e2e/threshold_test.cpp):
# survreg on t - 5; mu, sigma and LL without the Jacobian of the shifted log.
f <- survreg(Surv(t - 5, e) ~ 1, dist = "weibull", control = ctl)
cat(sprintf("threshold 5: %.12g %.12g %.12g\n", coef(f)[1], f$scale, f$loglik[2] + sum(log(t - 5)[e == 1])))
