#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 15 by default) over its seed corpus in
# tests/data/fuzz/<target>, side by side when there are cores for it.
# Fails on any finding; the input that found it is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-15}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DSKEDOLA_FUZZ=ON -DSKEDOLA_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for f in fuzz/*.cpp; do targets+=("fuzz_$(basename "$f" .cpp)"); done
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# At most as many at once as there are cores; each gets its own corpus copy.
parallel=$(( jobs < ${#targets[@]} ? jobs : ${#targets[@]} ))
[ "$parallel" -ge 1 ] || parallel=1
run_one() {
  local t=$1 name=${1#fuzz_}
  mkdir -p "$work/$name"
  cp "tests/data/fuzz/$name"/* "$work/$name"/ 2>/dev/null || true
  local status=0
  (cd "$work/$name" && "$root/build-fuzz/$t" -max_total_time="$seconds" -max_len=65536 \
     -print_final_stats=1 -artifact_prefix="$root/build-fuzz/$name-" .) >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  status=$(cat "$work/$name.status" 2>/dev/null || echo 1)
  echo "== $t for ${seconds}s"
  grep -E 'stat::number_of_executed_units|SUMMARY|ERROR|Test unit written' "$work/$name.log" || true
  if [ "$status" -ne 0 ]; then tail -40 "$work/$name.log"; echo "$t found a fault"; failed=1; fi
done
exit "$failed"
