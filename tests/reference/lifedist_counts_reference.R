# References of the count-data tests: exact Poisson (Garwood) and binomial
# (Clopper-Pearson) limits, chi-square shares of the groups and their p-value,
# and prediction limits as roots of F distribution functions.
options(digits = 16)
pl <- function(x, n) print(poisson.test(x, n)$conf.int[1:2])
bl <- function(x, n) print(binom.test(x, n)$conf.int[1:2])
pl(0, 10); pl(5, 10); pl(10, 22); pl(4, 2)
bl(3, 10); bl(0, 8); bl(8, 8); bl(7, 20); bl(2, 4)
# Groups of the Poisson fixture: x = (5, 4, 1), n = (10, 10, 2).
x <- c(5, 4, 1); n <- c(10, 10, 2); J <- sum(x) / sum(n)
s <- (x - n * J)^2 / (n * J); print(s); print(pchisq(sum(s), 2, lower.tail = FALSE))
# Binomial groups: x = (3, 2), n = (10, 4).
x <- c(3, 2); n <- c(10, 4); J <- sum(x) / sum(n)
s <- (x - n * J)^2 / (n * J * (1 - J)); print(s); print(pchisq(sum(s), 1, lower.tail = FALSE))
# Prediction limits for a future exposure m from x events in exposure n.
up <- function(p, x, n, m) { r <- n / ((x + 1) * m); uniroot(function(d) pf(r * d, 2 * x + 2, 2 * d) - p, c(1e-3, 1e4), tol = 1e-13)$root }
lo <- function(p, x, n, m) { c <- x * m / n; uniroot(function(e) pf(c / (1 + e), 2 + 2 * e, 2 * x) - p, c(0, 1e4), tol = 1e-13)$root }
print(c(up(0.975, 20, 10, 10), lo(0.975, 20, 10, 10)))
print(c(up(0.975, 20, 10, 5), lo(0.975, 20, 10, 5)))
print(up(0.975, 0, 1, 1))
print(pf(5, 2, 10) < 0.975)  # x = 5, equal exposures: no non-negative lower limit
print(c(up(0.975, 10, 22, 10), lo(0.975, 10, 22, 10)))
# Tolerance sample sizes: g = (z / d)^2.
z <- qnorm(0.975); print(c((z / 0.1)^2 * 10 / 22, (z / 0.05)^2 * 0.3 * 0.7))
print(up(0.975, 0, 10, 5))  # COUNT=0 EXPOSURE=10 PREDICT(5)
