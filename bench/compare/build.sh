# Builds vesk and vesk-users of one revision, cached by commit id and build type; sourced by
# bench/compare_outputs.sh. Sets BUILT_DIR to the folder that holds the two programs.
#
#   build_revision REV TYPE   a commit (any name git understands), exported with git archive into
#                             build/compare/<commit id>/src and built in .../build-<type>
#   build_worktree TYPE       the working tree as it is, built in build/compare/worktree/build-<type>
#                             (ninja rebuilds what changed)

compare_cache="$root/build/compare"

configure_and_build() {  # configure_and_build SOURCE BUILD TYPE LOG
  local source=$1 build=$2 type=$3 log=$4
  {
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVESK_TESTS=OFF &&
      ninja -C "$build" -j "${BUILD_JOBS:-8}" vesk vesk-users
  } >"$log" 2>&1 || { echo "build of $source failed; see $log" >&2; tail -20 "$log" >&2; return 1; }
}

build_revision() {  # build_revision REV TYPE
  local id type=$2
  id=$(git -C "$root" rev-parse --verify --quiet "$1^{commit}") || { echo "no such revision: $1" >&2; return 1; }
  local dir="$compare_cache/$id"
  BUILT_DIR="$dir/build-${type,,}"
  # The stamp is written only after a complete build, so an interrupted one is made again.
  [ -f "$BUILT_DIR/built" ] && [ -x "$BUILT_DIR/vesk" ] && return 0
  echo "== building ${id:0:7} ($type) in $BUILT_DIR" >&2
  if [ ! -f "$dir/src/.complete" ]; then
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git -C "$root" archive "$id" | tar -x -C "$dir/src"
    touch "$dir/src/.complete"
  fi
  configure_and_build "$dir/src" "$BUILT_DIR" "$type" "$dir/build-${type,,}.log" || return 1
  echo "$id" > "$BUILT_DIR/built"
}

build_worktree() {  # build_worktree TYPE
  local dir="$compare_cache/worktree" type=$1
  BUILT_DIR="$dir/build-${type,,}"
  mkdir -p "$dir"
  echo "== building the working tree ($type) in $BUILT_DIR" >&2
  configure_and_build "$root" "$BUILT_DIR" "$type" "$dir/build-${type,,}.log"
}
