#!/bin/sh
# Whole-process runs of durvo side by side with R's survival package (or with
# the one-pass baseline, or with durvo on one thread) on the same generated
# files: for each side the wall-clock time, the processor time (user + system)
# and the peak resident memory, and the ratio of the times.
#
# Usage: bench/compare/compare.sh [BUILD_DIR] [WORKLOAD...]
#
# Workloads (all of them when none is named):
#   analyze        ANALYZE Weibull, 10^6 right-censored lifetimes; R survreg + survfit;
#                  the one-pass reader plus the module's fit (build/bench/one_pass_weibull),
#                  its memory as durvo's (run by run in turn with durvo) and in plain vectors
#   mcf_nelson     MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^4 units (1.1x10^5 rows); R survfit(id=)
#   mcf_nelson_1e5 the same with 10^5 units
#   mcf_poisson    MCFPLOT VARIANCE=POISSON with its graph, 10^5 units; R survfit(id=)
#   turnbull       ANALYZE of 1.4x10^4 interval-censored rows (about 5200 innermost
#                  intervals); R survfit(type="interval2")
#   model          MODEL lognormal, Arrhenius temperature + a 10-level CLASS, 10^6 rows; R survreg
#   model_threads  the same MODEL, and one with temp also a CLASS variable, at 10^5 and 10^6
#                  rows: threaded levelization (THREADS, CPUCOUNT=8; workers where they pay)
#                  against one thread
#   by_groups      ANALYZE Weibull in 10^4 BY groups of 20 rows, durvo writing its listing
#                  and HTML; R's survreg + survfit in a loop over the groups, printed to a file
#
# Environment: RUNS (runs of each side, default 3; a side that takes more than
# 60 s runs once), LIMIT (seconds a side may run before it is stopped and shown
# as not finished, default 900), WORK (a folder for the data, kept; default a
# temporary one, removed).
set -eu
export PYTHONDONTWRITEBYTECODE=1  # the generators import generated.py: no cache beside them
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$(cd "$1" && pwd)
  shift
fi
runs=${RUNS:-3}
limit=${LIMIT:-900}
durvo=$build/durvo
[ -x "$durvo" ] || { echo "no durvo at $durvo: build first" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "compare.sh needs /usr/bin/time" >&2; exit 2; }
have_r=0
if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(survival)' >/dev/null 2>&1; then have_r=1; fi

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# run_once NAME CMD...: one run of CMD (stdout and stderr to $work/NAME.out),
# bounded by $limit seconds, its wall/user/system/rss appended to
# $work/NAME.times; returns 1 when it was stopped at the limit (then m_wall is
# the limit and m_rss its peak), and ends the script when CMD fails.
run_once() {
  name=$1
  shift
  status=0
  # The wall time to the millisecond from the clock (time's own has two decimals).
  started=$(date +%s%N)
  /usr/bin/time -f '%e %U %S %M' -o "$work/$name.time" timeout "$limit" "$@" >"$work/$name.out" 2>&1 || status=$?
  ended=$(date +%s%N)
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    m_done=0
    m_wall=$limit
    m_cpu=-
    m_rss=$(awk 'END { printf "%.0f", $4 / 1024 }' "$work/$name.time")
    return 1
  fi
  if [ $status -ne 0 ]; then
    echo "  $name failed (status $status):" >&2
    tail -5 "$work/$name.out" >&2
    exit 1
  fi
  tail -1 "$work/$name.time" | awk -v ns=$((ended - started)) '{ printf "%.3f %s %s %s\n", ns / 1e9, $2, $3, $4 }' \
    >>"$work/$name.times"
  return 0
}

# summarize NAME: the median run of $work/NAME.times in m_wall, m_cpu, m_rss
# (seconds, seconds, MB) and m_runs.
summarize() {
  set -- $(sort -n "$work/$1.times" | awk '{ w[NR] = $1; c[NR] = $2 + $3; r[NR] = $4 }
    END { k = int((NR + 1) / 2); printf "%.3f %.2f %.0f %d\n", w[k], c[k], r[k] / 1024, NR }')
  m_wall=$1
  m_cpu=$2
  m_rss=$3
  m_runs=$4
}

# measure NAME CMD...: runs CMD up to $runs times (fewer when a run takes over
# a minute) and summarizes them; m_done is 0 when it was stopped at the limit.
measure() {
  name=$1
  shift
  : >"$work/$name.times"
  m_done=1
  i=0
  while [ $i -lt "$runs" ]; do
    run_once "$name" "$@" || return 0
    i=$((i + 1))
    slow=$(awk 'END { print ($1 > 60) ? 1 : 0 }' "$work/$name.time")
    [ "$slow" -eq 1 ] && break
  done
  summarize "$name"
}

# measure_pair NAME_A NAME_B: the commands in the arrays pair_a and pair_b,
# run one after the other $runs times, so that both meet the machine as it
# is at the time (its speed drifts over minutes); each side summarized into
# a_wall/a_cpu/a_rss and b_wall/b_cpu/b_rss.
measure_pair() {
  : >"$work/$1.times"
  : >"$work/$2.times"
  m_done=1
  i=0
  while [ $i -lt "$runs" ]; do
    run_once "$1" "${pair_a[@]}" || return 1
    run_once "$2" "${pair_b[@]}" || return 1
    i=$((i + 1))
  done
  summarize "$1"
  a_wall=$m_wall a_cpu=$m_cpu a_rss=$m_rss
  summarize "$2"
  b_wall=$m_wall b_cpu=$m_cpu b_rss=$m_rss
}

# show LABEL: one line for the last measure.
show() {
  if [ "$m_done" -eq 1 ]; then
    printf '  %-28s %9s s wall %8s s cpu %7s MB peak  (median of %s)\n' "$1" "$m_wall" "$m_cpu" "$m_rss" "$m_runs"
  else
    printf '  %-28s not finished after %s s (stopped)\n' "$1" "$limit"
  fi
}

# ratio NAME A_WALL A_DONE B_WALL B_DONE: "NAME: B / A" (A the faster side, durvo).
ratio() {
  if [ "$3" -eq 1 ] && [ "$5" -eq 1 ]; then
    awk -v n="$1" -v a="$2" -v b="$4" 'BEGIN { printf "  %s: %.2f\n", n, b / a }'
  elif [ "$3" -eq 1 ]; then
    awk -v n="$1" -v a="$2" -v b="$4" 'BEGIN { printf "  %s: more than %.1f\n", n, b / a }'
  elif [ "$5" -eq 1 ]; then
    awk -v n="$1" -v a="$2" -v b="$4" 'BEGIN { printf "  %s: less than %.2f\n", n, b / a }'
  else
    echo "  $1: neither side finished"
  fi
}

heading() {
  echo
  echo "== $1 (load $(cut -d' ' -f1-3 /proc/loadavg))"
}

# r_side NAME SCRIPT ARGS...: R's run, or a note that R is missing.
r_side() {
  r_name=$1
  shift
  if [ $have_r -eq 0 ]; then
    echo "  R with the survival package is not installed: no comparison"
    r_done=-1
    return 0
  fi
  measure "$r_name" Rscript "$@"
  show "R survival"
  r_wall=$m_wall
  r_done=$m_done
}

durvo_side() {
  label=$1
  shift
  measure "$@"
  show "$label"
  d_wall=$m_wall
  d_done=$m_done
}

# program NAME TEXT: a program file in the work folder.
program() { printf '%s\n' "$2" >"$work/$1.durvo"; }

make_data() {
  script=$1
  out=$2
  shift 2
  [ -f "$work/$out" ] || python3 "$here/$script" "$@" "$work/$out"
}

run_analyze() {
  heading "ANALYZE Weibull, 10^6 right-censored lifetimes"
  make_data make_lifetimes.py lifetimes.csv 1000000
  program analyze 'durvomatics data=lifetimes;
  distribution weibull;
  analyze hours*status(0);
run;'
  if [ -x "$build/bench/one_pass_weibull" ]; then
    # One BLAS thread, as durvo sets when it loads the module: the baseline
    # links the module directly, and idle BLAS threads spin in sched_yield.
    export OPENBLAS_NUM_THREADS=1
    # durvo and the baseline take turns, run by run.
    pair_a=("$durvo" "$work/analyze.durvo" --data "$work" --out "$work/out")
    pair_b=("$build/bench/one_pass_weibull" "$work/lifetimes.csv")
    measure_pair analyze one_pass || { show "durvo ANALYZE"; unset OPENBLAS_NUM_THREADS; return 0; }
    m_wall=$a_wall m_cpu=$a_cpu m_rss=$a_rss
    show "durvo ANALYZE"
    d_wall=$a_wall
    d_done=1
    m_wall=$b_wall m_cpu=$b_cpu m_rss=$b_rss
    show "one-pass reader + fit"
    ratio "durvo / one pass" "$b_wall" 1 "$a_wall" 1
    measure one_pass_plain "$build/bench/one_pass_weibull" "$work/lifetimes.csv" --plain
    show "the same, plain vectors"
    unset OPENBLAS_NUM_THREADS
  else
    durvo_side "durvo ANALYZE" analyze "$durvo" "$work/analyze.durvo" --data "$work" --out "$work/out"
  fi
  r_side analyze_r "$here/weibull_fit.R" "$work/lifetimes.csv"
  if [ $r_done -ge 0 ]; then ratio "R / durvo" "$d_wall" "$d_done" "$r_wall" "$r_done"; fi
}

# mcf UNITS VARIANCE OPTIONS...
run_mcf() {
  units=$1
  variance=$2
  shift 2
  make_data mcf_make.py "repairs_$units.csv" "$units"
  program "mcf_$units" "durvomatics data=repairs_$units;
  unitid unit;
  mcfplot time*value(0) / variance=$variance;
run;"
  durvo_side "durvo MCFPLOT $variance" "mcf_${variance}_$units" "$durvo" "$work/mcf_$units.durvo" --data "$work" \
    --out "$work/out" "$@"
  r_side "mcf_r_$units" "$here/mcf_fit.R" "$work/repairs_$units.csv" "$work/mcf_r_$units.txt"
  if [ $r_done -ge 0 ]; then ratio "R / durvo" "$d_wall" "$d_done" "$r_wall" "$r_done"; fi
}

run_mcf_nelson() {
  heading "MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^4 units"
  run_mcf 10000 nelson --option NOGRAPHICS
}

run_mcf_nelson_1e5() {
  heading "MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^5 units"
  run_mcf 100000 nelson --option NOGRAPHICS
}

run_mcf_poisson() {
  heading "MCFPLOT VARIANCE=POISSON with its graph, 10^5 units"
  run_mcf 100000 poisson
}

run_turnbull() {
  heading "Turnbull estimate, 1.4x10^4 interval-censored rows"
  make_data turnbull_make.py intervals.csv 14000
  program turnbull 'durvomatics data=intervals;
  distribution weibull;
  analyze (lower, upper);
run;'
  durvo_side "durvo ANALYZE (lower, upper)" turnbull "$durvo" "$work/turnbull.durvo" --data "$work" --out "$work/out"
  r_side turnbull_r "$here/turnbull_fit.R" "$work/intervals.csv" "$work/turnbull_r.txt"
  if [ $r_done -ge 0 ]; then ratio "R / durvo" "$d_wall" "$d_done" "$r_wall" "$r_done"; fi
}

# model_program ROWS: the MODEL step on stress_ROWS.csv.
model_program() {
  make_data make_stress_lifetimes.py "stress_$1.csv" "$1"
  program "model_$1" "durvomatics data=stress_$1;
  distribution lognormal;
  class lot;
  model hours*status(0) = temp lot / relation=arr;
run;"
}

run_model() {
  heading "MODEL lognormal, Arrhenius + 10-level CLASS, 10^6 rows"
  model_program 1000000
  durvo_side "durvo MODEL" model "$durvo" "$work/model_1000000.durvo" --data "$work" --out "$work/out"
  r_side model_r "$here/model_fit.R" "$work/stress_1000000.csv"
  if [ $r_done -ge 0 ]; then ratio "R / durvo" "$d_wall" "$d_done" "$r_wall" "$r_done"; fi
}

run_model_threads() {
  for rows in 100000 1000000; do
    model_program $rows
    # temp as a CLASS variable too: its values are formatted per row, the
    # work the threaded levelization hands to workers at 10^6 rows.
    program "model_class_$rows" "durvomatics data=stress_$rows;
  distribution lognormal;
  class lot temp;
  model hours*status(0) = temp lot;
run;"
    for step in model model_class; do
      heading "MODEL ($step), threaded levelization (CPUCOUNT=8) against one thread, $rows rows"
      durvo_side "durvo MODEL, one thread" "${step}1_$rows" "$durvo" "$work/${step}_$rows.durvo" --data "$work" \
        --out "$work/out"
      one=$d_wall
      one_done=$d_done
      durvo_side "durvo MODEL, THREADS" "${step}8_$rows" "$durvo" "$work/${step}_$rows.durvo" --data "$work" \
        --out "$work/out" --option _TESTTHREAD=1 --option THREADS --option CPUCOUNT=8
      ratio "one thread / THREADS" "$d_wall" "$d_done" "$one" "$one_done"
    done
  done
}

run_by_groups() {
  heading "ANALYZE Weibull in 10^4 BY groups of 20 rows, listing and HTML"
  make_data make_by_groups.py batches.csv 10000 20
  program by_groups 'durvomatics data=batches;
  by batch;
  distribution weibull;
  analyze hours*status(0);
run;'
  durvo_side "durvo ANALYZE by batch" by_groups "$durvo" "$work/by_groups.durvo" --data "$work" --out "$work/out" \
    --listing "$work/by_groups.lst" --html "$work/by_groups.html"
  r_side by_groups_r "$here/by_groups_fit.R" "$work/batches.csv" "$work/by_groups_r.lst"
  if [ $r_done -ge 0 ]; then ratio "R / durvo" "$d_wall" "$d_done" "$r_wall" "$r_done"; fi
}

all="analyze mcf_nelson mcf_nelson_1e5 mcf_poisson turnbull model model_threads by_groups"
[ $# -gt 0 ] || set -- $all
for w in "$@"; do
  case " $all " in
    *" $w "*) ;;
    *) echo "unknown workload $w (one of: $all)" >&2; exit 2 ;;
  esac
done
echo "durvo: $durvo; runs: $runs; limit: $limit s a side; $(nproc) processors"
for w in "$@"; do "run_$w"; done
