#!/usr/bin/env bash
# Builds and runs tests/consumer against an installed copy of BUILD (a configured vesk build whose
# libraries are built) through find_package, and checks it against the source tree through
# add_subdirectory (compiled and its link planned, the libraries not built a second time).
#   bash tests/consumer/run.sh BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== consumer through find_package"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$root/tests/consumer" -B "$work/package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVESK_CONSUMER_MODE=package -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
ninja -C "$work/package" consumer >/dev/null
"$work/package/consumer"

echo "== consumer through add_subdirectory"
# The package above was linked and run; here the shape of the source tree's targets is checked without
# building the libraries again: the consumer's source compiles with the include paths and definitions
# that vesk::http passes on, and the whole graph that would link it has a rule for every input.
cmake -S "$root/tests/consumer" -B "$work/subdirectory" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVESK_CONSUMER_MODE=subdirectory >/dev/null
# The compile command alone: ninja would first build every library the consumer's target depends on.
python3 - "$work/subdirectory/compile_commands.json" <<'PY'
import json, shlex, subprocess, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/consumer.cpp"))
subprocess.run(shlex.split(entry["command"]), cwd=entry["directory"], check=True)
PY
ninja -C "$work/subdirectory" -n consumer >/dev/null
echo "consumer: compiles against the source tree's targets, every input of its link has a rule"
