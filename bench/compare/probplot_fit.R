# A Weibull probability plot of right-censored lifetimes drawn to an SVG file:
# the product-limit points on Weibull paper, the fitted line and its pointwise
# 95% limits, as durvo's PROBPLOT draws them.
# Usage: Rscript probplot_fit.R FILE.csv OUT.svg   (hours,status; status 0 censored)
suppressMessages(library(survival))
args <- commandArgs(TRUE)
d <- read.csv(args[1])
f <- survreg(Surv(hours, status) ~ 1, data = d, dist = "weibull")
km <- survfit(Surv(hours, status) ~ 1, data = d)
# A point at each failure time; the last one may reach F = 1, off the paper.
at <- km$n.event > 0 & km$surv > 0
cdf <- 1 - km$surv[at]
p <- c(seq(0.001, 0.01, by = 0.001), seq(0.02, 0.98, by = 0.01), 0.99, 0.999)
q <- predict(f, newdata = data.frame(x = 1), type = "uquantile", p = p, se.fit = TRUE)
paper <- function(pr) log(-log(1 - pr))
svg(args[2], width = 8, height = 6)
plot(log(km$time[at]), paper(cdf), xlab = "log hours", ylab = "log(-log(1 - F))", pch = 1, cex = 0.4)
lines(q$fit, paper(p))
lines(q$fit - 1.959964 * q$se.fit, paper(p), lty = 2)
lines(q$fit + 1.959964 * q$se.fit, paper(p), lty = 2)
invisible(dev.off())
print(summary(f)$table)
