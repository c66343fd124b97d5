#!/usr/bin/env bash
# scripts/check-layers.sh on a copy of the sources with one line added: each
# case says where, the line, and whether the check must fail on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  "fail|src/ui/Correspondent.cpp|void probe() { ownFiles().macroCount = 0; }"
  "fail|src/transmitter/MousePick.cpp|void probe() { ownScreen().viewOpen = true; }"
  "fail|src/files/Settings.cpp|void probe() { ownReceiver().wordSeparation = 3; }"
  "fail|src/receiver/Sampler.cpp|void probe() { station().txKey = 0; }"
  "fail|src/screen/Popup.h|inline void probe() { ownControl().quitRequested = true; }"
  "pass|src/ui/TransmitMode.cpp|void probe() { ownTransmitter().txKey = 0; }"
  "pass|src/transmitter/NetKeyer.cpp|void probe() { ownSettings().sideToneHz = 0; }"
  "pass|src/station/Station.cpp|void probe() { station().txKey = 0; }"
  "pass|src/app/Encode.cpp|void probe() { ownFiles().macroCount = 0; }"
  "pass|src/receiver/Sampler.cpp|// station() and ownDialogs() in a comment"
  "pass|src/ui/HelpTestExit.cpp|bool probe() { return receiverState().autoSync && fileState().configChanged; }"
)

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r expect file line <<<"$c"
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$root/src" "$root/scripts" "$work/tree/"
  echo "$line" >>"$work/tree/$file"
  if bash "$work/tree/scripts/check-layers.sh" --owners 2>/dev/null; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "check-owners: $file + '$line': the check gave $got, not $expect" >&2
    failed=1
  fi
done
exit $failed
