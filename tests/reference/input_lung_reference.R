# References of the input-reading end-to-end tests (tests/e2e/input): the
# lung data of R's survival package as write.csv writes it (a "" header over
# the row names, dotted names such as ph.ecog, NA cells), and its fits with
# status 1 censored: the normal (the default distribution) and the Weibull,
# each the location and scale with their standard errors and the
# log-likelihood. Durvomatics' Weibull log-likelihood is that of the log
# lifetimes: survreg's plus the log of each failure's time.
# Run from the source root: Rscript tests/reference/input_lung_reference.R
library(survival)
p <- function(x) formatC(x, digits = 17, format = "g")
write.csv(lung, "tests/e2e/input/data/lung.csv")
d <- read.csv("tests/e2e/input/data/lung.csv")
stopifnot(nrow(d) == 228, sum(is.na(d$ph.ecog)) == 1)
for (dist in c("gaussian", "weibull")) {
  f <- survreg(Surv(time, status == 2) ~ 1, data = d, dist = dist)
  se <- sqrt(diag(f$var))
  # survreg's variance is of (location, log scale): the scale's error by the delta method.
  ll <- f$loglik[2]
  if (dist == "weibull") ll <- ll + sum(log(d$time[d$status == 2]))
  cat(sprintf("// %s\n{%s, %s, %s, %s, %s},\n", dist, p(unname(coef(f))), p(f$scale), p(se[1]),
              p(f$scale * se[2]), p(ll)))
}
# The Weibull regression on ph.ecog, whose one NA row is skipped: intercept,
# slope, scale, their standard errors and the log-likelihood.
f <- survreg(Surv(time, status == 2) ~ ph.ecog, data = d, dist = "weibull")
se <- sqrt(diag(f$var))
u <- d[!is.na(d$ph.ecog), ]
ll <- f$loglik[2] + sum(log(u$time[u$status == 2]))
cat(sprintf("// weibull ~ ph.ecog\n{%s, %s, %s, %s, %s, %s, %s},\n", p(coef(f)[1]), p(coef(f)[2]), p(f$scale),
            p(se[1]), p(se[2]), p(f$scale * se[3]), p(ll)))
