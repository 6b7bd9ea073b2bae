# The mean cumulative number of repairs with its robust (per-unit) variance:
# survfit on the units' counting-process intervals with id=.
# Usage: Rscript mcf_fit.R FILE.csv   (unit,day,status as mcf_make.py writes)
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
d <- d[order(d$unit, d$day), ]
d$start <- ave(d$day, d$unit, FUN = function(t) c(0, head(t, -1)))
f <- survfit(Surv(start, day, status) ~ 1, data = d, id = unit)
s <- summary(f, times = c(100, 300, 500))
print(data.frame(time = s$time, mcf = s$cumhaz, se = s$std.chaz))
