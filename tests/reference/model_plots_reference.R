# References of the MODEL fit read back at a stress: survreg's predictions on
# the motor-insulation data (lognormal, Arrhenius in 1000 / (temp + 273.15)).
# Run: Rscript model_plots_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
motor <- read.csv("../../examples/data/motor_insulation.csv")
motor$x <- 1000 / (motor$temp + 273.15)
f <- survreg(Surv(time, status) ~ x, data = motor, dist = "lognormal", control = ctl)
V <- f$var  # (Intercept, x, Log(scale))
cat("coef", sprintf("%.10g", c(coef(f), f$scale)), "\n")
# Per temperature: location, its standard error, scale and its standard
# error, the covariance of location and scale, and the 10% and 50% quantiles.
for (temp in c(150, 170, 190, 220, 130)) {
  nd <- data.frame(x = 1000 / (temp + 273.15))
  lp <- predict(f, nd, type = "lp", se.fit = TRUE)
  X <- c(1, nd$x, 0)
  S <- c(0, 0, f$scale)  # d scale / d log(scale)
  q <- predict(f, nd, type = "uquantile", p = c(0.1, 0.5))
  cat("temp", temp, sprintf("%.10g", c(lp$fit, lp$se.fit, f$scale, sqrt(S %*% V %*% S), X %*% V %*% S, q)), "\n")
}
# The 10th and 50th percentiles on the time scale with their standard errors.
for (temp in c(150, 170, 190, 220)) {
  nd <- data.frame(x = 1000 / (temp + 273.15))
  q <- predict(f, nd, type = "quantile", p = c(0.1, 0.5), se.fit = TRUE)
  cat("pct", temp, sprintf("%.10g", c(q$fit, q$se.fit)), "\n")
}
# The relation plot of FITTYPE=MODEL: the 10th, 50th and 90th percentiles of
# time at the levels, between them and beyond the outer ones (145 and 235 end
# the curves of a stress axis from 140 to 240).
for (temp in c(145, 150, 163, 170, 190, 220, 226, 234.1, 235)) {
  nd <- data.frame(x = 1000 / (temp + 273.15))
  q <- predict(f, nd, type = "quantile", p = c(0.1, 0.5, 0.9))
  cat("curve", temp, sprintf("%.12g", q), "\n")
}
