# The Turnbull estimate with R's survival package: survfit of the same CSV
# (lower,upper; an empty end is open) as type "interval2" data.
# Usage: Rscript turnbull_fit.R DATA.csv OUT.txt
suppressMessages(library(survival))
args <- commandArgs(TRUE)
d <- read.csv(args[1])
fit <- survfit(Surv(lower, upper, type = "interval2") ~ 1, data = d)
n <- length(fit$time)
at <- unique(pmax(1, round(seq(1, n, length.out = 11))))
out <- data.frame(time = fit$time[at], cdf = 1 - fit$surv[at], se = fit$std.err[at])
write.table(format(out, digits = 15), args[2], row.names = FALSE, quote = FALSE)
