# MODEL ORDER=: a dated CLASS variable whose data, frequency, formatted
# (DDMMYY8.) and internal orders all differ, each with another last level;
# survreg with that last level as the reference. Run from this folder:
# Rscript model_order_reference.R
library(survival)
ctl <- survreg.control(rel.tolerance = 1e-12, maxiter = 200)
# Days from 1 January 1960: 15/01/20, 02/03/19, 09/06/21, 28/11/18.
day <- c(a = 21929, b = 21610, c = 22440, e = 21516)
# First appearances c, e, b, a; counts e 7, c 6, a 5, b 4.
lev <- c("c", "e", "b", "a", "e", "c", "e", "a", "c", "e", "b", "a", "e", "c", "b", "e", "a", "c", "e", "b", "a", "c")
set.seed(42)
mu <- c(a = 3.0, b = 3.4, c = 2.6, e = 3.8)[lev]
t <- round(exp(mu + 0.5 * log(-log(runif(length(lev))))), 3)
cens <- 30
d <- data.frame(shipped = day[lev], time = pmin(t, cens), status = as.integer(t < cens))
write.csv(d, "../regression/order_data.csv", row.names = FALSE, quote = FALSE)
orders <- list(formatted = c("b", "c", "a", "e"), internal = c("e", "b", "a", "c"),
               data = c("c", "e", "b", "a"), freq = c("e", "c", "a", "b"))
for (o in names(orders)) {
  lv <- orders[[o]]
  f <- survreg(Surv(time, status) ~ factor(lev, levels = rev(lv)), data = d, dist = "weibull", control = ctl)
  # survreg's reference is the first level given: the order's last.
  b <- coef(f)
  se <- sqrt(diag(f$var))
  est <- c(b[1], b[match(lv[-4], rev(lv)[-1]) + 1], 0)
  err <- c(se[1], se[match(lv[-4], rev(lv)[-1]) + 1], 0)
  cat(o, sprintf("%.10g", c(est, err, f$scale)), "\n")
}
