# Starting and stopping the servers under test; sourced by bench/run.sh. Each server runs pinned to
# SERVER_CPUS with WORKERS workers, listens on 127.0.0.1 on a free port, and is stopped by its pid.
# Sets SERVER_PID and SERVER_PORT.

BENCH_EMAIL=bench@example.com
BENCH_PASSWORD=bench-password

start_server() {  # start_server NAME BENCH DIR
  local name=$1 bench=$2 dir=$3
  mkdir -p "$dir"
  SERVER_PORT=$(python3 "$here/lib/benchtool.py" freeport)
  local pin=(nice -n "$NICE" taskset -c "$SERVER_CPUS")
  case "$name" in
    vesk|vesk-base)
      local binary=$VESK users=$VESK_USERS
      if [ "$name" = vesk-base ]; then
        binary=$VESK_BASE
        users="$(dirname "$VESK_BASE")/vesk-users"
      fi
      # The logs stay outside the working directory, which the server watches for configuration changes.
      mkdir -p "$dir/cwd"
      printf 'server:\n  address: "127.0.0.1:%s"\n' "$SERVER_PORT" > "$dir/cwd/config.yaml"
      # The envelope without its error-log entry.
      if [ "$bench" = http-envelope-nolog ]; then printf '  errorLogEnabled: false\n' >> "$dir/cwd/config.yaml"; fi
      if [ "$bench" = http-login ]; then
        printf '%s\n' "$BENCH_PASSWORD" |
          "$users" add "$BENCH_EMAIL" --database "$dir/cwd/users.db" --cost min >/dev/null
      fi
      if [ "$bench" = ws-fanout-redis ]; then
        start_several_on_redis "$binary" "$dir"
        return
      fi
      if [ "$bench" = login-pg ]; then
        start_postgres "$dir" || { stop_server; return 1; }
        printf 'auth:\n  database: "%s"\n' "$PG_URL" >> "$dir/cwd/config.yaml"
        # The default cost, as a real user's hash: the decoy check of an unknown email follows it.
        printf '%s\n' "$BENCH_PASSWORD" | "$users" add "$BENCH_EMAIL" --database "$PG_URL" >/dev/null
      fi
      # One I/O thread per CPU of its set: taskset gives it WORKERS CPUs.
      (cd "$dir/cwd" && exec "${pin[@]}" "$binary") >"$dir/stdout.log" 2>"$dir/stderr.log" &
      ;;
    nginx)
      mkdir -p "$dir/body" "$dir/proxy" "$dir/fastcgi" "$dir/uwsgi" "$dir/scgi"
      sed -e "s|@PORT@|$SERVER_PORT|g" -e "s|@WORKERS@|$WORKERS|g" -e "s|@DIR@|$dir|g" \
        "$here/peers/nginx.conf.in" > "$dir/nginx.conf"
      "${pin[@]}" nginx -p "$dir" -c "$dir/nginx.conf" >"$dir/stdout.log" 2>"$dir/stderr.log" &
      ;;
    fastify)
      PORT=$SERVER_PORT WORKERS=$WORKERS NODE_PATH="$here/node_modules" \
        "${pin[@]}" node "$here/peers/fastify_server.js" >"$dir/stdout.log" 2>"$dir/stderr.log" &
      ;;
    node-ws)
      PORT=$SERVER_PORT NODE_PATH="$here/node_modules" \
        "${pin[@]}" node "$here/peers/ws_server.js" >"$dir/stdout.log" 2>"$dir/stderr.log" &
      ;;
    bun)
      PORT=$SERVER_PORT "${pin[@]}" "$here/node_modules/.bin/bun" "$here/peers/bun_server.js" \
        >"$dir/stdout.log" 2>"$dir/stderr.log" &
      ;;
    *) echo "unknown server $name" >&2; return 1 ;;
  esac
  SERVER_PID=$!
  SERVER_PIDS=$SERVER_PID
  if ! python3 "$here/lib/benchtool.py" waitport "$SERVER_PORT" "$SERVER_PID" --timeout 30; then
    echo "   $name did not start listening; see $dir" >&2
    stop_server
    return 1
  fi
  sleep 0.5
}

# Stops the current server (and the instances beside it, and their Redis or PostgreSQL) by their pids.
stop_server() {
  local pid
  for pid in ${SECOND_PID:-} ${SERVER_PID:-} ${REDIS_PID:-}; do stop_pid "$pid"; done
  SECOND_PID= SERVER_PID= REDIS_PID=
  stop_postgres
}

# SIGTERM to a pid, SIGKILL after 10 s; then any of its children (worker processes) still alive, by
# their pids.
stop_pid() {
  local pid=$1 children i
  children=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for child in $children; do
    kill -KILL "$child" 2>/dev/null || true
  done
}

check_answer() {  # check_answer URL STATUS BODY: the server answers as the benchmark expects
  local got status
  got=$(curl -s --max-time 5 -o "$dir_tmp/body" -w '%{http_code}' "$1" 2>/dev/null) || got=000
  if [ "$got" != "$2" ] || [ "$(cat "$dir_tmp/body")" != "$3" ]; then
    echo "   wrong answer from $1: status $got, body $(head -c 200 "$dir_tmp/body")" >&2
    return 1
  fi
}
dir_tmp=$(mktemp -d)

# True when the running vesk has the chat route (a plain GET there is refused with 400, not 404).
serves_websocket() {
  local code
  code=$(curl -s --max-time 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$SERVER_PORT/websocket/Websocket")
  [ "$code" = 400 ]
}

describe_machine() {
  echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "cpu: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) CPUs"
  echo "memory: $(free -h | awk '/Mem:/ {print $2}')"
  echo "kernel: $(uname -r)"
  echo "vesk: $(git -C "$root" rev-parse --short HEAD) ($(git -C "$root" log -1 --format=%s | head -c 80))"
  [ -z "$VESK_BASE" ] || echo "vesk-base: $VESK_BASE"
  echo "compiler: $(g++ --version | head -1)"
  echo "nginx: $(nginx -v 2>&1 | sed 's/.*nginx\///')"
  echo "wrk: $(wrk -v 2>&1 | head -1 | awk '{print $2}')"
  echo "node: $(node --version)"
  echo "fastify: $(node -p "require('$here/node_modules/fastify/package.json').version")"
  echo "ws: $(node -p "require('$here/node_modules/ws/package.json').version")"
  echo "bun: $("$here/node_modules/.bin/bun" --version 2>/dev/null || echo "does not run here")"
  echo "server CPUs: $SERVER_CPUS ($WORKERS workers each), load CPUs: $LOAD_CPUS, nice $NICE"
  echo "wrk: $WRK_THREADS threads, 128 connections; load generator: $LOADGEN_THREADS threads"
  echo "runs: $runs, $duration s each"
}

# ws-fanout-redis: Redis and two vesk instances whose chat goes through it, all three on the server
# CPUs (the same CPUs one process gets in ws-fanout). SERVER_PORT and SECOND_PORT are the instances';
# SERVER_PIDS lists every pid whose CPU time counts.
start_several_on_redis() {  # start_several_on_redis VESK DIR
  local binary=$1 dir=$2 pin=(nice -n "$NICE" taskset -c "$SERVER_CPUS")
  REDIS_PORT=$(python3 "$here/lib/benchtool.py" freeport)
  mkdir -p "$dir/redis"
  "${pin[@]}" redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --dir "$dir/redis" --save "" --appendonly no \
    --daemonize no --logfile "$dir/redis/redis.log" >/dev/null 2>&1 &
  REDIS_PID=$!
  if ! python3 "$here/lib/benchtool.py" waitport "$REDIS_PORT" "$REDIS_PID" --timeout 30; then
    echo "   redis-server did not start listening; see $dir/redis" >&2
    stop_server
    return 1
  fi
  SECOND_PORT=$(python3 "$here/lib/benchtool.py" freeport)
  local port instance
  for instance in first second; do
    port=$SERVER_PORT
    [ "$instance" = first ] || port=$SECOND_PORT
    mkdir -p "$dir/$instance"
    printf 'server:\n  address: "127.0.0.1:%s"\nchat:\n  redis: "redis://127.0.0.1:%s"\n' "$port" "$REDIS_PORT" \
      > "$dir/$instance/config.yaml"
    (cd "$dir/$instance" && exec "${pin[@]}" "$binary") >"$dir/$instance.stdout.log" 2>"$dir/$instance.stderr.log" &
    if [ "$instance" = first ]; then SERVER_PID=$!; else SECOND_PID=$!; fi
    if ! python3 "$here/lib/benchtool.py" waitport "$port" "$!" --timeout 30 ||
       ! python3 "$here/lib/benchtool.py" waitline "$dir/$instance.stdout.log" 'chat bus: subscribed to' \
         --timeout 30; then
      echo "   vesk on Redis did not start; see $dir" >&2
      stop_server
      return 1
    fi
  done
  SERVER_PIDS="$SERVER_PID,$SECOND_PID,$REDIS_PID"
}

# login-pg: a private PostgreSQL cluster in a folder of its own under /tmp (it must belong to the
# postgres user when we are root), on a free port of 127.0.0.1, with a password made for this run.
# Sets PG_URL; stop_postgres ends it by the pid in its postmaster.pid.
PG_BIN=/usr/lib/postgresql/15/bin
start_postgres() {  # start_postgres DIR (its log is copied there)
  PG_DIR=$(mktemp -d /tmp/vesk-bench-pg.XXXXXX)
  PG_LOGS=$1
  local port password as_owner=()
  port=$(python3 "$here/lib/benchtool.py" freeport)
  password=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
  printf '%s\n' "$password" > "$PG_DIR/pwfile"
  if [ "$(id -u)" = 0 ]; then
    chown -R postgres "$PG_DIR"
    as_owner=(runuser -u postgres --)
  fi
  if ! "${as_owner[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U vesk --pwfile "$PG_DIR/pwfile" --auth-local=trust \
         --auth-host=scram-sha-256 --no-sync -E UTF8 --locale=C >"$PG_DIR/initdb.log" 2>&1 ||
     ! "${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -s start \
         -o "-p $port -k $PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off" >>"$PG_DIR/initdb.log" 2>&1; then
    echo "   PostgreSQL did not start; see $PG_DIR" >&2
    return 1
  fi
  rm -f "$PG_DIR/pwfile"
  PG_URL="postgresql://vesk:$password@127.0.0.1:$port/postgres"
}

stop_postgres() {
  [ -n "${PG_DIR:-}" ] || return 0
  local pid
  pid=$(head -1 "$PG_DIR/data/postmaster.pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    kill -INT "$pid" 2>/dev/null || true  # fast shutdown
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  cp "$PG_DIR/server.log" "$PG_LOGS/postgres.log" 2>/dev/null || true
  rm -rf "$PG_DIR"
  PG_DIR= PG_URL=
}
