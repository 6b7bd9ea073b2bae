# References of the interval-reading end-to-end tests (tests/e2e/input): an
# interval whose lower end is 0 or less, read by a distribution of positive
# lifetimes, is a failure by its upper end; survreg is given those lower ends
# as NA (Surv type "interval2"). The normal distribution keeps (0, upper) as
# the interval it is. Each fit: location, scale, their standard errors (the
# scale's by the delta method from survreg's log scale) and the
# log-likelihood, which has no exact failure and so no term of the log
# lifetimes.
# Run from the source root: Rscript tests/reference/input_interval_zero_reference.R
library(survival)
p <- function(x) formatC(x, digits = 17, format = "g")
show <- function(name, f) {
  se <- sqrt(diag(f$var))
  k <- length(coef(f))
  cat(sprintf("// %s\n{", name))
  cat(paste(c(p(unname(coef(f))), p(f$scale), p(se[1:k]), p(f$scale * se[k + 1]), p(f$loglik[2])), collapse = ", "))
  cat("},\n")
}
# docs/data/check_intervals.csv with its empty lower end written as 0.
inspections <- data.frame(lower = c(0, 100, 250, 500), upper = c(100, 250, 500, NA), units = c(3, 6, 4, 12))
positive <- inspections
positive$lower[positive$lower <= 0] <- NA
show("weibull", survreg(Surv(lower, upper, type = "interval2") ~ 1, data = positive, weights = units,
                        dist = "weibull"))
show("normal", survreg(Surv(lower, upper, type = "interval2") ~ 1, data = inspections, weights = units,
                       dist = "gaussian"))
# Two stresses, one lower end below 0.
stressed <- data.frame(x = c(1, 1, 1, 1, 2, 2, 2, 2, 2),
                       lo = c(0, 100, 250, 500, 0, 100, 250, 500, -5),
                       hi = c(100, 250, 500, NA, 100, 250, 500, NA, 80),
                       n = c(2, 5, 6, 9, 6, 7, 4, 2, 1))
stressed$lo[stressed$lo <= 0] <- NA
show("weibull ~ x", survreg(Surv(lo, hi, type = "interval2") ~ x, data = stressed, weights = n, dist = "weibull"))
