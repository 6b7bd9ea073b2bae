# D1 under the Weibull with one parameter fixed (the smallest-extreme-value
# likelihood of log t, R's symbolic derivatives). Score statistics:
# g / sqrt(H after sweeping the free parameter), with g and H the gradient
# and Hessian of the negative log-likelihood at the constrained estimate.
# Likelihood-ratio limits of the free parameter and of the median: where the
# log-likelihood falls by qchisq(0.95, 1) / 2 from its maximum.
library(survival)
t <- c(10, 22, 35, 41, 53, 60, 75, 88, 92, 110)
e <- c(1, 1, 0, 1, 1, 0, 1, 1, 0, 1)
y <- log(t)
exact <- deriv(~ -((y - mu) / s - exp((y - mu) / s) - log(s)), c("mu", "s"), function(y, mu, s) {}, hessian = TRUE)
cens <- deriv(~ exp((y - mu) / s), c("mu", "s"), function(y, mu, s) {}, hessian = TRUE)
gh <- function(mu, s) {
  g <- c(0, 0); H <- matrix(0, 2, 2)
  for (i in seq_along(y)) {
    v <- if (e[i] == 1) exact(y[i], mu, s) else cens(y[i], mu, s)
    g <- g + attr(v, "gradient")[1, ]
    H <- H + attr(v, "hessian")[1, , ]
  }
  list(g = g, H = H)
}
ctl <- survreg.control(rel.tolerance = 1e-13, maxiter = 500)
# Scale fixed at 0.5: survreg's location.
mu5 <- coef(survreg(Surv(t, e) ~ 1, dist = "weibull", scale = 0.5, control = ctl))[1]
d <- gh(mu5, 0.5)
cat(sprintf("scale 0.5: mu %.12g score %.12g\n", mu5, d$g[2] / sqrt(d$H[2, 2] - d$H[1, 2]^2 / d$H[1, 1])))
# Location fixed at 4: the scale where the score of s vanishes.
s4 <- uniroot(function(s) gh(4, s)$g[2], c(0.3, 2), tol = 1e-15)$root
d <- gh(4, s4)
cat(sprintf("location 4: sigma %.12g score %.12g\n", s4, d$g[1] / sqrt(d$H[1, 1] - d$H[1, 2]^2 / d$H[2, 2])))
ll <- function(mu, s) { z <- (y - mu) / s; sum(ifelse(e == 1, z - exp(z) - log(s), -exp(z))) }
drop <- qchisq(0.95, 1) / 2
root <- function(f, a, b) uniroot(f, c(a, b), tol = 1e-15)$root
top <- ll(mu5, 0.5)
cat(sprintf("scale 0.5: mu limits %.12g %.12g\n", root(function(m) ll(m, 0.5) - top + drop, 3, mu5),
            root(function(m) ll(m, 0.5) - top + drop, mu5, 6)))
top <- ll(4, s4)
lo <- root(function(s) ll(4, s) - top + drop, 0.2, s4); hi <- root(function(s) ll(4, s) - top + drop, s4, 3)
zq <- log(-log(0.5))
cat(sprintf("location 4: sigma limits %.12g %.12g, log median limits %.12g %.12g\n", lo, hi,
            min(4 + zq * c(lo, hi)), max(4 + zq * c(lo, hi))))
