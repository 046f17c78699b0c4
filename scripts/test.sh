#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build, the Windows stage
# (scripts/windows.sh), the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
summary=$(mktemp)
run_ctest() {  # ctest arguments...; its output is kept for the closing count
  ctest "$@" 2>&1 | tee -a "$summary"
}
# Each stage's CPU time (user + sys of the processes it ran), printed when the next stage begins and in
# the closing lines: the whole command must stay within its CPU budget on a two-core machine.
cpu_log=$(mktemp)
times_file=$(mktemp)
trap 'rm -f "$summary" "$cpu_log" "$times_file"' EXIT
stage_name=""
stage_cpu_start=0
children_cpu() {  # CPU seconds of every child ended so far, from bash's times builtin (run in this shell)
  awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } printf "%.0f", s }' "$times_file"
}
stage() {  # stage NAME: ends the stage before it and announces this one
  local now
  times >"$times_file"
  now=$(children_cpu)
  if [ -n "$stage_name" ]; then
    printf '%s\t%s\n' "$stage_name" "$((now - stage_cpu_start))" >>"$cpu_log"
    echo "-- $stage_name: $((now - stage_cpu_start)) CPU-seconds"
  fi
  stage_name=$1
  stage_cpu_start=$now
  [ "$1" = end ] || echo "== $1"
}
build() {  # build DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVESK_TESTS=ON -DVESK_WERROR=ON "$@" >/dev/null
}

stage "installing what is missing"
bash scripts/install-deps.sh --test
bash scripts/install-node-deps.sh

stage "source layout (clang-format)"
bash scripts/format_check.sh

stage "normal build"
build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build/test
run_ctest --test-dir build/test --output-on-failure -j "$jobs"

stage "locking annotations (clang thread-safety analysis)"
bash scripts/thread_safety.sh build/test

stage "the web layer used from another project"
bash tests/consumer/run.sh build/test

stage "Windows (MinGW-w64 and Wine)"
bash scripts/windows.sh "$jobs" 2>&1 | tee -a "$summary"

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=address
ninja -C build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build/asan --output-on-failure -j "$jobs"

stage "ThreadSanitizer (concurrency tests)"
build build/tsan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=thread
mapfile -t tsan_tests < <(ctest --test-dir build/tsan -N -L concurrency | sed -n 's/^ *Test *#[0-9]*: //p')
if [ ${#tsan_tests[@]} -gt 0 ]; then
  ninja -C build/tsan vesk vesk-users "${tsan_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
fi

if [ -x scripts/fuzz.sh ]; then
  stage "fuzzing (bounded)"
  bash scripts/fuzz.sh
fi

stage end
echo "CPU time by stage (user + sys):"
awk -F'\t' '{ printf "  %-52s %5.1f min\n", $1, $2 / 60; t += $2 } END { printf "  %-52s %5.1f min\n", "all stages", t / 60 }' "$cpu_log"

# One closing count over the test runs.
read -r passed failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$summary" |
  awk '{ f += $1; t += $2 } END { print t - f, f }')
echo "tests: ${passed:-0} passed, ${failed:-0} failed"
