# The Turnbull estimate of interval-censored lifetimes: survfit with
# type="interval2" (an empty lower end is left-censored, an empty upper end
# right-censored). Usage: Rscript turnbull_fit.R FILE.csv   (lower,upper)
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
f <- survfit(Surv(lower, upper, type = "interval2") ~ 1, data = d)
print(summary(f, times = c(25, 50, 100, 150)))
