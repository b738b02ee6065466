#!/usr/bin/env bash
# Runs the whole test suite: the optimised build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build (clang; its library also serves the
# libFuzzer targets, which then run over their seed corpora), and the
# threading tests under ThreadSanitizer. Installs missing packages first.
# Prints how long each stage took.
#
#   JOBS=n      parallel compile and test jobs (default: all processors)
#   WERROR=1    warnings are errors (CI sets it)
#   FUZZ_SECONDS=n  run time of each fuzz target beyond its corpus (default 5,
#               60 with FULL=1)
#   FULL=1      the longer run: adds the FULL_* test cases (long iterations of
#               known answers checked at small counts in every run), longer
#               fuzzing and the whole interop matrix (TESSARN_FULL_INTEROP=1)
#   LEAN=1      delete each build tree once its stage has passed (CI sets it)
#   BUILD_DIR=d the optimised build's folder (default build/); CI puts it
#               outside the checkout, as packagers build
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
BUILD_DIR=${BUILD_DIR:-build}
if [ "${FULL:-0}" = 1 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-60}
  export TESSARN_FULL_INTEROP=1
else
  FUZZ_SECONDS=${FUZZ_SECONDS:-5}
fi
# Paths below the checkout are hashed relative to it, so a clone in another
# folder reuses the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake_args=()
if [ "${WERROR:-0}" = 1 ]; then cmake_args+=(-DTESSARN_WERROR=ON); fi
if [ "${FULL:-0}" = 1 ]; then cmake_args+=(-DTESSARN_FULL_TESTS=ON); fi
prune() {  # prune dir: drop a build tree whose stage has passed (LEAN=1 only)
  if [ "${LEAN:-0}" = 1 ]; then rm -rf "$1"; fi
}

# The ten slowest steps of a build (compile or link), from Ninja's log.
slowest_steps() {  # slowest_steps build-dir
  if [ -f "$1/.ninja_log" ]; then
    echo "== slowest steps in $1 (seconds)"
    awk -F'\t' 'NR > 1 {printf "%8.1f  %s\n", ($2 - $1) / 1000, $4}' "$1/.ninja_log" |
      sort -rn | awk 'NR <= 10'
  fi
}

# The ten slowest tests of a CTest run, from CTest's timing record.
slowest_tests() {  # slowest_tests build-dir
  local f=$1/Testing/Temporary/CTestCostData.txt
  if [ -f "$f" ]; then
    echo "== slowest tests in $1 (seconds)"
    awk '/^---/ {exit} NF == 3 {printf "%8.1f  %s\n", $3, $1}' "$f" | sort -rn | awk 'NR <= 10'
  fi
}
test_default() {
  local rc=0
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || rc=$?
  slowest_tests "$BUILD_DIR"
  return $rc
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
  cmake --preset default -B "$BUILD_DIR" "${cmake_args[@]}" >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
  slowest_steps "$BUILD_DIR"
}
build_asan() {
  cmake --preset asan "${cmake_args[@]}" >/dev/null
  cmake --build --preset asan -j "$JOBS"
  slowest_steps build-asan
}
test_asan() {
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$JOBS" || rc=$?
  slowest_tests build-asan
  return $rc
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
  slowest_steps build-tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threads -j "$JOBS" --output-on-failure
}
# Fuzz targets (built in the clang ASan + UBSan tree): each runs over its
# committed seed corpus fuzz/corpus/<target>/ and then for FUZZ_SECONDS more,
# JOBS targets at a time; a crash, a leak or a missing seed folder fails.
fuzz_one() {  # fuzz_one binary work-dir
  local bin=$1 work=$2 name seeds
  name=$(basename "$bin")
  seeds=fuzz/corpus/$name
  if [ ! -d "$seeds" ]; then echo "fuzz: no seed corpus $seeds" >&2; return 1; fi
  mkdir -p "$work/$name"
  if ! ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
      "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    echo "fuzz: $name failed" >&2
    return 1
  fi
  echo "-- $name: $(tail -n 1 "$work/$name.log")"
}
run_fuzz() {
  local work bins=() bin
  for bin in build-asan/fuzz/*_fuzz; do
    if [ -x "$bin" ]; then bins+=("$bin"); fi
  done
  if ((${#bins[@]} == 0)); then echo "fuzz: no fuzz target was built" >&2; return 1; fi
  work=$(mktemp -d)
  export -f fuzz_one
  export FUZZ_SECONDS
  if ! printf '%s\n' "${bins[@]}" | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$work"; then
    rm -rf "$work"
    return 1
  fi
  echo "fuzz: ${#bins[@]} targets passed"
  rm -rf "$work"
}

stage "packages" bash scripts/setup.sh --packages
stage "default build" build_default
stage "default tests" test_default
prune "$BUILD_DIR"
stage "asan+ubsan build (with fuzz targets)" build_asan
stage "asan+ubsan tests" test_asan
stage "fuzz runs" run_fuzz
prune build-asan
stage "tsan build and tests" tsan
prune build-tsan
