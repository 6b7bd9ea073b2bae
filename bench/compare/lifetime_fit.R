# A parametric fit (Weibull unless DIST names another survreg distribution)
# and the product-limit estimate of right-censored lifetimes.
# Usage: Rscript lifetime_fit.R FILE.csv [DIST]   (hours,status; status 0 censored)
suppressMessages(library(survival))
args <- commandArgs(TRUE)
dist <- if (length(args) > 1) args[2] else "weibull"
d <- read.csv(args[1])
f <- survreg(Surv(hours, status) ~ 1, data = d, dist = dist)
km <- survfit(Surv(hours, status) ~ 1, data = d)
print(summary(f)$table)
