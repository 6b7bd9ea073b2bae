#!/bin/sh
# What the device graph costs: whole-process runs of an MCF plot (POISSON
# variance) of UNITS units and a probability plot of LIFETIMES lifetimes, each
# with NOGRAPHICS and with its graph on every device: wall and CPU seconds,
# peak RSS, the graph file's size and the CPU ratio to the NOGRAPHICS run.
# Usage: bench/compare/graph_cost.sh [UNITS] [LIFETIMES] [OUT.txt] [BUILD_DIR]
# DURVO=path overrides the durvo program of BUILD_DIR; RUNS=n (default 1) takes
# the median of n runs of each command (by wall time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
units=${1:-100000}
lifetimes=${2:-1000000}
out=${3:-graph_cost.txt}
set -- "$units" "$out" "${4:-}"
[ -n "$3" ] || set -- "$1" "$2"
. "$here/mcf_turnbull_timing.sh"
python3 "$here/mcf_make.py" "$units" "$work/repairs.csv"
python3 "$here/make_lifetimes.py" "$lifetimes" "$work/lifetimes.csv"
printf 'durvomatics data=repairs;\n  unitid unit;\n  mcfplot time*value(0) / variance=poisson;\nrun;\n' >"$work/mcf.durvo"
printf 'durvomatics data=lifetimes;\n  distribution weibull;\n  probplot hours*status(0);\nrun;\n' >"$work/prob.durvo"

{
  echo "durvo: $durvo"
  printf '%-46s %9s %9s %9s %9s %7s\n' run wall_s cpu_s peak_MB graph_MB cpu_x
  for case in "mcf:MCF $units units" "prob:probability plot $lifetimes lifetimes"; do
    prog=${case%%:*}
    what=${case#*:}
    set -- $(timed "$durvo" "$work/$prog.durvo" --data "$work" --out "$work/out" --option NOGRAPHICS)
    [ "$4" = 0 ] || { echo "durvo failed ($what, NOGRAPHICS):" >&2; cat "$work/stderr" >&2; exit 1; }
    base=$2
    printf '%-46s %9s %9s %9s %9s %7s\n' "$what, NOGRAPHICS" "$1" "$2" "$3" - 1.00
    for device in svg png pdf; do
      rm -rf "$work/out"
      set -- $(timed "$durvo" "$work/$prog.durvo" --data "$work" --out "$work/out" --device "$device")
      [ "$4" = 0 ] || { echo "durvo failed ($what, $device):" >&2; cat "$work/stderr" >&2; exit 1; }
      size=$(find "$work/out" -name "*.$device" -exec du -k {} + | awk '{ s += $1 } END { printf "%.1f", s / 1024 }')
      ratio=$(awk -v a="$2" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
      printf '%-46s %9s %9s %9s %9s %7s\n' "$what, $device graph" "$1" "$2" "$3" "$size" "$ratio"
    done
  done
} | tee "$out"
