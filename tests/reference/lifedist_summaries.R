# Closed forms of the lifetime summaries with R's gamma function, for the
# given-parameter cases of tests/lifedist/dist/summary_test.cpp.
e <- exp(1)
p <- function(label, ...) cat(sprintf("%s: %s\n", label, paste(sprintf("%.17g", c(...)), collapse = ", ")))
# Weibull mu = 1, sigma = 0.5: mean, mode, sd, median.
p("Weibull 0.5", e * gamma(1.5), e * 0.5^0.5, e * sqrt(gamma(2) - gamma(1.5)^2), e * log(2)^0.5)
# Log-logistic mu = 1, sigma = 0.6: mean, mode (the sd does not exist).
p("loglogistic 0.6", e * gamma(1.6) * gamma(0.4), e * (0.4 / 1.6)^0.6)
# Log-logistic mu = 1, sigma = 0.3: mean, mode, sd.
m <- e * gamma(1.3) * gamma(0.7)
p("loglogistic 0.3", m, e * (0.7 / 1.3)^0.3, sqrt(exp(2) * gamma(1.6) * gamma(0.4) - m^2))
