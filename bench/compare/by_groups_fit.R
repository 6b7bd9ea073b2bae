# One Weibull fit and one product-limit estimate per batch, their tables
# printed to a listing file. Usage: Rscript by_groups_fit.R FILE.csv LISTING
# (batch,hours,status as make_by_groups.py writes)
suppressMessages(library(survival))
args <- commandArgs(TRUE)
d <- read.csv(args[1])
sink(args[2])
for (g in split(d, d$batch)) {
  cat("batch", g$batch[1], "\n")
  f <- survreg(Surv(hours, status) ~ 1, data = g, dist = "weibull")
  print(summary(f)$table)
  print(summary(survfit(Surv(hours, status) ~ 1, data = g)))
}
sink()
