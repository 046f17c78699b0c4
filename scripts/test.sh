#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build, the Windows stage
# (scripts/windows.sh), the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/install-node-deps.sh

jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() {  # ctest arguments...; its output is kept for the closing count
  ctest "$@" 2>&1 | tee -a "$summary"
}
build() {  # build DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVESK_TESTS=ON -DVESK_WERROR=ON "$@" >/dev/null
}

echo "== source layout (clang-format)"
bash scripts/format_check.sh

echo "== normal build"
build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build/test
run_ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== Debian package (from the normal build)"
bash tests/package/check_deb.sh build/test

echo "== locking annotations (clang thread-safety analysis)"
bash scripts/thread_safety.sh build/test

echo "== the web layer used from another project"
bash tests/consumer/run.sh build/test

echo "== Windows (MinGW-w64 and Wine)"
bash scripts/windows.sh "$jobs" 2>&1 | tee -a "$summary"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=address
ninja -C build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (concurrency tests)"
build build/tsan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=thread
mapfile -t tsan_tests < <(ctest --test-dir build/tsan -N -L concurrency | sed -n 's/^ *Test *#[0-9]*: //p')
if [ ${#tsan_tests[@]} -gt 0 ]; then
  ninja -C build/tsan vesk vesk-users "${tsan_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  bash scripts/fuzz.sh
fi

# One closing count over the test runs.
read -r passed failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$summary" |
  awk '{ f += $1; t += $2 } END { print t - f, f }')
echo "tests: ${passed:-0} passed, ${failed:-0} failed"
