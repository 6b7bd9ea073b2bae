#!/bin/sh
# Whole-process MCF runs of durvo (every variance method with NOGRAPHICS, and
# POISSON with its graph) against R's survfit with id= on the same generated
# file: wall and CPU seconds, peak RSS and the ratio R / durvo.
# Usage: bench/compare/mcf_compare.sh UNITS OUT.txt [BUILD_DIR] [R_LIMIT_SECONDS]
# DURVO=path overrides the durvo program of BUILD_DIR; RUNS=n (default 1) takes
# the median of n runs of each durvo command (by wall time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
units=${1:-100000}
out=${2:-mcf_compare.txt}
. "$here/mcf_turnbull_timing.sh"
python3 "$here/mcf_make.py" "$units" "$work/repairs.csv"
rows=$(($(wc -l <"$work/repairs.csv") - 1))

{
  echo "MCF, $units units, $rows rows; durvo: $durvo"
  printf '%-28s %9s %9s %9s\n' run wall_s cpu_s peak_MB
  for method in nelson indinc lawless poisson; do
    printf 'durvomatics data=repairs;\n  unitid unit;\n  mcfplot time*value(0) / variance=%s;\nrun;\n' "$method" \
      >"$work/$method.durvo"
    set -- $(timed "$durvo" "$work/$method.durvo" --data "$work" --out "$work/out" --option NOGRAPHICS)
    [ "$4" = 0 ] || { echo "durvo failed ($method):" >&2; cat "$work/stderr" >&2; exit 1; }
    printf '%-28s %9s %9s %9s\n' "durvo $method NOGRAPHICS" "$1" "$2" "$3"
    eval "wall_$method=$1 cpu_$method=$2"
  done
  set -- $(timed "$durvo" "$work/poisson.durvo" --data "$work" --out "$work/out")
  [ "$4" = 0 ] || { echo "durvo failed (poisson with its graph):" >&2; cat "$work/stderr" >&2; exit 1; }
  printf '%-28s %9s %9s %9s\n' "durvo poisson, SVG graph" "$1" "$2" "$3"
  awk -v g="$1" -v p="$wall_poisson" -v gc="$2" -v pc="$cpu_poisson" \
    'BEGIN { printf "graph / NOGRAPHICS (poisson): %.2f (wall), %.2f (cpu)\n", g / p, gc / pc }'
  if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then
    set -- $(timed_once timeout "$limit" Rscript "$here/mcf_fit.R" "$work/repairs.csv" "$work/r.txt")
    if [ "$4" = 0 ]; then
      printf '%-28s %9s %9s %9s\n' "R survfit(id=)" "$1" "$2" "$3"
      for method in nelson indinc lawless poisson; do
        eval "d=\$wall_$method c=\$cpu_$method"
        awk -v r="$1" -v d="$d" -v rc="$2" -v c="$c" -v m="$method" \
          'BEGIN { printf "R / durvo %s: %.1f (wall), %.1f (cpu)\n", m, r / d, rc / c }'
      done
    else
      echo "R survfit(id=) did not finish within $limit s (status $4)"
    fi
  else
    echo "R with the survival package is not installed: no comparison"
  fi
} | tee "$out"
