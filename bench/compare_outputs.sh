#!/usr/bin/env bash
# Compares what two builds of vesk show the outside world, setting by setting.
#
#   bash bench/compare_outputs.sh [--build-type TYPE] [--only LIST] [--out DIR] OLD_REV [NEW_REV]
#
# Builds both revisions (NEW_REV defaults to the working tree as it is) with -DVESK_TESTS=OFF, in
# Release unless --build-type says otherwise (RelWithDebInfo gives call-stack frames their files, which
# the brief stack mode sorts by source folder), cached by commit id under build/compare/. Then, for
# every setting of bench/compare/settings.py (or the comma-separated --only LIST), runs the scenario of
# bench/compare/scenario.py against each build: a server started from a temporary folder with a
# configuration file and a user database made by vesk-users, a good login, a wrong password, a missing
# parameter, a bad percent escape, a 404, a HEAD, a malformed header, the chat route without upgrade, a
# chat of two clients, an interrupt. It records the answers, the chat, the console, the files left
# behind (modes, and the log files' content) and the exit status, masks what differs between any two
# runs (bench/compare/mask.py) and diffs the two builds' records.
#
# Prints one line per setting and the first differing lines (DIFF_LINES of them, default 40) of each
# setting that differs. Exit status 0 when every setting matches, 1 otherwise, 2 for a command line it
# cannot use. The records stay in DIR (default build/compare/results/<date>):
# <setting>/{old,new}/{raw,masked} and <setting>/diff.txt.
# On demand only, never in CI.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
source "$here/compare/build.sh"

usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; }

build_type=Release
only=
out=
revs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-type) build_type=${2:?}; shift 2 ;;
    --only) only=${2//,/ }; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) revs+=("$1"); shift ;;
  esac
done
if [ ${#revs[@]} -lt 1 ] || [ ${#revs[@]} -gt 2 ]; then
  usage >&2
  exit 2
fi
for rev in "${revs[@]}"; do
  git -C "$root" rev-parse --verify --quiet "$rev^{commit}" >/dev/null || { echo "no such revision: $rev" >&2; exit 2; }
done
case "$build_type" in
  Release|RelWithDebInfo|Debug|MinSizeRel) ;;
  *) echo "unknown build type $build_type" >&2; exit 2 ;;
esac

scenario=(python3 "$here/compare/scenario.py")
all_settings=$("${scenario[@]}" --list)
for s in $only; do
  grep -qx -- "$s" <<<"$all_settings" || { echo "unknown setting $s; known: $(echo $all_settings)" >&2; exit 2; }
done
settings=${only:-$all_settings}

build_revision "${revs[0]}" "$build_type"
old_dir=$BUILT_DIR
old_name=$(git -C "$root" rev-parse --short "${revs[0]}^{commit}")
if [ ${#revs[@]} -eq 2 ]; then
  build_revision "${revs[1]}" "$build_type"
  new_name=$(git -C "$root" rev-parse --short "${revs[1]}^{commit}")
else
  build_worktree "$build_type"
  new_name="working tree ($(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ', changed'))"
fi
new_dir=$BUILT_DIR

out=${out:-$root/build/compare/results/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
echo "== comparing $old_name ($old_dir) with $new_name ($new_dir), $build_type; records in $out"

failed=0
for setting in $settings; do
  dir="$out/$setting"
  problems=()
  "${scenario[@]}" "$setting" "$old_dir" "$dir/old" || problems+=("old run: $(cat "$dir/old/raw/failure.txt" 2>/dev/null || echo "the scenario itself failed")")
  "${scenario[@]}" "$setting" "$new_dir" "$dir/new" || problems+=("new run: $(cat "$dir/new/raw/failure.txt" 2>/dev/null || echo "the scenario itself failed")")
  if diff -r -u "$dir/old/masked" "$dir/new/masked" >"$dir/diff.txt"; then
    [ ${#problems[@]} -eq 0 ] && result=same || result="same, but a run failed"
  else
    result=DIFFERENT
  fi
  printf '%-28s %s\n' "$setting" "$result"
  for p in "${problems[@]}"; do echo "    $p"; done
  if [ "$result" != same ]; then
    failed=1
    # The first differing lines, without the repeated file headers of diff -r (a long diff cut by head
    # is no failure).
    { grep -v '^diff -r' "$dir/diff.txt" || true; } | head -n "${DIFF_LINES:-40}" | sed 's/^/    /'
  fi
done
if [ $failed -eq 0 ]; then
  echo "== every setting matches"
else
  echo "== differences found; full diffs in $out/<setting>/diff.txt"
fi
exit $failed
