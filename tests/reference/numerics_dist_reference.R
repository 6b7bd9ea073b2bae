# Reference values from R for the distribution tests of module/numerics, written as
# CSV blocks ("#name" lines start a block) to stdout. Called by
# numerics_dist_reference.py, which writes the frozen C++ tables.
options(digits = 17)
emit <- function(name, df) {
  cat("#", name, "\n", sep = "")
  write.table(format(df, digits = 17), sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
}

# normal quantile, including the Newton tail (log.p keeps it exact below 1e-300)
p <- c(1e-300, 1e-200, 1e-100, 1e-50, 1e-20, 9.9e-17, 1e-16, 1.5e-16, 1e-12, 1e-8, 1e-5,
       1e-3, 0.00999999, 0.01, 0.0100000001, 0.02425, 0.05, 0.1, 0.2, 0.3, 0.4, 0.45,
       0.46, 0.47, 0.48, 0.49, 0.499, 0.5, 0.51, 0.6, 0.75, 0.9, 0.975, 0.99, 0.999,
       0.999999, 1 - 1e-12, 1 - 1e-15, 1 - 2^-53)
emit("normal_quantile", data.frame(p, qnorm(p)))

# normal CDF and log tails
x <- c(-40, -37.5, -37, -30, -20, -10, -8, -5.5, -5, -4.999, -3, -1.5, -0.5, -1e-3, 0,
       1e-3, 0.3, 1, 2.5, 4, 5, 6, 8.3, 10, 20, 38)
emit("normal_cdf", data.frame(x, pnorm(x), pnorm(x, log.p = TRUE),
                              pnorm(x, lower.tail = FALSE, log.p = TRUE)))

# incomplete gamma: x at chosen tail probabilities of each shape, then P and Q there
shapes <- c(1e-3, 0.1, 0.5, 1, 2.5, 9.5, 10, 55.5, 99, 100, 1000, 7e4, 3e5, 1e7, 1e9, 1e12, 1e14)
lower_logp <- log(c(1e-300, 1e-100, 1e-10, 0.01, 0.3))
upper_logp <- log(c(0.3, 0.01, 1e-10, 1e-100, 1e-300))
rows <- list()
for (s in shapes) {
  xs <- c(qgamma(lower_logp, s, log.p = TRUE), qgamma(0.5, s), s,
          qgamma(upper_logp, s, lower.tail = FALSE, log.p = TRUE))
  xs <- unique(xs[is.finite(xs) & xs > 0])
  for (xx in xs) rows[[length(rows) + 1]] <- data.frame(s, xx, pgamma(xx, s), pgamma(xx, s, lower.tail = FALSE))
}
emit("incomplete_gamma", do.call(rbind, rows))

# chi-square quantiles
dfs <- c(0.1, 0.5, 1, 2, 3.5, 10, 100, 1000, 1e4, 7e4, 1e5, 3e5, 1e6, 1e8, 1e10, 1e13)
ps <- c(1e-100, 1e-10, 1e-3, 0.05, 0.2, 0.5, 0.8, 0.95, 0.999, 1 - 1e-10, 0.9999999999998)
g <- expand.grid(p = ps, df = dfs)
emit("chisq_quantile", data.frame(g$p, g$df, qchisq(g$p, g$df)))

# incomplete beta and beta quantiles
ab <- list(c(0.5, 0.5), c(1, 2), c(0.1, 10), c(2, 3), c(10, 0.3), c(5, 5), c(30, 70),
           c(200, 400), c(1e3, 20), c(0.05, 5e5), c(5e5, 0.5), c(6000, 200), c(1e4, 1e4))
bx <- c(1e-10, 1e-4, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.9999)
rows <- list()
for (v in ab) for (xx in bx) rows[[length(rows) + 1]] <- data.frame(xx, v[1], v[2], pbeta(xx, v[1], v[2]), dbeta(xx, v[1], v[2]))
emit("incomplete_beta", do.call(rbind, rows))
bp <- c(1e-300, 1e-50, 1e-8, 0.01, 0.1, 0.5, 0.9, 0.99, 1 - 1e-8)
rows <- list()
for (v in ab) for (pp in bp) rows[[length(rows) + 1]] <- data.frame(pp, v[1], v[2], qbeta(pp, v[1], v[2]))
emit("beta_quantile", do.call(rbind, rows))
# exact median ranks: rank i of n
n <- 10
emit("median_rank", data.frame(1:n, n, qbeta(0.5, 1:n, n - (1:n) + 1)))

# central F distribution (the noncentral references are computed with mpmath in
# numerics_dist_reference.py: R's pf and qf with ncp are good to only about 1e-9)
fcase <- list(c(1, 1), c(0.1, 0.1), c(3, 7), c(10, 2.5), c(0.5, 1e6), c(1e6, 0.5), c(50, 50), c(1e5, 1e5), c(2, 40))
fx <- c(1e-6, 0.01, 0.3, 1, 2.5, 10, 1000)
rows <- list()
for (v in fcase) for (xx in fx) rows[[length(rows) + 1]] <- data.frame(xx, v[1], v[2], 0, pf(xx, v[1], v[2]))
emit("f_cdf", do.call(rbind, rows))
fp <- c(1e-10, 0.01, 0.25, 0.5, 0.9, 0.99, 0.9999)
rows <- list()
for (v in fcase) for (pp in fp) {
  if (v[1] <= 0.4 || v[2] <= 0.9) next
  rows[[length(rows) + 1]] <- data.frame(pp, v[1], v[2], 0, qf(pp, v[1], v[2]))
}
emit("f_quantile", do.call(rbind, rows))
