# A Weibull fit and the product-limit estimate of right-censored lifetimes.
# Usage: Rscript weibull_fit.R FILE.csv   (hours,status; status 0 censored)
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
f <- survreg(Surv(hours, status) ~ 1, data = d, dist = "weibull")
km <- survfit(Surv(hours, status) ~ 1, data = d)
print(summary(f)$table)
