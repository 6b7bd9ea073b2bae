# Competing failure modes: each mode fitted by survreg (Weibull) with the other
# mode's failures censored, the series-system CDF F = 1 - S1 S2 and its
# logit-scale delta-method limits from the two covariance matrices.
# Writes the fixture tests/e2e/analysis/data/modes.csv and prints the values
# frozen in tests/e2e/analysis/failure_modes_test.cpp.
library(survival)
set.seed(20261215)
n <- 40
ta <- rweibull(n, shape = 2.0, scale = 100)
tb <- rweibull(n, shape = 0.9, scale = 250)
t <- pmin(ta, tb, 150)
status <- ifelse(t >= 150, 0, 1)
mode <- ifelse(status == 0, "-", ifelse(ta < tb, "A", "B"))
t <- round(t, 3)
d <- data.frame(hours = t, status = status, mode = mode)
here <- if (length(a <- commandArgs(TRUE))) a[1] else "tests/e2e/analysis/data"
write.csv(d, file.path(here, "modes.csv"), row.names = FALSE, quote = FALSE, na = "")

fit_mode <- function(m) {
  f <- survreg(Surv(hours, status == 1 & mode == m) ~ 1, data = d, dist = "weibull")
  mu <- unname(coef(f)); sigma <- f$scale
  v <- f$var  # (Intercept, Log(scale))
  V <- matrix(c(v[1, 1], sigma * v[1, 2], sigma * v[1, 2], sigma^2 * v[2, 2]), 2)
  list(mu = mu, sigma = sigma, V = V)
}
fa <- fit_mode("A"); fb <- fit_mode("B")
p <- function(x) formatC(x, digits = 17, format = "g")
for (f in list(fa, fb))
  cat(sprintf("{%s, %s, %s, %s, %s},\n", p(f$mu), p(f$sigma), p(f$V[1, 1]), p(f$V[1, 2]), p(f$V[2, 2])))

z <- qnorm(0.975)
for (tt in c(20, 50, 100, 200)) {
  S <- 1; V <- 0
  for (f in list(fa, fb)) {
    w <- (log(tt) - f$mu) / f$sigma
    S <- S * exp(-exp(w))
    h <- exp(w)  # hazard of the standard smallest-extreme-value
    V <- V + h^2 * (f$V[1, 1] + 2 * w * f$V[1, 2] + w^2 * f$V[2, 2]) / f$sigma^2
  }
  F <- 1 - S
  a <- z * sqrt(V) / F
  cat(sprintf("{%g, %s, %s, %s},\n", tt, p(F), p(F / (S * exp(a) + F)), p(F / (S / exp(a) + F))))
}
