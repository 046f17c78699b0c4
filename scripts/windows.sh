#!/usr/bin/env bash
# The Windows stage of the test command, on Linux with Debian's MinGW-w64 and Wine:
#   1. the core libraries (text to cli) and their unit tests built for Windows, the unit tests run
#      under Wine;
#   2. the compile gate: every other product and test source compiled for Windows (syntax only, against
#      the Linux headers of the packages that have no Windows build here), zero errors;
#   3. the console tests in Wine's console inside tmux: colours as the console shows them, Ctrl+C typed
#      and generated;
#   4. the HTTP check: the server core answers curl on 127.0.0.1 and a Ctrl+C ends it with status 0.
# Everything lives in one temporary folder (build, Wine prefix, tmux socket) that is removed at the end;
# the Wine server and the tmux server are this script's own and are ended by their pids.
#   bash scripts/windows.sh [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${1:-$(nproc)}
started=$(date +%s)

work=$(mktemp -d /tmp/vesk-windows.XXXXXX)
build="$work/build"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and a new prefix would try to fetch them.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
unset DISPLAY
tmux_socket="$work/tmux.sock"
wineserver_pid=""
tmux_pid=""

cleanup() {
  if [ -n "$tmux_pid" ]; then
    tmux -S "$tmux_socket" kill-server 2>/dev/null || true
    wait "$tmux_pid" 2>/dev/null || true
  fi
  if [ -n "$wineserver_pid" ]; then
    wineserver -k 2>/dev/null || true  # this prefix's server and its processes only
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "windows: $*" >&2
  exit 1
}

# Polls `command...` every 0.2 s until it succeeds or `limit` seconds have passed.
wait_until() {  # limit command...
  local limit=$1
  shift
  local deadline=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

for tool in x86_64-w64-mingw32-g++-posix wine wineserver tmux curl cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/install-deps.sh --test)"
done

echo "== Windows: Wine prefix and the core libraries built with MinGW-w64"
# The prefix is made while the build runs; its Wine server runs in the foreground, as this script's child.
mkdir -p "$WINEPREFIX"
wineserver -f -p &
wineserver_pid=$!
timeout 600 wine wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!
(cd "$root" && cmake --preset windows-core-mingw -B "$build" >/dev/null)
ninja -C "$build" -j "$jobs" >"$work/ninja.log" || { tail -50 "$work/ninja.log"; fail "the Windows build failed"; }

echo "== Windows: compile gate (every other product and test source, syntax only)"
bash "$root/tests/windows/compile_gate.sh" "$build" "$jobs"

wait "$wineboot_pid" || { cat "$work/wineboot.log"; fail "the Wine prefix could not be made"; }

echo "== Windows: unit tests under Wine"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300

echo "== Windows: the console, in Wine's console inside tmux"
tmux -S "$tmux_socket" -D -f /dev/null &
tmux_pid=$!
wait_until 20 test -S "$tmux_socket" || fail "tmux did not start"
# Runs `command` in a new tmux session named `name`, whose terminal is the Wine console's; its exit status
# goes to $work/name.status.
run_in_console() {  # name command
  rm -f "$work/$1.status"
  tmux -S "$tmux_socket" new-session -d -s "$1" -x 200 -y 60 \
    "cd '$build' && $2; echo \$? > '$work/$1.status'; sleep 600"
}
pane() { tmux -S "$tmux_socket" capture-pane -p -e -t "$1"; }
pane_has() { pane "$1" | grep -q -- "$2"; }
ended() { [ -s "$work/$1.status" ]; }
status_of() { cat "$work/$1.status"; }

console_test="wine tests/platform_console_windows_test.exe --gtest_brief=1"
run_in_console console "$console_test --gtest_output=xml:Z:$work/console.xml"
wait_until 180 ended console || { pane console; fail "the console tests did not end"; }
[ "$(status_of console)" = 0 ] || { pane console; fail "the console tests failed"; }
grep -q 'tests="[1-9]' "$work/console.xml" || fail "the console tests did not run"
! grep -q 'no console' "$work/console.xml" || fail "the console tests found no console"
# Both ways of colouring show the tag green on the screen tmux keeps, and the colour ends with the tag.
for way in "colour through attributes" "colour through sequences"; do
  pane console | grep -q $'\e\\[32m\\[INFO\\]\e\\[\\(39\\|0\\)\\?m '"$way" ||
    { pane console | cat -v; fail "the console does not show \"$way\" with a green tag"; }
done

run_in_console ctrl_c "$console_test --gtest_also_run_disabled_tests --gtest_filter=*ATypedCtrlC*"
wait_until 180 pane_has ctrl_c "press Ctrl+C" || { pane ctrl_c; fail "the typed Ctrl+C test did not start"; }
tmux -S "$tmux_socket" send-keys -t ctrl_c C-c
wait_until 120 ended ctrl_c || { pane ctrl_c; fail "the typed Ctrl+C did not end the test"; }
[ "$(status_of ctrl_c)" = 0 ] || { pane ctrl_c; fail "a typed Ctrl+C did not reach the signal watch"; }
echo "console: colours on the screen, echo, redirection, generated and typed Ctrl+C: passed"

echo "== Windows: the HTTP server core answers curl under Wine"
run_in_console http "wine tests/windows/vesk_http_check.exe"
wait_until 180 pane_has http "listening on \[" || { pane http; fail "the HTTP check did not start listening"; }
port=$(pane http | sed -n 's/.*listening on \[127\.0\.0\.1:\([0-9]*\)\].*/\1/p' | head -1)
[ -n "$port" ] || fail "no port in the listening line"
answer=$(curl -sS --max-time 30 -i "http://127.0.0.1:$port/ping") || fail "curl got no answer"
printf '%s\n' "$answer" | head -1 | grep -q "^HTTP/1.1 200 OK" || fail "unexpected answer: $answer"
printf '%s\n' "$answer" | grep -q '^{"message":"pong"}$' || fail "unexpected body: $answer"
missing=$(curl -sS --max-time 30 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/missing") ||
  fail "curl got no answer for a missing path"
[ "$missing" = 404 ] || fail "a missing path answered $missing"
tmux -S "$tmux_socket" send-keys -t http C-c
wait_until 120 ended http || { pane http; fail "Ctrl+C did not end the HTTP check"; }
[ "$(status_of http)" = 0 ] || { pane http; fail "the HTTP check ended with status $(status_of http)"; }
pane http | grep -q "server gracefully shutting down by signal: interrupt" || { pane http; fail "no shutdown line"; }
pane http | grep -q "\[INFO\].* pid\[[0-9]*\]: all servers shutdown" || { pane http; fail "no last line"; }
echo "http: GET /ping 200, a missing path 404, Ctrl+C ends with status 0: passed"

echo "windows: passed in $(($(date +%s) - started)) s"
