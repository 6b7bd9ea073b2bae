# Reference values for the product-limit pass and the Turnbull estimate,
# printed as C++ initialisers for tests/lifedist/np/. Needs Debian's
# r-base-core and r-cran-survival.
library(survival)

show <- function(name, fit, cols) {
  cat(sprintf("// %s\n", name))
  for (i in seq_along(fit$time)) {
    vals <- sapply(cols, function(c) sprintf("%.17g", c[i]))
    cat(sprintf("  {%.17g, %s},\n", fit$time[i], paste(vals, collapse = ", ")))
  }
}

# D1: time, F = 1 - S, se of F, logit limits of F (swapped), Nelson-Aalen and its sd.
t <- c(10, 22, 35, 41, 53, 60, 75, 88, 92, 110)
e <- c(1, 1, 0, 1, 1, 0, 1, 1, 0, 1)
km <- survfit(Surv(t, e) ~ 1, conf.type = "logit")
ev <- km$n.event > 0
na_sd <- sqrt(cumsum(km$n.event / km$n.risk^2))
show("D1 failures: t, F, se, lower, upper, H, sd(H)",
     list(time = km$time[ev]),
     list((1 - km$surv)[ev], (km$std.err * km$surv)[ev], (1 - km$upper)[ev], (1 - km$lower)[ev],
          km$cumhaz[ev], na_sd[ev]))

# Weighted product-limit points: t, F, se, lower, upper.
weighted <- function(name, t, e, w) {
  km <- survfit(Surv(t, e) ~ 1, weights = w, conf.type = "logit")
  ev <- km$n.event > 0
  show(paste0(name, ": t, F, se, lower, upper"), list(time = km$time[ev]),
       list((1 - km$surv)[ev], (km$std.err * km$surv)[ev], (1 - km$upper)[ev], (1 - km$lower)[ev]))
}

# Ties and frequencies: two failures and one censored unit at 5 (weights 2, 1),
# a failure of weight 3 at 7, censored 8, failure 9.
weighted("ties and weights", c(3, 5, 5, 7, 8, 9), c(1, 1, 0, 1, 0, 1), c(1, 2, 1, 3, 1, 1))
# Censored units before the first failure, and at its time: 2+, 5 (weight 2),
# 5+, 7, 9+, 10.
weighted("censored first", c(2, 5, 5, 7, 9, 10), c(0, 1, 0, 1, 0, 1), c(1, 2, 1, 1, 1, 1))

# Turnbull on interval data whose ends do not touch (NA: open end).
tb <- function(name, l, r, w) {
  f <- survfit(Surv(l, r, type = "interval2") ~ 1, weights = w)
  cat(sprintf("// Turnbull %s: time, F\n", name))
  for (i in seq_along(f$time)) cat(sprintf("  {%.17g, %.17g},\n", f$time[i], 1 - f$surv[i]))
}
tb("positive", c(NA, 1.2, 2.3, 5.1, 3.8, 7.4, 0.6, 4.1, 6.3, NA, 5.0),
   c(3.1, 4.5, 6.7, NA, 8.2, NA, 2.9, 5.6, 9.9, 1.7, 5.0), rep(1, 11))
tb("negative", c(-1.3, -0.5, 0.1, -2.1, 0.4, -0.8, NA, 1.6, -0.05),
   c(-0.2, 0.7, 1.4, -0.9, 2.2, 0.3, -1.1, NA, 0.95), c(2, 1, 3, 1, 2, 1, 1, 2, 1))

