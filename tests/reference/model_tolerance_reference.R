# MODEL fits carried to a tight CONVERGE=: survreg and Newton iterations on a
# hand-written likelihood with its exact derivatives, each run until the
# gradient is at rounding level. Run from this folder:
# Rscript model_tolerance_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-14, maxiter = 500)

# Newton-Raphson on a log-likelihood with analytic gradient and Hessian.
newton <- function(p, deriv) {
  for (i in 1:100) {
    d <- deriv(p)
    step <- solve(d$hessian, d$gradient)
    p <- p - step
    if (max(abs(step) / pmax(abs(p), 1)) < 1e-15) break
  }
  d <- deriv(p)
  list(par = p, se = sqrt(diag(solve(-d$hessian))), loglik = d$loglik, gradient = d$gradient)
}
out <- function(label, v) cat(label, sprintf("%.15g", v), "\n")

# Lognormal Arrhenius model of the motor insulation data.
motor <- read.csv("../../examples/data/motor_insulation.csv")
motor$x <- 1000 / (motor$temp + 273.15)
f <- survreg(Surv(time, status) ~ x, data = motor, dist = "lognormal", control = ctl)
out("lognormal-arr", c(coef(f), f$scale, sqrt(diag(f$var))[1:2], sqrt(f$var[3, 3]) * f$scale,
                       f$loglik[2] + sum(log(motor$time[motor$status == 1]))))
# The same likelihood in (b0, b1, sigma) on the log-time scale.
y <- log(motor$time)
ex <- motor$status == 1
X <- cbind(1, motor$x)
lognormal_deriv <- function(p) {
  s <- p[3]
  z <- as.vector((y - X %*% p[1:2]) / s)
  h <- exp(dnorm(z, log = TRUE) - pnorm(z, lower.tail = FALSE, log.p = TRUE))
  lz <- ifelse(ex, -z, -h)             # dl/dz
  lzz <- ifelse(ex, -1, -h * (h - z))  # d2l/dz2
  # z depends on b through -x/s and on s through -z/s.
  A <- cbind(-X / s, -z / s)
  g <- colSums(lz * A) - c(0, 0, sum(ex) / s)
  H <- t(A) %*% (lzz * A)
  H[1:2, 3] <- H[1:2, 3] + colSums(lz * X / s^2)
  H[3, 1:2] <- H[1:2, 3]
  H[3, 3] <- H[3, 3] + sum(lz * 2 * z / s^2) + sum(ex) / s^2
  ll <- sum(ifelse(ex, dnorm(z, log = TRUE) - log(s), pnorm(z, lower.tail = FALSE, log.p = TRUE)))
  list(gradient = g, hessian = H, loglik = ll)
}
n <- newton(c(coef(f), f$scale) * 1.001, lognormal_deriv)
out("lognormal-arr-newton", c(n$par, n$se, n$loglik, max(abs(n$gradient))))
# Its residuals (log time less the linear predictor) of the first unit and
# the first failure.
lp <- predict(f, type = "lp")
rows <- c(1, which(ex)[1])
out("lognormal-arr-resid", c(y[rows] - lp[rows], (y[rows] - lp[rows]) / f$scale))

# A Weibull model with a scale model: class a and x for the location, x for
# the log scale, on the generated class data (mid is the aliased level).
g <- read.csv("../regression/class_data.csv")
y <- log(g$time)
ex <- g$status == 1
X <- cbind(1, g$a == "hi", g$a == "lo", g$x)
W <- cbind(1, g$x)
logscale_deriv <- function(p) {
  b <- p[1:4]
  u <- as.vector(W %*% p[5:6])
  s <- exp(u)
  z <- as.vector((y - X %*% b) / s)
  lz <- ex - exp(z)
  lzz <- -exp(z)
  gb <- colSums((-lz / s) * X)
  gg <- colSums((-lz * z - ex) * W)
  Hbb <- t(X) %*% ((lzz / s^2) * X)
  Hbg <- t(X) %*% (((lzz * z + lz) / s) * W)
  Hgg <- t(W) %*% ((lzz * z^2 + lz * z) * W)
  list(gradient = c(gb, gg), hessian = rbind(cbind(Hbb, Hbg), cbind(t(Hbg), Hgg)),
       loglik = sum(ifelse(ex, z - exp(z) - u, -exp(z))))
}
w0 <- survreg(Surv(time, status) ~ a + x, data = transform(g, a = relevel(factor(a), ref = "mid")),
              dist = "weibull", control = ctl)
n <- newton(c(coef(w0), log(w0$scale), 0), logscale_deriv)
out("logscale-x-newton", c(n$par, n$se, n$loglik, max(abs(n$gradient))))
