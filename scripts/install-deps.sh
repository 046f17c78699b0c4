#!/usr/bin/env bash
# Installs the Debian packages that building and testing vesk need, only those that are missing.
# Boost 1.81 is installed without recommends: the default Boost (1.74) conflicts with it.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libboost1.81-dev libboost-stacktrace1.81-dev
  libssl-dev openssl libyaml-cpp-dev libtomlplusplus-dev libpugixml-dev rapidjson-dev libfmt-dev
  libsodium-dev libsqlite3-dev zlib1g-dev
  libhiredis-dev libpq-dev
)
if [ "${1:-}" = "--test" ]; then
  # chromium: the viewer page and the chat page are checked in a real headless browser; nginx: the chat
  # behind the documented proxy snippet
  # lld: the test programs link with it; clang 16: the fuzz target of the HTTP request path compiles the
  # whole project, whose std::source_location needs clang 15 or later with this standard library
  packages+=(libgtest-dev lld curl python3 python3-websockets clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
    clang-format chromium nginx)
  # private Redis and PostgreSQL servers for the tests of several instances
  packages+=(redis-server postgresql)
  # the metrics route is read with Prometheus' own parser; the package stage builds the .deb (dpkg-shlibdeps
  # of dpkg-dev, fakeroot), checks it with lintian and the service unit with systemd-analyze
  packages+=(python3-prometheus-client dpkg-dev fakeroot lintian systemd)
  # the Windows stage: MinGW-w64 with posix threads and its zlib, Wine to run the programs, tmux for a
  # console to run them in, GoogleTest's sources to build it for Windows
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 tmux googletest)
  # node and npm may come from another source than Debian's; only install Debian's when absent
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
