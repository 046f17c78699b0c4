#!/usr/bin/env bash
# Benchmarks vesk against the servers its users would pick instead, on this machine, over 127.0.0.1.
#
#   bash bench/run.sh [--runs 3] [--duration 10] [--only LIST] [--servers LIST] [--quick] [--base VESK]
#
# Installs what it needs (Debian's nginx and wrk, the npm peers into bench/node_modules), builds vesk and
# the load generator in Release, then for every run and benchmark starts each server in turn pinned to
# the server CPUs, drives it from the load CPUs, stops it by its pid, and at the end prints the table of
# medians with ratios (also written to bench/results/summary.md). Never part of CI.
#
# Benchmarks: http-envelope http-envelope-nolog http-404 http-login ws-fanout ws-fanout-w1-self ws-fanout-w1-all ws-idle ws-large
#             ws-capacity ws-fanout-redis login-pg
#   ws-fanout-redis: ws-fanout over 2 vesk instances on one private Redis (clients spread over both)
#   login-pg: refusals on the PostgreSQL user store, unknown email against wrong password (latency)
# Servers:    vesk nginx fastify node-ws bun
# --base VESK adds "vesk-base", another vesk binary (an earlier build) run beside this one in every
# benchmark vesk takes part in, for before/after figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
source "$here/lib/servers.sh"

runs=3
duration=10
VESK_BASE=
only="http-envelope http-envelope-nolog http-404 http-login ws-fanout ws-fanout-w1-self ws-fanout-w1-all ws-idle ws-large ws-capacity ws-fanout-redis login-pg"
servers="vesk nginx fastify node-ws bun"
SERVER_CPUS=${SERVER_CPUS:-0-3}
LOAD_CPUS=${LOAD_CPUS:-4-9}
WORKERS=${WORKERS:-4}           # worker processes or threads of every server: one per server CPU
WRK_THREADS=${WRK_THREADS:-6}   # one per load CPU
LOADGEN_THREADS=${LOADGEN_THREADS:-4}
NICE=${NICE:--10}               # ahead of other work on a shared machine; the same for every server
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --only) only=${2//,/ }; shift 2 ;;
    --servers) servers=${2//,/ }; shift 2 ;;
    --quick) runs=1; duration=3; shift ;;
    --base) VESK_BASE=$(realpath "$2"); servers="$servers vesk-base"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if ! [[ $runs =~ ^[1-9][0-9]?$ && $duration =~ ^[1-9][0-9]{0,2}$ ]]; then
  echo "--runs must be 1..99 and --duration 1..999 seconds" >&2
  exit 2
fi

install_tools() {
  local missing=()
  command -v nginx >/dev/null || missing+=(nginx)
  command -v wrk >/dev/null || missing+=(wrk)
  command -v redis-server >/dev/null || missing+=(redis-server)
  [ -x /usr/lib/postgresql/15/bin/initdb ] || missing+=(postgresql)
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  local stamp="$here/node_modules/.vesk-installed-lock"
  if ! { [ -f "$stamp" ] && cmp -s "$here/package-lock.json" "$stamp"; }; then
    (cd "$here" && npm ci --no-audit --no-fund --silent)
    cp "$here/package-lock.json" "$stamp"
  fi
}

build() {
  cmake -S "$root" -B "$root/build/bench-vesk" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
  ninja -C "$root/build/bench-vesk" -j "${BUILD_JOBS:-8}" vesk vesk-users >/dev/null
  cmake -S "$here/loadgen" -B "$root/build/bench-loadgen" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$root/build/bench-loadgen" >/dev/null
}

# Which servers take part in which benchmark.
servers_for() {
  case "$1" in
    http-envelope|http-404) echo "vesk vesk-base nginx fastify" ;;
    http-envelope-nolog) echo "vesk vesk-base nginx" ;;
    http-login) echo "vesk vesk-base" ;;
    ws-fanout-redis|login-pg) echo "vesk" ;;  # an earlier build may know neither Redis nor PostgreSQL
    ws-*) echo "vesk vesk-base node-ws bun" ;;
  esac
}

# With its error log on, a server writes gigabytes to its console in one benchmark; what is worth
# keeping is how it started and how it ended.
trim_logs() {  # trim_logs DIR
  local f size
  for f in "$1"/*.log; do
    [ -f "$f" ] || continue
    size=$(stat -c %s "$f")
    [ "$size" -gt 1048576 ] || continue
    { head -n 100 "$f"; echo "[... $size bytes in all; all but the first and last 100 lines left out ...]"
      tail -n 100 "$f"; } > "$f.trimmed" && mv "$f.trimmed" "$f"
  done
}

measure() {  # measure BENCH SERVER RUN [--wrk] -- COMMAND...
  local bench=$1 server=$2 run=$3; shift 3
  python3 "$here/lib/benchtool.py" measure --pid "$SERVER_PIDS" --server "$server" --bench "$bench" --run "$run" \
    --server-cpus "$SERVER_CPUS" --load-cpus "$LOAD_CPUS" --log "$out/load.log" "$@" | tee -a "$out/raw.txt"
}

http_bench() {  # http_bench BENCH SERVER RUN
  local bench=$1 server=$2 run=$3 target status body
  case "$bench" in
    http-envelope|http-envelope-nolog) target="/test/login?email=a"; status=200
                   body='{"code":51,"message":"The Password field is required","data":null}' ;;
    http-404) target="/bench/no-such-route"; status=404; body='Not Found' ;;
    http-login) target="/test/login?email=$BENCH_EMAIL&password=$BENCH_PASSWORD"; status=200
                body="{\"message\":\"Login successful\",\"data\":{\"email\":\"$BENCH_EMAIL\"}}" ;;
  esac
  local url="http://127.0.0.1:$SERVER_PORT$target"
  if ! check_answer "$url" "$status" "$body"; then
    echo "RESULT bench=$bench server=$server run=$run exit=3 wrong_answer=1" | tee -a "$out/raw.txt"
    return
  fi
  nice -n "$NICE" taskset -c "$LOAD_CPUS" wrk -t2 -c16 -d2s "$url" >/dev/null  # warm-up, not counted
  measure "$bench" "$server" "$run" --wrk -- nice -n "$NICE" taskset -c "$LOAD_CPUS" \
    wrk -t"$WRK_THREADS" -c128 -d"${duration}s" --latency "$url"
}

ws_bench() {  # ws_bench BENCH SERVER RUN
  local bench=$1 server=$2 run=$3 args=() target="127.0.0.1:$SERVER_PORT"
  case "$bench" in
    ws-fanout|ws-fanout-redis) args=(fanout --clients 100 --senders 4 --size 64 --window 8 --duration "$duration") ;;
    # Window 1: a sender's next message goes when its own copy is back, or when every client has it.
    ws-fanout-w1-self) args=(fanout --clients 100 --senders 4 --size 64 --window 1 --ack self --duration "$duration") ;;
    ws-fanout-w1-all) args=(fanout --clients 100 --senders 4 --size 64 --window 1 --ack all --duration "$duration") ;;
    ws-large) args=(large --clients 10 --senders 1 --size 1048576 --window 1 --duration "$duration") ;;
    ws-idle) args=(idle --clients 10000) ;;
    ws-capacity) args=(capacity --clients 10000 --broadcasts 20) ;;
  esac
  if [ "$bench" = ws-fanout-redis ]; then
    # Connection i on instance i % 2; the CPU time is that of both instances and Redis (benchtool's).
    target="$target,127.0.0.1:$SECOND_PORT"
  else
    args+=(--server-pid "$SERVER_PID")
  fi
  measure "$bench" "$server" "$run" -- nice -n "$NICE" taskset -c "$LOAD_CPUS" \
    "$LOADGEN" "${args[@]}" --target "$target" --threads "$LOADGEN_THREADS"
}

# One client, one login at a time: the figure is each refusal's latency, not a rate.
login_bench() {  # login_bench SERVER RUN
  measure login-pg "$1" "$2" -- nice -n "$NICE" taskset -c "$LOAD_CPUS" python3 "$here/lib/benchtool.py" logins \
    --port "$SERVER_PORT" --email "$BENCH_EMAIL" --count "${LOGINS:-200}"
}

main() {
  install_tools
  # Bun comes from npm as a prebuilt binary; where it cannot run, the chat runs go without it.
  if ! "$here/node_modules/.bin/bun" --version >/dev/null 2>&1; then
    echo "warning: bun does not run on this machine; left out" >&2
    servers=${servers//bun/}
  fi
  echo "== building vesk and the load generator (Release)"
  build
  VESK="$root/build/bench-vesk/vesk"
  VESK_USERS="$root/build/bench-vesk/vesk-users"
  LOADGEN="$root/build/bench-loadgen/vesk-wsload"
  # 10,000 connections need as many descriptors in the server and in the load generator.
  ulimit -n "$(ulimit -Hn)"
  if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt 10100 ]; then
    echo "warning: only $(ulimit -n) file descriptors per process; ws-idle will fall short" >&2
  fi
  out="$here/results/$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$out"
  ln -sfn "$out" "$here/results/latest"
  describe_machine > "$out/machine.txt"
  cat "$out/machine.txt"
  trap 'stop_server; rm -rf "$dir_tmp"' EXIT

  for run in $(seq 1 "$runs"); do
    for bench in $only; do
      for server in $(servers_for "$bench"); do
        [[ " $servers " == *" $server "* ]] || continue
        echo "== run $run/$runs: $bench on $server"
        if ! start_server "$server" "$bench" "$out/$server-$bench-$run"; then
          echo "RESULT bench=$bench server=$server run=$run exit=4 start_failed=1" | tee -a "$out/raw.txt"
          continue
        fi
        if [[ $server == vesk* && $bench == ws-* ]] && ! serves_websocket; then
          echo "   vesk has no chat route in this build: skipped"
        elif [[ $bench == http-* ]]; then
          http_bench "$bench" "$server" "$run"
        elif [ "$bench" = login-pg ]; then
          login_bench "$server" "$run"
        else
          ws_bench "$bench" "$server" "$run"
        fi
        stop_server
        trim_logs "$out/$server-$bench-$run"
      done
    done
  done
  python3 "$here/lib/benchtool.py" summarize "$out/raw.txt" | tee "$out/summary.md"
  echo "raw figures: $out/raw.txt"
}

main
