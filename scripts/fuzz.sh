#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# over its seed corpus in tests/data/fuzz/<target>. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DSKEDOLA_FUZZ=ON -DSKEDOLA_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for f in fuzz/*.cpp; do targets+=("fuzz_$(basename "$f" .cpp)"); done
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus=$(mktemp -d)
  cp tests/data/fuzz/"$name"/* "$corpus"/ 2>/dev/null || true
  echo "== $t for ${seconds}s"
  log=$(mktemp)
  status=0
  (cd "$corpus" && "$OLDPWD/build-fuzz/$t" -max_total_time="$seconds" -max_len=65536 \
     -print_final_stats=1 -artifact_prefix="$OLDPWD/build-fuzz/$name-" "$corpus") >"$log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|SUMMARY|ERROR|Test unit written' "$log" || true
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then tail -40 "$log"; rm -f "$log"; echo "$t found a fault"; exit 1; fi
  rm -f "$log"
done
