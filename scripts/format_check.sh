#!/usr/bin/env bash
# Checks that every C++ source git tracks is laid out as .clang-format says; lists the files that are
# not and exits 1. With --fix, rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "not laid out as .clang-format says (bash scripts/format_check.sh --fix rewrites them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "layout: ${#files[@]} files as .clang-format says"
