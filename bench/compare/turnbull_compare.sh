#!/bin/sh
# Whole-process Turnbull estimate of generated interval-censored rows (with
# its EM history and the standard errors, NOGRAPHICS) in durvo against R's
# survfit type="interval2" on the same file, which may not finish: it is
# bounded. Wall and CPU seconds, peak RSS and the ratio R / durvo.
# Usage: bench/compare/turnbull_compare.sh ROWS OUT.txt [BUILD_DIR] [R_LIMIT_SECONDS]
# DURVO=path overrides the durvo program of BUILD_DIR; RUNS=n (default 1) takes
# the median of n runs of each durvo command (by wall time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rows=${1:-14000}
out=${2:-turnbull_compare.txt}
. "$here/mcf_turnbull_timing.sh"
python3 "$here/turnbull_make.py" "$rows" "$work/intervals.csv"
printf 'durvomatics data=intervals;\n  probplot (lower, upper) / itprintem;\nrun;\n' >"$work/turnbull.durvo"

{
  echo "Turnbull, $rows interval rows; durvo: $durvo"
  printf '%-28s %9s %9s %9s\n' run wall_s cpu_s peak_MB
  set -- $(timed "$durvo" "$work/turnbull.durvo" --data "$work" --out "$work/out" --option NOGRAPHICS)
  [ "$4" = 0 ] || { echo "durvo failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  printf '%-28s %9s %9s %9s\n' "durvo Turnbull" "$1" "$2" "$3"
  d=$1 c=$2
  grep -i "innermost\|EM algorithm\|iterations" "$work/stdout" | head -3 || true
  if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then
    set -- $(timed_once timeout "$limit" Rscript "$here/turnbull_fit.R" "$work/intervals.csv" "$work/r.txt")
    if [ "$4" = 0 ]; then
      printf '%-28s %9s %9s %9s\n' 'R survfit(type="interval2")' "$1" "$2" "$3"
      awk -v r="$1" -v d="$d" -v rc="$2" -v c="$c" 'BEGIN { printf "R / durvo: %.1f (wall), %.1f (cpu)\n", r / d, rc / c }'
    else
      echo "R survfit(type=\"interval2\") did not finish within $limit s (status $4): R / durvo > $(awk -v l="$limit" -v d="$d" 'BEGIN { printf "%.1f", l / d }')"
    fi
  else
    echo "R with the survival package is not installed: no comparison"
  fi
} | tee "$out"
