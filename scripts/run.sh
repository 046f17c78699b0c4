#!/usr/bin/env bash
# Installs what is missing, builds vesk in Release and starts the server in the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
ninja -C "$root/build/release" vesk vesk-users
exec "$root/build/release/vesk" "$@"
