# As many small fits as a program has steps: a Weibull fit and a product-limit
# estimate of the same few lifetimes, N times, each printed to a listing file.
# Usage: Rscript steps_fit.R N FILE.csv LISTING   (hours,status; status 0 censored)
suppressMessages(library(survival))
args <- commandArgs(TRUE)
n <- as.integer(args[1])
d <- read.csv(args[2])
sink(args[3])
for (i in seq_len(n)) {
  cat("step", i, "\n")
  f <- survreg(Surv(hours, status) ~ 1, data = d, dist = "weibull")
  print(summary(f)$table)
  print(summary(survfit(Surv(hours, status) ~ 1, data = d)))
}
sink()
