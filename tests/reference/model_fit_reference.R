# References of the MODEL fit: survreg on the motor-insulation data and on a
# generated data set with a CLASS variable. Run: Rscript model_fit_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
show <- function(label, f, d, exact_log) {
  ll <- f$loglik[2] + if (exact_log) sum(log(d$time[d$status == 1])) else 0
  se <- sqrt(diag(f$var))
  se_sigma <- se[length(se)] * f$scale  # log(scale) to scale
  cat(label, sprintf("%.10g", c(coef(f)[!is.na(coef(f))], f$scale, se[-length(se)], se_sigma, ll)), "\n")
}
motor <- read.csv("../../examples/data/motor_insulation.csv")
motor$x <- 1000 / (motor$temp + 273.15)
for (dist in c("weibull", "lognormal", "loglogistic", "exponential"))
  show(dist, survreg(Surv(time, status) ~ x, data = motor, dist = dist, control = ctl), motor, TRUE)

set.seed(28)
n <- 60
g <- data.frame(a = sample(c("lo", "mid", "hi"), n, replace = TRUE), x = round(runif(n, 0, 2), 3))
mu <- 2 + 0.5 * g$x + c(lo = 0, mid = 0.4, hi = -0.3)[g$a]
t <- round(exp(mu + 0.6 * log(-log(runif(n)))), 4)
cens <- 8
g$time <- pmin(t, cens)
g$status <- as.integer(t < cens)
g$x2 <- g$x
write.csv(g, "../regression/class_data.csv", row.names = FALSE, quote = FALSE)
g$a <- relevel(factor(g$a), ref = "mid")  # the last level is the aliased one here
show("class", survreg(Surv(time, status) ~ a + x + x2, data = g, dist = "weibull", control = ctl), g, TRUE)

# SHAPE=2 holds the Weibull scale at 0.5.
f <- survreg(Surv(time, status) ~ x, data = motor, dist = "weibull", scale = 0.5, control = ctl)
cat("weibull-shape2", sprintf("%.10g", c(coef(f), sqrt(diag(f$var)), f$loglik[2] + sum(log(motor$time[motor$status == 1])))), "\n")
