# References of the ANALYZE end-to-end tests (tests/e2e/analysis):
#  1. Weibull ML fits of the motor insulation data by temperature (survreg):
#     location, scale, their Wald limits and covariance, Weibull scale and
#     shape, log-likelihood, mean, mode, median and standard deviation,
#     percentiles and survival with Wald limits; product-limit estimates.
#  2. Least-squares lines of the fans data: LSYX = lm(q ~ x), LSXY = lm(x ~ q)
#     on the modified Kaplan-Meier positions of the failures, R-square from
#     summary(lm), and lognormal lines with the location held at 10.
#  3. WEIBAYES Weibull scale of the fans data at shape 1.5, confidence 0.95.
#  4. The Lagrange-multiplier (score) statistic of the fans Weibull fit with the
#     shape held at 1.5: U' (-H)^-1 U at the location's maximum, by the
#     analytic score and Hessian of the extreme-value log-likelihood.
# Run from the source root: Rscript tests/reference/lifedist_analysis_e2e.R
library(survival)
p <- function(x) formatC(x, digits = 17, format = "g")
z <- qnorm(0.975)

motor <- read.csv("examples/data/motor_insulation.csv")
for (temp in c(170, 190, 220)) {
  d <- motor[motor$temp == temp, ]
  f <- survreg(Surv(time, status) ~ 1, data = d, dist = "weibull")
  mu <- unname(coef(f)); s <- f$scale; v <- f$var
  V <- matrix(c(v[1, 1], s * v[1, 2], s * v[1, 2], s^2 * v[2, 2]), 2)
  se <- sqrt(diag(V))
  k <- exp(z * se[2] / s)
  # Log-likelihood of the log lifetimes: survreg's plus the log Jacobian of the failures.
  ll <- f$loglik[2] + sum(log(d$time[d$status == 1]))
  cat(sprintf("// temp %d\n{%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s},\n", temp, p(mu), p(s), p(se[1]), p(se[2]),
              p(mu - z * se[1]), p(mu + z * se[1]), p(s / k), p(s * k), p(V[1, 2]), p(f$loglik[2]), p(ll)))
  # Mean, mode, median and standard deviation of the fitted Weibull.
  a <- exp(mu); b <- 1 / s
  cat(sprintf("  other {%s, %s, %s, %s},\n", p(a * gamma(1 + s)), p(if (s < 1) a * (1 - s)^s else 0),
              p(a * log(2)^s), p(a * sqrt(gamma(1 + 2 * s) - gamma(1 + s)^2))))
  if (temp == 170) {
    km <- summary(survfit(Surv(time, status) ~ 1, data = d))
    cat(sprintf("  km {%s, %s, %s},\n", km$time, p(1 - km$surv), p(km$std.err)), sep = "")
  }
  for (pc in c(10, 50)) {
    zp <- log(-log(1 - pc / 100)); xp <- mu + s * zp
    sp <- sqrt(V[1, 1] + 2 * zp * V[1, 2] + zp^2 * V[2, 2])
    cat(sprintf("  pct %g: {%s, %s, %s, %s},\n", pc, p(exp(xp)), p(sp), p(exp(xp - z * sp)), p(exp(xp + z * sp))))
  }
  for (t in c(1000, 3000)) {
    w <- (log(t) - mu) / s; sw <- sqrt(V[1, 1] + 2 * w * V[1, 2] + w^2 * V[2, 2]) / s
    S <- function(w) exp(-exp(w))
    cat(sprintf("  surv %g: {%s, %s, %s},\n", t, p(S(w)), p(S(w + z * sw)), p(S(w - z * sw))))
  }
}

fans <- read.csv("examples/data/fans.csv")
fans <- fans[order(fans$hours, -fans$status), ]
n <- nrow(fans); state <- 1; pos <- c(); x <- c()
for (i in seq_len(n)) {
  if (fans$status[i] == 1) {
    new <- state * (n - 1) / n
    pos <- c(pos, 1 - (state + new) / 2); x <- c(x, log(fans$hours[i]))
    state <- new
  }
  n <- n - 1
}
q <- log(-log(1 - pos))
yx <- lm(q ~ x); xy <- lm(x ~ q)
cat(sprintf("LSYX {%s, %s, %s},\n", p(-coef(yx)[[1]] / coef(yx)[[2]]), p(1 / coef(yx)[[2]]), p(summary(yx)$r.squared)))
cat(sprintf("LSXY {%s, %s, %s},\n", p(coef(xy)[[1]]), p(coef(xy)[[2]]), p(summary(xy)$r.squared)))
# Lognormal lines with the location held at 10: through (10, 0), so without an intercept.
qn <- qnorm(pos); L0 <- 10
yx0 <- lm(qn ~ 0 + I(x - L0)); xy0 <- lm(I(x - L0) ~ 0 + qn)
cat(sprintf("lognormal LSYX location 10: scale %s\nlognormal LSXY location 10: scale %s\n", p(1 / coef(yx0)[[1]]),
            p(coef(xy0)[[1]])))

beta <- 1.5; r <- sum(fans$status)
eta <- (2 * sum(fans$hours^beta) / qchisq(0.95, 2 * r + 2))^(1 / beta)
cat(sprintf("WEIBAYES eta %s location %s\n", p(eta), p(log(eta))))

s <- 1 / 1.5
y <- log(fans$hours); d <- fans$status
f <- survreg(Surv(hours, status) ~ 1, data = fans, dist = "weibull", scale = s)
mu <- unname(coef(f))
z <- (y - mu) / s; g <- ifelse(d == 1, 1 - exp(z), -exp(z)); h <- -exp(z)
U <- c(sum(-g / s), sum(ifelse(d == 1, -1 / s, 0) - g * z / s))
H <- matrix(c(sum(h), sum(h * z + g), sum(h * z + g), sum(ifelse(d == 1, 1, 0) + h * z^2 + 2 * g * z)), 2) / s^2
chisq <- drop(t(U) %*% solve(-H) %*% U)
cat(sprintf("Lagrange shape 1.5: location %s chisq %s p %s\n", p(mu), p(chisq), p(pchisq(chisq, 1, lower.tail = FALSE))))
