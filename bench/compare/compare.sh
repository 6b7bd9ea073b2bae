#!/bin/sh
# Whole-process time of a Weibull ANALYZE of 10^6 right-censored lifetimes in
# durvo against R's survival package (read.csv + survreg + survfit) on the
# same file. Usage: bench/compare/compare.sh [BUILD_DIR] [N] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
n=${2:-1000000}
runs=${3:-3}
durvo=$build/durvo
[ -x "$durvo" ] || { echo "no durvo at $durvo: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_lifetimes.py" "$n" "$work/lifetimes.csv"
cat >"$work/analyze.durvo" <<'PROG'
durvomatics data=lifetimes;
  distribution weibull;
  analyze hours*status(0);
run;
PROG
cat >"$work/fit.R" <<'PROG'
suppressMessages(library(survival))
d <- read.csv(commandArgs(TRUE)[1])
f <- survreg(Surv(hours, status) ~ 1, data = d, dist = "weibull")
km <- survfit(Surv(hours, status) ~ 1, data = d)
print(summary(f)$table)
PROG

# The median of RUNS wall-clock times of one command, in seconds.
median_time() {
  i=0
  : >"$work/times"
  while [ $i -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{ t[NR] = $1 } END { printf "%.3f\n", t[int((NR + 1) / 2)] }'
}

"$durvo" "$work/analyze.durvo" --data "$work" --out "$work/out" >/dev/null 2>&1 ||
  { echo "durvo failed on the data set" >&2; exit 1; }
td=$(median_time "$durvo" "$work/analyze.durvo" --data "$work" --out "$work/out")
echo "durvo ANALYZE, $n lifetimes: $td s (median of $runs)"
if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then
  tr=$(median_time Rscript "$work/fit.R" "$work/lifetimes.csv")
  echo "R survreg + survfit, $n lifetimes: $tr s (median of $runs)"
  awk -v r="$tr" -v d="$td" 'BEGIN { printf "R / durvo: %.1f\n", r / d }'
else
  echo "R with the survival package is not installed: no comparison"
fi
