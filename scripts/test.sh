#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer (suppressions for the sound libraries only, in
# scripts/tsan.supp), a bounded fuzz run
# of every reader, and the Debian package installed and run. Fails when
# anything fails; SKEDOLA_QUICK=1 runs the plain suite only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The tests of the real binary run it against the real clock (ptys, tmux, a
# sound server): on a machine short of CPU one can miss a deadline that the
# station meets alone. A failure is run again, at most twice, and stays in
# the output; one that fails three times fails the run.
retry="--repeat until-pass:3"

echo "== layers and formatting"
bash scripts/check-layers.sh

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure $retry -j "$jobs"

if [ "${SKEDOLA_QUICK:-0}" != 1 ]; then
  echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSKEDOLA_SANITIZE=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure $retry -j "$jobs"

  echo "== build and test with ThreadSanitizer"
  # Its reports go to files (a station in tmux has no stderr to read); any
  # report fails the run, also from a process whose exit no test checked.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKEDOLA_TSAN=ON >/dev/null
  cmake --build build-tsan -j "$jobs"
  reports="$PWD/build-tsan/tsan-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  tsan_ok=1
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:log_path=$reports/report" \
    ctest --test-dir build-tsan --output-on-failure $retry -j "$jobs" || tsan_ok=0
  if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    tsan_ok=0
  fi
  [ "$tsan_ok" = 1 ] || {
    echo "ThreadSanitizer run failed" >&2
    exit 1
  }

  echo "== fuzz the readers"
  FUZZ_SECONDS=${FUZZ_SECONDS:-15} bash scripts/fuzz.sh

  echo "== the Debian package installs and runs"
  bash scripts/package-test.sh
fi
