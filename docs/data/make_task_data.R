# The data sets of the worked tasks (docs/tasks/), from fixed seeds.
# Run from the source root: Rscript docs/data/make_task_data.R
set.seed(52)
# Bearings of two suppliers on one life test, stopped at 2000 hours.
n <- 20
t <- c(rweibull(n, shape = 2.2, scale = 1800), rweibull(n, shape = 2.2, scale = 1100))
hours <- round(pmin(t, 2000))
status <- ifelse(t >= 2000, 0, 1)
write.csv(data.frame(supplier = rep(c("A", "B"), each = n), hours = hours, status = status),
          "docs/data/bearing_suppliers.csv", row.names = FALSE, quote = FALSE)
# Repairs of compressors at two plants: each unit's repair ages (days) and the
# age at which its record ends (status 0).
set.seed(5252)
rows <- NULL
for (plant in c("north", "south")) {
  rate <- if (plant == "north") 1 / 250 else 1 / 160
  for (u in 1:12) {
    id <- sprintf("%s%02d", substr(plant, 1, 1), u)
    end <- round(runif(1, 500, 900))
    age <- 0
    repeat {
      age <- age + rexp(1, rate)
      if (age >= end) break
      rows <- rbind(rows, data.frame(plant = plant, unit = id, days = round(age), status = 1))
    }
    rows <- rbind(rows, data.frame(plant = plant, unit = id, days = end, status = 0))
  }
}
write.csv(rows, "docs/data/compressor_repairs.csv", row.names = FALSE, quote = FALSE)
