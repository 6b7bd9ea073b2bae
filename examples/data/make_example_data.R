# The example data sets circuit_packs.csv and pumps.csv, from fixed seeds.
# Run from the source root: Rscript examples/data/make_example_data.R
set.seed(7)
# Inspection data: 120 circuit packs inspected at 10, 20, 40 and 80 weeks.
t <- rweibull(120, shape = 1.3, scale = 60)
edges <- c(0, 10, 20, 40, 80, Inf)
k <- cut(t, edges, right = TRUE, labels = FALSE)
tab <- table(factor(k, levels = 1:5))
lo <- c(NA, 10, 20, 40, 80); hi <- c(10, 20, 40, 80, NA)
write.csv(data.frame(lower = lo, upper = hi, packs = as.integer(tab)), "examples/data/circuit_packs.csv",
          row.names = FALSE, quote = FALSE, na = "")
# Pumps failing by bearing wear or seal leak, followed to 150 days.
set.seed(20261215)
n <- 40
ta <- rweibull(n, shape = 2.0, scale = 100)
tb <- rweibull(n, shape = 0.9, scale = 250)
days <- pmin(ta, tb, 150)
status <- ifelse(days >= 150, 0, 1)
cause <- ifelse(status == 0, "running", ifelse(ta < tb, "bearing", "seal"))
write.csv(data.frame(days = round(days, 3), status = status, cause = cause), "examples/data/pumps.csv",
          row.names = FALSE, quote = FALSE, na = "")
