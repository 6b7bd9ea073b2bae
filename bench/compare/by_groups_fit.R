# One Weibull fit per BY group, the way an R user loops over groups: survreg
# on each unit's rows, a group that cannot be fitted passed over.
# Usage: Rscript by_groups_fit.R FILE.csv
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
fits <- 0L
for (g in split(d, d$unit)) {
  f <- tryCatch(suppressWarnings(survreg(Surv(hours, status) ~ 1, data = g, dist = "weibull")),
                error = function(e) NULL)
  if (!is.null(f)) fits <- fits + 1L
}
cat("groups", length(unique(d$unit)), "fits", fits, "\n")
