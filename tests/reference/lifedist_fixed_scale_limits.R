# Likelihood-ratio limits of fits with one parameter held (tests/e2e/analysis/
# fixed_parameter_limits_test.cpp), on the fans data, from the profile of the
# extreme-value log-likelihood of log hours written out here (no fitting
# routine): the limits are where it falls by qchisq(0.95, 1) / 2 from its
# maximum, found by uniroot.
#  1. Exponential (sigma = 1): mu, the exponential scale exp(mu) and the
#     10% and 50% percentiles exp(mu + log(-log(1 - p))).
#  2. Weibull with the shape held at 1.5 (sigma = 1 / 1.5): mu and the 10%
#     and 50% percentiles.
#  3. Weibull with the scale held at 1 (mu = 0) on the first 20 fans: the
#     maximum in sigma, its log-likelihood on the log and the hours scale, the
#     limits of sigma and of the 50% percentile exp(sigma log(log 2)).
# Cross-checked by survreg where it can hold a parameter (the exponential and
# the fixed shape). Run from the source root:
#   Rscript tests/reference/lifedist_fixed_scale_limits.R
library(survival)
p <- function(x) formatC(x, digits = 17, format = "g")
fans <- read.csv("examples/data/fans.csv")
drop <- qchisq(0.95, 1) / 2
root <- function(f, a, b) uniroot(f, c(a, b), tol = 1e-14)$root

ll_of <- function(d) {
  y <- log(d$hours); e <- d$status
  function(mu, s) { z <- (y - mu) / s; sum(ifelse(e == 1, z - exp(z) - log(s), -exp(z))) }
}
ll <- ll_of(fans)
zq <- function(pc) log(-log(1 - pc / 100))

# 1 and 2: the scale held; the profile is a function of mu alone.
for (s in c(1, 1 / 1.5)) {
  mu <- optimize(function(m) ll(m, s), c(5, 15), maximum = TRUE, tol = 1e-13)$maximum
  mu <- root(function(m) (ll(m + 1e-6, s) - ll(m - 1e-6, s)) / 2e-6, mu - 0.01, mu + 0.01)
  fit <- survreg(Surv(hours, status) ~ 1, data = fans, dist = "weibull", scale = s,
                 control = survreg.control(rel.tolerance = 1e-13))
  top <- ll(mu, s)
  lo <- root(function(m) ll(m, s) - top + drop, mu - 3, mu)
  hi <- root(function(m) ll(m, s) - top + drop, mu, mu + 3)
  cat(sprintf("sigma %s: mu %s (survreg %s), loglik %s, mu limits %s %s, exp(mu) limits %s %s\n", p(s), p(mu),
              p(unname(coef(fit))), p(top), p(lo), p(hi), p(exp(lo)), p(exp(hi))))
  for (pc in c(10, 50))
    cat(sprintf("  %g%%: %s limits %s %s\n", pc, p(exp(mu + s * zq(pc))), p(exp(lo + s * zq(pc))),
                p(exp(hi + s * zq(pc)))))
}

# 3: the location held at 0 (Weibull scale 1); the profile is a function of sigma.
d20 <- fans[1:20, ]
ll20 <- ll_of(d20)
s <- optimize(function(s) ll20(0, s), c(1, 100), maximum = TRUE, tol = 1e-13)$maximum
s <- root(function(s) (ll20(0, s + 1e-6) - ll20(0, s - 1e-6)) / 2e-6, s - 0.5, s + 0.5)
top <- ll20(0, s)
lo <- root(function(v) ll20(0, v) - top + drop, 1, s)
hi <- root(function(v) ll20(0, v) - top + drop, s, 1000)
cat(sprintf("mu 0, 20 fans: sigma %s, shape %s, loglik %s (hours scale %s), sigma limits %s %s\n", p(s), p(1 / s),
            p(top), p(top - sum(log(d20$hours[d20$status == 1]))), p(lo), p(hi)))
cat(sprintf("  50%%: %s limits %s %s\n", p(exp(s * zq(50))), p(exp(hi * zq(50))), p(exp(lo * zq(50)))))
