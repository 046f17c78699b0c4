#!/usr/bin/env bash
# The Release build (scripts/run.sh, the benchmarks, packages) compiles every source with line tables
# (-g1) and full optimisation: configures a Release tree in a temporary folder, builds nothing, and reads
# its compile commands.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
python3 - "$tree/compile_commands.json" <<'PY'
import json, sys
commands = json.load(open(sys.argv[1]))
product = [c for c in commands if "/tests/" not in c["file"]]
missing = [c["file"] for c in product if " -g1 " not in " " + c["command"] + " " or " -O3 " not in " " + c["command"] + " "]
if not product or missing:
    print("compiled without -O3 -g1:", *missing[:10], sep="\n  ")
    sys.exit(1)
print(f"{len(product)} sources compiled with -O3 -g1")
PY
