#!/usr/bin/env bash
# Installs the npm packages the tests use (a real WebSocket client, an OpenAPI validator) into
# tests/node_modules, only when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../tests"
if [ -f package.json ] && [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --silent 2>/dev/null || npm install --no-audit --no-fund --silent
fi
