#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs them side by side for a bounded time
# (FUZZ_SECONDS each, default 30). Seeds come from tests/fuzz/corpus; what a run finds stays in
# build/fuzz. Exits non-zero when a target crashes, leaks or breaks one of its checks.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
targets=(params_grammar_fuzz body_readers_fuzz multipart_fuzz http_connection_fuzz)

# The newest clang installed: the HTTP request path's target needs clang 15 or later.
cxx=${FUZZ_CXX:-$(command -v clang++-16 || command -v clang++-15 || echo clang++)}
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C "$build" -j "${FUZZ_BUILD_JOBS:-8}" "${targets[@]}"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# -timeout is the verdict on an input that hangs; it is generous because the targets run side by side,
# on as few as two cores, and the request path's first error on a thread reads debug information.
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  for seed in tests/fuzz/corpus/"$t"/*; do
    [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
  done
  "$build/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/$t-" "$corpus" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -Eo 'Done [0-9]+ runs' "$build/$t.log" | tail -1 || echo 'done')"
  else
    status=1
    echo "$t FAILED; the end of its log:"
    tail -n 60 "$build/$t.log"
  fi
done
pids=()
exit $status
