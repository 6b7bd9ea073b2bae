# What mcf_compare.sh and turnbull_compare.sh share (sourced with their
# arguments, after $here): the build folder ($3), the bound on R's time ($4),
# the durvo program, a scratch folder $work, and the timing of a command.
root=$(cd "$here/../.." && pwd)
build=${3:-$root/build}
limit=${4:-1800}
durvo=${DURVO:-$build/durvo}
[ -x "$durvo" ] || { echo "no durvo at $durvo: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
