#!/usr/bin/env bash
# Builds the Debian package from an existing build tree with cpack (no build of its own) and checks it:
# its metadata and contents (dpkg-deb), that every dependency is a Debian package (apt-cache, dpkg-query),
# that lintian reports no error, that systemd-analyze accepts the service unit, and that the server
# unpacked into a temporary root (dpkg -x) starts and answers on 127.0.0.1.
#
#   bash tests/package/check_deb.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: check_deb.sh BUILD_DIR}")
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps lintian systemd-analyze apt-cache curl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh --test installs it)"
done

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

# Metadata.
dpkg-deb -I "$deb" >"$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = vesk ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the build says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends: the shared libraries were not looked up"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/vesk/config.yaml || fail "the configuration is no conffile"

# Contents: the programs, the unit, the configuration, the docs; nothing for other CMake projects.
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
for f in ./usr/bin/vesk ./usr/bin/vesk-users ./usr/bin/vesk-config ./usr/lib/systemd/system/vesk.service \
         ./etc/vesk/config.yaml ./usr/share/doc/vesk/OPERATING.md ./usr/share/doc/vesk/copyright \
         ./usr/share/doc/vesk/changelog.gz ./usr/share/doc/vesk/examples/config.yaml; do
  grep -qx "$f" "$work/contents" || fail "$f is not in the package"
done
if grep -q -e '^./usr/include/' -e '\.a$' -e '/cmake/' "$work/contents"; then fail "libraries or headers in the package"; fi

# Every dependency (each alternative of each item) is a package Debian knows.
for item in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$item" 2>/dev/null | grep -q "install ok installed" &&
     ! apt-cache policy "$item" | grep -q 'Candidate: [^(]'; then
    fail "dependency $item is no Debian package"
  fi
done

# lintian: warnings are shown, errors fail.
lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

# The unit, checked by this machine's systemd with its own targets and commands; only the programs' paths
# point into the unpacked tree, as nothing is installed here. (In a container without a running systemd
# the verification still works: it reads unit files, it starts nothing.)
root="$work/root"
dpkg -x "$deb" "$root"
unit="$root/usr/lib/systemd/system/vesk.service"
mkdir -p "$work/unit"
sed "s|/usr/bin/vesk|$root/usr/bin/vesk|g" "$unit" >"$work/unit/vesk.service"
systemd-analyze verify "$work/unit/vesk.service" >"$work/verify" 2>&1 || { cat "$work/verify"; fail "systemd-analyze verify failed"; }
if grep -v -e 'Failed to connect to bus' "$work/verify" | grep -q .; then cat "$work/verify"; fail "systemd-analyze verify complains"; fi
grep -qx 'DynamicUser=yes' "$unit" && grep -qx 'StateDirectory=vesk' "$unit" && grep -qx 'LogsDirectory=vesk' "$unit" ||
  fail "the unit lacks DynamicUser, StateDirectory or LogsDirectory"
stop=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)$/\1/p' "$unit")
graceful=$(sed -n 's/^ *gracefulShutdownTimeout: *\([0-9]*\)$/\1/p' "$root/etc/vesk/config.yaml")
[ -n "$stop" ] && [ "$stop" -gt "${graceful:-5}" ] || fail "TimeoutStopSec ($stop) must lie above gracefulShutdownTimeout (${graceful:-5})"

# The unpacked server starts with the packaged configuration (on a free port) and answers.
run="$work/run"
mkdir -p "$run/etc"
sed 's/address: .*/address: "127.0.0.1:0"/; s|logPath: .*|logPath: '"$run"'/logs|' "$root/etc/vesk/config.yaml" >"$run/etc/config.yaml"
(cd "$run" && exec "$root/usr/bin/vesk" --vesk.config.path="$run/etc" >"$run/out" 2>&1) &
server_pid=$!
port=
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*server started listening on \[127.0.0.1:\([0-9]*\)\].*/\1/p' "$run/out" | head -1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$run/out"; fail "the unpacked server ended"; }
  sleep 0.05
done
[ -n "$port" ] || { cat "$run/out"; fail "the unpacked server did not listen"; }
answer=$(curl -s --max-time 10 "http://127.0.0.1:$port/test/login?email=a@example.org&password=x")
[ "$answer" = '{"code":61,"message":"invalid email or password","data":null}' ] || fail "answer: $answer"
grep -q "serving logins from credential store \"$run/users.db\"" "$run/out" || { cat "$run/out"; fail "no store line"; }
kill -INT "$server_pid"
wait "$server_pid" || fail "the unpacked server did not end with status 0"
server_pid=
echo "package check: $(basename "$deb") passed"
