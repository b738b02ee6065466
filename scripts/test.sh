#!/usr/bin/env bash
# Runs the whole test suite: the optimised build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the threading tests under ThreadSanitizer
# and a short run of every fuzz target over its seed corpus. Installs missing
# packages first. Prints how long each stage took.
#
#   JOBS=n      parallel compile and test jobs (default: all processors)
#   WERROR=1    warnings are errors (CI sets it)
#   FUZZ_SECONDS=n  run time of each fuzz target beyond its corpus (default 5)
#   LEAN=1      delete each build tree once its stage has passed (CI sets
#               it: the four trees together take tens of gigabytes)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-5}
# Paths below the checkout are hashed relative to it, so a clone in another
# folder reuses the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake_args=()
if [ "${WERROR:-0}" = 1 ]; then cmake_args+=(-DTESSARN_WERROR=ON); fi
prune() {  # prune dir: drop a build tree whose stage has passed (LEAN=1 only)
  if [ "${LEAN:-0}" = 1 ]; then rm -rf "$1"; fi
}

stage_names=()
stage_times=()
stage() {  # stage "name" command...
  local name=$1; shift
  echo "== $name (disk free: $(df -Ph . | awk 'NR == 2 {print $4}'))"
  local t0=$SECONDS
  "$@"
  local dt=$((SECONDS - t0))
  stage_names+=("$name"); stage_times+=("$dt")
  printf '== %s: %dm%02ds\n' "$name" $((dt / 60)) $((dt % 60))
}
summary() {
  echo "== stage times"
  local i
  for i in "${!stage_names[@]}"; do
    printf '   %-34s %4dm%02ds\n' "${stage_names[$i]}" $((stage_times[$i] / 60)) $((stage_times[$i] % 60))
  done
  printf '   %-34s %4dm%02ds\n' total $((SECONDS / 60)) $((SECONDS % 60))
}
trap summary EXIT

build_default() {
  cmake --preset default "${cmake_args[@]}" >/dev/null
  cmake --build --preset default -j "$JOBS"
}
build_asan() {
  cmake --preset asan "${cmake_args[@]}" >/dev/null
  cmake --build --preset asan -j "$JOBS"
}
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$JOBS"
}
# ThreadSanitizer: only the test binaries of directories labelled "threads".
tsan() {
  local tsan_targets=() f d rel
  while IFS= read -r f; do
    d=$(dirname "$f"); rel=${d#test/unit/}
    tsan_targets+=("unit_${rel//\//_}")
  done < <(grep -lx threads $(find test/unit -name LABELS) 2>/dev/null || true)
  if ((${#tsan_targets[@]} == 0)); then return; fi
  echo "tsan targets: ${tsan_targets[*]}"
  cmake --preset tsan "${cmake_args[@]}" >/dev/null
  cmake --build --preset tsan -j "$JOBS" --target "${tsan_targets[@]}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threads -j "$JOBS" --output-on-failure
}
# Fuzz targets (clang, ASan + UBSan): each runs over its committed seed
# corpus fuzz/corpus/<target>/ and then for FUZZ_SECONDS more; a crash fails.
build_fuzz() {
  cmake --preset fuzz "${cmake_args[@]}" >/dev/null
  cmake --build --preset fuzz -j "$JOBS"
}
run_fuzz() {
  local bin name seeds work
  work=$(mktemp -d)
  for bin in build-fuzz/fuzz/*_fuzz; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    seeds=fuzz/corpus/$name
    if [ ! -d "$seeds" ]; then echo "fuzz: no seed corpus $seeds" >&2; return 1; fi
    mkdir -p "$work/$name"
    echo "-- $name"
    if ! ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
        "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
      cat "$work/$name.log"
      echo "fuzz: $name failed" >&2
      return 1
    fi
    tail -n 1 "$work/$name.log"
  done
  rm -rf "$work"
}

stage "packages" bash scripts/setup.sh --packages
stage "default build" build_default
stage "default tests" ctest --preset default -j "$JOBS"
prune build
stage "asan+ubsan build" build_asan
stage "asan+ubsan tests" test_asan
prune build-asan
stage "tsan build and tests" tsan
prune build-tsan
stage "fuzz build" build_fuzz
stage "fuzz runs" run_fuzz
prune build-fuzz
