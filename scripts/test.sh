#!/usr/bin/env bash
# Runs the whole test suite: the optimised build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and the threading tests under
# ThreadSanitizer. Builds (and installs missing packages) first.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh

echo "== default build"
ctest --preset default -j "$JOBS"

echo "== address + undefined behaviour sanitizers"
cmake --preset asan >/dev/null
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$JOBS"

# ThreadSanitizer: only the test binaries of directories labelled "threads".
tsan_targets=()
while IFS= read -r f; do
  d=$(dirname "$f"); rel=${d#test/unit/}
  tsan_targets+=("unit_${rel//\//_}")
done < <(grep -lx threads $(find test/unit -name LABELS) 2>/dev/null || true)
if ((${#tsan_targets[@]})); then
  echo "== thread sanitizer (${tsan_targets[*]})"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target "${tsan_targets[@]}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threads -j "$JOBS" --output-on-failure
fi
