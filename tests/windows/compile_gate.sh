#!/usr/bin/env bash
# The compile gate of the Windows stage: every product and test source that the Windows build in BUILD
# did not compile already is compiled for Windows with MinGW-w64, syntax only, with the same warnings
# as errors. The packages that have no Windows build here are read through their Linux headers (a
# folder of links to their own folders of /usr/include, never /usr/include itself, whose C library
# headers are glibc's). A precompiled prelude of the headers most sources read keeps it fast.
#   bash tests/windows/compile_gate.sh BUILD JOBS
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
jobs=$2
gate="$build/gate"
rm -rf "$gate"
mkdir -p "$gate/headers/arch" "$gate/errors"

for entry in hiredis boost fmt yaml-cpp toml++ pugixml.hpp pugiconfig.hpp rapidjson sodium sodium.h sqlite3.h sqlite3ext.h \
  openssl gtest gmock; do
  ln -s "/usr/include/$entry" "$gate/headers/$entry"
done
# libpq's headers live in a folder of their own; they are included by their own names.
for entry in libpq-fe.h postgres_ext.h pg_config_ext.h; do
  ln -s "/usr/include/postgresql/$entry" "$gate/headers/$entry"
done
# OpenSSL's configuration headers live in the architecture's folder.
ln -s /usr/include/x86_64-linux-gnu/openssl "$gate/headers/arch/openssl"

cat >"$gate/flags" <<FLAGS
-std=c++20
-I$root -I$root/tests -isystem $gate/headers -isystem $gate/headers/arch
-DBOOST_ASIO_NO_DEPRECATED -DBOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=8 -DBOOST_STACKTRACE_USE_WINDBG
-DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DFMT_HEADER_ONLY
'-DVESK_SOURCE_DIR="$root"' '-DVESK_SOURCE_ROOT="$root/"' '-DVESK_ENTRY_SOURCE_DIR="$root"'
'-DVESK_TESTS_DIR="$root/tests"' '-DVESK_BINARY="vesk.exe"' '-DVESK_USERS_BINARY="vesk-users.exe"'
'-DVESK_CONFIG_BINARY="vesk-config.exe"' '-DVESK_VERSION="0.0.0"'
-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter -Wno-missing-field-initializers -Werror
FLAGS
cp "$root/tests/windows/gate_prelude.h" "$gate/prelude.h"
x86_64-w64-mingw32-g++-posix @"$gate/flags" -x c++-header "$gate/prelude.h" -o "$gate/prelude.h.gch"

# Every source of the tree but the benchmarks, less those the build compiled.
cd "$root"
git ls-files -co --exclude-standard -- '*.cpp' ':!bench' | sort >"$gate/all"
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | sed "s|^$root/||" | sort -u >"$gate/built"
comm -23 "$gate/all" "$gate/built" >"$gate/sources"
built=$(comm -12 "$gate/all" "$gate/built" | wc -l)
echo "compile gate: $(wc -l <"$gate/sources") sources ($built more built and run)"

export gate
xargs -P "$jobs" -n 4 bash -c '
  for f; do
    x86_64-w64-mingw32-g++-posix @"$gate/flags" -fsyntax-only -include "$gate/prelude.h" -Winvalid-pch "$f" \
      >"$gate/errors/${f//\//_}.log" 2>&1 || echo "$f" >>"$gate/failed"
  done' _ <"$gate/sources"

if [ -s "$gate/failed" ]; then
  while read -r f; do
    echo "--- $f"
    grep -m 5 'error' "$gate/errors/${f//\//_}.log" || head -5 "$gate/errors/${f//\//_}.log"
  done <"$gate/failed"
  echo "compile gate: $(wc -l <"$gate/failed") of $(wc -l <"$gate/sources") sources do not compile for Windows" >&2
  exit 1
fi
echo "compile gate: 0 errors"
