#!/bin/sh
# Whole-process runs of durvo side by side with R's survival package (or with
# the one-pass baseline, or with durvo on one thread) on the same generated
# files: for each side the wall-clock time, the processor time (user + system)
# and the peak resident memory, and the ratios of the times. The sides of a
# workload take turns run by run, so that all meet the machine as it is at the
# time (its speed drifts over minutes on a shared machine); the load is shown
# before and after each workload.
#
# Usage: bench/compare/compare.sh [BUILD_DIR] [WORKLOAD...]
#
# Workloads (all of them when none is named):
#   analyze        ANALYZE Weibull, 10^6 right-censored lifetimes; R survreg + survfit;
#                  the one-pass reader plus the module's fit (build/bench/one_pass_weibull),
#                  its memory as durvo's, and the same in plain vectors
#   analyze_lognormal  ANALYZE lognormal, 10^6 lifetimes; R survreg(dist="lognormal") + survfit
#   probplot_svg   PROBPLOT Weibull with its SVG graph, 10^5 lifetimes; R survreg + survfit and
#                  the probability plot (points, fitted line, limits) drawn to svg()
#   mcf_nelson     MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^4 units (1.1x10^5 rows); R survfit(id=)
#   mcf_nelson_1e5 the same with 10^5 units
#   mcf_poisson    MCFPLOT VARIANCE=POISSON with its graph, 10^5 units; R survfit(id=)
#   mcf_poisson_svg  MCFPLOT VARIANCE=POISSON with its SVG graph, 10^4 units; R survfit(id=)
#                  and the MCF with its limits drawn to svg()
#   turnbull       ANALYZE of 1.4x10^4 interval-censored rows (about 5200 innermost
#                  intervals); R survfit(type="interval2")
#   model          MODEL lognormal, Arrhenius temperature + a 10-level CLASS, 10^6 rows; R survreg
#   model_threads  the same MODEL, and one with temp also a CLASS variable, at 10^5 and 10^6
#                  rows: threaded levelization (THREADS, CPUCOUNT=8; workers where they pay)
#                  against one thread
#   by_groups      ANALYZE Weibull in 10^4 BY groups of 20 rows, durvo writing its listing
#                  and HTML; R's survreg + survfit in a loop over the groups, printed to a file
#   by_groups_1e5  the same in 10^5 BY groups of 20 rows
#   steps          programs of 1,000 and 4,000 small steps (ANALYZE Weibull of 20 rows each),
#                  durvo writing its listing, HTML and JSON; R the same number of fits in a
#                  loop, each printed; the seconds a step at both sizes (equal when the cost
#                  is linear in the steps)
#
# Environment: RUNS (turns of each workload, default 3), BUDGET (seconds a
# workload's turns may take: no further turn starts when it would pass them;
# at least one runs; default 600), LIMIT (seconds a side may run before it is
# stopped and shown as not finished, default 900), WORK (a folder for the
# data, kept; default a temporary one, removed).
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
budget=${BUDGET:-600}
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
: >"$work/summary"

now_ns() { date +%s%N; }

load() { cut -d' ' -f1-3 /proc/loadavg; }

# quote WORD: WORD in single quotes, for eval.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

# run_once NAME CMD...: one run of CMD (stdout and stderr to $work/NAME.out),
# bounded by $limit seconds, its wall/user/system/rss appended to
# $work/NAME.times; returns 1 when it was stopped at the limit (its peak then
# in $work/NAME.stopped), and ends the script when CMD fails.
run_once() {
  ro_name=$1
  shift
  ro_status=0
  # The wall time to the millisecond from the clock (time's own has two decimals).
  ro_started=$(now_ns)
  /usr/bin/time -f '%e %U %S %M' -o "$work/$ro_name.time" timeout --foreground "$limit" "$@" >"$work/$ro_name.out" 2>&1 ||
    ro_status=$?
  ro_ended=$(now_ns)
  if [ $ro_status -eq 124 ] || [ $ro_status -eq 137 ]; then
    awk 'END { printf "%.0f\n", $4 / 1024 }' "$work/$ro_name.time" >"$work/$ro_name.stopped"
    return 1
  fi
  if [ $ro_status -ne 0 ]; then
    echo "  $ro_name failed (status $ro_status):" >&2
    tail -5 "$work/$ro_name.out" >&2
    exit 1
  fi
  tail -1 "$work/$ro_name.time" |
    awk -v ns=$((ro_ended - ro_started)) '{ printf "%.3f %.2f %s\n", ns / 1e9, $2 + $3, $4 }' >>"$work/$ro_name.times"
  return 0
}

# median FILE COLUMN: the median of that column (the mean of the middle two
# when the count is even).
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The sides of the next workload, added by side (and r_side) and run by
# turns: s_count of them, side K in sK_name, sK_label and sK_cmd (quoted for eval).
s_count=0

# side NAME LABEL CMD...: one more side.
side() {
  s_count=$((s_count + 1))
  eval "s${s_count}_name=\$1 s${s_count}_label=\$2"
  shift 2
  sd_cmd=
  for sd_word in "$@"; do sd_cmd="$sd_cmd $(quote "$sd_word")"; done
  eval "s${s_count}_cmd=\$sd_cmd"
}

# r_side NAME SCRIPT ARGS...: R's side, when R is there.
r_side() {
  [ $have_r -eq 1 ] || return 0
  rs_name=$1
  shift
  side "$rs_name" "R survival" Rscript "$@"
}

# turns: the sides one after the other, $runs times or while $budget lasts
# (and while no side is stopped at $limit); each side's medians in
# sK_wall, sK_cpu (seconds) and sK_rss (MB), sK_runs and sK_done (0 when
# it was stopped), each shown; the sides are then cleared.
turns() {
  tu_k=1
  while [ $tu_k -le $s_count ]; do
    eval "tu_name=\$s${tu_k}_name"
    : >"$work/$tu_name.times"
    rm -f "$work/$tu_name.stopped"
    eval "s${tu_k}_done=1"
    tu_k=$((tu_k + 1))
  done
  tu_i=0
  tu_started=$(now_ns)
  tu_go=1
  while [ $tu_go -eq 1 ] && [ $tu_i -lt "$runs" ]; do
    tu_k=1
    while [ $tu_k -le $s_count ]; do
      eval "tu_name=\$s${tu_k}_name tu_cmd=\$s${tu_k}_cmd"
      if ! eval "run_once \"\$tu_name\" $tu_cmd"; then
        eval "s${tu_k}_done=0"
        tu_go=0
      fi
      tu_k=$((tu_k + 1))
    done
    tu_i=$((tu_i + 1))
    # Another turn only when it fits the budget at the pace so far.
    tu_spent=$(($(now_ns) - tu_started))
    [ $((tu_spent / 1000000000 + tu_spent / tu_i / 1000000000)) -le "$budget" ] || tu_go=0
  done
  tu_k=1
  while [ $tu_k -le $s_count ]; do
    eval "tu_name=\$s${tu_k}_name tu_label=\$s${tu_k}_label tu_done=\$s${tu_k}_done"
    tu_runs=$(wc -l <"$work/$tu_name.times" | tr -d ' ')
    if [ "$tu_done" -eq 1 ]; then
      tu_wall=$(median "$work/$tu_name.times" 1)
      tu_cpu=$(median "$work/$tu_name.times" 2)
      tu_rss=$(median "$work/$tu_name.times" 3 | awk '{ printf "%.0f", $1 / 1024 }')
      printf '  %-30s %9.3f s wall %8.2f s cpu %7s MB peak  (median of %s)\n' "$tu_label" "$tu_wall" "$tu_cpu" \
        "$tu_rss" "$tu_runs"
    else
      tu_wall=$limit tu_cpu=- tu_rss=$(cat "$work/$tu_name.stopped" 2>/dev/null || echo -)
      printf '  %-30s not finished after %s s (stopped; %s MB peak)\n' "$tu_label" "$limit" "$tu_rss"
    fi
    eval "s${tu_k}_wall=\$tu_wall s${tu_k}_cpu=\$tu_cpu s${tu_k}_rss=\$tu_rss s${tu_k}_runs=\$tu_runs"
    tu_k=$((tu_k + 1))
  done
  t_count=$s_count
  s_count=0
}

# ratio TITLE I J: side J's times over side I's, wall and cpu (I the faster
# side, durvo, but for the one-pass baseline).
ratio() {
  eval "ra_iw=\$s$2_wall ra_ic=\$s$2_cpu ra_id=\$s$2_done ra_jw=\$s$3_wall ra_jc=\$s$3_cpu ra_jd=\$s$3_done"
  if [ "$ra_id" -eq 1 ] && [ "$ra_jd" -eq 1 ]; then
    awk -v n="$1" -v a="$ra_iw" -v b="$ra_jw" -v ac="$ra_ic" -v bc="$ra_jc" \
      'function x(v) { return sprintf((v < 1) ? "%.3f" : "%.2f", v) }
      BEGIN { printf "  %s: %s wall, %s cpu\n", n, x(b / a), (ac > 0) ? x(bc / ac) : "-" }'
  elif [ "$ra_id" -eq 1 ]; then
    awk -v n="$1" -v a="$ra_iw" -v b="$ra_jw" 'BEGIN { printf "  %s: more than %.1f wall\n", n, b / a }'
  elif [ "$ra_jd" -eq 1 ]; then
    awk -v n="$1" -v a="$ra_iw" -v b="$ra_jw" 'BEGIN { printf "  %s: less than %.2f wall\n", n, b / a }'
  else
    echo "  $1: neither side finished"
  fi
}

# versus_r WORKLOAD: the ratio of R (the last side) to durvo (the first) and
# a line of the summary table.
versus_r() {
  [ $have_r -eq 1 ] || { echo "  R with the survival package is not installed: no comparison"; return 0; }
  ratio "R / durvo" 1 "$t_count"
  eval "vr_rw=\$s${t_count}_wall vr_rc=\$s${t_count}_cpu vr_rr=\$s${t_count}_rss vr_rn=\$s${t_count}_runs"
  awk -v w="$1" -v rw="$vr_rw" -v rc="$vr_rc" -v rr="$vr_rr" -v rn="$vr_rn" -v dw="$s1_wall" -v dc="$s1_cpu" \
    -v dr="$s1_rss" -v dn="$s1_runs" -v l0="$w_load" -v l1="$(load)" '
    function x(v) { return sprintf((v < 1) ? "%.3f" : "%.1f", v) }
    BEGIN {
      printf "%-20s %9s %8s %9s %8s %7s %7s %7s %7s %5s  %s / %s\n", w, rw, rc, dw, dc, x(rw / dw),
        (dc > 0 && rc != "-") ? x(rc / dc) : "-", dr, rr, (dn < rn) ? dn : rn, l0, l1 }' \
    >>"$work/summary"
}

# against_r WORKLOAD: the sides in turns, R against durvo, the load after.
against_r() {
  turns
  versus_r "$1"
  footing
}

heading() {
  w_load=$(load)
  echo
  echo "== $1 (load $w_load)"
}

footing() { echo "  (load after $(load))"; }

# program NAME TEXT: a program file in the work folder.
program() { printf '%s\n' "$2" >"$work/$1.durvo"; }

make_data() {
  md_script=$1
  md_out=$2
  shift 2
  [ -f "$work/$md_out" ] || python3 "$here/$md_script" "$@" "$work/$md_out"
}

# lifetimes_program NAME ROWS DISTRIBUTION STATEMENT: a one-step program of
# that statement on lifetimes_ROWS.csv.
lifetimes_program() {
  make_data make_lifetimes.py "lifetimes_$2.csv" "$2"
  program "$1" "durvomatics data=lifetimes_$2;
  distribution $3;
  $4 hours*status(0);
run;"
}

run_analyze() {
  heading "ANALYZE Weibull, 10^6 right-censored lifetimes"
  lifetimes_program analyze 1000000 weibull analyze
  side analyze "durvo ANALYZE" "$durvo" "$work/analyze.durvo" --data "$work" --out "$work/out"
  r_side analyze_r "$here/lifetime_fit.R" "$work/lifetimes_1000000.csv"
  if [ -x "$build/bench/one_pass_weibull" ]; then
    # One BLAS thread, as durvo sets when it loads the module: the baseline
    # links the module directly, and idle BLAS threads spin in sched_yield.
    side one_pass "one-pass reader + fit" env OPENBLAS_NUM_THREADS=1 "$build/bench/one_pass_weibull" \
      "$work/lifetimes_1000000.csv"
    side one_pass_plain "the same, plain vectors" env OPENBLAS_NUM_THREADS=1 "$build/bench/one_pass_weibull" \
      "$work/lifetimes_1000000.csv" --plain
    turns
    ratio "durvo / one pass" "$((t_count - 1))" 1
    t_count=$((t_count - 2))
  else
    turns
  fi
  versus_r analyze
  footing
}

run_analyze_lognormal() {
  heading "ANALYZE lognormal, 10^6 right-censored lifetimes"
  lifetimes_program analyze_lognormal 1000000 lognormal analyze
  side analyze_lognormal "durvo ANALYZE lognormal" "$durvo" "$work/analyze_lognormal.durvo" --data "$work" \
    --out "$work/out"
  r_side analyze_lognormal_r "$here/lifetime_fit.R" "$work/lifetimes_1000000.csv" lognormal
  against_r analyze_lognormal
}

run_probplot_svg() {
  heading "PROBPLOT Weibull with its SVG graph, 10^5 lifetimes"
  lifetimes_program probplot 100000 weibull probplot
  side probplot "durvo PROBPLOT, SVG" "$durvo" "$work/probplot.durvo" --data "$work" --out "$work/out" \
    --device svg
  r_side probplot_r "$here/probplot_fit.R" "$work/lifetimes_100000.csv" "$work/probplot_r.svg"
  against_r probplot_svg
}

# mcf WORKLOAD UNITS VARIANCE R_SVG OPTIONS...: R_SVG 1 has R draw its graph too.
run_mcf() {
  mc_workload=$1
  mc_units=$2
  mc_variance=$3
  mc_svg=$4
  shift 4
  make_data mcf_make.py "repairs_$mc_units.csv" "$mc_units"
  program "mcf_$mc_units" "durvomatics data=repairs_$mc_units;
  unitid unit;
  mcfplot time*value(0) / variance=$mc_variance;
run;"
  side "mcf_${mc_variance}_$mc_units" "durvo MCFPLOT $mc_variance" "$durvo" "$work/mcf_$mc_units.durvo" \
    --data "$work" --out "$work/out" "$@"
  if [ "$mc_svg" -eq 1 ]; then
    r_side "mcf_r_svg_$mc_units" "$here/mcf_fit.R" "$work/repairs_$mc_units.csv" "$work/mcf_r_$mc_units.txt" \
      "$work/mcf_r_$mc_units.svg"
  else
    r_side "mcf_r_$mc_units" "$here/mcf_fit.R" "$work/repairs_$mc_units.csv" "$work/mcf_r_$mc_units.txt"
  fi
  against_r "$mc_workload"
}

run_mcf_nelson() {
  heading "MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^4 units"
  run_mcf mcf_nelson 10000 nelson 0 --option NOGRAPHICS
}

run_mcf_nelson_1e5() {
  heading "MCFPLOT VARIANCE=NELSON, NOGRAPHICS, 10^5 units"
  run_mcf mcf_nelson_1e5 100000 nelson 0 --option NOGRAPHICS
}

run_mcf_poisson() {
  heading "MCFPLOT VARIANCE=POISSON with its graph, 10^5 units"
  run_mcf mcf_poisson 100000 poisson 0
}

run_mcf_poisson_svg() {
  heading "MCFPLOT VARIANCE=POISSON with its SVG graph, 10^4 units; R drawing its plot to svg()"
  run_mcf mcf_poisson_svg 10000 poisson 1 --device svg
}

run_turnbull() {
  heading "Turnbull estimate, 1.4x10^4 interval-censored rows"
  make_data turnbull_make.py intervals.csv 14000
  program turnbull 'durvomatics data=intervals;
  distribution weibull;
  analyze (lower, upper);
run;'
  side turnbull "durvo ANALYZE (lower, upper)" "$durvo" "$work/turnbull.durvo" --data "$work" --out "$work/out"
  r_side turnbull_r "$here/turnbull_fit.R" "$work/intervals.csv" "$work/turnbull_r.txt"
  against_r turnbull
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
  side model "durvo MODEL" "$durvo" "$work/model_1000000.durvo" --data "$work" --out "$work/out"
  r_side model_r "$here/model_fit.R" "$work/stress_1000000.csv"
  against_r model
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
      side "${step}8_$rows" "durvo MODEL, THREADS" "$durvo" "$work/${step}_$rows.durvo" --data "$work" \
        --out "$work/out" --option _TESTTHREAD=1 --option THREADS --option CPUCOUNT=8
      side "${step}1_$rows" "durvo MODEL, one thread" "$durvo" "$work/${step}_$rows.durvo" --data "$work" \
        --out "$work/out"
      turns
      ratio "one thread / THREADS" 1 2
      footing
    done
  done
}

# by_groups WORKLOAD GROUPS TITLE
by_groups() {
  heading "ANALYZE Weibull in $3 BY groups of 20 rows, listing and HTML"
  make_data make_by_groups.py "batches_$2.csv" "$2" 20
  program "by_groups_$2" "durvomatics data=batches_$2;
  by batch;
  distribution weibull;
  analyze hours*status(0);
run;"
  side "by_groups_$2" "durvo ANALYZE by batch" "$durvo" "$work/by_groups_$2.durvo" --data "$work" \
    --out "$work/out" --listing "$work/by_groups_$2.lst" --html "$work/by_groups_$2.html"
  r_side "by_groups_r_$2" "$here/by_groups_fit.R" "$work/batches_$2.csv" "$work/by_groups_r_$2.lst"
  against_r "$1"
}

run_by_groups() { by_groups by_groups 10000 10^4; }

run_by_groups_1e5() { by_groups by_groups_1e5 100000 10^5; }

# per_step SIDE STEPS: the seconds a step of that side's median wall time.
per_step() {
  eval "ps_wall=\$s$1_wall ps_done=\$s$1_done"
  if [ "$ps_done" -eq 1 ]; then awk -v w="$ps_wall" -v n="$2" 'BEGIN { printf "%.5f", w / n }'; else echo -; fi
}

run_steps() {
  make_data make_by_groups.py small.csv 1 20
  st_done=
  for st_n in 1000 4000; do
    heading "A program of $st_n small steps (ANALYZE Weibull, 20 rows), listing, HTML and JSON"
    awk -v n="$st_n" 'BEGIN { for (i = 0; i < n; i++)
      printf "durvomatics data=small;\n  distribution weibull;\n  analyze hours*status(0);\nrun;\n" }' \
      >"$work/steps_$st_n.durvo"
    side "steps_$st_n" "durvo, $st_n steps" "$durvo" "$work/steps_$st_n.durvo" --data "$work" --out "$work/out" \
      --listing "$work/steps_$st_n.lst" --html "$work/steps_$st_n.html" --json "$work/steps_$st_n.json"
    r_side "steps_r_$st_n" "$here/steps_fit.R" "$st_n" "$work/small.csv" "$work/steps_r_$st_n.lst"
    turns
    versus_r "steps_$st_n"
    st_d=$(per_step 1 "$st_n")
    st_r=-
    [ $have_r -eq 0 ] || st_r=$(per_step "$t_count" "$st_n")
    echo "  seconds a step: durvo $st_d, R $st_r"
    st_done="$st_done $st_n:$st_d:$st_r"
    footing
  done
  echo
  echo "== seconds a step at 1,000 and 4,000 steps (the same when the cost is linear in the steps)"
  for st_entry in $st_done; do
    echo "$st_entry" | awk -F: '{ printf "  %5s steps: durvo %s s a step, R %s s a step\n", $1, $2, $3 }'
  done
}

all="analyze analyze_lognormal probplot_svg mcf_nelson mcf_nelson_1e5 mcf_poisson mcf_poisson_svg turnbull"
all="$all model model_threads by_groups by_groups_1e5 steps"
[ $# -gt 0 ] || set -- $all
for w in "$@"; do
  case " $all " in
    *" $w "*) ;;
    *) echo "unknown workload $w (one of: $all)" >&2; exit 2 ;;
  esac
done
echo "durvo: $durvo; turns: $runs (budget $budget s a workload); limit: $limit s a side; $(nproc) processors"
for w in "$@"; do "run_$w"; done
if [ -s "$work/summary" ]; then
  echo
  echo "== R survival against durvo: medians in seconds, ratios R / durvo, peak MB"
  printf '%-20s %9s %8s %9s %8s %7s %7s %7s %7s %5s  %s\n' workload R_wall R_cpu d_wall d_cpu wall_x cpu_x \
    d_MB R_MB runs "load before / after"
  cat "$work/summary"
fi
