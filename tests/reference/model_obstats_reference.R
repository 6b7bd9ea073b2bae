# Observation statistics of MODEL fits: survreg's linear predictor, fitted
# survival and percentiles with standard errors (CONF=0.9). Run from this
# folder: Rscript model_obstats_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
z <- qnorm(0.95)
p <- c(0.1, 0.5, 0.9)
show <- function(label, f, d, t, rows, dist) {
  lp <- predict(f, type = "lp")
  u <- predict(f, type = "uquantile", p = p, se.fit = TRUE)
  qs <- predict(f, type = "quantile", p = p, se.fit = TRUE)
  for (i in rows) {
    surv <- 1 - psurvreg(t[i], lp[i], f$scale, dist)
    cat(label, i, sprintf("%.10g", c(lp[i], surv, log(t[i]) - lp[i], (log(t[i]) - lp[i]) / f$scale)), "\n")
    for (j in seq_along(p))
      cat(label, i, p[j], sprintf("%.10g", c(qs$fit[i, j], qs$se.fit[i, j], exp(u$fit[i, j] - z * u$se.fit[i, j]),
                                            exp(u$fit[i, j] + z * u$se.fit[i, j]))), "\n")
  }
}
motor <- read.csv("../../examples/data/motor_insulation.csv")
motor$x <- 1000 / (motor$temp + 273.15)
f <- survreg(Surv(time, status) ~ x, data = motor, dist = "weibull", control = ctl)
show("motor", f, motor, motor$time, c(1, which(motor$status == 1)[1]), "weibull")

# Mixed censoring: exact, right, left and interval rows, lognormal.
set.seed(29)
n <- 40
m <- data.frame(x = round(runif(n, 0, 2), 2))
t <- exp(1 + 0.6 * m$x + 0.5 * rnorm(n))
kind <- rep(c("exact", "right", "left", "interval"), length.out = n)
m$lo <- ifelse(kind == "left", NA, round(ifelse(kind == "interval", floor(t), t), 3))
m$hi <- ifelse(kind == "right", NA, round(ifelse(kind == "interval", floor(t) + 1, t), 3))
m$lo[kind == "right"] <- round(t[kind == "right"] * 0.8, 3)
m$hi[kind == "left"] <- round(t[kind == "left"] * 1.2, 3)
write.csv(m, "../regression/mixed_data.csv", row.names = FALSE, quote = FALSE, na = "")
g <- survreg(Surv(lo, hi, type = "interval2") ~ x, data = m, dist = "lognormal", control = ctl)
mid <- ifelse(is.na(m$lo), m$hi, ifelse(is.na(m$hi), m$lo, (m$lo + m$hi) / 2))
show("mixed", g, m, mid, 1:4, "lognormal")
cat("mixed-fit", sprintf("%.10g", c(coef(g), g$scale, g$loglik[2])), "\n")
