# The mean cumulative function of recurrent events with R's survival package:
# survfit on the counting-process form of the same CSV (unit,time,value; value
# 0 ends a unit's observation), with id= so that the standard errors are the
# robust (per-unit) ones. With SVG the MCF and its confidence limits are also
# drawn to that file, as durvo's MCFPLOT draws its graph.
# Usage: Rscript mcf_fit.R DATA.csv OUT.txt [SVG]
suppressMessages(library(survival))
args <- commandArgs(TRUE)
d <- read.csv(args[1])
d <- d[order(d$unit, d$time, -d$value), ]
first <- !duplicated(d$unit)
start <- c(0, d$time[-nrow(d)])
start[first] <- 0
cp <- data.frame(unit = d$unit, start = start, stop = d$time, event = as.integer(d$value != 0))
fit <- survfit(Surv(start, stop, event) ~ 1, data = cp, id = unit)
n <- length(fit$time)
at <- unique(pmax(1, round(seq(1, n, length.out = 11))))
out <- data.frame(time = fit$time[at], mcf = fit$cumhaz[at], se = fit$std.chaz[at])
write.table(format(out, digits = 15), args[2], row.names = FALSE, quote = FALSE)
if (length(args) > 2) {
  svg(args[3], width = 8, height = 6)
  plot(fit, cumhaz = TRUE, conf.int = TRUE, xlab = "time", ylab = "mean cumulative function")
  invisible(dev.off())
}
