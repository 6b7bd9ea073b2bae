#!/bin/sh
# Whole-process runs of programs of N small steps (make_steps.py), each durvo
# writing its listing, HTML and JSON documents, which it writes again after
# every step: the wall, user and system seconds, the peak resident memory, the
# seconds a step and the load. With a second durvo, each N runs with both and
# their documents are compared byte for byte.
#
# Usage: bench/output/steps_timing.sh DURVO [OTHER_DURVO] [N...]
#   (N defaults to 250 500 1000 2000 4000; WORK keeps the runs' folders)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
first=$1
shift
second=
if [ $# -gt 0 ] && [ -x "$1" ]; then
  second=$1
  shift
fi
[ $# -gt 0 ] || set -- 250 500 1000 2000 4000
work=${WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# run_side LABEL DURVO N: one run in $work/N/LABEL, printed as a row.
run_side() {
  dir=$work/$3/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$work/$3/steps.durvo" "$work/$3/fans.csv" "$dir/"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  (cd "$dir" && /usr/bin/time -f "%e %U %S %M" -o time.txt "$2" steps.durvo --data . --out out \
    --json out/steps.json --listing out/steps.lst >/dev/null 2>log.txt) || { echo "$1 N=$3 failed" >&2; exit 1; }
  read -r wall user sys rss <"$dir/time.txt"
  per=$(awk -v w="$wall" -v n="$3" 'BEGIN { printf "%.2f", 1000 * w / n }')
  printf '%-6s %5s %9s %8s %8s %9s %10s   %s\n' "$1" "$3" "$wall" "$user" "$sys" "$rss" "$per" "$load"
}

printf '%-6s %5s %9s %8s %8s %9s %10s   %s\n' side N wall_s user_s sys_s rss_kb ms/step "load before"
for n in "$@"; do
  mkdir -p "$work/$n"
  python3 "$here/make_steps.py" "$n" "$work/$n"
  run_side first "$first" "$n"
  if [ -n "$second" ]; then
    run_side second "$second" "$n"
    for f in steps.lst steps.html steps.json; do
      cmp -s "$work/$n/first/out/$f" "$work/$n/second/out/$f" || echo "N=$n: $f differs" >&2
    done
  fi
done
