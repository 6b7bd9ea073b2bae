# Lognormal regression of lifetimes on the Arrhenius-transformed temperature
# and a 10-level lot factor. Usage: Rscript model_fit.R FILE.csv
# (temp,lot,hours,status as make_stress_lifetimes.py writes)
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
f <- survreg(Surv(hours, status) ~ I(11604.518 / (temp + 273.15)) + factor(lot),
             data = d, dist = "lognormal")
print(summary(f)$table)
