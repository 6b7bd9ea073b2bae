#!/bin/sh
# Whole-process time and peak memory of one Weibull fit per BY group: durvo
# (ANALYZE with a BY statement, writing its listing and HTML report) against
# R fitting the groups one by one with survreg, on the same file.
# Usage: bench/compare/by_groups.sh [BUILD_DIR] [GROUPS] [ROWS] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
groups=${2:-10000}
rows=${3:-20}
runs=${4:-3}
durvo=$build/durvo
[ -x "$durvo" ] || { echo "no durvo at $durvo: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/by_groups_make.py" "$groups" "$rows" "$work/by_groups.csv"
cat >"$work/by_groups.durvo" <<'PROG'
durvomatics data=by_groups;
  by unit;
  distribution weibull;
  analyze hours*status(0);
run;
PROG

# The median of RUNS wall-clock times of one command, in seconds, and the
# largest peak resident size of those runs in MB when /usr/bin/time can tell.
measure() {
  i=0
  : >"$work/times"
  : >"$work/peaks"
  while [ $i -lt "$runs" ]; do
    start=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "%M" -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
      cat "$work/peak" >>"$work/peaks"
    else
      "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/times"
    i=$((i + 1))
  done
  t=$(sort -n "$work/times" | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }')
  m=$(sort -n "$work/peaks" | awk 'END { if (NR) printf "%.1f", $1 / 1024; else printf "?" }')
  echo "$t $m"
}

set -- "$durvo" "$work/by_groups.durvo" --data "$work" --out "$work/out" --listing "$work/out/by_groups.lst"
"$@" >/dev/null 2>&1 || { echo "durvo failed on the data set" >&2; exit 1; }
read -r td md <<EOT
$(measure "$@")
EOT
echo "durvo BY groups, $groups groups of $rows rows: $td s, peak $md MB (median of $runs;" \
  "listing $(wc -c <"$work/out/by_groups.lst") bytes, HTML $(wc -c <"$work/out/by_groups.html") bytes)"
if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then
  read -r tr mr <<EOT
$(measure Rscript "$here/by_groups_fit.R" "$work/by_groups.csv")
EOT
  echo "R survreg per group, $groups groups of $rows rows: $tr s, peak $mr MB (median of $runs)"
  awk -v r="$tr" -v d="$td" 'BEGIN { printf "R / durvo: %.1f\n", r / d }'
else
  echo "R with the survival package is not installed: no comparison"
fi
