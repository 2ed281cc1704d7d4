#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, in build-fuzz/) and runs them on their seed corpora.
#
#   scripts/fuzz.sh                      every harness, each until 10 million executions or an hour
#   scripts/fuzz.sh --time 600 url text  those two, ten minutes each
#   scripts/fuzz.sh --runs 100000        every harness, that many executions each
#   scripts/fuzz.sh --jobs 2             two harnesses at once (never more: the machine has 2 cores)
#   scripts/fuzz.sh --ci                 every harness for a few seconds; fails on any finding
#
# New inputs that reach new code go to build-fuzz/corpus/<harness>/ (copy the interesting ones
# into fuzz/corpus/<harness>/ by hand); crashes, leaks and slow inputs go to
# build-fuzz/findings/<harness>/, the fuzzer's output to build-fuzz/logs/<harness>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

seconds=3600
runs=10000000
jobs=1
ci=false
harnesses=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --time) seconds=$2; runs=-1; shift 2 ;;
    --runs) runs=$2; seconds=0; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --ci) ci=true; seconds=3; runs=-1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) harnesses+=("$1"); shift ;;
  esac
done
if [[ $jobs -lt 1 || $jobs -gt 2 ]]; then
  echo "fuzz.sh: --jobs takes 1 or 2" >&2
  exit 2
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Hits across checkouts: a CI clone reuses what a developer's folder compiled.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DZEL_FUZZ=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j2

if [[ ${#harnesses[@]} -eq 0 ]]; then
  for source in "$root"/fuzz/*.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
fi

# One harness: its seeds are read, never written; its log ends with the last pulse line.
run_one() {
  local name=$1
  local program=$build/fuzz/fuzz_$name
  [[ -x $program ]] || { echo "fuzz.sh: no harness $name" >&2; return 1; }
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  local seeds=()
  [[ -d $root/fuzz/corpus/$name ]] && seeds=("$root/fuzz/corpus/$name")
  local work=$build/corpus/$name
  if $ci; then
    # A fresh working corpus, so that a CI run starts from the seeds alone.
    work=$(mktemp -d)
  fi
  local status=0
  UBSAN_OPTIONS=print_stacktrace=1 "$program" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$work" "${seeds[@]}" >"$build/logs/$name.log" 2>&1 || status=$?
  $ci && rm -rf "$work"
  local pulse executions
  pulse=$(grep -E '^#[0-9]+' "$build/logs/$name.log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  executions=$(grep -oE '^stat::number_of_executed_units: [0-9]+' "$build/logs/$name.log" | grep -oE '[0-9]+$' || true)
  if [[ $status -eq 72 ]]; then  # libFuzzer's exit after an interrupt
    echo "stopped  $name: ${executions:-?} executions, ${pulse:-no coverage line}"
    return 1
  fi
  if [[ $status -ne 0 ]]; then
    echo "FINDING  $name: exit $status after ${executions:-?} executions; see $build/logs/$name.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*broken promise|artifact_prefix|Test unit written)' "$build/logs/$name.log" | head -n 8
    return 1
  fi
  echo "ok       $name: ${executions:-?} executions, ${pulse:-no coverage line}"
}

failed=0
running=0
for name in "${harnesses[@]}"; do
  if [[ $jobs -eq 1 ]]; then
    run_one "$name" || failed=1
    continue
  fi
  if [[ $running -ge $jobs ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [[ $failed -ne 0 ]]; then
  echo "fuzz: a harness found a problem" >&2
  exit 1
fi
echo "fuzz: ${#harnesses[@]} harnesses, no finding"
