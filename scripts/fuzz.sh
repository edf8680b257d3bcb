#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/.
#
#   scripts/fuzz.sh TARGET SECONDS   fuzz one target for SECONDS
#   scripts/fuzz.sh all SECONDS      fuzz every target for SECONDS each, one after another
#   scripts/fuzz.sh replay           run every seed and regression input once
#   scripts/fuzz.sh seeds            rewrite fuzz/corpus/ from the fixture writer
#
# TARGET is dictionary, archive, replace, export, desktop or rewrite. A fuzz run starts from
# fuzz/corpus/TARGET and fuzz/regressions/TARGET and keeps what it finds in
# build-fuzz/corpus/TARGET, so later runs go on from there. The log of a run
# is build-fuzz/logs/TARGET.log; build-fuzz/logs/history.tsv adds up the runs.
# A crash input is written to build-fuzz/crashes/TARGET/; minimise it with
#   build-fuzz/fuzz_TARGET -minimize_crash=1 -runs=10000 CRASH
# and commit the result under fuzz/regressions/TARGET/ with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS=(dictionary archive replace export desktop rewrite)
BUILD=build-fuzz

# libsquish spreads its work over every core; fuzzing wants one thread per
# process. Qt's warnings about oversized bitmaps would flood the log.
export OMP_NUM_THREADS=1
export QT_LOGGING_RULES="qt.gui.imageio=false"

fuzz_build() {
  if [ ! -f "$BUILD/CMakeCache.txt" ] || [ -n "${PELMORA_WERROR:-}" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPELMORA_FUZZ=ON -DPELMORA_SANITIZE=ON -DPELMORA_BUILD_UI=OFF -DPELMORA_BUILD_BENCH=OFF \
      ${PELMORA_WERROR:+-DPELMORA_WERROR=$PELMORA_WERROR}
  fi
  cmake --build "$BUILD" --target pelmora_fuzz "$@"
}

check_target() {
  local target
  for target in "${TARGETS[@]}"; do [ "$1" = "$target" ] && return 0; done
  echo "fuzz.sh: unknown target '$1' (one of: ${TARGETS[*]})" >&2
  exit 2
}

# The committed inputs of a target, one path a line.
committed_inputs() {
  find "fuzz/corpus/$1" "fuzz/regressions/$1" -type f 2>/dev/null | sort
}

fuzz_run() {
  local target=$1 seconds=$2
  local work="$BUILD/corpus/$target" crashes="$BUILD/crashes/$target" log="$BUILD/logs/$target.log"
  mkdir -p "$work" "$crashes" "$BUILD/logs"
  local sources=()
  local dir
  for dir in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [ -d "$dir" ] && sources+=("$dir")
  done
  echo "fuzz_$target: fuzzing for $seconds s (log: $log)"
  if ! "$BUILD/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "${sources[@]}" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: fuzz_$target found a fault; its input is in $crashes/" >&2
    return 1
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz_$target: $runs executions in $seconds s ($rate per second), no finding"
  # One line per run, to add up how long each target has been fuzzed.
  printf '%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "$seconds" "$runs" >> "$BUILD/logs/history.tsv"
}

fuzz_replay() {
  local target inputs count=0
  for target in "${TARGETS[@]}"; do
    mapfile -t inputs < <(committed_inputs "$target")
    [ ${#inputs[@]} -gt 0 ] || continue
    echo "Replaying ${#inputs[@]} inputs through fuzz_$target"
    "$BUILD/fuzz_$target" -timeout=30 "${inputs[@]}" > "$BUILD/replay-$target.log" 2>&1 || {
      tail -n 40 "$BUILD/replay-$target.log" >&2
      echo "fuzz.sh: fuzz_$target fails on a committed input (log: $BUILD/replay-$target.log)" >&2
      return 1
    }
    count=$((count + ${#inputs[@]}))
  done
  echo "Replayed $count committed inputs without a finding"
}

fuzz_seeds() {
  cmake --build "$BUILD" --target pelmora-fuzz-seeds
  local target
  for target in "${TARGETS[@]}"; do rm -rf "fuzz/corpus/$target"; done
  "$BUILD/pelmora-fuzz-seeds" fuzz/corpus
}

case "${1:-}" in
  replay)
    fuzz_build
    fuzz_replay
    ;;
  seeds)
    fuzz_build
    fuzz_seeds
    ;;
  all)
    [ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh all SECONDS" >&2; exit 2; }
    fuzz_build
    for target in "${TARGETS[@]}"; do fuzz_run "$target" "$2"; done
    ;;
  "" | -h | --help)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    ;;
  *)
    [ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2; exit 2; }
    check_target "$1"
    fuzz_build
    fuzz_run "$1" "$2"
    ;;
esac
