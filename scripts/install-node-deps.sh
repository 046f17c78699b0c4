#!/usr/bin/env bash
# Installs the npm packages the tests use (a real WebSocket client, an OpenAPI validator) into
# tests/node_modules, when they are missing or the lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/../tests"
[ -f package.json ] || exit 0
stamp=node_modules/.vesk-installed-lock
if [ -d node_modules ] && [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund --silent 2>/dev/null || npm install --no-audit --no-fund --silent
cp package-lock.json "$stamp"
