# Timing for mcf_compare.sh and turnbull_compare.sh (sourced; $work is their
# scratch folder).
# One timed command: "wall cpu peak_MB status" from /usr/bin/time.
timed_once() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" && st=0 || st=$?
  awk -v st="$st" '{ printf "%.2f %.2f %.0f %s\n", $1, $2 + $3, $4 / 1024, st }' "$work/time" | tail -1
}
# The run of median wall time among RUNS runs.
timed() {
  i=0
  : >"$work/runs"
  while [ "$i" -lt "${RUNS:-1}" ]; do
    timed_once "$@" >>"$work/runs"
    i=$((i + 1))
  done
  sort -n "$work/runs" | awk '{ r[NR] = $0 } END { print r[int((NR + 1) / 2)] }'
}
