# References for the MCF tests: the mean cumulative function of counts is the
# Nelson-Aalen cumulative hazard of the counting-process data; its POISSON
# standard error is survfit's std.chaz without the robust variance, its
# LAWLESS standard error the robust (per-unit) one.
# Run: Rscript tests/reference/mcf_reference.R  (from the source folder)
library(survival)

# (id, time, status) rows: status 1 an event, 0 the unit's end of observation.
counting <- function(d) {
  out <- NULL
  # Ends at the time of such a pair follow both events, as in the procedure.
  tied <- d$time[d$status == 1 & duplicated(d[, c("id", "time")])]
  shift <- d$status == 0 & d$time %in% tied
  d$time[shift] <- d$time[shift] + 2e-3
  for (u in unique(d$id)) {
    r <- d[d$id == u, ]
    ev <- sort(r$time[r$status == 1])
    # A unit's second event at one time goes a hair later: counting-process
    # intervals cannot be empty. The rows below are taken at whole times.
    ev <- ev + 1e-3 * (duplicated(ev))
    end <- r$time[r$status == 0]
    stops <- c(ev, end)
    starts <- c(0, ev)
    status <- c(rep(1, length(ev)), 0)
    keep <- stops > starts | status == 1
    out <- rbind(out, data.frame(id = u, tstart = starts[keep], tstop = stops[keep], status = status[keep]))
  }
  out
}

show <- function(name, d) {
  cp <- counting(d)
  plain <- survfit(Surv(tstart, tstop, status) ~ 1, data = cp, id = id, robust = FALSE)
  robust <- survfit(Surv(tstart, tstop, status) ~ 1, data = cp, id = id, robust = TRUE)
  ev <- plain$n.event > 0
  t <- round(plain$time[ev], 2)
  last <- !duplicated(t, fromLast = TRUE)
  cat("//", name, "\n")
  cat(sprintf("{%.17g, %.17g, %.17g, %.17g},\n", t[last], plain$cumhaz[ev][last], plain$std.chaz[ev][last],
              robust$std.chaz[ev][last]), sep = "")
}

valve <- read.csv("examples/data/valve_seats.csv")
show("valve seats: time, MCF, POISSON se, LAWLESS se", valve)

# Weighted units, compared against the data with every unit repeated FREQ times.
w <- data.frame(id = c(1, 1, 1, 2, 2, 3, 3, 3, 4), time = c(2, 5, 8, 3, 4, 5, 7, 10, 6),
                status = c(1, 1, 0, 1, 0, 1, 1, 0, 0))
freq <- c(2, 1, 3, 1)
expanded <- NULL
for (u in 1:4) for (k in seq_len(freq[u])) {
  r <- w[w$id == u, ]
  r$id <- u * 100 + k
  expanded <- rbind(expanded, r)
}
show("weighted (FREQ 2, 1, 3, 1) expanded: time, MCF, POISSON se, LAWLESS se", expanded)
