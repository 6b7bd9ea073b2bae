# References of the MODEL fit on readout data and under the generalized gamma.
# Run from this folder: Rscript model_readout_gamma_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)

# Readout data: units entered at two voltages, inspected at fixed times; fails
# are the failures found at each inspection, n the units in test before it.
ro <- data.frame(
  volt = c(rep(10, 4), rep(20, 4)),
  time = c(100, 200, 300, 400, 100, 200, 300, 400),
  fails = c(2, 3, 4, 3, 6, 8, 5, 2),
  n = c(40, 38, 33, 29, 40, 34, 26, 21))
write.csv(ro, "../regression/readout_data.csv", row.names = FALSE, quote = FALSE)
# The same data as interval rows with weights: the first inspection's
# failures are left-censored, later ones interval-censored, withdrawals and
# survivors right-censored at the last time they were seen.
rows <- NULL
for (v in unique(ro$volt)) {
  d <- ro[ro$volt == v, ]
  prev <- NA
  left <- NA
  for (i in seq_len(nrow(d))) {
    rows <- rbind(rows, data.frame(volt = v, lo = prev, hi = d$time[i], w = d$fails[i]))
    if (i > 1 && d$n[i] < left) rows <- rbind(rows, data.frame(volt = v, lo = prev, hi = NA, w = left - d$n[i]))
    left <- d$n[i] - d$fails[i]
    prev <- d$time[i]
  }
  rows <- rbind(rows, data.frame(volt = v, lo = prev, hi = NA, w = left))
}
rows <- rows[rows$w > 0, ]
f <- survreg(Surv(lo, hi, type = "interval2") ~ log(volt), data = rows, weights = w, dist = "weibull",
             control = ctl)
cat("readout", sprintf("%.10g", c(coef(f), f$scale, sqrt(diag(f$var))[1:2], sqrt(f$var[3, 3]) * f$scale,
                                  f$loglik[2])), "\n")

# The generalized gamma: u = a exp(k z), a = 1/k^2, z = (ln t - xb)/sigma;
# log density of ln t ln|k| + a ln u - u - lgamma(a) - ln sigma; F = P(a, u)
# for k > 0.
set.seed(2829)
n <- 80
gg <- data.frame(x = round(runif(n, 0, 2), 3))
k0 <- 0.6
a0 <- 1 / k0^2
z <- log(rgamma(n, shape = a0) / a0) / k0
t <- round(exp(1.5 + 0.7 * gg$x + 0.5 * z), 4)
cens <- 15
gg$time <- pmin(t, cens)
gg$status <- as.integer(t < cens)
write.csv(gg, "../regression/gamma_data.csv", row.names = FALSE, quote = FALSE)
nll <- function(p) {
  b0 <- p[1]; b1 <- p[2]; s <- p[3]; k <- p[4]
  if (s <= 0) return(1e100)
  a <- 1 / k^2
  zz <- (log(gg$time) - b0 - b1 * gg$x) / s
  u <- a * exp(k * zz)
  ex <- gg$status == 1
  lf <- log(abs(k)) + a * log(u[ex]) - u[ex] - lgamma(a) - log(s)
  ls <- if (k > 0) pgamma(u[!ex], a, lower.tail = FALSE, log.p = TRUE) else pgamma(u[!ex], a, log.p = TRUE)
  -(sum(lf) + sum(ls))
}
w0 <- survreg(Surv(time, status) ~ x, data = gg, dist = "weibull")
o <- optim(c(coef(w0), w0$scale, 1), nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
o <- optim(o$par, nll, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
o <- optim(o$par, nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
h <- optimHess(o$par, nll)
cat("gamma", sprintf("%.10g", c(o$par, sqrt(diag(solve(h))), -o$value)), "\n")

# LOGSCALE a against survreg's strata: one scale per level of a.
g <- read.csv("../regression/class_data.csv")
g$a <- relevel(factor(g$a), ref = "mid")
s <- survreg(Surv(time, status) ~ a + x + strata(a), data = g, dist = "weibull", control = ctl)
cat("logscale", sprintf("%.10g", c(coef(s), log(s$scale), sqrt(diag(s$var)),
                                   s$loglik[2] + sum(log(g$time[g$status == 1])))), "\n")
# Its percentiles (the scale's coefficients enter their standard errors).
q <- predict(s, type = "quantile", p = 0.5, se.fit = TRUE)
cat("logscale-median", sprintf("%.10g", c(q$fit[1:3], q$se.fit[1:3])), "\n")

# Generalized gamma percentiles of the first observation by the delta method
# on the covariance from optimHess (gradient by central differences).
gq <- function(par, p, x) {
  k <- par[4]; a <- 1 / k^2
  w <- log(qgamma(if (k > 0) p else 1 - p, a) / a) / k
  par[1] + par[2] * x + par[3] * w
}
V <- solve(h)
for (p in c(0.1, 0.5, 0.9)) {
  gr <- sapply(1:4, function(i) { e <- replace(numeric(4), i, 1e-6); (gq(o$par + e, p, gg$x[1]) - gq(o$par - e, p, gg$x[1])) / 2e-6 })
  lin <- gq(o$par, p, gg$x[1])
  cat("gamma-pct", p, sprintf("%.10g", c(exp(lin), exp(lin) * sqrt(t(gr) %*% V %*% gr))), "\n")
}
