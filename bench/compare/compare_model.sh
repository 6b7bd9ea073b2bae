#!/bin/sh
# Whole-process time and peak memory of a lognormal MODEL (Arrhenius
# temperature + a 10-level CLASS variable) of right-censored lifetimes in
# durvo, on one thread and with threaded levelization, against R's survreg on
# the same file.
# Usage: bench/compare/compare_model.sh [BUILD_DIR] [N] [RUNS] [CPUCOUNT]
# (the threaded run has 2 x CPUCOUNT workers).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
n=${2:-1000000}
runs=${3:-3}
cpus=${4:-4}
durvo=$build/durvo
[ -x "$durvo" ] || { echo "no durvo at $durvo: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/model_lifetimes.py" "$n" "$work/lifetimes.csv"
cat >"$work/model.durvo" <<'PROG'
durvomatics data=lifetimes;
  class lot;
  distribution lognormal;
  model hours*status(0) = temp lot / relation=arr;
run;
PROG
cat >"$work/fit.R" <<'PROG'
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
d$arr <- 11604.518 / (d$temp + 273.15)
f <- survreg(Surv(hours, status) ~ arr + factor(lot), data = d, dist = "lognormal")
print(summary(f)$table)
PROG

# The median of RUNS wall-clock times of one command in seconds, and the
# largest peak RSS of those runs in MB (when /usr/bin/time is there).
measure() {
  i=0
  : >"$work/times"
  : >"$work/rss"
  while [ $i -lt "$runs" ]; do
    start=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f %M -o "$work/rss.one" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
      cat "$work/rss.one" >>"$work/rss"
    else
      "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/times"
    i=$((i + 1))
  done
  t=$(sort -n "$work/times" | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }')
  m=$(sort -n "$work/rss" | awk 'END { if (NR) printf "%.0f MB", $1 / 1024; else printf "-" }')
  echo "$t s (median of $runs), peak $m"
}

"$durvo" "$work/model.durvo" --data "$work" --out "$work/out" >/dev/null 2>&1 ||
  { echo "durvo failed on the data set" >&2; exit 1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
one=$(measure "$durvo" "$work/model.durvo" --data "$work" --out "$work/out")
echo "durvo MODEL, $n rows, one thread: $one"
threaded=$(measure "$durvo" "$work/model.durvo" --data "$work" --out "$work/out" \
  --option _TESTTHREAD=1 --option THREADS --option CPUCOUNT="$cpus")
echo "durvo MODEL, $n rows, $((2 * cpus)) level workers: $threaded"
if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then
  r=$(measure Rscript "$work/fit.R" "$work/lifetimes.csv")
  echo "R survreg, $n rows: $r"
  awk -v r="${r%% *}" -v a="${one%% *}" -v b="${threaded%% *}" \
    'BEGIN { printf "R / durvo: %.1f (one thread), %.1f (threaded)\n", r / a, r / b }'
else
  echo "R with the survival package is not installed: no comparison"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
