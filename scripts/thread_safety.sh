#!/usr/bin/env bash
# Checks the locking annotations (GUARDED_BY, REQUIRES, ...) with clang's thread-safety analysis: every
# product source that uses them (itself or through its own header) is compiled syntax-only with the
# build's own flags, and any finding fails.
#   bash scripts/thread_safety.sh BUILD   (BUILD: a configured build with compile_commands.json)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
# libbacktrace's header comes with GCC; clang looks there after its own directories.
gcc_include="$(gcc -print-file-name=include)"
python3 - "$root" "$build/compile_commands.json" "$gcc_include" <<'PY' | xargs -0 -n1 -P "$(nproc)" bash -c
import json, os, shlex, sys
root, db, gcc_include = sys.argv[1], sys.argv[2], sys.argv[3]

def annotated(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return False
    return "platform/mutex.h" in text or "GUARDED_BY" in text

checked = 0
for entry in json.load(open(db)):
    src = entry["file"]
    rel = src[len(root) + 1:] if src.startswith(root + "/") else None
    if rel is None or rel.startswith(("tests/", "bench/")):
        continue
    if not (annotated(src) or annotated(os.path.splitext(src)[0] + ".h")):
        continue
    checked += 1
    args = shlex.split(entry["command"])[1:]
    # Drop the output and dependency files and GCC-only options; keep includes and definitions.
    keep, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith(("-fsanitize", "-Werror", "-Wno-error")):
            continue
        keep.append(a)
    cmd = ["clang++", *keep, "-idirafter", gcc_include, "-fsyntax-only", "-Wno-everything", "-Wthread-safety",
           "-Werror=thread-safety"]
    sys.stdout.write("cd " + shlex.quote(entry["directory"]) + " && " + shlex.join(cmd) + "\0")
if checked == 0:
    sys.exit("no annotated source found")
PY
echo "thread-safety analysis: no findings"
