# Limits and score statistics of the MODEL fit on the motor-insulation data
# (Weibull, Arrhenius on temperature). Run from this folder:
# Rscript model_limits_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
motor <- read.csv("../../examples/data/motor_insulation.csv")
motor$x <- 1000 / (motor$temp + 273.15)
f <- survreg(Surv(time, status) ~ x, data = motor, dist = "weibull", control = ctl)
z <- qnorm(0.975)
b <- coef(f); se <- sqrt(diag(f$var))
cat("wald", sprintf("%.10g", c(b - z * se[1:2], b + z * se[1:2], f$scale * exp(-z * se[3]), f$scale * exp(z * se[3]))), "\n")
llmax <- f$loglik[2]
cut <- qchisq(0.95, 1) / 2
prof <- function(fix) function(v) fix(v) - (llmax - cut)
pscale <- function(s) survreg(Surv(time, status) ~ x, data = motor, dist = "weibull", scale = s, control = ctl)$loglik[2]
pint <- function(v) survreg(Surv(time, status) ~ x - 1 + offset(rep(v, nrow(motor))), data = motor,
                            dist = "weibull", control = ctl)$loglik[2]
pslope <- function(v) survreg(Surv(time, status) ~ 1 + offset(v * x), data = motor, dist = "weibull",
                              control = ctl)$loglik[2]
root <- function(g, a, b) uniroot(prof(g), c(a, b), tol = 1e-12)$root
cat("lr", sprintf("%.10g", c(root(pint, b[1] - 6 * se[1], b[1]), root(pint, b[1], b[1] + 6 * se[1]),
                             root(pslope, b[2] - 6 * se[2], b[2]), root(pslope, b[2], b[2] + 6 * se[2]),
                             root(pscale, f$scale * 0.4, f$scale), root(pscale, f$scale, f$scale * 3))), "\n")

# Score statistic of the Weibull scale held at 0.5 (SHAPE=2): the gradient of
# the full negative log-likelihood at the constrained fit over the
# information of the scale given the free coefficients (the Hessian by
# differences of the analytic gradient).
g <- survreg(Surv(time, status) ~ x, data = motor, dist = "weibull", scale = 0.5, control = ctl)
d <- motor$status
nll <- function(p) {
  zz <- (log(motor$time) - p[1] - p[2] * motor$x) / p[3]
  -sum(ifelse(d == 1, zz - exp(zz) - log(p[3]), -exp(zz)))
}
grad <- function(p) {
  zz <- (log(motor$time) - p[1] - p[2] * motor$x) / p[3]
  a <- d - exp(zz)
  c(sum(a / p[3]), sum(a * motor$x / p[3]), sum(a * zz / p[3] + d / p[3]))
}
p0 <- c(coef(g), 0.5)
H <- optimHess(p0, nll, grad, control = list(ndeps = rep(1e-6, 3)))
info <- H[3, 3] - H[3, 1:2] %*% solve(H[1:2, 1:2], H[1:2, 3])
chisq <- grad(p0)[3]^2 / info
cat("score", sprintf("%.10g", c(chisq, pchisq(chisq, 1, lower.tail = FALSE))), "\n")

