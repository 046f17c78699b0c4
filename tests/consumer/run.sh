#!/usr/bin/env bash
# Builds and runs tests/consumer against the vesk web layer both ways another project would use it:
# the source tree through add_subdirectory, and an installed copy of BUILD (a configured vesk build
# whose libraries are built) through find_package.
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
# Only the libraries the consumer links are built, without optimisation: this checks the build's shape.
cmake -S "$root/tests/consumer" -B "$work/subdirectory" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DVESK_CONSUMER_MODE=subdirectory >/dev/null
ninja -C "$work/subdirectory" consumer >/dev/null
"$work/subdirectory/consumer"
