# Log-likelihood references for the location-scale fits: R survival survreg.
# The system's log-likelihood is on the log-lifetime scale without R's
# Jacobian: LL = R loglik + sum over exact failures of w ln t.
library(survival)
options(digits = 12)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
show <- function(label, fit, t, w, exact) {
  s <- fit$scale
  v <- vcov(fit)  # (mu, log sigma)
  cat(label, "\n")
  cat(sprintf("  mu %.12g sigma %.12g Rloglik %.12g LL %.12g\n", coef(fit)[1], s,
              fit$loglik[2], fit$loglik[2] + sum((w * log(t))[exact])))
  cat(sprintf("  var(mu) %.12g cov(mu,sigma) %.12g var(sigma) %.12g\n",
              v[1, 1], s * v[1, 2], s^2 * v[2, 2]))
}
# D1: right-censored.
t <- c(10, 22, 35, 41, 53, 60, 75, 88, 92, 110)
e <- c(1, 1, 0, 1, 1, 0, 1, 1, 0, 1)
for (d in c("weibull", "lognormal", "loglogistic"))
  show(paste("D1", d), survreg(Surv(t, e) ~ 1, dist = d, control = ctl), t, rep(1, 10), e == 1)
# D1 with frequencies.
w <- c(2, 1, 1, 3, 1, 2, 1, 1, 1, 2)
show("D1 weibull, FREQ", survreg(Surv(t, e) ~ 1, weights = w, dist = "weibull", control = ctl), t, w, e == 1)
# D2: interval data, one right-censored.
l <- c(1, 2, 4, 3, 0.5); u <- c(3, 5, 6, NA, 2)
show("D2 weibull", survreg(Surv(l, u, type = "interval2") ~ 1, dist = "weibull", control = ctl), l, rep(1, 5),
     rep(FALSE, 5))
# Readout (time, failing, inspected): (2, 3, 20), (4, 2, 17), (6, 3, 14),
# (8, 1, 10): one unit withdrawn after 4 and one after 6, 9 surviving, as
# left-, interval- and right-censored rows with weights.
rl <- c(NA, 2, 4, 6, 4, 6, 8); ru <- c(2, 4, 6, 8, NA, NA, NA); rw <- c(3, 2, 3, 1, 1, 1, 9)
show("readout weibull", survreg(Surv(rl, ru, type = "interval2") ~ 1, weights = rw, dist = "weibull",
                                control = ctl), rl, rw, rep(FALSE, 7))
