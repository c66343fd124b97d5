#!/usr/bin/env bash
# The layers the build is made of, checked from the sources: no folder of
# src/ includes a folder that includes it back (directly or round a cycle),
# the station's folders include nothing of the Linux or the simulated
# machine, and every source is formatted as .clang-format says. Run by
# scripts/test.sh and as a test of the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

# The folder of a path under src/: platform/linux and platform/sim are
# layers of their own.
folder() {
  case "$1" in
    platform/linux/*) echo platform/linux ;;
    platform/sim/*) echo platform/sim ;;
    *) echo "${1%%/*}" ;;
  esac
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
  from=$(folder "${file#src/}")
  while IFS= read -r included; do
    [ -f "src/$included" ] || continue
    to=$(folder "$included")
    echo "$from $to"
    if [ "$from" != "$to" ]; then echo "$from $to $file" >&3; fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort) 3>"$edges.files" >"$edges"

if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "check-layers: the folders of src/ include each other in a cycle:" >&2
  sed -n 's/^tsort: //p' "$edges.loop" >&2
  status=1
fi

station="core screen receiver transmitter files ui station"
for f in $station; do
  if grep -E "^$f (platform/linux|platform/sim) " "$edges.files" >&2; then
    echo "check-layers: station code ($f) includes a machine's own headers" >&2
    status=1
  fi
done
rm -f "$edges.files" "$edges.loop"

if command -v clang-format >/dev/null; then
  drift=$(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort |
    while IFS= read -r file; do
      clang-format --dry-run "$file" 2>&1 | grep -q . && echo "$file"
    done || true)
  if [ -n "$drift" ]; then
    echo "check-layers: not formatted as .clang-format says (clang-format -i):" >&2
    echo "$drift" >&2
    status=1
  fi
else
  echo "check-layers: clang-format is not installed" >&2
  status=1
fi
exit $status
