#!/usr/bin/env bash
# The layers the build is made of, checked from the sources: no folder of
# src/ includes a folder that includes it back (directly or round a cycle)
# or one of a layer not below it, the station's folders include nothing of
# the Linux or the simulated machine, each folder writes only the state it
# owns, and (unless --layers or --owners) every source is formatted as
# .clang-format says. scripts/test.sh runs it whole; the suite runs the
# layers part (--layers: includes and state), and --owners the state alone.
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

if [ "${1:-}" != --owners ]; then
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

  # The layers, bottom first; a folder includes only folders of lower layers
  # (and links only their libraries: CMakeLists.txt). The two machines sit
  # beside each other above the platform interface; station code (core up to
  # station) sees neither. The signal processing (dsp) includes nothing of
  # the others: it sits at the bottom beside the platform interface.
  rank() {
    case "$1" in
      platform | dsp) echo 0 ;;
      platform/sim | platform/linux) echo 1 ;;
      core) echo 2 ;;
      screen) echo 3 ;;
      receiver | transmitter | spots) echo 4 ;;
      files | skimmer) echo 5 ;;
      ui) echo 6 ;;
      station) echo 7 ;;
      app) echo 8 ;;
      *) echo 99 ;;
    esac
  }
  while read -r from to file; do
    if [ "$(rank "$from")" = 99 ]; then
      echo "check-layers: $from is no layer of scripts/check-layers.sh: give it its place" >&2
      status=1
    elif [ "$from" != app ] && { [ "$to" = platform/linux ] || [ "$to" = platform/sim ]; }; then
      echo "check-layers: $file ($from) includes the machine $to" >&2
      status=1
    elif [ "$(rank "$from")" -ge 2 ] && [ "$from" != app ] && grep -q '#include "platform/SerialRegisters.h"' "$file"; then
      echo "check-layers: $file ($from) addresses serial registers: use core/Lines" >&2
      status=1
    elif [ "$(rank "$to")" -ge "$(rank "$from")" ]; then
      echo "check-layers: $file ($from) includes $to, which is not below it" >&2
      status=1
    fi
  done < <(sort -u "$edges.files")
  rm -f "$edges.files" "$edges.loop"
fi

# Who writes what of the station's state (core/StationState.h): each section
# has a writable accessor for its owner's folder; the others read it through
# the read-only views and change it through the owner's functions. Start-up
# and shutdown (station/, app/) use the whole record, station(); no other
# folder of src/ does (tests/ and bench/ may).
owner() {
  case "$1" in
    ownControl) echo station ;;
    ownReceiver) echo receiver ;;
    ownTransmitter) echo transmitter ;;
    ownFiles | ownSettings) echo files ;;
    ownDialogs) echo ui ;;
    ownScreen) echo screen ;;
  esac
}
# The writers outside the owner's folder, each for its reason:
# - transmit mode (ui/) runs the queue, its echo and the keys read in it,
#   with the keyer and the dispatcher (transmitter/);
# - the network keying's tone and reset commands set the side tone in
#   force, whose owner (files/) sits above the transmitter.
otherWriters="ui/TransmitMode.cpp:ownTransmitter transmitter/NetKeyer.cpp:ownSettings"
while IFS= read -r file; do
  rel=${file#src/}
  from=$(folder "$rel")
  case "$from" in station | app) continue ;; esac
  case "$rel" in core/StationState.h | core/StationState.cpp) continue ;; esac
  code=$(sed 's://.*$::' "$file")  # what comments say is no call
  if grep -Eq '(^|[^A-Za-z0-9_])station\(\)' <<<"$code"; then
    echo "check-layers: $file ($from) uses the whole state, station(): use its own section or a read-only view" >&2
    status=1
  fi
  for accessor in $(grep -Eo '(^|[^A-Za-z0-9_])own(Control|Receiver|Transmitter|Files|Settings|Dialogs|Screen)\(\)' <<<"$code" |
    sed 's/^[^o]*//; s/()$//' | sort -u); do
    [ "$(owner "$accessor")" = "$from" ] && continue
    case " $otherWriters " in *" $rel:$accessor "*) continue ;; esac
    echo "check-layers: $file ($from) writes the state of $(owner "$accessor") ($accessor()): call a function of its owner" >&2
    status=1
  done
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

if [ "${1:-}" = --layers ] || [ "${1:-}" = --owners ]; then
  exit $status
elif command -v clang-format >/dev/null; then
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
