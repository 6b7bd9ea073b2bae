# MODEL with a failure-mode variable: a Weibull regression on stress of the
# failures of one mode, with the failures of the other mode right-censored by
# hand. Writes the fixture tests/regression/mode_data.csv and prints the
# values frozen in tests/regression/model_modes_test.cpp.
library(survival)
set.seed(20261215)
n <- 36
volt <- rep(c(10, 20, 40), each = n / 3)
ta <- rweibull(n, shape = 2.0, scale = exp(6.5 - 0.6 * log(volt)))
tb <- rweibull(n, shape = 1.2, scale = exp(6.0 - 0.2 * log(volt)))
t <- round(pmin(ta, tb, 150), 3)
status <- ifelse(t >= 150, 0, 1)
# Censored units carry no mode of their own: "-" stands in for it.
mode <- ifelse(status == 0, "-", ifelse(ta < tb, "A", "B"))
d <- data.frame(volt = volt, time = t, status = status, mode = mode)
here <- if (length(a <- commandArgs(TRUE))) a[1] else "tests/regression"
write.csv(d, file.path(here, "mode_data.csv"), row.names = FALSE, quote = FALSE)

p <- function(x) formatC(x, digits = 10, format = "g")
cat("failures", table(d$mode[d$status == 1]), "censored", sum(d$status == 0), "\n")
for (m in c("A", "B", "all")) {
  # survreg's loglik is on the lifetimes; the log-scale one adds the
  # Jacobian of the failures kept.
  ev <- d$status == 1 & (m == "all" | d$mode == m)
  f <- survreg(Surv(time, ev) ~ log(volt), data = d, dist = "weibull",
               control = survreg.control(rel.tolerance = 1e-12))
  se <- sqrt(diag(f$var))
  ll <- f$loglik[2] + sum(log(d$time[ev]))
  cat(sprintf("mode %s: other-mode failures %d\n", m, sum(d$status == 1 & !ev)))
  cat(sprintf("{%s, %s, %s}, {%s, %s, %s}, %s\n", p(coef(f)[1]), p(coef(f)[2]), p(f$scale),
              p(se[1]), p(se[2]), p(f$scale * se[3]), p(ll)))
}
